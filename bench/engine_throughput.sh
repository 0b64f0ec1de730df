#!/bin/bash
# How close a check of many small files comes to merely reading them: the scanner
# (a run that loads its own bases, and a check served by the resident engine), and
# clamscan with the same signatures, against two `cat` processes that read the same
# files, all on one tree of 20,000 page-cached files of 200 to 3,200 bytes (and a few
# archives), side by side in one run. For each it prints the wall, user and system
# time, the cores kept busy ((user + system) / wall) and the ratio of its wall time
# to the `cat` floor.
#
#   bench/engine_throughput.sh [SCANNER] [--files N] [--runs N] [--no-runtime-dir]
#                              [--syscalls]
#
# SCANNER is the built scanner (default: build/engine/korvex). The tree and the
# scanner's TempPath lie in the home directory, on a disk as a user's do; a private
# directory on the sandbox's memory file system stands in for the session's
# $XDG_RUNTIME_DIR, as a desktop login provides one (--no-runtime-dir: none, as under
# cron or su). --syscalls also counts the system calls of one run of each scanner
# (strace -c -f). Every run is timed; the median counts. Runs in
# tests/sandbox/kx-sandbox (it starts itself in there): the resident engine's
# directory and the installed program are the sandbox's.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=engine_bench_lib.sh
source "$top/bench/engine_bench_lib.sh"

if ! in_kx_sandbox; then
  exec "$top/tests/sandbox/kx-sandbox" -- "$0" "$@"
fi

scanner="$top/build/engine/korvex"
files=20000
runs=5
runtime_dir=1
syscalls=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-runtime-dir) runtime_dir=0; shift ;;
    --syscalls) syscalls=1; shift ;;
    *) scanner=$1; shift ;;
  esac
done
require_scanner_and_tools "$scanner" clamscan zip
((syscalls == 0)) || command -v strace > /dev/null || { echo "strace is not installed" >&2; exit 1; }

# On the disk, as the user's files and the default TempPath (~/.korvex/temp) are.
work=$(mktemp -d "$HOME/kx-throughput.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
temp="$work/temp"
mkdir -p "$tree" "$temp" "$work/db"
unset XDG_RUNTIME_DIR
if ((runtime_dir)); then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/kx-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi

install -D -m 755 "$scanner" /opt/korvex/korvex
cp "$base" "$work/db/eicar.ndb"
eicar="$work/eicar.com"
hex=$(cut -d: -f4 "$base" | tr -d '\n\r')
printf "$(sed 's/../\\x&/g' <<< "$hex")" > "$eicar"

echo "Making $files small files and a few archives in $tree ..."
line="a line of a small clean file, as plain as text on a disk can be"$'\n'
text=""
while ((${#text} < 3200)); do text+="$line"; done
for ((i = 0; i < files; i++)); do
  dir=$(printf '%s/d%03d' "$tree" $((i / 200)))
  ((i % 200 == 0)) && mkdir -p "$dir"
  size=$((200 + (i * 7919) % 3001))
  printf '%s' "${text:0:size}" > "$(printf '%s/f%05d.txt' "$dir" "$i")"
done
mkdir -p "$work/src" "$tree/archives"
cp "$eicar" "$work/src/eicar.com"
for i in 1 2 3; do echo "clean member $i of an archive, long enough to be scanned" > "$work/src/m$i.txt"; done
(cd "$work/src" && zip -q "$tree/archives/clean.zip" m1.txt m2.txt m3.txt \
  && zip -q inner.zip eicar.com m1.txt && tar czf "$tree/archives/nested.tar.gz" inner.zip m2.txt \
  && tar cjf "$tree/archives/clean.tar.bz2" m1.txt m2.txt m3.txt && cp inner.zip "$tree/archives/")
cp "$eicar" "$tree/d000/eicar.com"

# The installed settings file pointed at the bench's base, temp and log; one keeps no
# resident engine, the other does.
sed -e "s|^VirusBase = .*|VirusBase = \"$work/db/*.ndb\"|" \
    -e "s|^TempPath = .*|TempPath = \"$temp\"|" \
    -e "s|^LogFileName = .*|LogFileName = \"$work/scanner.log\"|" \
    -e "s|^ExcludePaths = .*|ExcludePaths = |" \
    -e "s|^ResidentEngineIdle = .*|ResidentEngineIdle = 0|" "$ini_template" > "$work/oneshot.ini"
sed -e "s|^ResidentEngineIdle = .*|ResidentEngineIdle = 15|" "$work/oneshot.ini" > "$work/resident.ini"
grep -q '^ResidentEngineIdle = 0$' "$work/oneshot.ini" || { echo "the settings file has no ResidentEngineIdle" >&2; exit 1; }
printf '%s\n\n' "$tree" > "$work/targets"

# The same files for the floor, in two halves, one for each `cat`.
mapfile -t all_files < <(cd "$tree" && find . -type f | sort)
half=$(( (${#all_files[@]} + 1) / 2 ))
first_half=("${all_files[@]:0:half}")
second_half=("${all_files[@]:half}")
read_all() {
  cd "$tree"
  cat "${first_half[@]}" > /dev/null &
  cat "${second_half[@]}" > /dev/null &
  wait
}

oneshot_cmd=(/opt/korvex/korvex -fl "-@+$work/targets" "-ini=$work/oneshot.ini")
resident_cmd=(/opt/korvex/korvex -fl "-@+$work/targets" "-ini=$work/resident.ini")
clam_cmd=(clamscan -r "--database=$work/db" "--tempdir=$temp" "$tree")

# The resident engine's process: "korvex --engine DIR" for this sandbox's DIR (other
# sandboxes may run engines of their own), not one of its jobs.
engine_dir="${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/korvex}"
engine_dir="${engine_dir:-$HOME/.korvex/engine}"
engine_pid() {
  local process parent
  for process in /proc/[0-9]*; do
    [[ "$(tr '\0' ' ' 2> /dev/null < "$process/cmdline")" == "korvex --engine $engine_dir " ]] || continue
    parent=$(awk '{print $4}' "$process/stat" 2> /dev/null)
    [[ "$(tr '\0' ' ' 2> /dev/null < "/proc/$parent/cmdline")" == "korvex --engine $engine_dir " ]] && continue
    echo "${process#/proc/}"
    return
  done
}
# CPU seconds of a process and its reaped children (the resident engine reaps its jobs).
cpu_of() {
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%.3f %.3f", ($14 + $16) / tick, ($15 + $17) / tick }' "/proc/$1/stat"
}

# timed NAME COMMAND...: one run; appends wall, user and system seconds to NAME_wall,
# NAME_user, NAME_sys. The work of the resident engine's job is the engine's, not its
# client's, and is added from the engine's own account.
timed() {
  local name=$1 out=$work/$1.out engine="" before=(0 0) after=(0 0) times
  shift
  [[ "$name" == resident ]] && engine=$(engine_pid)
  [[ -n "$engine" ]] && read -r -a before <<< "$(cpu_of "$engine")"
  times=$( { TIMEFORMAT='%R %U %S'; time "$@" > "$out" 2> "$out.err" || true; } 2>&1 )
  [[ -n "$engine" ]] && read -r -a after <<< "$(cpu_of "$engine")"
  read -r wall user sys <<< "$times"
  user=$(awk -v a="$user" -v b="${before[0]}" -v c="${after[0]}" 'BEGIN {printf "%.3f", a + c - b}')
  sys=$(awk -v a="$sys" -v b="${before[1]}" -v c="${after[1]}" 'BEGIN {printf "%.3f", a + c - b}')
  eval "${name}_wall+=($wall) ${name}_user+=($user) ${name}_sys+=($sys)"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Untimed: the tree into the page cache, the resident engine started and loaded.
read_all
"${oneshot_cmd[@]}" > "$work/warm.out" 2>&1 || true
"${resident_cmd[@]}" > "$work/warm.out" 2>&1 || true
"${clam_cmd[@]}" > "$work/warm.out" 2>&1 || true
[[ -n "$(engine_pid)" ]] || { echo "the resident engine did not start" >&2; exit 1; }

declare -a floor_wall floor_user floor_sys oneshot_wall oneshot_user oneshot_sys
declare -a resident_wall resident_user resident_sys clam_wall clam_user clam_sys
for ((run = 1; run <= runs; run++)); do
  timed floor read_all
  timed oneshot "${oneshot_cmd[@]}"
  timed resident "${resident_cmd[@]}"
  timed clam "${clam_cmd[@]}"
  echo "run $run: cat floor ${floor_wall[-1]} s, korvex ${oneshot_wall[-1]} s," \
       "resident engine ${resident_wall[-1]} s, clamscan ${clam_wall[-1]} s"
done

# The log moves aside as it grows: what a run says of itself is looked for in what it
# wrote on standard error.
cat "$work/oneshot.out.err" "$work/resident.out.err" | grep -q "the engine runs" &&
  echo "warning: the engine did not run confined" >&2
grep -q "^Resident engine not used" "$work/scanner.log"* && echo "warning: a run did not use the resident engine" >&2
cmp -s "$work/oneshot.out" "$work/resident.out" || echo "warning: the outputs with and without the resident engine differ" >&2

if ((syscalls)); then
  # The calls of a summary of strace -c that a check of many small files makes for
  # each file, or that show the threads waiting for each other, and all calls (calls
  # in column 4).
  summary() {
    awk -v who="$1" '$NF ~ /^(mkdir|rmdir|chmod|openat|newfstatat|read|write|close|futex|total)$/ {
        printf "  %-9s %-10s %8d calls, %s s\n", who, $NF, $4, $2 }' "$2"
  }
  echo
  echo "system calls of one run (strace -c -f; seconds as strace counts them):"
  strace -c -f -o "$work/korvex.strace" "${oneshot_cmd[@]}" > /dev/null 2>&1 || true
  summary korvex "$work/korvex.strace"
  # The resident engine's job is the engine's child: strace follows the engine.
  strace -c -f -o "$work/resident.strace" -p "$(engine_pid)" 2> /dev/null &
  tracer=$!
  sleep 1
  "${resident_cmd[@]}" > /dev/null 2>&1 || true
  kill -INT "$tracer"
  wait "$tracer" || true
  summary resident "$work/resident.strace"
  strace -c -f -o "$work/clamscan.strace" "${clam_cmd[@]}" > /dev/null 2>&1 || true
  summary clamscan "$work/clamscan.strace"
fi

floor=$(median "${floor_wall[@]}")
report() {  # report LABEL NAME
  local wall user sys
  eval "wall=\$(median \"\${${2}_wall[@]}\") user=\$(median \"\${${2}_user[@]}\") sys=\$(median \"\${${2}_sys[@]}\")"
  awk -v label="$1" -v w="$wall" -v u="$user" -v s="$sys" -v f="$floor" \
    'BEGIN {printf "  %-28s wall %6.3f s  user %6.3f s  sys %6.3f s  cores %.2f  ratio to the floor %.2f\n",
            label, w, u, s, (u + s) / w, w / f}'
}
ours_found=$(grep -c ' infected with ' "$work/oneshot.out" || true)
clam_found=$(grep -c ' FOUND$' "$work/clam.out" || true)
ours_objects=$(grep -c -E ' - Ok$| infected with ' "$work/oneshot.out" || true)
echo
echo "tree: ${#all_files[@]} files ($files of 200 to 3,200 bytes, archives, EICAR), page-cached; $(nproc) cores"
echo "TempPath on $(stat -f -c %T "$temp"); runtime directory: ${XDG_RUNTIME_DIR:-none}" \
     "${XDG_RUNTIME_DIR:+($(stat -f -c %T "$XDG_RUNTIME_DIR"))}"
echo "detections: korvex $ours_found (objects and archive members reported: $ours_objects), clamscan $clam_found"
echo "medians of $runs runs:"
report "cat floor (2 processes)" floor
report "korvex, own engine" oneshot
report "korvex, resident engine" resident
report "clamscan" clam
echo "ratio clamscan/korvex: $(awk -v a="$(median "${clam_wall[@]}")" -v b="$(median "${oneshot_wall[@]}")" \
  'BEGIN {printf "%.2f", a / b}')"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
