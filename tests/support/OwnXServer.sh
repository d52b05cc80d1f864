#!/bin/bash
# Runs a command with an X server of its own (Xvfb, 1280 x 1024 as the test run's shared one), so that a
# test whose windows take the keyboard focus, switch the screen's mode, move the pointer or read the screen
# back neither disturbs nor is disturbed by another test running beside it. Without Xvfb, or when it does
# not start, the entry fails (scripts/setup installs it), unless the run goes without the window tests
# (VH_SKIP_WINDOW_TESTS=1): the command then runs with the display it was given (none: the tests that need
# one skip).
# Usage: OwnXServer.sh COMMAND [ARGUMENTS...]
set -u
# shellcheck source=MissingNeed.sh
source "${BASH_SOURCE[0]%/*}/MissingNeed.sh"
if ! command -v Xvfb > /dev/null; then
  [[ "${VH_SKIP_WINDOW_TESTS:-}" == 1 ]] && exec "$@"
  missing_need "OwnXServer: Xvfb is not installed (scripts/setup installs it)"
fi
dir=$(mktemp -d)
server=
finish() {
  [[ -n "$server" ]] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM INT
# The server picks a free display itself and says which (-displayfd): two tests started at the same moment
# never share one. -noreset: a server without it resets whenever its last client leaves, and a client
# connecting meanwhile is refused.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$dir/display" > "$dir/log" 2>&1 &
server=$!
for ((i = 0; i < 400; i++)); do
  [[ -s "$dir/display" ]] && break
  kill -0 "$server" 2> /dev/null || break
  sleep 0.05
done
if [[ ! -s "$dir/display" ]]; then
  echo "OwnXServer: Xvfb did not start: $(tail -n 3 "$dir/log")"
  if [[ "${VH_SKIP_WINDOW_TESTS:-}" == 1 ]]; then
    finish
    trap - EXIT
    exec "$@"
  fi
  exit 1
fi
export DISPLAY=:$(head -n 1 "$dir/display")
"$@"
status=$?
exit "$status"
