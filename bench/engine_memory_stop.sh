#!/bin/bash
# Our scanner against clamscan under hostile input, with the same signatures (the
# shipped EICAR base) and the same temporary directory:
#
#   1. detection on three archives built to defeat scan limits: a zip of 448 MiB
#      and 128 MiB of zeros followed by EICAR, a zip of EICAR followed by 1 GiB of
#      zeros in one member, and a zip64 member of EICAR and 5 GiB of zeros;
#   2. peak resident memory (GNU time's maximum resident set size) on eight links
#      to one file of random bytes, and on one larger such file, both scanners
#      allowed to scan files of that size whole;
#   3. stop latency: the time from SIGUSR1 to the end of the process during an
#      archive of large members and during a large file, and what is left in the
#      temporary directory afterwards (clamscan has no stop: the signal ends it).
#
#   bench/engine_memory_stop.sh [SCANNER] [--large-mb N] [--huge-mb N] [--runs N] [--skip PART]...
#
# SCANNER is the built scanner (default: build/engine/korvex). --large-mb is the
# size of the file behind the eight links (default 300), --huge-mb that of the
# single file (default 1900), --runs the number of stops measured per case
# (default 5). --skip detection|memory|stop leaves a part out. Everything is
# written into a private temporary directory (a few GB for part 2 with the
# defaults), which is removed at the end.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=engine_bench_lib.sh
source "$top/bench/engine_bench_lib.sh"
scanner="$top/build/engine/korvex"
large_mb=300
huge_mb=1900
runs=5
skip=" "
while [[ $# -gt 0 ]]; do
  case "$1" in
    --large-mb) large_mb=$2; shift 2 ;;
    --huge-mb) huge_mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --skip) skip+="$2 "; shift 2 ;;
    *) scanner=$1; shift ;;
  esac
done
require_scanner_and_tools "$scanner" clamscan python3 /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/kx-engine-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/db" "$work/temp" "$work/files"
temp="$work/temp"
cp "$base" "$work/db/eicar.ndb"
hex=$(cut -d: -f4 "$base" | tr -d '\n\r')
eicar="$work/eicar.com"
printf "$(sed 's/../\\x&/g' <<< "$hex")" > "$eicar"

# Our settings: the installed settings file pointed at the bench's base and temp;
# MaxFileSizeToExtract as shipped unless a part sets it.
settings() {  # settings FILE [MaxFileSizeToExtract in KB]
  sed -e "s|^VirusBase = .*|VirusBase = \"$work/db/*.ndb\"|" \
      -e "s|^TempPath = .*|TempPath = \"$temp\"|" \
      -e "s|^LogFileName = .*|LogFileName = \"$work/scanner.log\"|" \
      -e "s|^ExcludePaths = .*|ExcludePaths = |" \
      ${2:+-e "s|^MaxFileSizeToExtract = .*|MaxFileSizeToExtract = $2|"} "$ini_template" > "$1"
}
targets() {  # targets FILE PATH... : a check's target list
  local list=$1; shift
  printf '%s\n' "$@" > "$list"
  echo >> "$list"
}
left_in_temp() { find "$temp" -mindepth 1 | wc -l; }
du_temp() { du -sk "$temp" | cut -f1; }

if [[ "$skip" != *" detection "* ]]; then
  echo "== 1. Detection behind large members (shipped settings; clamscan's defaults)"
  echo "   making the archives (a minute or two) ..."
  python3 - "$work/files" "$eicar" <<'PY'
import struct, sys, zipfile, zlib
out, eicar = sys.argv[1], open(sys.argv[2], 'rb').read()
MiB = 1 << 20
def member(z, name, head, zeros):
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, 'w', force_zip64=zeros > 0xF0000000) as f:
        f.write(head)
        chunk = bytes(8 * MiB)
        while zeros > 0:
            f.write(chunk[:min(zeros, len(chunk))])
            zeros -= min(zeros, len(chunk))
with zipfile.ZipFile(out + '/budget.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    member(z, 'a448.bin', b'', 448 * MiB)
    member(z, 'b128.bin', b'', 128 * MiB)
    z.writestr('eicar.com', eicar)
with zipfile.ZipFile(out + '/eicar1g.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    member(z, 'big.bin', eicar, 1024 * MiB)
# A zip64 member as some writers make it: the real compressed size in the 32-bit
# field, the uncompressed size (5 GiB and more) only in the zip64 extra field.
size = len(eicar) + 5 * 1024 * MiB
compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
crc = zlib.crc32(eicar)
parts = [compressor.compress(eicar)]
chunk, left = bytes(8 * MiB), 5 * 1024 * MiB
while left > 0:
    parts.append(compressor.compress(chunk[:min(left, len(chunk))]))
    crc = zlib.crc32(chunk[:min(left, len(chunk))], crc)
    left -= min(left, len(chunk))
parts.append(compressor.flush())
data = b''.join(parts)
name = b'huge.bin'
extra = struct.pack('<HHQ', 1, 8, size)
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0x21, crc, len(data), 0xFFFFFFFF, len(name), len(extra)) + name + extra
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0x21, crc, len(data), 0xFFFFFFFF,
                      len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
with open(out + '/zip64.zip', 'wb') as f:
    f.write(local + data + central)
    f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(data), 0))
PY
  settings "$work/settings.ini"
  printf '   %-12s %10s   %-44s %s\n' archive size korvex clamscan
  for name in budget.zip eicar1g.zip zip64.zip; do
    file="$work/files/$name"
    targets "$work/targets" "$file"
    ours_status=0
    "$scanner" -fl "-@+$work/targets" "-ini=$work/settings.ini" > "$work/ours.out" 2> /dev/null || ours_status=$?
    ours=$(grep -c ' infected with ' "$work/ours.out" || true)
    clam=$(clamscan --no-summary "--database=$work/db" "--tempdir=$temp" "$file" 2> /dev/null | grep -c ' FOUND$' || true)
    printf '   %-12s %9sK   %-44s %s\n' "$name" "$(( $(stat -c %s "$file") / 1024 ))" \
      "$( ((ours > 0)) && echo "found ($ours line(s), status $ours_status)" || echo "NOT FOUND (status $ours_status)")" \
      "$( ((clam > 0)) && echo found || echo 'NOT FOUND')"
  done
  rm -f "$work/files"/*.zip
fi

peak_kb() {  # peak_kb COMMAND... : runs it and prints its maximum resident set size (KB) and its wall time
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" > /dev/null 2>&1 || true
  cat "$work/time"
}

if [[ "$skip" != *" memory "* ]]; then
  echo
  echo "== 2. Peak memory (both allowed to scan files of up to 2 GB whole)"
  echo "   making a ${large_mb} MB and a ${huge_mb} MB file of random bytes ..."
  head -c "${large_mb}M" /dev/urandom > "$work/files/large.bin"
  links=()
  for i in 1 2 3 4 5 6 7 8; do
    ln -s "$work/files/large.bin" "$work/files/link$i.bin"
    links+=("$work/files/link$i.bin")
  done
  head -c "${huge_mb}M" /dev/urandom > "$work/files/huge.bin"
  settings "$work/settings-2g.ini" 2097151
  clam_limits=(--max-filesize=2000M --max-scansize=4000M)
  printf '   %-34s %16s %16s %8s\n' case "korvex KB (s)" "clamscan KB (s)" ratio
  for case in links huge; do
    if [[ $case == links ]]; then
      files=("${links[@]}"); what="8 links to one ${large_mb} MB file"
    else
      files=("$work/files/huge.bin"); what="one ${huge_mb} MB file"
    fi
    targets "$work/targets" "${files[@]}"
    read -r ours ours_s < <(peak_kb "$scanner" -fl "-@+$work/targets" "-ini=$work/settings-2g.ini")
    read -r clam clam_s < <(peak_kb clamscan --no-summary "--database=$work/db" "--tempdir=$temp" "${clam_limits[@]}" "${files[@]}")
    printf '   %-34s %9s (%4.0f) %9s (%4.0f) %8s\n' "$what" "$ours" "$ours_s" "$clam" "$clam_s" \
      "$(awk -v a="$ours" -v b="$clam" 'BEGIN {printf "%.2f", a / b}')"
  done
  echo "   (ratio: korvex / clamscan; korvex scans with $(( $(nproc) * 2 > 8 ? 8 : ($(nproc) * 2 < 2 ? 2 : $(nproc) * 2) )) threads, clamscan with one)"
  rm -f "$work/files"/*
fi

stop_ms() {  # stop_ms DELAY COMMAND... : starts it, sends SIGUSR1 after DELAY seconds, prints the ms until it
             # ended ("-" when it had ended before the signal)
  local delay=$1; shift
  "$@" > /dev/null 2>&1 &
  local pid=$!
  sleep "$delay"
  local start=${EPOCHREALTIME/./}
  if ! kill -USR1 "$pid" 2> /dev/null; then
    wait "$pid" 2> /dev/null || true
    echo -
    return
  fi
  wait "$pid" 2> /dev/null || true
  echo $(( (${EPOCHREALTIME/./} - start) / 1000 ))
}

if [[ "$skip" != *" stop "* ]]; then
  echo
  echo "== 3. Stop latency: SIGUSR1 after 1.5 s, $runs runs each (shipped settings, and clamscan with their limits)"
  python3 - "$work/files/members.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(8):
        info = zipfile.ZipInfo('m%d.bin' % i)
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, 'w') as f:
            chunk = bytes(1 << 22)
            for _ in range(64):
                f.write(chunk)
PY
  head -c "${large_mb}M" /dev/urandom > "$work/files/large.bin"
  settings "$work/settings.ini"
  # clamscan with our shipped limits, so that it scans the large file too.
  clam_limits=(--max-filesize=500000K --max-scansize=2000000K)
  printf '   %-40s %-34s %s\n' case "korvex ms: median max (left)" "clamscan ms: median max (left)"
  for case in members.zip large.bin; do
    file="$work/files/$case"
    targets "$work/targets" "$file"
    ours=(); clam=(); ours_left=0; clam_left=0
    for ((run = 0; run < runs; run++)); do
      rm -rf "${temp:?}"/*
      ours+=("$(stop_ms 1.5 "$scanner" -fl "-@+$work/targets" "-ini=$work/settings.ini")")
      ours_left=$(( ours_left + $(left_in_temp) ))
      rm -rf "${temp:?}"/*
      clam+=("$(stop_ms 1.5 clamscan --no-summary "--database=$work/db" "--tempdir=$temp" "${clam_limits[@]}" "$file")")
      clam_left=$(( clam_left + $(du_temp) ))
    done
    # Runs that had ended before the signal say nothing about stopping.
    median() { printf '%s\n' "$@" | grep -v '^-$' | sort -n | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : "-"}'; }
    maximum() { printf '%s\n' "$@" | grep -v '^-$' | sort -n | tail -1; }
    what=$([[ $case == members.zip ]] && echo "zip of 8 members of 256 MiB zeros" || echo "a ${large_mb} MB file of random bytes")
    printf '   %-40s %6s %6s  (%s entries)          %6s %6s  (%s KB)\n' "$what" "$(median "${ours[@]}")" \
      "$(maximum "${ours[@]}")" "$ours_left" "$(median "${clam[@]}")" "$(maximum "${clam[@]}")" "$clam_left"
  done
  echo "   (left: what the runs left in the temporary directory, in all; clamscan is ended by the signal)"
fi
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
