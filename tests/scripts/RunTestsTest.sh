#!/bin/bash
# A test run never passes without its window tests. Without a display, scripts/run-tests fails at once,
# before CTest runs, when Xvfb is not installed or does not start; with VH_SKIP_WINDOW_TESTS=1 it goes on
# and the window tests skip. OwnXServer.sh (the entries' own X server) and missing_need (the shell tests'
# check) fail or skip the same way. The PATH is the test's own: links to what the scripts use, without Xvfb,
# and for a broken Xvfb a fake one that exits at once. The build folder holds one CTest entry, which leaves
# a mark when CTest runs it.
# Usage: RunTestsTest.sh RUN_TESTS OWN_X_SERVER MISSING_NEED
set -u
run_tests=$1
own_x=$2
missing=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/bin" "$work/broken" "$work/build"
for tool in bash env mktemp seq sleep head tail rm mkdir date ctest cat touch; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
printf '#!/bin/sh\necho "Xvfb: cannot open the screen" >&2\nexit 1\n' > "$work/broken/Xvfb"
chmod +x "$work/broken/Xvfb"
printf 'add_test(mark "%s" "%s")\n' "$work/bin/touch" "$work/ran" > "$work/build/CTestTestfile.cmake"
plain=$work/bin broken=$work/broken:$work/bin

# check NAME EXPECTED_STATUS EXPECTED_TEXT PATH SKIP_VALUE COMMAND...: runs the command without a display on
# PATH (VH_SKIP_WINDOW_TESTS set to SKIP_VALUE, unset for "-") and expects its status and a line of its
# output that holds the text.
check() {
  local name=$1 expected=$2 text=$3 path=$4 value=$5 status
  shift 5
  local variable=(-u VH_SKIP_WINDOW_TESTS)
  [[ "$value" != - ]] && variable=("VH_SKIP_WINDOW_TESTS=$value")
  rm -f "$work/ran"
  /usr/bin/env -u DISPLAY "${variable[@]}" PATH="$path" "$@" > "$work/out" 2>&1
  status=$?
  [[ $status -eq $expected ]] || fail "$name: status $status, expected $expected; output:$(sed 's/^/\n  /' "$work/out")"
  grep -qF -- "$text" "$work/out" || fail "$name: no line with '$text'; output:$(sed 's/^/\n  /' "$work/out")"
}
# The run itself: fails before CTest runs, or runs it.
run() { check "$@" "$work/bin/bash" "$run_tests" "$work/build" 1; }
ran() { [[ -e "$work/ran" ]] || fail "$1: CTest did not run"; }
not_ran() { [[ ! -e "$work/ran" ]] || fail "$1: CTest ran"; }

run "no Xvfb" 1 "run-tests: Xvfb is not installed (scripts/setup installs it); the tests that need a window cannot run" "$plain" -
not_ran "no Xvfb"
run "broken Xvfb" 1 "run-tests: Xvfb did not start; the tests that need a window cannot run" "$broken" -
not_ran "broken Xvfb"
run "broken Xvfb, VH_SKIP_WINDOW_TESTS=0" 1 "run-tests: Xvfb did not start; the tests that need a window cannot run" "$broken" 0
not_ran "broken Xvfb, VH_SKIP_WINDOW_TESTS=0"
run "broken Xvfb, opted out" 0 "run-tests: Xvfb did not start; tests that need a window are skipped" "$broken" 1
ran "broken Xvfb, opted out"
run "no Xvfb, opted out" 0 "run-tests: Xvfb is not installed (scripts/setup installs it); tests that need a window are skipped" "$plain" 1
ran "no Xvfb, opted out"

# An entry's own X server: the command runs only on it, or without one when the run has opted out.
entry=("$work/bin/bash" "$own_x" "$work/bin/bash" -c 'echo "the entry ran, DISPLAY=${DISPLAY:-none}"')
check "entry, no Xvfb" 1 "FAIL: OwnXServer: Xvfb is not installed" "$plain" - "${entry[@]}"
grep -q "the entry ran" "$work/out" && fail "entry, no Xvfb: the entry ran"
check "entry, broken Xvfb" 1 "OwnXServer: Xvfb did not start: Xvfb: cannot open the screen" "$broken" - "${entry[@]}"
grep -q "the entry ran" "$work/out" && fail "entry, broken Xvfb: the entry ran"
check "entry, no Xvfb, opted out" 0 "the entry ran, DISPLAY=none" "$plain" 1 "${entry[@]}"
check "entry, broken Xvfb, opted out" 0 "the entry ran, DISPLAY=none" "$broken" 1 "${entry[@]}"

# A shell test's check: a failure that ends the test, or with the opt-out a skip CTest counts as one.
need=("$work/bin/bash" -c 'source "$1"; missing_need "xdotool is not installed"; echo "went on"' - "$missing")
check "shell test" 1 "FAIL: xdotool is not installed (VH_SKIP_WINDOW_TESTS=1 runs without the tests that need it)" \
  "$plain" - "${need[@]}"
grep -q "went on" "$work/out" && fail "shell test: went on after the missing need"
check "shell test, opted out" 0 "SKIP: xdotool is not installed" "$plain" 1 "${need[@]}"
grep -q "went on" "$work/out" && fail "shell test, opted out: went on after the missing need"

[[ $failures -eq 0 ]] && echo "run-tests, OwnXServer and missing_need: all cases passed"
exit $((failures > 0))
