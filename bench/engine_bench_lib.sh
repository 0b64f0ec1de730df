# Shared by the engine benchmarks (sourced, not run).

# True when "/" is the sandbox's overlay (see bench/BenchSandbox.h); the last mount
# on "/" is the one seen.
in_kx_sandbox() {
  awk '$5 == "/" { n = split($0, part, " - "); split(part[2], tail, " "); last = (tail[1] == "overlay" && tail[2] == "kx-sandbox") }
       END { exit last ? 0 : 1 }' /proc/self/mountinfo
}

# Sets base and ini_template for the built scanner $1 and stops the benchmark when
# one of them, or one of the tools named after it, is missing.
require_scanner_and_tools() {
  local scanner=$1 needed tool
  shift
  base="$top/engine/bases/eicar.ndb.vdb"
  ini_template="$(dirname "$scanner")/korvex32.ini"
  for needed in "$scanner" "$base" "$ini_template"; do
    [[ -e "$needed" ]] || { echo "missing: $needed (build the project first)" >&2; exit 1; }
  done
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
  done
}
