#!/bin/bash
# Installs what is missing, builds, installs the program system-wide and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_TESTS=OFF -DKX_BENCH=OFF > /dev/null
cmake --build "$top/build" -j"$(nproc)"
cmake --install "$top/build" > /dev/null
echo "Installed KorvexGUI_Unix to $(command -v KorvexGUI_Unix || echo /usr/local/bin/KorvexGUI_Unix)"
if [[ -z "${DISPLAY:-}" ]]; then
  echo "No X display available (DISPLAY is not set): KorvexGUI_Unix is installed but not started." >&2
  exit 1
fi
exec KorvexGUI_Unix
