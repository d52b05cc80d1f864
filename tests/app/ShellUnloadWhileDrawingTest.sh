#!/bin/bash
# The shipped shell plays the demo story while resources it draws are unloaded under frames in flight, and
# must end cleanly (exit 0, no sanitizer report):
#   shaders: the shader package with its first shader's code size damaged (the record's last word, bytes
#            52-55 of the built package: a 12-byte container head, the 20-byte package header, then the
#            24-byte record) to 0x0fffffff: that shader is refused, frames fail and the memory reclaim that
#            follows unloads fonts and textures the failed frames still draw; the story runs 200 frames.
#   flush:   a script empties the object cache (EngineFlushCache) every frame for 300 frames.
#   demo, tinytextures: the story runs 60 frames as built, then with three of its room's textures replaced
#            by files of about 250 bytes whose headers claim 16384 x 16384 with 15 levels: they are refused,
#            and the run's peak memory stays within 256 MB of the plain run's (each would take 1.4 GB).
# Each run's boot script is the demo's own, enciphered here with a thread appended that counts the frames
# (reported through the shared game data, where a stall is seen) and quits. The runs draw on a 400 x 300 X server of the test's own (on the shared one without Xvfb).
# Usage: ShellUnloadWhileDrawingTest.sh SHELL VHPACK BUILT_DEMO_FOLDER DEMO_BOOT_SOURCE [CASE...]
set -u
shell=$(realpath "$1")
vhpack=$(realpath "$2")
built=$(realpath "$3")
boot_source=$(realpath "$4")
shift 4
cases=("$@")
[[ ${#cases[@]} -eq 0 ]] && cases=(shaders flush demo tinytextures)
tiny_textures=$(realpath "$(dirname "$0")/../render/data")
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
# The runs draw on a small X server of their own where Xvfb is there: the demo's window, fitted to a 400 x 300
# screen, is 320 x 180, and the software renderer's cost, most of a run's at the shared server's 1280 x 720,
# falls with the pixels (what is unloaded and drawn is the same at any size).
start_small_x_server "$work/display"
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export VH_AUDIO_OUTPUT=${VH_AUDIO_OUTPUT:-offline}
unset VORNHOLM_DATA VORNHOLM_VERBOSE

# make_game NAME FRAMES [LUA]: a copy of the built demo whose boot script ends with a thread that runs LUA
# each frame for FRAMES frames, reports the frame and quits.
make_game() {
  local game=$work/$1/game
  mkdir -p "$work/$1/home"
  cp -r "$built" "$game"
  { cat "$boot_source"
    printf '\nThreadStart(function() for frame = 1, %s do %s PlatformGlobalData_Set("Unload", "frames", frame) WaitForNextFrame() end EngineQuit() end)\n' "$2" "${3:-}"
  } > "$work/$1/boot.lua"
  "$vhpack" script "$work/$1/boot.lua" "$game/_boot.lua" || { echo "FAIL: vhpack could not encipher the boot script"; exit 1; }
}

failures=0
for name in "${cases[@]}"; do
  case $name in
    shaders)
      make_game shaders 200
      package=$work/shaders/game/GameShaders.zqfxpack
      head=$(od -An -tx1 -N 4 "$package" | tr -d ' \n')$(od -An -tx1 -j 12 -N 4 "$package" | tr -d ' \n')
      if [[ $head != "4e434856c8f34f84" ]]; then
        echo "FAIL: the built shader package does not start with a plain container around a package ($head)"
        exit 1
      fi
      printf '\377\377\377\017' | dd of="$package" bs=1 seek=52 conv=notrunc status=none
      ;;
    flush)
      make_game flush 300 'EngineFlushCache()'
      ;;
    demo)
      make_game demo 60
      ;;
    tinytextures)
      make_game tinytextures 60
      for texture in room_floor room_wall table_wood; do
        cp "$tiny_textures/$texture.d3dtx" "$work/tinytextures/game/$texture.d3dtx"
      done
      ;;
    *)
      echo "FAIL: unknown case $name"
      exit 1
      ;;
  esac
  home=$work/$name/home
  (cd "$work/$name" && HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
     XDG_CACHE_HOME=$home/cache exec /usr/bin/time -f %M -o "$work/$name/peak" \
     timeout -k 10 240 "$shell" --data "$work/$name/game" > "$work/$name/out.txt" 2>&1) &
  runner=$!
  # The runner is `time`, whose child `timeout` starts the shell: watch the shell.
  shell_pid=
  for _ in $(seq 200); do
    timeout_pid=$(pgrep -n -P "$runner")
    [[ -n "$timeout_pid" ]] && shell_pid=$(pgrep -n -P "$timeout_pid")
    [[ -n "$shell_pid" ]] && break
    kill -0 "$runner" 2> /dev/null || break
    nap 0.05
  done
  shared="$home/data/Vornholm Games/shared-data.json"
  frames() {
    local value
    report_value value "$shared" Unload:frames && printf '%s\n' "$value"
    return 0
  }
  [[ -n "$shell_pid" ]] && watch_frames "$shell_pid" frames
  wait "$runner"
  code=$?
  stop_watching
  output=$(cat "$work/$name/out.txt")
  peak=$(tail -n 1 "$work/$name/peak" 2>/dev/null)  # kilobytes
  if [[ $code -ne 0 ]] || grep -q "ERROR: AddressSanitizer\|runtime error:\|ThreadSanitizer" <<< "$output"; then
    echo "FAIL: $name: the shell exited with $code (124: it did not end within 240 s)"
    [[ $code -eq 127 ]] && head -5 <<< "$output"
    grep -A40 "ERROR: AddressSanitizer\|runtime error:\|WARNING: ThreadSanitizer" <<< "$output" | head -80
    [[ $code -eq 124 ]] && tail -20 <<< "$output"
    failures=$((failures + 1))
  elif [[ $name == tinytextures && -n ${demo_peak:-} && $peak -gt $((demo_peak + 262144)) ]]; then
    echo "FAIL: tinytextures: the run's peak was $((peak / 1024)) MB, the plain demo's $((demo_peak / 1024)) MB"
    failures=$((failures + 1))
  else
    [[ $name == demo ]] && demo_peak=$peak
    echo "ok: $name (peak $((${peak:-0} / 1024)) MB)"
  fi
done
exit $failures
