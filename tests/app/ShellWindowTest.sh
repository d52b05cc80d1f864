#!/bin/bash
# The window and the picture under real X events: the shipped shell plays the demo's room (its own folder,
# so its preferences: windowed, 1280 x 720) with the test's boot script in place of the story, which reports
# through the shared game data the game area's size, full screen or not, the engine's cursor, where the
# keeper is seen and the agent under the cursor at each left click. Each run has an X server of its own at
# a screen size of its row, without a window manager:
# - 1024 x 768 (4:3): the window is 80 % of the screen with the game's aspect, centred; the game draws at
#   the window's size; clicks (xdotool) at the keeper and at the wall pick the keeper and nothing; the
#   window made 400 x 300 from outside (as a window manager would) keeps the cursor inside the game area,
#   which follows the window, and the keeper is still picked where it is seen.
# - 1600 x 900 (16:9): the window is the game's 1280 x 720, centred; Alt+Return makes it full screen: the
#   window covers the screen, the game draws at the screen's size, the cursor is back at the centre and a
#   click at the keeper picks him; Alt+Return again gives a window, as large as the screen (full screen made
#   the game's window size the screen's) and drawn at its size.
# Usage: ShellWindowTest.sh SHELL GAME DEMO WORK (GAME: the built test game, whose _boot.lua replaces the
# demo's; DEMO: the demo's built folder)
set -u
shell=$1
game=$2
demo=$3
work=$4
# shellcheck source=ShellTestScratch.sh
source "$(dirname "$0")/ShellTestScratch.sh"
# shellcheck source=ShellStacks.sh
source "$(dirname "$0")/ShellStacks.sh"
for tool in xdotool Xvfb; do
  if ! command -v $tool > /dev/null; then
    missing_need "$tool is not installed (scripts/setup installs it)"
  fi
done
cp -r "$demo" "$work/game"
cp "$game/_boot.lua" "$work/game/_boot.lua"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pid=
xvfb=
stop_all() {
  stop_watching
  [[ -n "$pid" ]] && kill -KILL "$pid" 2> /dev/null
  [[ -n "$xvfb" ]] && kill "$xvfb" 2> /dev/null
}
trap stop_all EXIT

# Waits (at most 30 s) until "Window:$1" matches the extended regular expression $2; true when it did.
wait_for() {
  local i value
  for ((i = 0; i < 600; i++)); do
    value=$(shared_value "Window:$1")
    [[ $value =~ $2 ]] && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    nap 0.05
  done
  return 1
}

# Waits (at most 30 s) until the game has run two more frames than it reported so far. The game writes its
# values one after another each frame, and each write reaches the disk before the next begins (a busy disk
# can hold a frame's later writes back for seconds): after a change, a value read before the frame that
# followed it had written everything can still be the one before the change. The frame count is written
# last, so two frames on every value was written since the change seen.
settle() {
  local seen i value
  seen=$(shared_value Window:frames)
  [[ $seen =~ ^[0-9]+$ ]] || seen=0
  for ((i = 0; i < 600; i++)); do
    value=$(shared_value Window:frames)
    [[ $value =~ ^[0-9]+$ ]] && ((value >= seen + 2)) && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    nap 0.05
  done
  return 1
}

# Starts an X server of the screen size $1 (WxH) and the shell on it; sets X, Y, WIDTH, HEIGHT of its window.
start() {
  rm -f "$shared"
  clicks=0
  exec 3> "$work/display"
  Xvfb -displayfd 3  -screen 0 "${1}x24" -nolisten tcp -noreset > "$work/xvfb.txt" 2>&1 &
  xvfb=$!
  exec 3>&-
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s "$work/display" ]] && break
    nap 0.05
  done
  export DISPLAY=:$(head -1 "$work/display")
  "$shell" --data "$work/game" > "$work/out-$1.txt" 2>&1 &
  pid=$!
  watch_frames "$pid" shared_value Window:frames
  wait_for keeper . || { fail "$1: the room did not open: $(tail -5 "$work/out-$1.txt")"; return 1; }
  window=$(xdotool search --pid "$pid" 2> /dev/null | head -1)
  [[ -n "$window" ]] || { fail "$1: no window of the shell"; return 1; }
  geometry
}
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
}
stop() {
  stop_watching
  kill -TERM "$pid"
  wait "$pid" || fail "exit status $? after SIGTERM"
  kill "$xvfb"
  wait "$xvfb" 2> /dev/null
  pid= xvfb=
}

# The window must be $1 (WxH) at the screen's centre ($2: the screen WxH), the game area the window's size.
check_window() {
  local want_w=${1%x*} want_h=${1#*x} screen_w=${2%x*} screen_h=${2#*x}
  geometry
  [[ "${WIDTH}x${HEIGHT}" == "$1" ]] || fail "$2: the window is ${WIDTH}x${HEIGHT}, want $1"
  [[ $X -eq $(((screen_w - want_w) / 2)) && $Y -eq $(((screen_h - want_h) / 2)) ]] ||
    fail "$2: the window is at $X,$Y, want it centred on the screen"
  wait_for area "^$WIDTH $HEIGHT\$" || fail "$2: the game area is '$(shared_value Window:area)', want $WIDTH $HEIGHT"
}

# The engine's cursor must read window pixel ($1, $2) within two pixels.
check_cursor() {
  local pos
  pos=$(shared_value Window:cursor)
  awk -v p="$pos" -v w="$WIDTH" -v h="$HEIGHT" -v x="$1" -v y="$2" 'BEGIN {
        split(p, a, " "); dx = a[1] * w - x; dy = a[2] * h - y
        exit !(p != "" && dx * dx <= 4 && dy * dy <= 4) }' ||
    fail "$3: the cursor reads '$pos' of ${WIDTH}x${HEIGHT}, want pixel ($1, $2)"
}

clicks=0
# Clicks at the fractions $1 $2 of the game area (the window, as the game draws at its size) and expects the
# agent $3 ("-": none) to be picked.
click_at() {
  local x y
  x=$(awk -v f="$1" -v w="$WIDTH" 'BEGIN { printf "%d", f * w }')
  y=$(awk -v f="$2" -v h="$HEIGHT" 'BEGIN { printf "%d", f * h }')
  xdotool mousemove $((X + x)) $((Y + y)) sleep 0.2 click 1
  clicks=$((clicks + 1))
  wait_for click "^$clicks " || { fail "$4: click $clicks at ($x, $y) was not seen"; return; }
  [[ "$(shared_value Window:click)" == "$clicks $3" ]] ||
    fail "$4: click $clicks at ($x, $y) picked '$(shared_value Window:click)', want '$clicks $3'"
}
keeper() { shared_value Window:keeper; }

# ---- 1024 x 768: a window that does not fit becomes 80 % of the screen ----
if start 1024x768; then
  check_window 819x460 1024x768
  check_cursor $((WIDTH / 2)) $((HEIGHT / 2)) "1024x768 after start"
  read -r kx ky <<< "$(keeper)"
  click_at 0.04 0.06 - "1024x768 the wall"
  click_at "$kx" "$ky" Keeper "1024x768 the keeper"
  # Resized from outside with the pointer near the right bottom corner: the cursor stays in the game area.
  xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT - 10)) sleep 0.3 windowsize "$window" 400 300
  if wait_for area "^400 300\$"; then
    nap 0.3
    settle || fail "1024x768 resized to 400x300: the game ran no more frames"
    geometry
    check_cursor 400 300 "1024x768 resized to 400x300"
    read -r kx ky <<< "$(keeper)"
    click_at "$kx" "$ky" Keeper "1024x768 resized to 400x300, the keeper"
  else
    fail "the game area did not follow the window to 400x300: '$(shared_value Window:area)'"
  fi
  stop
fi

# ---- 1600 x 900: the game's own size, then full screen ----
if start 1600x900; then
  check_window 1280x720 1600x900
  xdotool key alt+Return
  if wait_for fullscreen "^1\$" && wait_for area "^1600 900\$"; then
    nap 0.3
    settle || fail "1600x900 full screen: the game ran no more frames"
    check_window 1600x900 1600x900
    check_cursor 800 450 "1600x900 full screen"
    read -r kx ky <<< "$(keeper)"
    click_at "$kx" "$ky" Keeper "1600x900 full screen, the keeper"
    # And back to a window. Full screen made the game's window size the screen's (the device keeps the two
    # equal): the window fills the screen, no larger.
    xdotool key alt+Return
    if wait_for fullscreen "^0\$"; then
      nap 0.3
      settle || fail "1600x900 windowed again: the game ran no more frames"
      check_window 1600x900 1600x900
    else
      fail "1600x900: Alt+Return again gave full screen '$(shared_value Window:fullscreen)' at '$(shared_value Window:area)'"
    fi
  else
    fail "1600x900: Alt+Return gave full screen '$(shared_value Window:fullscreen)' at '$(shared_value Window:area)'"
  fi
  stop
fi

trap - EXIT
if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "the window fitted both screens, the game drew at its size and clicks picked what was drawn"
