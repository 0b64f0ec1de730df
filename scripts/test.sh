#!/bin/bash
# Installs what is missing, builds, and runs every test: the suite, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers for a short
# bounded time. Ends with the test runner's summary, and fails when the run changed
# the machine's own files under the program's fixed paths or in ~/.korvex/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

# Every test runs in tests/sandbox/kx-sandbox, so a machine where the program is
# installed and in use must come out of the run as it went in. What is there is listed
# (type, mode, size, modification and change time of every entry) before the builds and
# compared after the last test; an absent path must stay absent.
guarded=(/usr/share/KorvexGUI_Unix /opt/korvex /etc/korvex /var/korvex /win /var/lib/clamav "$HOME/.korvex")
listing() {
  local path
  for path in "${guarded[@]}"; do
    if [[ -e $path || -L $path ]]; then
      find "$path" -printf '%p %y %m %s %T@ %C@\n' 2>&1 || true
    else
      echo "$path absent"
    fi
  done
  find /usr/share/locale -name KorvexGUI_Unix.mo -printf '%p %y %m %s %T@ %C@\n' 2>&1 || true
}
guarded_before=$(listing | LC_ALL=C sort)

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$top" -B "$dir" "$@" > /dev/null
  cmake --build "$dir" -j"$jobs"
}

# The tests and benchmarks are asked for by name: scripts/run.sh configures build/
# without them, and CMake would keep that choice.
build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_TESTS=ON -DKX_BENCH=ON
build "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_TESTS=ON -DKX_BENCH=OFF
(export CC=clang CXX=clang++; build "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$top/tests/sandbox/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# A failure anywhere is named again at the very end, where a reader of the log's
# tail finds it: the names of failed tests, or of the step that failed.
failures=()
suite() {  # suite NAME DIR: runs the tests built in DIR
  local name=$1 dir=$2
  echo "== $name"
  # -noreset: by default the display resets whenever its last client goes, and turns
  # away whoever connects meanwhile; between two tests that happens now and then.
  # The pointer waits in the screen's far corner, where no test's window lies: a
  # window opening under the pointer asks the server which window the pointer is
  # over, and a window of another test that goes in the middle of that question is
  # an X error that ends the asking test.
  if ! (cd "$dir" && xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
          sh -c 'xdotool mousemove 1023 767 && exec "$@"' sh ctest -j"$jobs" --no-tests=error --output-on-failure); then
    local failed="$dir/Testing/Temporary/LastTestsFailed.log"
    if [[ -s $failed ]]; then
      while IFS= read -r test; do failures+=("$name: ${test#*:}"); done < "$failed"
    else
      failures+=("$name: the test runner failed")
    fi
  fi
}

suite "Test suite under AddressSanitizer and UndefinedBehaviorSanitizer" "$top/build-sanitize"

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
    failures+=("fuzz_$name (log and input in $work)")
  fi
done

suite "Test suite" "$top/build"

guarded_after=$(listing | LC_ALL=C sort)
if [[ "$guarded_after" != "$guarded_before" ]]; then
  echo "== FAILED: the test run changed the machine's own files (< before, > after):" >&2
  diff <(echo "$guarded_before") <(echo "$guarded_after") >&2 || true
  failures+=("the machine's own files changed")
else
  echo "== ${guarded[*]} and the message catalogues: as before the run"
fi
if [[ ${#failures[@]} -gt 0 ]]; then
  echo "== FAILED:"
  printf '   %s\n' "${failures[@]}"
  exit 1
fi
echo "== Every step passed"
