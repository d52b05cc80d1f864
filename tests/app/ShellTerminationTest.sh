#!/bin/bash
# SIGTERM ends the shell, as a player's desktop or a service manager sends it: once on a game that keeps
# asking for boxes (the frames must go on with a box up, and the game quits), once on a game whose boot
# script never returns (the watchdog ends the process with status 143); then the X server is taken from
# under a running game (lost_server below). Each game says through the shared
# game data file that it has got that far before the signal is sent. The waits are a safety net, not a
# measure of time.
# Usage: ShellTerminationTest.sh SHELL BOX_LOOP_GAME STUCK_GAME WORK
set -u
shell=$1
boxloop=$2
stuck=$3
work=$4
# shellcheck source=ShellTestScratch.sh
source "$(dirname "$0")/ShellTestScratch.sh"
# shellcheck source=ShellStacks.sh
source "$(dirname "$0")/ShellStacks.sh"
trap stop_watching EXIT
failures=0

# Waits (at most $2 seconds) for the process $1, a child of this shell, to end; sets `ended` to its exit
# status, or to "running".
wait_for_end() {
  local pid=$1 limit=$2 i
  ended=running
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2> /dev/null; then
      wait "$pid"
      ended=$?
      return
    fi
    nap 0.1
  done
}

# run NAME GAME KEY WANTED_VALUE WANTED_STATUS: starts the shell on GAME, waits for the shared value KEY to
# reach WANTED_VALUE (a number: at least that much), sends SIGTERM and checks the exit status.
run() {
  local name=$1 game=$2 key=$3 wanted=$4 status=$5
  rm -f "$shared"
  "$shell" --data "$game" > "$work/$name.out" 2> "$work/$name.err" &
  local pid=$! i value=""
  [[ $key == *:frames ]] && watch_frames "$pid" shared_value "$key"
  for ((i = 0; i < 600; i++)); do
    value=$(shared_value "$key")
    if [[ "$wanted" =~ ^[0-9]+$ ]]; then
      [[ -n "$value" && "$value" -ge "$wanted" ]] && break
    else
      [[ "$value" == "$wanted" ]] && break
    fi
    kill -0 "$pid" 2> /dev/null || break
    nap 0.1
  done
  if ! kill -0 "$pid" 2> /dev/null; then
    wait "$pid"
    echo "FAIL: $name: the shell ended by itself (status $?) with $key at '$value'"
    sed 's/^/  /' "$work/$name.err" | tail -20
    failures=$((failures + 1))
    return
  fi
  if [[ ! ( "$wanted" =~ ^[0-9]+$ && -n "$value" && "$value" -ge "$wanted" ) && "$value" != "$wanted" ]]; then
    echo "FAIL: $name: $key reached '$value', not '$wanted', within 60 s"
    failures=$((failures + 1))
  fi
  "${@:6}"
  stop_watching
  kill -TERM "$pid"
  wait_for_end "$pid" 30
  local code=$ended
  if [[ "$code" == running ]]; then
    echo "FAIL: $name: still running 30 s after SIGTERM"
    kill -KILL "$pid"
    wait "$pid" 2> /dev/null
    failures=$((failures + 1))
  elif [[ "$code" != "$status" ]]; then
    echo "FAIL: $name: exit status $code after SIGTERM (want $status)"
    sed 's/^/  /' "$work/$name.err" | tail -20
    failures=$((failures + 1))
  fi
  # The end is clean: no sanitizer report from threads or static destructors on the way out.
  if grep -q "runtime error\|Sanitizer" "$work/$name.err"; then
    echo "FAIL: $name: a sanitizer reported on the way out"
    grep -A5 "runtime error\|Sanitizer" "$work/$name.err" | head -20 | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

box_is_up() {
  if [[ "$(shared_value BoxLoop:boxUp)" != true ]]; then
    echo "FAIL: box loop: no box was up while the frames went on"
    failures=$((failures + 1))
  fi
}

# Frames go on while the game keeps asking for boxes; the quit it is asked for ends it normally.
run "box loop" "$boxloop" BoxLoop:frames 60 0 box_is_up
# Nothing the game does ends a stuck boot script before the watchdog does (the script time budget, 10 s,
# is longer than the watchdog's 5 s): the watchdog ends the process.
run "stuck script" "$stuck" Stuck:state spinning 143

# The X server goes away under a running game (a private one, killed): Xlib finds the connection gone on
# whichever thread uses it next, and the shell ends at once with one line and status 1: no exit() from that
# thread under the others, no crash in static destructors, no crash dump.
lost_server() {
  local name="lost X server" display_file="$work/display" i value=""
  rm -f "$shared" "$display_file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$display_file" > "$work/xvfb.log" 2>&1 &
  local server=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s "$display_file" ]] && break
    nap 0.1
  done
  if [[ ! -s "$display_file" ]]; then
    echo "FAIL: $name: the private X server did not start"
    kill -KILL "$server" 2> /dev/null
    failures=$((failures + 1))
    return
  fi
  DISPLAY=":$(head -1 "$display_file")" "$shell" --data "$boxloop" > "$work/lost.out" 2> "$work/lost.err" &
  local pid=$!
  watch_frames "$pid" shared_value BoxLoop:frames
  for ((i = 0; i < 600; i++)); do
    value=$(shared_value BoxLoop:frames)
    [[ -n "$value" && "$value" -ge 30 ]] && break
    kill -0 "$pid" 2> /dev/null || break
    nap 0.1
  done
  stop_watching
  kill -KILL "$server"
  wait "$server" 2> /dev/null
  wait_for_end "$pid" 30
  local line="vornholm: the connection to the X server was lost; ending the process"
  if [[ "$ended" == running ]]; then
    echo "FAIL: $name: still running 30 s after the X server went"
    kill -KILL "$pid"
    wait "$pid" 2> /dev/null
    failures=$((failures + 1))
  elif [[ -z "$value" || "$value" -lt 30 ]]; then
    echo "FAIL: $name: the game reached frame '$value' before the shell ended (status $ended)"
    failures=$((failures + 1))
  elif [[ "$ended" != 1 || "$(grep -c "X server" "$work/lost.err")" != 1 ]] || ! grep -qxF "$line" "$work/lost.err" ||
       grep -q "runtime error\|Sanitizer\|crash" "$work/lost.err" ||
       [[ -n "$(find "$work/data" -path '*/Dumps/*' -type f)" ]]; then
    echo "FAIL: $name: status $ended (want 1 with the one line \"$line\" and no crash dump)"
    sed 's/^/  /' "$work/lost.err" | tail -20
    find "$work/data" -path '*/Dumps/*' -type f | sed 's/^/  dump: /'
    failures=$((failures + 1))
  fi
}
lost_server

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "both runs ended after SIGTERM, and the shell ended cleanly when its X server went"
