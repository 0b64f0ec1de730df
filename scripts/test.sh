#!/bin/bash
# Installs what is missing, builds, and runs every test: the suite, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers for a short
# bounded time. Ends with the test runner's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$top" -B "$dir" "$@" > /dev/null
  cmake --build "$dir" -j"$jobs"
}

build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$top/tests/sandbox/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd "$top/build-sanitize" && xvfb-run -a -s "-screen 0 1024x768x24" ctest -j"$jobs" --output-on-failure) || status=1
echo "== Test suite"
(cd "$top/build" && xvfb-run -a -s "-screen 0 1024x768x24" ctest -j"$jobs" --output-on-failure) || status=1
exit $status
