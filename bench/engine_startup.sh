#!/bin/bash
# Start-up with real-size signature sets: our scanner, installed as the product
# installs it, against ClamAV's clamscan, both scanning one small file with the same
# bases and the same detection settings (every match, potentially unwanted programs
# included), for a synthetic set of 1,200,001 signatures (1,000,000 MD5 hashes in an
# .hdb base, 200,000 body signatures in an .ndb base, and EICAR) and for one N times
# larger. Prints, per scanner and set, the median of several runs of the wall time,
# the CPU time (user + system) and the peak resident memory, and the ratios. Our
# scanner is also timed with a damaged base beside the set (a logical signature
# that the engine refuses half-way): it then builds its engine a second time from
# the bases that loaded. clamscan refuses to start with such a base at all, so that
# figure is compared with clamscan on the set alone.
#
#   bench/engine_startup.sh [SCANNER] [--runs N] [--scales 1,5]
#
# SCANNER is the built scanner (default: build/engine/korvex). --scales lists the
# sizes of the sets as multiples of the one above (default 1 and 5). The sets are
# made afresh, always the same, in a temporary directory. Runs in
# tests/sandbox/kx-sandbox (it starts itself in there): the scanner, its settings
# file and the bases go to the sandbox's /opt/korvex, /etc/korvex and /var/korvex.
# On a shared or loaded machine the wall times are noisy; CPU time and memory less so.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=engine_bench_lib.sh
source "$top/bench/engine_bench_lib.sh"

if ! in_kx_sandbox; then
  exec "$top/tests/sandbox/kx-sandbox" -- "$0" "$@"
fi

scanner="$top/build/engine/korvex"
runs=5
scales="1,5"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --scales) scales=$2; shift 2 ;;
    *) scanner=$1; shift ;;
  esac
done
require_scanner_and_tools "$scanner" clamscan python3 /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/kx-engine-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/temp"

# Installed as the product is: the scanner, its settings file, the bases named as
# the updater names them. The settings are the installed ones with a log file of
# the bench's own, and no resident engine: every run loads the set itself (the
# resident engine has bench/engine_resident.sh).
install -D -m 755 "$scanner" /opt/korvex/korvex
mkdir -p /etc/korvex /var/korvex/bases
sed -e "s|^TempPath = .*|TempPath = \"$work/temp\"|" \
    -e "s|^ResidentEngineIdle = .*|ResidentEngineIdle = 0|" \
    -e "s|^LogFileName = .*|LogFileName = \"$work/scanner.log\"|" "$ini_template" > /etc/korvex/korvex32.ini
grep -q '^ResidentEngineIdle = 0$' /etc/korvex/korvex32.ini || { echo "the settings file has no ResidentEngineIdle" >&2; exit 1; }
echo "small clean file to scan" > "$work/small.txt"
printf '%s\n\n' "$work/small.txt" > "$work/targets"
hex=$(cut -d: -f4 "$base" | tr -d '\n\r')
printf "$(sed 's/../\\x&/g' <<< "$hex")" > "$work/eicar.com"
printf '%s\n\n' "$work/eicar.com" > "$work/eicar-targets"
# Its first part goes into the engine before its second, too short, is refused.
printf 'Damaged.Sig;Target:0;0&1;4b45524e454c33322e444c4c;41\n' > "$work/damaged.ldb"

# make_set SCALE DIR: the synthetic bases, the same on every run, in engine names.
make_set() {
  python3 - "$1" "$2" <<'PY'
import hashlib, os, sys
scale, out = int(sys.argv[1]), sys.argv[2]
def digests(seed):
    i = 0
    while True:
        yield hashlib.md5(b"%s-%d" % (seed, i)).digest()
        i += 1
with open(os.path.join(out, "synthetic.hdb"), "w") as f:
    d = digests(b"hash")
    f.writelines("%s:%d:Synthetic.Hash-%d\n" % (next(d).hex(), 1024 + i % 65536, i) for i in range(1000000 * scale))
with open(os.path.join(out, "synthetic.ndb"), "w") as f:
    d = digests(b"body")
    f.writelines("Synthetic.Body-%d:0:*:%s\n" % (i, (next(d) + next(d)).hex()[:48]) for i in range(200000 * scale))
PY
  cp "$base" "$2/eicar.ndb"
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# measure NAME COMMAND...: runs the command $runs times; sets the medians
# wall_NAME, cpu_NAME (seconds) and mem_NAME (MiB).
measure() {
  local name=$1; shift
  local walls=() cpus=() mems=() run start end
  for ((run = 1; run <= runs; run++)); do
    start=${EPOCHREALTIME/./}
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" > "$work/out" 2> "$work/err" || true
    end=${EPOCHREALTIME/./}
    read -r user sys kb < <(tail -n 1 "$work/time")
    walls+=("$(awk -v us=$((end - start)) 'BEGIN {printf "%.3f", us / 1e6}')")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}')")
    mems+=("$(awk -v kb="$kb" 'BEGIN {printf "%.1f", kb / 1024}')")
  done
  printf -v "wall_$name" '%s' "$(median "${walls[@]}")"
  printf -v "cpu_$name" '%s' "$(median "${cpus[@]}")"
  printf -v "mem_$name" '%s' "$(median "${mems[@]}")"
  echo "  $name: wall ${walls[*]} s; CPU ${cpus[*]} s; peak ${mems[*]} MiB"
}

IFS=, read -r -a scale_list <<< "$scales"
summary=()
for scale in "${scale_list[@]}"; do
  db="$work/db$scale"
  mkdir -p "$db"
  echo "Making the set of ${scale} x 1,200,001 signatures ..."
  make_set "$scale" "$db"
  rm -f /var/korvex/bases/*
  for file in "$db"/*; do ln -s "$file" "/var/korvex/bases/$(basename "$file").vdb"; done
  ours_cmd=(/opt/korvex/korvex -fl "-@+$work/targets" -ini=/etc/korvex/korvex32.ini)
  clam_cmd=(clamscan --no-summary --detect-pua=yes --allmatch=yes "--database=$db" "--tempdir=$work/temp" "$work/small.txt")

  # Both load the whole set and find EICAR with it (untimed; also warms the cache).
  /opt/korvex/korvex -fl "-@+$work/eicar-targets" -ini=/etc/korvex/korvex32.ini > "$work/check" 2>&1 || true
  records=$(sed -n 's/^Total virus records: //p' "$work/check")
  grep -q ' infected with Eicar-Test-Signature' "$work/check" || { echo "our scanner missed EICAR:" >&2; cat "$work/check" >&2; exit 1; }
  clamscan --no-summary --detect-pua=yes "--database=$db" "--tempdir=$work/temp" "$work/eicar.com" > "$work/check" 2>&1 || true
  grep -q 'Eicar-Test-Signature.* FOUND' "$work/check" || { echo "clamscan missed EICAR:" >&2; cat "$work/check" >&2; exit 1; }
  echo "set x$scale: $records signatures loaded by our scanner; $runs runs each (one small file):"

  measure ours "${ours_cmd[@]}"
  measure clam "${clam_cmd[@]}"
  ln -s "$work/damaged.ldb" /var/korvex/bases/damaged.ldb.vdb
  measure damaged "${ours_cmd[@]}"
  grep -q 'virus base /var/korvex/bases/damaged.ldb.vdb' "$work/err" || { echo "the damaged base was not named:" >&2; cat "$work/err" >&2; exit 1; }
  rm -f /var/korvex/bases/damaged.ldb.vdb
  summary+=("set x$scale ($records signatures), medians of $runs runs:")
  summary+=("  korvex:   wall $wall_ours s, CPU $cpu_ours s, peak $mem_ours MiB")
  summary+=("  clamscan: wall $wall_clam s, CPU $cpu_clam s, peak $mem_clam MiB")
  summary+=("  korvex with a damaged base: wall $wall_damaged s, CPU $cpu_damaged s, peak $mem_damaged MiB")
  summary+=("  korvex/clamscan: wall $(ratio "$wall_ours" "$wall_clam"), CPU $(ratio "$cpu_ours" "$cpu_clam"), peak memory $(ratio "$mem_ours" "$mem_clam")")
  summary+=("  korvex with a damaged base/clamscan: wall $(ratio "$wall_damaged" "$wall_clam"), CPU $(ratio "$cpu_damaged" "$cpu_clam"), peak memory $(ratio "$mem_damaged" "$mem_clam")")
  rm -rf "$db"
done
echo
printf '%s\n' "${summary[@]}"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
