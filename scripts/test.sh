#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd "${TALLORA_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
# Most test programs spend much of their time waiting (timers, local servers,
# the web engine's processes): at least four run at once, however few the cores.
jobs="$(nproc)"
[ "$jobs" -ge 4 ] || jobs=4
ctest --output-on-failure -j"$jobs" "$@"
