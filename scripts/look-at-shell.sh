#!/usr/bin/env bash
# Looks at the program's shell on a private virtual display and session bus:
# the desktop entry (validated, installed into a private data folder, taken
# as the tallora:// handler), a start with a quick-action link, a second
# start handing its link to the running one, the menu bar, a paste of
# clipboard text, a file dragged onto the window, the launcher badge on the
# bus, and the window at scale 2. Screenshots and logs go to OUT.
#
#   scripts/look-at-shell.sh [BUILD_DIR] [OUT]      (defaults: build, /tmp/tallora-look)
#
# Nothing here uses the real home folder, display or session bus, and every
# service address the program knows points at 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-look}")"

if [ -z "${TALLORA_LOOK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_LOOK_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 2600x1700x24" "$0" "$BUILD" "$OUT"
fi

APP="$BUILD/app/macTallora"
DRAG="$BUILD/tests/tallora_drag_source"
DEMO="$BUILD/tests/tallora_demo_book"
for f in "$APP" "$DRAG" "$DEMO"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_drag_source tallora_demo_book)"; exit 2; }; done

WORK="$(mktemp -d /tmp/tallora-look.XXXXXX)"
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh
log() { echo "== $*" | tee -a "$OUT/look.log"; }
# The whole screen, and the part around the main window once it is known.
shot() {
  import -window root "$OUT/$1.png"
  if [ -n "${WIDTH:-}" ] && [ "${WIDTH:-0}" -gt 100 ]; then
    convert "$OUT/$1.png" -crop "$((WIDTH + 40))x$((HEIGHT + 60))+$((X > 20 ? X - 20 : 0))+$((Y > 40 ? Y - 40 : 0))" +repage "$OUT/$1-window.png"
  fi
  log "screenshot $1.png"
}
: > "$OUT/look.log"


log "desktop entry"
desktop-file-validate resources/tallora.desktop && log "desktop-file-validate: ok"
bash scripts/install-desktop-entry.sh "$APP"
HANDLER="$(xdg-mime query default x-scheme-handler/tallora || true)"
log "xdg-mime default for x-scheme-handler/tallora: ${HANDLER:-none}"
[ "$HANDLER" = "tallora.desktop" ]

dbus-monitor --session "type='signal',interface='com.tallora.mac'" \
  "type='signal',interface='com.canonical.Unity.LauncherEntry'" > "$OUT/dbus.log" 2>&1 &
MON=$!

"$DEMO" > "$OUT/demo.log" 2>&1 || true

log "fresh start with tallora://expense"
"$APP" tallora://expense > "$OUT/app.log" 2>&1 &
PID=$!
for _ in $(seq 1 40); do xdotool search --onlyvisible --name '^Tallora$' >/dev/null 2>&1 && break; sleep 0.25; done
sleep 2
WID="$(xdotool search --onlyvisible --name '^Tallora$' | head -1)"
eval "$(xdotool getwindowgeometry --shell "$WID")"
log "main window $WID at $X,$Y ${WIDTH}x${HEIGHT}"
shot fresh-expense
xdotool key --window "$WID" Escape || true
sleep 0.5

log "second start hands tallora://income to the running one"
START=$(date +%s%N)
set +e; timeout 20 "$APP" tallora://income > "$OUT/second.log" 2>&1; RC=$?; set -e
log "second process ended with $RC after $(( ($(date +%s%N) - START) / 1000000 )) ms"
sleep 1.5
shot handover-income
xdotool key --window "$WID" Escape || true
sleep 0.5

log "menu bar: File"
xdotool mousemove $((X + 60)) $((Y + 10)) click 1
sleep 0.8
shot menu-file
xdotool key Escape; sleep 0.3

log "paste: text that is no statement"
printf 'just some words\n' | xclip -selection clipboard
xdotool windowactivate --sync "$WID" 2>/dev/null || true
xdotool key ctrl+shift+v
sleep 1.2
shot alert-clipboard
xdotool key Return; sleep 0.5

log "paste: a QIF statement"
printf '!Type:Bank\nD01/02/2024\nT-5.00\nPShop\n^\n' | xclip -selection clipboard
xdotool key ctrl+shift+v
sleep 1
shot paste-qif

log "drag of a statement onto the window"
printf '!Type:Bank\nD01/03/2024\nT-7.50\nPBakery\n^\n' > "$WORK/bank.qif"
"$DRAG" "$WORK/photo.jpg" "$WORK/bank.qif" > "$OUT/drag.log" 2>&1 &
DPID=$!
sleep 1.5
xdotool mousemove 60 60 mousedown 1
for i in $(seq 1 20); do xdotool mousemove $((60 + i * (X + WIDTH / 2 - 60) / 20)) $((60 + i * (Y + HEIGHT / 2 - 60) / 20)); sleep 0.05; done
sleep 0.6
shot drag-overlay
xdotool mouseup 1
sleep 1
shot after-drop
kill "$DPID" 2>/dev/null || true

log "quit with Ctrl-Q"
xdotool windowactivate --sync "$WID" 2>/dev/null || true
xdotool key ctrl+q
set +e
for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$PID" 2>/dev/null; then shot quit-pending; log "still running after Ctrl-Q; ending it"; kill "$PID"; fi
wait "$PID"; QRC=$?
set -e
log "program ended with $QRC"

log "locked: a book with a PIN, a link handed over while the PIN screen shows"
LOCKED="$WORK/locked-data"
TALLORA_DATA_DIR="$LOCKED" "$DEMO" --pin 2468 > "$OUT/demo-locked.log" 2>&1 || true
TALLORA_DATA_DIR="$LOCKED" "$APP" > "$OUT/app-locked.log" 2>&1 &
PID3=$!
sleep 4
WID="$(xdotool search --onlyvisible --name '^Tallora$' | head -1)"
eval "$(xdotool getwindowgeometry --shell "$WID")"
set +e; TALLORA_DATA_DIR="$LOCKED" timeout 20 "$APP" tallora://expense > "$OUT/second-locked.log" 2>&1; RC=$?; set -e
log "hand-over while locked ended with $RC"
sleep 1
shot locked-after-link
xdotool windowactivate --sync "$WID" 2>/dev/null || true
xdotool type --delay 80 2468; xdotool key Return
sleep 1.5
shot unlocked-after-pin
kill "$PID3"; wait "$PID3" 2>/dev/null || true

log "scale 2"
QT_SCALE_FACTOR=2 "$APP" > "$OUT/app-scale2.log" 2>&1 &
PID2=$!
sleep 4
shot scale2
kill "$PID2"; wait "$PID2" 2>/dev/null || true

sleep 0.5
kill "$MON" 2>/dev/null || true
BADGES=$(grep -c "DockTileValueChange" "$OUT/dbus.log" || true)
log "badge signals seen on the bus: $BADGES"
grep -A8 "LauncherEntry" "$OUT/dbus.log" | head -12 >> "$OUT/look.log" || true
rm -rf "$WORK"
log "done: $OUT"
