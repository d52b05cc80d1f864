# Sourced by the shell tests. What a test needs that scripts/setup installs (an X server, Xvfb, xdotool,
# gdb) and does not find fails the test: a run that skipped it would pass without having tested anything.
# A person who runs the tests without those says so with VH_SKIP_WINDOW_TESTS=1 (README.md); the test then
# skips (CTest counts "SKIP:" as a skip).
# missing_need REASON: says so and ends the test, "FAIL: REASON" (status 1) or "SKIP: REASON" (status 0).
missing_need() {
  if [[ "${VH_SKIP_WINDOW_TESTS:-}" == 1 ]]; then
    echo "SKIP: $*"
    exit 0
  fi
  echo "FAIL: $* (VH_SKIP_WINDOW_TESTS=1 runs without the tests that need it)"
  exit 1
}
