#!/usr/bin/env bash
# Looks at the import wizard in the real program on a private virtual
# display: a demo book, then statements handed over on the command line,
# opened with Ctrl+O and dropped on the window, each walked page by page with
# the keyboard (Return is Next) and photographed, then a restart to see
# that the rows were stored. Screenshots and logs go to OUT.
#
#   scripts/look-at-import.sh [BUILD_DIR] [OUT] [FILE ...]   (defaults: build, /tmp/tallora-import)
#
# Nothing here uses the real home folder or display.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-import}")"
shift 2 || true
FILES=("$@")
[ ${#FILES[@]} -gt 0 ] || FILES=(tests/app/import/fixtures/bank.qif tests/core/import/fixtures/checking_16.ofx
                                 tests/core/import/fixtures/statement.mt940 tests/app/import/fixtures/statement.csv)

if [ -z "${TALLORA_LOOK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_LOOK_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$OUT" "${FILES[@]}"
fi

APP="$BUILD/app/macTallora"
DEMO="$BUILD/tests/tallora_demo_book"
for f in "$APP" "$DEMO"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_demo_book)"; exit 2; }; done
WORK="$(mktemp -d /tmp/tallora-import.XXXXXX)"
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh
log() { echo "== $*" | tee -a "$OUT/look.log"; }
shot() { import -window root "$OUT/$1.png"; log "screenshot $1.png"; }
: > "$OUT/look.log"

"$DEMO" > "$OUT/demo.log" 2>&1 || true

start() {
  "$APP" "$@" >> "$OUT/app.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 60); do xdotool search --onlyvisible --name '^Tallora$' >/dev/null 2>&1 && break; sleep 0.25; done
  sleep 2
  WID="$(xdotool search --onlyvisible --name '^Tallora$' | head -1)"
}
quit() {
  xdotool windowactivate --sync "$WID" 2>/dev/null || true
  xdotool key ctrl+q
  for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
  kill -0 "$PID" 2>/dev/null && kill "$PID"
  wait "$PID" || true
}
# On the accounts page, the first row's choice opened with the mouse and the
# first account of the picker taken.
link_first_row() {
  local name="$1"
  sleep 1.2
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  # The sheet is centred under the window's top: the first row's button.
  xdotool mousemove $((X + WIDTH / 2 + 165)) $((Y + 140)) click 1
  sleep 1
  shot "$name-picker"
  # The picker opens on the button's left (no room on its right); its third
  # row is the first account.
  xdotool mousemove $((X + WIDTH / 2 - 200)) $((Y + 77)) click 1
  sleep 0.8
}
# Return on every page until the wizard's sheet is gone; a photo of each.
walk() {
  local name="$1"
  for step in $(seq 1 8); do
    sleep 1.2
    shot "$name-$step"
    xdotool key Return
  done
  sleep 1
  shot "$name-end"
}

n=0
for f in "${FILES[@]}"; do
  n=$((n + 1))
  base="$(basename "$f")"
  cp "$f" "$WORK/$base"
  log "hand over $base"
  start "$WORK/$base"
  link_first_row "$n-$base"
  walk "$n-$base"
  quit
done

log "restart: the imported rows are stored"
start
shot restart
quit
log "done"
