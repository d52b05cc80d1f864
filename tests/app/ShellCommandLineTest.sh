#!/bin/bash
# The shell's command line and its refusals, as people meet them: one table of command lines with the
# exit code and the first words each must print. None of these rows opens a window, and a refused run
# leaves no user folder behind.
# Usage: ShellCommandLineTest.sh SHELL PLAIN_GAME_SOURCES BUILT_GAME_FOLDER
set -u
shell=$1
plain=$2
built=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty" "$work/junk" "$work/home"
printf 'not a game\n' > "$work/junk/readme.txt"
printf 'x' > "$work/afile"
# A built game whose boot script was damaged after enciphering: its first blocks are noise.
cp -r "$built" "$work/damaged"
printf '\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377' |
  dd of="$work/damaged/_boot.lua" bs=1 seek=4 conv=notrunc status=none
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset VORNHOLM_DATA

# exit code | first words of the output (stdout and stderr together) | environment | arguments...
cases=(
  "0|usage:||--help"
  "0|usage:||-h"
  "0|usage:|VORNHOLM_DATA=$work/junk|--help"
  "0|usage:||--allow-compiled-scripts --help"
  "2|$shell: unknown option --bogus||--bogus"
  "2|$shell: option --data needs a folder||--data"
  "2|$shell: option --data needs a folder||--data="
  "2|$shell: unexpected argument extra||extra"
  "0|usage:||--disk-budget-mb 4096 --disk-budget-files=20000 --help"
  "2|$shell: option --disk-budget-mb needs a whole number from 1 to 16384||--disk-budget-mb 0"
  "2|$shell: option --disk-budget-mb needs a whole number from 1 to 16384||--disk-budget-mb=16385"
  "2|$shell: option --disk-budget-mb needs a whole number from 1 to 16384||--disk-budget-mb"
  "2|$shell: option --disk-budget-mb needs a whole number from 1 to 16384||--disk-budget-mb 12MB"
  "2|$shell: option --disk-budget-files needs a whole number from 10 to 100000||--disk-budget-files=-5"
  "1|No boot script:||--disk-budget-mb=64 --disk-budget-files 500 --data $work/empty"
  "2|$shell: option --script-memory-budget-mb needs a whole number from 16 to 2048||--script-memory-budget-mb 8"
  "2|$shell: option --script-time-budget-seconds needs a whole number from 1 to 60||--script-time-budget-seconds=61"
  "1|No boot script:||--script-memory-budget-mb=64 --script-time-budget-seconds 2 --data $work/empty"
  "1|Not a folder:||--data $work/afile"
  "1|Not a folder:||--data=$work/afile"
  "1|No game data folder:||--data $work/missing"
  "1|No game data folder:|VORNHOLM_DATA=$work/missing|"
  "1|No boot script:||--data $work/empty"
  "1|No boot script:||--allow-compiled-scripts --data $work/empty"
  "1|No boot script:||--data $work/junk"
  "1|Not enciphered: the||--data $plain"
  "1|Damaged: the boot script||--data $work/damaged"
  # No display to open: nothing from the system's libraries before the shell's own line.
  "1|vornholm: no display could be opened (DISPLAY=)|-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER|--data $built"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r expected words environment arguments <<< "$row"
  # shellcheck disable=SC2086
  output=$(env $environment "$shell" $arguments 2>&1)
  code=$?
  if [[ $code -ne $expected || "$output" != "$words"* ]]; then
    echo "FAIL: $environment $shell $arguments: exit $code (want $expected), output: ${output%%$'\n'*}"
    failures=$((failures + 1))
  elif [[ $expected -ne 0 && "$output" == *$'\n'* ]]; then
    # A refusal is one line.
    echo "FAIL: $environment $shell $arguments: more than one line: $output"
    failures=$((failures + 1))
  fi
done

# No refused run made a user folder.
if [[ -n "$(ls -A "$work/home")" ]]; then
  echo "FAIL: a refused run left files in the user's folders: $(cd "$work/home" && find . | head -5)"
  failures=$((failures + 1))
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures of ${#cases[@]} rows failed"
  exit 1
fi
echo "all ${#cases[@]} rows passed"
