#!/bin/bash
# A real check through the window against the scanner alone: the installed program
# (KorvexGUI_Unix and /opt/korvex/korvex, installed from build/) checks a tree of
# small files under /win/ with F5, and the scanner checks the same targets with the
# same settings with nobody but a pipe reading it. Prints the wall times (median of
# the runs), their ratio, and the CPU time of each side: the window's main thread,
# its other threads (the counting walk, the size accounting, the echo) and the
# scanner.
#
# It installs into the fixed paths, so it runs only in the sandbox, from the top of
# the repository, under a display:
#   xvfb-run -a -s "-screen 0 1024x768x24" tests/sandbox/kx-sandbox --bind "$PWD" -- \
#     bench/window_check_bench.sh [--files N] [--infected N] [--runs N]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=engine_bench_lib.sh
source "$top/bench/engine_bench_lib.sh"
files=20000
infected=20
runs=5
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --infected) infected=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--files N] [--infected N] [--runs N]" >&2; exit 2 ;;
  esac
done

# Only in the sandbox.
if ! in_kx_sandbox; then
  echo "window_check_bench.sh: not run: it installs into the program's fixed paths, so it runs only in the sandbox:" \
       "xvfb-run -a tests/sandbox/kx-sandbox --bind \"\$PWD\" -- bench/window_check_bench.sh" >&2
  exit 2
fi
[[ -n "${DISPLAY:-}" ]] || { echo "window_check_bench.sh: no X display (run it under xvfb-run -a)" >&2; exit 2; }
command -v xdotool > /dev/null || { echo "window_check_bench.sh: xdotool is not installed" >&2; exit 2; }
[[ -x "$top/build/KorvexGUI_Unix" ]] || { echo "window_check_bench.sh: build the project first (build/)" >&2; exit 2; }

cmake --install "$top/build" > /dev/null
work=$(mktemp -d /var/tmp/kx-window-bench.XXXXXX)

echo "Making $files small files ($infected of them EICAR) under /win/bench ..."
eicar="$work/eicar.com"
hex=$(cut -d: -f4 /var/korvex/bases/eicar.ndb.vdb | tr -d '\n\r')
printf "$(sed 's/../\\x&/g' <<< "$hex")" > "$eicar"
rm -rf /win/*
python3 - "$files" "$infected" "$eicar" <<'MAKE'
import os, sys
files, infected, eicar = int(sys.argv[1]), int(sys.argv[2]), open(sys.argv[3], "rb").read()
step = files // infected if infected > 0 else 0
for i in range(files):
    directory = "/win/bench/d%03d" % (i // 200)
    os.makedirs(directory, exist_ok=True)
    if step and i % step == 0:
        open("%s/f%05d.com" % (directory, i), "wb").write(eicar)
    else:
        open("%s/f%05d.txt" % (directory, i), "w").write("".join("line %d of a small clean file\n" % i for _ in range(i % 7 + 1)))
MAKE

# The first run goes through a wrapper that keeps the target list and the settings
# the window gives the scanner; the timed runs use the scanner itself.
mv /opt/korvex/korvex /opt/korvex/korvex.real
cat > /opt/korvex/korvex <<WRAPPER
#!/bin/sh
for argument in "\$@"; do
  case "\$argument" in
    -@+*) cp "\${argument#-@+}" "$work/targets" ;;
    -ini=*) cp "\${argument#-ini=}" "$work/settings" ;;
  esac
done
exec /opt/korvex/korvex.real "\$@"
WRAPPER
chmod 755 /opt/korvex/korvex

cd /win
KorvexGUI_Unix > "$work/echo" 2> "$work/errors" &
gui=$!
trap 'kill $gui 2> /dev/null || true; rm -rf "$work"' EXIT
window=$(xdotool search --sync --onlyvisible --name '^Korvex Scanner$' | head -1)

ticks=$(getconf CLK_TCK)
# CPU seconds of a process or thread: user + system (+ its reaped children with "all").
cpu() {
  awk -v t="$ticks" -v all="${2:-}" '{ sub(/^.*\) /, ""); s = $12 + $13; if (all != "") s += $14 + $15; printf "%.3f", s / t }' "$1"
}
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
now() { date +%s.%N; }
# A sleep without a process of its own: the waits must not load the machine.
exec {never}<> <(:)
pause() { read -r -t "$1" -u "$never" || true; }
temp_list() { compgen -G '/tmp/korvex_scanner.*' > /dev/null; }

# Presses F5 and waits until the window has handled the run's end (it removes the
# run's target list then). Sets `took` to the wall time.
window_check() {
  local before waited=0
  while temp_list; do pause 0.01; done
  xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
  before=$(now)
  xdotool key --window "$window" F5
  until temp_list; do
    pause 0.002; waited=$((waited + 1))
    ((waited < 5000)) || { echo "the window did not start a check" >&2; exit 1; }
  done
  while temp_list; do pause 0.005; done
  took=$(calc "$(now) - $before")
}

window_check  # the wrapped run: keeps the list and settings, warms the caches
mv /opt/korvex/korvex.real /opt/korvex/korvex
[[ -s "$work/targets" && -s "$work/settings" ]] || { echo "the window gave the scanner no targets" >&2; exit 1; }

scanner_alone() {
  local before
  before=$(now)
  local status=0
  /opt/korvex/korvex -fl "-@+$work/targets" "-ini=$work/settings" 2> /dev/null | cat > /dev/null || status=$?
  took=$(calc "$(now) - $before")
  # 1: something found, as the EICAR files are.
  ((status <= 1)) || { echo "the scanner alone failed with status $status" >&2; exit 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

alone_times=() window_times=()
scanner_cpu=0
main_before=$(cpu /proc/$gui/task/$gui/stat); all_before=$(cpu /proc/$gui/stat all); own_before=$(cpu /proc/$gui/stat)
for ((run = 0; run < runs; run++)); do
  shell_before=$(cpu /proc/$$/stat all)
  scanner_alone
  scanner_cpu=$(calc "$scanner_cpu + $(cpu /proc/$$/stat all) - $shell_before")
  alone_times+=("$took")
  window_check
  window_times+=("$took")
done
main_cpu=$(calc "$(cpu /proc/$gui/task/$gui/stat) - $main_before")
own_cpu=$(calc "$(cpu /proc/$gui/stat) - $own_before")
children_cpu=$(calc "$(cpu /proc/$gui/stat all) - $all_before - $own_cpu")

alone=$(printf '%s\n' "${alone_times[@]}" | median)
through=$(printf '%s\n' "${window_times[@]}" | median)
rows=$(grep -c ' : infected with' "$work/echo" || true)
printf '\n%d files, %d runs each (wall seconds; scanner alone: %s; through the window: %s)\n' "$files" "$runs" \
  "${alone_times[*]}" "${window_times[*]}"
printf '  scanner alone        %8.3f s (median)\n' "$alone"
printf '  check in the window  %8.3f s (median)\n' "$through"
printf '  ratio                %8.3f\n' "$(calc "$through / $alone")"
printf '\nCPU seconds over all runs:\n'
printf '  scanner alone (and the pipe reader)    %8.3f\n' "$scanner_cpu"
printf '  scanner started by the window          %8.3f\n' "$children_cpu"
printf '  window, main thread                    %8.3f\n' "$main_cpu"
printf '  window, other threads                  %8.3f\n' "$(calc "$own_cpu - $main_cpu")"
printf '  (%d detection lines echoed by the window)\n' "$rows"
