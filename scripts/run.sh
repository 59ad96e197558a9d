#!/usr/bin/env bash
# Installs what is missing, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh macTallora
APP="${TALLORA_BUILD_DIR:-build}/app/macTallora"
bash scripts/install-desktop-entry.sh "$APP"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # No desktop session (a server or a container): run on a virtual display.
  echo "No display found; starting on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a "$APP" "$@"
fi
exec "$APP" "$@"
