#!/bin/bash
# The engine's cursor under real X pointer events: the shipped shell runs a game that reports the cursor's
# position (fractions of the window, as scripts read it) through the shared game data file. After start the
# cursor reads the window's centre; an absolute pointer move (XTest, as virtual machines, remote desktops
# and tablets move the pointer) puts it under the pointer; a relative move shifts it by the delta; and the
# moves mix. Positions are checked in window pixels within two pixels. The waits are a safety net.
# Usage: ShellCursorTest.sh SHELL GAME WORK
set -u
shell=$1
game=$2
work=$3
# shellcheck source=ShellTestScratch.sh
source "$(dirname "$0")/ShellTestScratch.sh"
# shellcheck source=ShellStacks.sh
source "$(dirname "$0")/ShellStacks.sh"
if ! command -v xdotool > /dev/null; then
  missing_need "xdotool is not installed (scripts/setup installs it)"
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits until the game has seen $1 more frames than now (at most 30 s).
frames_pass() {
  local start i now
  start=$(shared_value Cursor:frames)
  start=${start:-0}
  for ((i = 0; i < 600; i++)); do
    now=$(shared_value Cursor:frames)
    [[ -n "$now" && "$now" -ge $((start + $1)) ]] && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    nap 0.05
  done
  return 1
}

"$shell" --data "$game" > "$work/out.txt" 2>&1 &
pid=$!
trap 'stop_watching; kill -KILL "$pid" 2> /dev/null' EXIT
watch_frames "$pid" shared_value Cursor:frames
frames_pass 5 || { fail "the game reported no frames: $(tail -5 "$work/out.txt")"; exit 1; }
window=$(xdotool search --pid "$pid" 2> /dev/null | head -1)
[[ -n "$window" ]] || { fail "no window of the shell"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
echo "window ${WIDTH}x${HEIGHT} at $X,$Y"

# The cursor must read window pixels (want_x, want_y).
check() {
  local what=$1 pos
  pos=$(shared_value Cursor:pos)
  if ! awk -v p="$pos" -v w="$WIDTH" -v h="$HEIGHT" -v x="$want_x" -v y="$want_y" 'BEGIN {
         split(p, a, " "); dx = a[1] * w - x; dy = a[2] * h - y
         exit !(p != "" && dx * dx <= 4 && dy * dy <= 4) }'; then
    fail "$what: the cursor reads '$pos' of ${WIDTH}x${HEIGHT}, want pixel ($want_x, $want_y)"
  fi
}

want_x=$((WIDTH / 2)) want_y=$((HEIGHT / 2))
check "after start"
# Each row: the kind of move, its x and y (window pixels for an absolute move, the delta for a relative one).
while read -r kind dx dy; do
  if [[ $kind == absolute ]]; then
    xdotool mousemove $((X + dx)) $((Y + dy))
    want_x=$dx want_y=$dy
  else
    xdotool mousemove_relative -- "$dx" "$dy"
    want_x=$((want_x + dx)) want_y=$((want_y + dy))
  fi
  frames_pass 3 || fail "the game stopped after '$kind $dx $dy'"
  check "$kind $dx $dy"
done <<ROWS
absolute 100 80
relative 40 -30
relative -25 60
absolute $((WIDTH - 50)) $((HEIGHT - 40))
relative -30 -20
ROWS

stop_watching
kill -TERM "$pid"
wait "$pid"
code=$?
[[ $code -eq 0 ]] || fail "exit status $code after SIGTERM: $(tail -5 "$work/out.txt")"
trap - EXIT
if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "the engine's cursor followed absolute and relative pointer moves"
