# Sourced by scripts/check-threads and scripts/soak: a virtual X server of
# their own (1920x1080x24, no TCP), on the first free display number, which
# Xvfb itself picks (-displayfd).
#
# start_xvfb sets xvfb_pid and xvfb_display, or fails with one line;
# stop_xvfb ends the server it started and nothing else.
start_xvfb() {
  local numberfile
  numberfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numberfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$numberfile" ] && break; sleep 0.1; done
  if [ ! -s "$numberfile" ]; then
    rm -f "$numberfile"
    echo "$(basename "$0"): Xvfb did not start" >&2
    return 1
  fi
  xvfb_display=":$(head -n1 "$numberfile")"
  rm -f "$numberfile"
}

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  fi
}

# Waits up to 30 s for vok's window on the server; prints its id.
wait_for_window() {
  local id
  for _ in $(seq 300); do
    id=$(DISPLAY=$xvfb_display xdotool search --name '^vok$' 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
