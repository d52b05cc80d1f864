#!/bin/bash
# The shell tests' report reading and process watch (ShellReports.sh, ShellStacks.sh), on files and plain
# processes the test makes: a member's value found by its whole key, nothing for a missing member or file,
# the nap's wait, and a process's state read past a name with spaces and parentheses.
set -u
# shellcheck source=ShellStacks.sh
source "$(dirname "$0")/ShellStacks.sh"
work=$(mktemp -d)
runner=
trap '[[ -n "$runner" ]] && kill "$runner" 2> /dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

report=$work/shared-data.json
cat > "$report" << 'EOF'
{
  "Play:stateOld": "frames=1",
  "Play:state":"frames=42;under=Key;hero=0.5,0.25;frames=43",
  "Play:subtitle": "Orrin: Welcome; the hall: below.",
  "Play:empty": ""
}
EOF
# KEY|VALUE ("-": none)
while IFS='|' read -r key want; do
  if report_value got "$report" "$key"; then
    [[ $want != - && $got == "$want" ]] || fail "$key: '$got', expected ${want/#-/no value}"
  else
    [[ $want == - && -z $got ]] || fail "$key: no value, expected '$want'"
  fi
done << 'EOF'
Play:state|frames=42;under=Key;hero=0.5,0.25;frames=43
Play:stateOld|frames=1
Play:subtitle|Orrin: Welcome; the hall: below.
Play:empty|
Play:stat|-
Play:missing|-
EOF
report_value got "$work/none.json" Play:state && fail "a missing file gave '$got'"

# The nap waits its time without a process of its own.
started=$EPOCHREALTIME
nap 0.3
waited=$(( ${EPOCHREALTIME/./} - ${started/./} ))
((waited >= 300000)) || fail "nap 0.3 returned after $waited us"

# A running process whose name holds ") S (" runs; once it has ended and its parent (a process that never
# waits) has not yet collected it, it no longer does.
cp "$(command -v sleep)" "$work/a) S (b"
{
  "$work/a) S (b" 60 &
  echo $! > "$work/child"
  exec "$work/a) S (b" 60
} &
runner=$!
for _ in $(seq 100); do
  [[ -s "$work/child" ]] && break
  nap 0.05
done
child=$(< "$work/child")
process_runs "$child" || fail "a running process with a parenthesis in its name does not run"
kill "$child"
for _ in $(seq 100); do
  [[ $(< "/proc/$child/stat") == *") Z "* ]] && break
  nap 0.05
done
process_runs "$child" && fail "an ended process not yet collected still runs"
process_runs "" && fail "no process runs"
exit $failures
