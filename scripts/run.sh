#!/usr/bin/env bash
# Installs what is missing, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh macTallora
exec "${TALLORA_BUILD_DIR:-build}/macTallora" "$@"
