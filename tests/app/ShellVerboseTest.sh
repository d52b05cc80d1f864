#!/bin/bash
# The shipped shell with VORNHOLM_VERBOSE=1, which copies the engine console's lines to the standard error:
# neither the minimal start-up game (its boot script quits at once) nor the demo (its story for 60 frames,
# then a thread appended to its boot script quits) prints a notice of a part that is not built. The demo's
# run must show a line only the console says ("Loading shader package ..."), so the notices would be seen.
# The runs draw on a 400 x 300 X server of the test's own (on the shared one without Xvfb).
# Usage: ShellVerboseTest.sh SHELL VHPACK MINIMAL_GAME BUILT_DEMO_FOLDER DEMO_BOOT_SOURCE
set -u
shell=$(realpath "$1")
vhpack=$(realpath "$2")
minimal=$(realpath "$3")
built=$(realpath "$4")
boot_source=$(realpath "$5")
# shellcheck source=../support/MissingNeed.sh
source "$(dirname "$0")/../support/MissingNeed.sh"
if [[ -z "${DISPLAY:-}" ]]; then
  missing_need "the shell needs an X server (scripts/run-tests starts Xvfb)"
fi
work=$(mktemp -d)
xvfb_pid=
# shellcheck source=ShellStacks.sh
source "$(dirname "$0")/ShellStacks.sh"
trap 'stop_watching; [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2> /dev/null; rm -rf "$work"' EXIT
start_small_x_server "$work/display"
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export VH_AUDIO_OUTPUT=${VH_AUDIO_OUTPUT:-offline}
unset VORNHOLM_DATA
export VORNHOLM_VERBOSE=1

mkdir -p "$work/demo"
cp -r "$built" "$work/demo/game"
{ cat "$boot_source"
  printf '\nThreadStart(function() for frame = 1, 60 do PlatformGlobalData_Set("Verbose", "frames", frame) WaitForNextFrame() end EngineQuit() end)\n'
} > "$work/demo/boot.lua"
"$vhpack" script "$work/demo/boot.lua" "$work/demo/game/_boot.lua" || { echo "FAIL: vhpack could not encipher the boot script"; exit 1; }
mkdir -p "$work/minimal"
cp -r "$minimal" "$work/minimal/game"

# The engine's notices for engine developers: hooks and modules ("<callee>: not built"), dialog kinds and
# instances, and the floors the render and dialog code say they miss.
notices='not built|^render: no shadow renderer|^render utility: no font type|^overlay: no |^legacy dialog: no item instance'
failures=0
for name in minimal demo; do
  home=$work/$name/home
  mkdir -p "$home"
  (cd "$work/$name" && HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
     XDG_CACHE_HOME=$home/cache exec timeout -k 10 240 "$shell" --data "$work/$name/game" > "$work/$name/out.txt" 2>&1) &
  runner=$!
  shell_pid=
  for _ in $(seq 200); do
    shell_pid=$(pgrep -n -P "$runner")
    [[ -n "$shell_pid" ]] && break
    kill -0 "$runner" 2> /dev/null || break
    nap 0.05
  done
  shared="$home/data/Vornholm Games/shared-data.json"
  frames() {
    local value
    report_value value "$shared" Verbose:frames && printf '%s\n' "$value"
    return 0
  }
  [[ $name == demo && -n "$shell_pid" ]] && watch_frames "$shell_pid" frames
  wait "$runner"
  code=$?
  stop_watching
  output=$(cat "$work/$name/out.txt")
  if [[ $code -ne 0 ]]; then
    echo "FAIL: $name: the shell exited with $code (124: it did not end within 240 s)"
    tail -20 <<< "$output"
    failures=$((failures + 1))
  elif grep -qE "$notices" <<< "$output"; then
    echo "FAIL: $name: notices of parts that are not built:"
    grep -E "$notices" <<< "$output" | sort -u
    failures=$((failures + 1))
  elif [[ $name == demo ]] && ! grep -q "^Loading shader package GameShaders.zqfxpack$" <<< "$output"; then
    echo "FAIL: demo: the console's lines did not reach the standard error"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done
exit $failures
