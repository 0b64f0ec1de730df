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
(export CC=clang CXX=clang++; build "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$top/tests/sandbox/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd "$top/build-sanitize" && xvfb-run -a -s "-screen 0 1024x768x24" ctest -j"$jobs" --output-on-failure) || status=1

# Every fuzz_<name> executable runs for a bounded time on a copy of its seed corpus
# tests/fuzz/corpus/<name>/, in the sandbox; a crash, a leak or a hang fails the run.
fuzz_seconds=${KX_FUZZ_SECONDS:-25}
echo "== Fuzzers, ${fuzz_seconds} s each"
for fuzzer in "$top"/build-fuzz/tests/fuzz/fuzz_*; do
  [[ -f $fuzzer && -x $fuzzer ]] || continue
  name=${fuzzer##*/fuzz_}
  work=$(mktemp -d "/tmp/kx-fuzz-$name.XXXXXX")
  mkdir "$work/corpus"
  if [[ -d $top/tests/fuzz/corpus/$name ]]; then cp -r "$top/tests/fuzz/corpus/$name/." "$work/corpus/"; fi
  if "$top/tests/sandbox/kx-sandbox" --bind "$work" -- "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/" "$work/corpus" > "$work/log" 2>&1; then
    echo "fuzz_$name: no failure ($(grep -o 'Done [0-9]* runs in [0-9]* second' "$work/log" || echo "no run count"))"
    rm -rf "$work"
  else
    echo "fuzz_$name: FAILED; the log and the failing input are kept in $work"
    tail -n 40 "$work/log"
    status=1
  fi
done

echo "== Test suite"
(cd "$top/build" && xvfb-run -a -s "-screen 0 1024x768x24" ctest -j"$jobs" --output-on-failure) || status=1
exit $status
