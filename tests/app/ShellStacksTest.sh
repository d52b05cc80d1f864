#!/bin/bash
# The stall report of the shell tests (ShellStacks.sh): a process whose frame count stops moving for the
# limit (5 s in the tests, 1 s here) has every thread's stack printed, once; one whose count moves, or that
# has reported no frame yet, has nothing printed. The process is a plain one (sleep) and the count a file
# the test writes.
set -u
# shellcheck source=ShellStacks.sh
source "$(dirname "$0")/ShellStacks.sh"
shell_stall_microseconds=1000000
# shellcheck source=../support/MissingNeed.sh
source "$(dirname "$0")/../support/MissingNeed.sh"
if ! command -v gdb > /dev/null; then
  missing_need "gdb is not installed (scripts/setup installs it)"
fi
work=$(mktemp -d)
trap 'stop_watching; kill "$sleeper" 2> /dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
count() { cat "$work/frames" 2> /dev/null; }

# Counted for 2 s, then no more: one report with the process's stack, after the count stopped.
sleep 60 &
sleeper=$!
watch_frames "$sleeper" count > "$work/stalled.txt"
for frame in $(seq 10); do
  echo "$frame" > "$work/frames"
  sleep 0.2
done
[[ ! -s "$work/stalled.txt" ]] || fail "a moving count was reported: $(head -3 "$work/stalled.txt")"
for _ in $(seq 150); do
  grep -q "^    #" "$work/stalled.txt" && break
  sleep 0.1
done
sleep 0.5
stop_watching
[[ $(grep -c "drew no frame in 5 s" "$work/stalled.txt") == 1 ]] || fail "a stalled count gave no single report: $(head -3 "$work/stalled.txt")"
grep -q "^    Thread " "$work/stalled.txt" || fail "the report names no thread"
grep -q "^    #0 .*sleep" "$work/stalled.txt" || fail "the report shows no stack in sleep: $(head -5 "$work/stalled.txt")"

# No frame reported yet (a game still loading), for longer than the limit: nothing.
rm -f "$work/frames"
watch_frames "$sleeper" count > "$work/loading.txt"
sleep 2
stop_watching
[[ ! -s "$work/loading.txt" ]] || fail "a game that reported no frame yet was reported: $(head -3 "$work/loading.txt")"
kill "$sleeper"
wait "$sleeper" 2> /dev/null
exit $failures
