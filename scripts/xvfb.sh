# Sourced by scripts/run-vok, settle, soak, check-threads and record: a
# virtual X server of their own and the program under test on it, and the
# promise that neither outlives the script.
#
# start_xvfb [WxHxD]   starts Xvfb (default 1920x1080x24, no TCP) on the first
#                      free display number, which Xvfb itself picks
#                      (-displayfd); sets xvfb_pid and xvfb_display, or fails
#                      with one line on standard error.
# start_vok CMD...     starts CMD on that display; sets vok_pid. Its standard
#                      output and error are the caller's to redirect.
# stop_children        ends the program, then the server (TERM, then KILL
#                      after a grace of a few seconds), and waits for both.
#                      Safe to call more than once. stop_xvfb is the same.
# wait_for_window      waits up to 30 s for vok's window; prints its id.
#
# Both children run in sessions of their own, so Ctrl+C, or the terminal
# closing, reaches only the script, whose traps end the program before its
# server. Both also get SIGTERM from the kernel when the script itself dies,
# however it dies (SIGKILL included): a parent-death signal set before they
# start. Sourcing this file installs the traps: on HUP, INT and TERM the
# script stops its children and exits 129, 130 or 143; on EXIT it stops them.
# A script that needs its own clean-up on exit defines on_exit before it
# starts anything; stop_children runs first.

xvfb_pid=
xvfb_display=
vok_pid=
xvfb_grace_tenths=50

# Starts "$@" in the background, in a session of its own, with a parent-death
# signal; sets _orphan_pid. The exec keeps the program itself the script's
# child (and $!). setsid does not fork here: a job started with & by a script
# without job control never leads its process group.
_orphan_proof() {
  (exec setsid setpriv --pdeathsig TERM "$@") &
  _orphan_pid=$!
}

start_xvfb() {
  local screen=${1:-1920x1080x24} numberfile
  if ! command -v Xvfb >/dev/null; then
    echo "$(basename "$0"): no display set and no Xvfb installed to start one (make deps installs it)" >&2
    return 1
  fi
  numberfile=$(mktemp) || return 1
  _orphan_proof Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$numberfile" >/dev/null 2>&1
  xvfb_pid=$_orphan_pid
  for _ in $(seq 100); do
    [ -s "$numberfile" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$numberfile" ]; then
    rm -f "$numberfile"
    echo "$(basename "$0"): no display set and Xvfb did not start (is it installed? make deps)" >&2
    _stop_one "$xvfb_pid"
    xvfb_pid=
    return 1
  fi
  xvfb_display=":$(head -n1 "$numberfile")"
  rm -f "$numberfile"
}

start_vok() {
  DISPLAY=$xvfb_display _orphan_proof "$@"
  vok_pid=$_orphan_pid
}

# TERM, a grace for the process to end, then KILL; reaps it.
_stop_one() {
  local pid=$1
  [ -n "$pid" ] || return 0
  if kill -TERM "$pid" 2>/dev/null; then
    for _ in $(seq "$xvfb_grace_tenths"); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  return 0
}

stop_children() {
  _stop_one "$vok_pid"
  vok_pid=
  if [ -n "$xvfb_pid" ]; then
    local n=${xvfb_display#:} owner=
    [ -n "$n" ] && owner=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")
    _stop_one "$xvfb_pid"
    # A server ended by KILL leaves its socket and lock behind; they are
    # removed only while the lock still names the server this script started.
    if [ -n "$n" ] && [ "$owner" = "$xvfb_pid" ] && [ -e "/tmp/.X$n-lock" ] &&
      [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" = "$xvfb_pid" ]; then
      rm -f "/tmp/.X11-unix/X$n" "/tmp/.X$n-lock"
    fi
    xvfb_pid=
  fi
}

# The same, for scripts that name their own EXIT trap after the server.
stop_xvfb() { stop_children; }

wait_for_window() {
  local id
  for _ in $(seq 300); do
    id=$(DISPLAY=$xvfb_display xdotool search --name '^vok$' 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

_xvfb_exit() {
  local status=$?
  trap - EXIT HUP INT TERM
  stop_children
  if declare -F on_exit >/dev/null; then on_exit "$status"; fi
  exit "$status"
}
trap _xvfb_exit EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
