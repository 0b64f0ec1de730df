#!/bin/bash
# Scans one tree of 20,000 small files and a few archives with our scanner and with
# ClamAV's clamscan, both with the same signatures (the shipped EICAR base) and the
# same temporary directory, and prints both times and their ratio; our scanner runs
# both confined (the default) and with ConfineScanner = No, to show what the
# confinement costs.
#
#   bench/engine_vs_clamscan.sh [SCANNER] [--files N] [--runs N] [--temp DIR]
#
# SCANNER is the built scanner (default: build/engine/korvex). Every run of each
# scanner is timed; the median counts. Temporary files of both scanners go to a
# directory beside the tree (so on the same file system) unless --temp names one.
# Nothing outside a private temporary directory is written.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=engine_bench_lib.sh
source "$top/bench/engine_bench_lib.sh"
scanner="$top/build/engine/korvex"
files=20000
runs=3
temp=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --temp) temp=$2; shift 2 ;;
    *) scanner=$1; shift ;;
  esac
done
require_scanner_and_tools "$scanner" clamscan zip

work=$(mktemp -d "${TMPDIR:-/tmp}/kx-engine-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree" "$work/db"
[[ -n "$temp" ]] || { temp="$work/temp"; mkdir -p "$temp"; }

# The same signatures for both: clamscan reads the base under its engine name.
cp "$base" "$work/db/eicar.ndb"
eicar="$work/eicar.com"
hex=$(cut -d: -f4 "$base" | tr -d '\n\r')
printf "$(sed 's/../\\x&/g' <<< "$hex")" > "$eicar"

echo "Making $files small files and a few archives in $tree ..."
for ((i = 0; i < files; i++)); do
  dir=$(printf '%s/d%03d' "$tree" $((i / 200)))
  ((i % 200 == 0)) && mkdir -p "$dir"
  text=""
  for ((line = 0; line <= i % 7; line++)); do text+="line $i of a small clean file"$'\n'; done
  printf '%s' "$text" > "$(printf '%s/f%05d.txt' "$dir" "$i")"
done
mkdir -p "$work/src" "$tree/archives"
cp "$eicar" "$work/src/eicar.com"
for i in 1 2 3; do echo "clean member $i of an archive, long enough to be scanned" > "$work/src/m$i.txt"; done
(cd "$work/src" && zip -q "$tree/archives/clean.zip" m1.txt m2.txt m3.txt \
  && zip -q inner.zip eicar.com m1.txt && tar czf "$tree/archives/nested.tar.gz" inner.zip m2.txt \
  && tar cjf "$tree/archives/clean.tar.bz2" m1.txt m2.txt m3.txt && cp inner.zip "$tree/archives/")
cp "$eicar" "$tree/d000/eicar.com"

# Our settings: the installed settings file pointed at the bench's base and temp.
sed -e "s|^VirusBase = .*|VirusBase = \"$work/db/*.ndb\"|" \
    -e "s|^TempPath = .*|TempPath = \"$temp\"|" \
    -e "s|^LogFileName = .*|LogFileName = \"$work/scanner.log\"|" \
    -e "s|^ExcludePaths = .*|ExcludePaths = |" "$ini_template" > "$work/settings.ini"
printf '%s\n\n' "$tree" > "$work/targets"
sed -e "s|^ConfineScanner = .*|ConfineScanner = No|" "$work/settings.ini" > "$work/unconfined.ini"
grep -q '^ConfineScanner = No$' "$work/unconfined.ini" || { echo "the settings file has no ConfineScanner" >&2; exit 1; }

time_of() {  # time_of OUTPUT COMMAND... : prints the wall time in microseconds
  local out=$1; shift
  local start=${EPOCHREALTIME/./}
  "$@" > "$out" 2> "$out.err" || true
  echo $(( ${EPOCHREALTIME/./} - start ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { awk -v us="$1" 'BEGIN {printf "%.3f", us / 1e6}'; }

ours_cmd=("$scanner" -fl "-@+$work/targets" "-ini=$work/settings.ini")
free_cmd=("$scanner" -fl "-@+$work/targets" "-ini=$work/unconfined.ini")
clam_cmd=(clamscan -r "--database=$work/db" "--tempdir=$temp" "$tree")

# One untimed run each brings the tree into the page cache.
"${ours_cmd[@]}" > "$work/ours.out" 2>&1 || true
"${clam_cmd[@]}" > "$work/clam.out" 2>&1 || true

ours_times=()
free_times=()
clam_times=()
for ((run = 1; run <= runs; run++)); do
  ours_times+=("$(time_of "$work/ours.out" "${ours_cmd[@]}")")
  free_times+=("$(time_of "$work/free.out" "${free_cmd[@]}")")
  clam_times+=("$(time_of "$work/clam.out" "${clam_cmd[@]}")")
  echo "run $run: korvex $(seconds "${ours_times[-1]}") s, unconfined $(seconds "${free_times[-1]}") s," \
       "clamscan $(seconds "${clam_times[-1]}") s"
done
cat "$work/scanner.log"* | grep -q "^The engine runs confined$" || echo "warning: the log does not say the engine ran confined" >&2
cmp -s "$work/ours.out" "$work/free.out" || echo "warning: confined and unconfined output differ" >&2

ours_found=$(grep -c ' infected with ' "$work/ours.out" || true)
clam_found=$(grep -c ' FOUND$' "$work/clam.out" || true)
ours_objects=$(grep -c -E ' - Ok$| infected with ' "$work/ours.out" || true)
ours=$(median "${ours_times[@]}")
free=$(median "${free_times[@]}")
clam=$(median "${clam_times[@]}")
echo
echo "tree: $files small files and 5 archives; temporary files in $temp"
echo "detections: korvex $ours_found (objects and archive members reported: $ours_objects), clamscan $clam_found"
echo "median of $runs runs: korvex $(seconds "$ours") s (unconfined $(seconds "$free") s), clamscan $(seconds "$clam") s"
echo "ratio confined/unconfined: $(awk -v a="$ours" -v b="$free" 'BEGIN {printf "%.3f", a / b}')"
echo "ratio clamscan/korvex: $(awk -v a="$clam" -v b="$ours" 'BEGIN {printf "%.2f", a / b}')"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
