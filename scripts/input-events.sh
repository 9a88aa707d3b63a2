# Sourced by scripts/check-threads and scripts/soak: one random input event
# for vok's window through xdotool on $DISPLAY. Pointer positions are screen
# pixels of the 1920x1080 server, mostly over the window; keys are plain
# characters, space, return and arrows (never Ctrl, which reaches the menu:
# Ctrl+Q quits, Ctrl+H hides).
input_keys=(a s d f j k space Return Left Right Up Down 1 2 3 shift+a Escape)

send_random_event() {
  local window=$1 x=$((RANDOM % 1920)) y=$((RANDOM % 1080))
  case $((RANDOM % 10)) in
    0 | 1 | 2 | 3)
      xdotool mousemove "$x" "$y" ;;
    4 | 5)
      # A drag: press, a few moves, release.
      xdotool mousemove "$x" "$y" mousedown 1 \
        mousemove $(((x + 40) % 1920)) $(((y + 25) % 1080)) \
        mousemove $(((x + 90) % 1920)) $(((y + 60) % 1080)) mouseup 1 ;;
    6)
      xdotool mousemove "$x" "$y" click 1 ;;
    *)
      xdotool key --window "$window" "${input_keys[RANDOM % ${#input_keys[@]}]}" ;;
  esac >/dev/null 2>&1
  sleep 0.02
}
