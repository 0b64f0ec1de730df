#!/bin/bash
# Repeated checks with a real-size signature set: the resident engine against a run
# that loads its own bases, clamscan, and clamdscan against a warm clamd, all with
# the same synthetic set of 6,000,001 signatures (5,000,000 MD5 hashes, 1,000,000
# body signatures and EICAR) and one small file to check. Prints, as medians of
# several runs, the wall time of
#   first   a check that starts the engine (none running before it),
#   second  a check with the engine already loaded,
#   cure    a cure of the same file with the engine loaded,
#   changed a check right after a base was added (the engine loads the set again;
#           the check waits for it),
#   oneshot a check with ResidentEngineIdle = 0 (every run loads the set),
#   clamscan, clamdscan (clamd started and loaded beforehand),
# and the peak memory: of the scanner process for one-shot and clamscan, of the
# engine process (VmHWM) for the resident engine, and of clamd, also after a
# concurrent reload (the old set serves while the new one loads: what the engine
# would need to let a check use the old set while the new one loads).
#
#   bench/engine_resident.sh [SCANNER] [--runs N] [--scale N]
#
# SCANNER is the built scanner (default: build/engine/korvex); --scale 1 makes a
# set five times smaller (default 5). Runs in tests/sandbox/kx-sandbox (it starts
# itself in there). On a shared or loaded machine the wall times are noisy.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=engine_bench_lib.sh
source "$top/bench/engine_bench_lib.sh"

if ! in_kx_sandbox; then
  exec "$top/tests/sandbox/kx-sandbox" -- "$0" "$@"
fi

scanner="$top/build/engine/korvex"
runs=3
scale=5
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    *) scanner=$1; shift ;;
  esac
done
require_scanner_and_tools "$scanner" clamscan clamd clamdscan python3 /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/kx-engine-resident.XXXXXX")
clamd_pid=""
end_all() {
  [[ -n "$clamd_pid" ]] && kill "$clamd_pid" 2>/dev/null || true
  local engine
  engine=$(engine_pid)
  [[ -n "$engine" ]] && kill "$engine" 2>/dev/null || true
  rm -rf "$work"
}
trap end_all EXIT
mkdir -p "$work/temp" "$work/db"
unset XDG_RUNTIME_DIR
engine_dir="$HOME/.korvex/engine"

install -D -m 755 "$scanner" /opt/korvex/korvex
mkdir -p /etc/korvex /var/korvex/bases
sed -e "s|^TempPath = .*|TempPath = \"$work/temp\"|" \
    -e "s|^LogFileName = .*|LogFileName = \"$work/scanner.log\"|" "$ini_template" > "$work/resident.ini"
grep -q '^ResidentEngineIdle = 15$' "$work/resident.ini" || { echo "the settings keep no resident engine" >&2; exit 1; }
sed -e 's|^ResidentEngineIdle = .*|ResidentEngineIdle = 0|' "$work/resident.ini" > "$work/oneshot.ini"
echo "small clean file to scan" > "$work/small.txt"
printf '%s\n\n' "$work/small.txt" > "$work/targets"
printf '%s\n' "$work/small.txt" > "$work/cure-targets"

echo "Making the set of $scale x 1,200,001 signatures ..."
python3 - "$scale" "$work/db" <<'PY'
import hashlib, os, sys
scale, out = int(sys.argv[1]), sys.argv[2]
def digests(seed):
    i = 0
    while True:
        yield hashlib.md5(b"%s-%d" % (seed, i)).digest()
        i += 1
if scale == 0:  # only EICAR: a quick try of the benchmark itself
    sys.exit(0)
with open(os.path.join(out, "synthetic.hdb"), "w") as f:
    d = digests(b"hash")
    f.writelines("%s:%d:Synthetic.Hash-%d\n" % (next(d).hex(), 1024 + i % 65536, i) for i in range(1000000 * scale))
with open(os.path.join(out, "synthetic.ndb"), "w") as f:
    d = digests(b"body")
    f.writelines("Synthetic.Body-%d:0:*:%s\n" % (i, (next(d) + next(d)).hex()[:48]) for i in range(200000 * scale))
PY
cp "$base" "$work/db/eicar.ndb"
rm -f /var/korvex/bases/*
for file in "$work/db"/*; do ln -s "$file" "/var/korvex/bases/$(basename "$file").vdb"; done

# The user's engine: "korvex --engine DIR" for this home.
engine_pid() {
  local process
  for process in /proc/[0-9]*; do
    if [[ "$(tr '\0' ' ' 2>/dev/null < "$process/cmdline")" == "korvex --engine $engine_dir " ]]; then
      local parent
      parent=$(awk '{print $4}' "$process/stat" 2>/dev/null)
      [[ "$(tr '\0' ' ' 2>/dev/null < "/proc/$parent/cmdline")" == "korvex --engine $engine_dir " ]] && continue
      echo "${process#/proc/}"
      return
    fi
  done
}
end_engine() {
  local engine
  engine=$(engine_pid)
  [[ -z "$engine" ]] && return
  kill "$engine"
  while [[ -d "/proc/$engine" ]]; do sleep 0.05; done
}
kib_of() { awk -v field="$2:" '$1 == field {print $2}' "/proc/$1/status"; }
mib() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# timed COMMAND...: runs it, sets `wall` (seconds) and `peak` (MiB, of the command's
# own process), and checks that it reported the small file.
timed() {
  local start end
  start=${EPOCHREALTIME/./}
  /usr/bin/time -f "%M" -o "$work/time" "$@" > "$work/out" 2> "$work/err" || true
  end=${EPOCHREALTIME/./}
  wall=$(awk -v us=$((end - start)) 'BEGIN {printf "%.3f", us / 1e6}')
  peak=$(mib "$(tail -n 1 "$work/time")")
  grep -q "small.txt" "$work/out" || { echo "no result for the small file from $*:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
}

check=(/opt/korvex/korvex -fl "-@+$work/targets" "-ini=$work/resident.ini")
cure=(/opt/korvex/korvex -cu "-@+$work/cure-targets" "-ini=$work/resident.ini")
oneshot=(/opt/korvex/korvex -fl "-@+$work/targets" "-ini=$work/oneshot.ini")

declare -a first second cures changed oneshots clams clamds engine_peaks engine_rss oneshot_peaks clam_peaks
for ((run = 1; run <= runs; run++)); do
  end_engine
  timed "${check[@]}"; first+=("$wall")
  grep -q "^Total virus records: $((1200000 * scale + 1))$" "$work/out" || { echo "the set was not loaded:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  timed "${check[@]}"; second+=("$wall")
  timed "${cure[@]}"; cures+=("$wall")
  engine=$(engine_pid)
  engine_peaks+=("$(mib "$(kib_of "$engine" VmHWM)")")
  engine_rss+=("$(mib "$(kib_of "$engine" VmRSS)")")
  # A base added: the next check uses it, after the engine has loaded the set anew.
  echo "Added.Base-$run:0:*:$(printf 'added base %d of the bench' "$run" | xxd -p | tr -d '\n')" > "$work/db/added$run.ndb"
  ln -s "$work/db/added$run.ndb" "/var/korvex/bases/added$run.ndb.vdb"
  timed "${check[@]}"; changed+=("$wall")
  rm -f "/var/korvex/bases/added$run.ndb.vdb" "$work/db/added$run.ndb"
  timed "${oneshot[@]}"; oneshots+=("$wall"); oneshot_peaks+=("$peak")
  timed clamscan --no-summary --detect-pua=yes --allmatch=yes "--database=$work/db" "--tempdir=$work/temp" "$work/small.txt"
  clams+=("$wall"); clam_peaks+=("$peak")
  echo "run $run: first ${first[-1]} s, second ${second[-1]} s, cure ${cures[-1]} s, after a base change ${changed[-1]} s," \
       "one-shot ${oneshots[-1]} s, clamscan ${clams[-1]} s; engine peak ${engine_peaks[-1]} MiB"
done
end_engine

# clamd with the same set, loaded before it is timed; the client only sends the file.
cat > "$work/clamd.conf" <<EOF
LocalSocket $work/clamd.socket
DatabaseDirectory $work/db
TemporaryDirectory $work/temp
Foreground yes
DetectPUA yes
AllowAllMatchScan yes
ConcurrentDatabaseReload yes
LogFile $work/clamd.log
EOF
clamd --config-file="$work/clamd.conf" > /dev/null 2>&1 &
clamd_pid=$!
echo "Starting clamd (it loads the set) ..."
until clamdscan --config-file="$work/clamd.conf" --ping 1 > /dev/null 2>&1; do
  kill -0 "$clamd_pid" 2>/dev/null || { echo "clamd ended:" >&2; cat "$work/clamd.log" >&2; exit 1; }
  sleep 1
done
for ((run = 1; run <= runs; run++)); do
  timed clamdscan --config-file="$work/clamd.conf" --no-summary --allmatch "$work/small.txt"
  clamds+=("$wall")
done
clamd_peak=$(mib "$(kib_of "$clamd_pid" VmHWM)")
clamd_rss=$(mib "$(kib_of "$clamd_pid" VmRSS)")
# Its reload keeps the old set serving while it loads the new one.
clamdscan --config-file="$work/clamd.conf" --reload > /dev/null 2>&1 || true
for ((i = 0; i < 600; i++)); do
  grep -q "Database correctly reloaded" "$work/clamd.log" && break
  sleep 1
done
clamd_reload_peak=$(mib "$(kib_of "$clamd_pid" VmHWM)")

echo
echo "set: $((1200000 * scale + 1)) signatures; one small file; medians of $runs runs (wall seconds):"
echo "  first check (starts the engine):   $(median "${first[@]}")"
echo "  second check (engine loaded):      $(median "${second[@]}")"
echo "  cure (engine loaded):              $(median "${cures[@]}")"
echo "  check after a base was added:      $(median "${changed[@]}")"
echo "  one-shot (ResidentEngineIdle = 0): $(median "${oneshots[@]}")"
echo "  clamscan:                          $(median "${clams[@]}")"
echo "  clamdscan, warm clamd:             $(median "${clamds[@]}")"
echo "peak memory (MiB):"
echo "  resident engine: peak $(median "${engine_peaks[@]}"), resident now $(median "${engine_rss[@]}")"
echo "  one-shot scanner: $(median "${oneshot_peaks[@]}")"
echo "  clamscan: $(median "${clam_peaks[@]}")"
echo "  clamd: peak $clamd_peak, resident now $clamd_rss; after a concurrent reload: peak $clamd_reload_peak"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
