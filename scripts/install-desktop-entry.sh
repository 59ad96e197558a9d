#!/usr/bin/env bash
# Installs the program's desktop entry for this user: the "tallora://" links
# and the statement files (OFX, QFX, QIF, CSV) then open in this build.
# Usage: install-desktop-entry.sh PATH-TO-macTallora
# The data folder is XDG_DATA_HOME (default ~/.local/share); nothing outside it is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
APP="$(readlink -f "${1:?path to macTallora}")"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$DATA/applications" "$DATA/icons/hicolor/256x256/apps"
# Exec names this build. A plain path is written as it is: xdg-open's own
# reading of an entry (desktops without a launcher service) takes a quoted
# first word for the program's name and then finds no such program. Any
# other path is quoted by the desktop entry's rules.
if printf '%s' "$APP" | grep -qE '^[A-Za-z0-9/._+-]+$'; then
  EXEC="$APP"
else
  EXEC="\"$(printf '%s' "$APP" | sed -e 's/[\\"`$]/\\\\&/g')\""
fi
sed -e "s|^Exec=macTallora|Exec=$EXEC|" resources/tallora.desktop > "$DATA/applications/tallora.desktop.tmp"
mv "$DATA/applications/tallora.desktop.tmp" "$DATA/applications/tallora.desktop"
cp resources/images/icon-large-transparent.png "$DATA/icons/hicolor/256x256/apps/tallora.png"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$DATA/applications/tallora.desktop"
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$DATA/applications" || true
fi
if command -v xdg-mime >/dev/null; then
  XDG_DATA_HOME="$DATA" xdg-mime default tallora.desktop x-scheme-handler/tallora || true
fi
