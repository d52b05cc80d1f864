# Sourced by the tests that play the built shell: a game that stops drawing says where it stands. A hang seen
# once in CI must name its place in that run's log, since it may not come again.
#
# watch_frames PID COMMAND...: watches, in the background and for as long as the process PID lives, the
# frame count COMMAND prints (a function of the test reading the game's report; nothing while there is none
# yet). Once the game has reported a frame and then reports no new one for 5 s, every thread's stack of PID
# is printed, once for the watch. stop_watching ends the watch (call it before the test exits, and before
# the next watch).
# The limit: the sanitized shell on a loaded two-core machine draws a frame well within a second. A test of
# this file may set a shorter one after sourcing it.
shell_stall_microseconds=5000000
# shellcheck source=ShellReports.sh
source "${BASH_SOURCE[0]%/*}/ShellReports.sh"

# start_small_x_server REPORT_FILE: where Xvfb is there, a 400 x 300 X server of the test's own, its display
# in DISPLAY and its process in xvfb_pid (the caller's trap kills it); without Xvfb, or when it does not
# report its display, DISPLAY stays the shared server's and xvfb_pid is empty.
start_small_x_server() {
  local report=$1
  xvfb_pid=
  command -v Xvfb > /dev/null || return 0
  Xvfb -displayfd 3 -screen 0 400x300x24 -nolisten tcp -noreset 3> "$report" > /dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$report" ]] && break
    nap 0.05
  done
  if [[ -s "$report" ]]; then
    export DISPLAY=:$(head -n 1 "$report")
  else
    kill "$xvfb_pid" 2> /dev/null
    xvfb_pid=
  fi
}

# Every thread's stack of the process $1, indented, after the line that says why.
print_thread_stacks() {
  local pid=$1 task
  echo "  the game drew no frame in 5 s; its threads:"
  if command -v gdb > /dev/null; then
    gdb -p "$pid" -batch -ex "thread apply all bt 25" 2> /dev/null | grep -E "^(Thread|#)" | sed 's/^/    /'
  else
    for task in /proc/"$pid"/task/*; do
      echo "    thread ${task##*/} ($(cat "$task/comm" 2> /dev/null)) waits in $(cat "$task/wchan" 2> /dev/null)"
    done
  fi
}

# True while the process $1 runs (an ended child not yet waited for is no longer running). The state is the
# field after the command's name, which is in parentheses and may hold spaces and parentheses itself.
process_runs() {
  local stat state
  [[ $1 =~ ^[0-9]+$ ]] || return 1
  { IFS= read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
  stat=${stat##*) }
  state=${stat%% *}
  [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

frame_watcher=
watch_frames() {
  local pid=$1
  shift
  stop_watching
  (
    last= moved=${EPOCHREALTIME/./}
    while process_runs "$pid"; do
      now=$("$@" 2> /dev/null)
      if [[ -n "$now" && "$now" != "$last" ]]; then
        last=$now moved=${EPOCHREALTIME/./}
      elif [[ -n "$last" ]] && ((${EPOCHREALTIME/./} - moved >= shell_stall_microseconds)); then
        process_runs "$pid" && print_thread_stacks "$pid"
        break
      fi
      nap 0.25
    done
  ) &
  frame_watcher=$!
}

stop_watching() {
  [[ -n "$frame_watcher" ]] || return 0
  kill "$frame_watcher" 2> /dev/null
  wait "$frame_watcher" 2> /dev/null
  frame_watcher=
}
