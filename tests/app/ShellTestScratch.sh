# Sourced by the shell tests that run the built shell on a game reporting through the shared game data file:
# ends without an X server (missing_need: a failure unless the run goes without window tests), puts every user folder of the run below $work (emptied first), and reads the
# game's reports. Expects $work to be set.
# shellcheck source=../support/MissingNeed.sh
source "${BASH_SOURCE[0]%/*}/../support/MissingNeed.sh"
if [[ -z "${DISPLAY:-}" ]]; then
  missing_need "the shell needs an X server (scripts/run-tests starts Xvfb)"
fi
rm -rf "$work"
mkdir -p "$work/home" "$work/data"
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset VORNHOLM_DATA VORNHOLM_VERBOSE
shared="$work/data/Vornholm Games/shared-data.json"

# shellcheck source=ShellReports.sh
source "${BASH_SOURCE[0]%/*}/ShellReports.sh"

# The value of "group:key" in the shared data file, or nothing.
shared_value() {
  local value
  report_value value "$shared" "$1" && printf '%s\n' "$value"
  return 0
}
