#!/usr/bin/env bash
# The floor check itself: a small engine tree per case, the check's exit status and message.
set -uo pipefail
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME EXPECTED_STATUS EXPECTED_TEXT, then FILE=CONTENT pairs
run_case() {
  local name="$1" expected="$2" text="$3"
  shift 3
  local tree="$work/$name"
  mkdir -p "$tree"
  for pair in "$@"; do
    local file="${pair%%=*}" content="${pair#*=}"
    mkdir -p "$tree/$(dirname "$file")"
    printf '%b\n' "$content" > "$tree/$file"
  done
  local output status
  output=$("$check" "$tree" 2>&1)
  status=$?
  if [ "$status" != "$expected" ] || ! grep -qF -- "$text" <<<"$output"; then
    echo "FAIL $name: status $status (wanted $expected), output: $output"
    failures=$((failures + 1))
  fi
}

run_case downward 0 "" \
  'core/A.h=#pragma once\n#include "resource/B.h"' 'resource/B.h=#pragma once'
run_case upward 1 'resource/B.h includes "core/A.h"' \
  'core/A.h=#pragma once' 'resource/B.h=#pragma once\n#include "core/A.h"'
run_case same-floor-knot 0 "" \
  'reflection/A.h=#include "stream/B.h"' 'stream/B.h=#include "containers/C.h"' 'containers/C.h=#include "reflection/A.h"'
run_case registration-reaches-knot 0 "" \
  'foundation/text/SymbolDescription.cpp=#include "reflection/A.h"' 'reflection/A.h=#pragma once'
run_case knot-only-for-registrations 1 'foundation/text/Symbol.cpp includes "reflection/A.h"' \
  'foundation/text/Symbol.cpp=#include "reflection/A.h"' 'reflection/A.h=#pragma once'
run_case unlisted-folder 1 'brandnew has no floor' \
  'brandnew/A.h=#pragma once'
run_case include-into-unlisted 1 'which has no floor' \
  'core/A.cpp=#include "brandnew/B.h"' 'brandnew/B.h=#pragma once'

run_case registration-above-knot 1 'gamelogic/RuleDescription.cpp includes "core/A.h"' \
  'gamelogic/RuleDescription.cpp=#include "core/A.h"' 'core/A.h=#pragma once'
run_case relative-to-file 1 'relative to its own folder' \
  'resource/B.cpp=#include "preload/P.h"' 'resource/preload/P.h=#pragma once'
run_case parent-relative 1 'relative to its own folder' \
  'resource/B.h=#include "../core/A.h"' 'core/A.h=#pragma once'
run_case subfolder-shadowing-a-top-folder 1 'relative to its own folder' \
  'foundation/F.h=#include "text/T.h"' 'foundation/text/T.h=#pragma once' 'text/T.h=#pragma once'
run_case angle-brackets 1 'engine headers are included with quotes' \
  'resource/B.h=#include <core/A.h>' 'core/A.h=#pragma once'
run_case system-headers 0 "" \
  'resource/B.h=#include <sys/stat.h>\n#include <vector>\n#include "core/Missing.h"'
run_case other-extensions 1 'newfolder has no floor' \
  'newfolder/A.inl=// inline parts'

[ "$failures" = 0 ] && echo "all floor-check cases passed"
exit $((failures > 0))
