#!/usr/bin/env bash
# Looks at the category panes of the preferences window on a private virtual
# display: Preferences… (Ctrl+,) on the categories pane, the income tab, the
# new-category sheet, a category dragged onto another with the mouse, and
# the tree again after a restart. Screenshots and logs go to OUT.
#
#   scripts/look-at-categories.sh [BUILD_DIR] [OUT]   (defaults: build, /tmp/tallora-categories)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-categories}")"

if [ -z "${TALLORA_LOOK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_LOOK_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$OUT"
fi

APP="$BUILD/app/macTallora"
[ -x "$APP" ] || { echo "missing $APP (build macTallora)"; exit 2; }
WORK="$(mktemp -d /tmp/tallora-categories.XXXXXX)"
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh
log() { echo "== $*" | tee -a "$OUT/look.log"; }
shot() { import -window root "$OUT/$1.png"; log "screenshot $1.png"; }
: > "$OUT/look.log"

start() {
  "$APP" > "$OUT/app-$1.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 60); do xdotool search --onlyvisible --name '^Tallora$' >/dev/null 2>&1 && break; sleep 0.25; done
  sleep 2
  WID="$(xdotool search --onlyvisible --name '^Tallora$' | head -1)"
  xdotool windowactivate --sync "$WID" 2>/dev/null || true
}
preferences() {
  xdotool key ctrl+comma
  for _ in $(seq 1 40); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && break; sleep 0.25; done
  sleep 1
  PWID="$(xdotool search --onlyvisible --name "$1" | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$PWID")"
  log "preferences window $PWID at $X,$Y ${WIDTH}x${HEIGHT}"
}

log "first start"
start first
preferences '^Categories$'
shot categories-pane
# The tree's rows are 34 high; its top sits under the toolbar, the navigation title and the tabs.
TOP=$(( Y + ${TREE_TOP:-150} ))
log "income tab"
xdotool mousemove $((X + 170)) $((TOP - 80)) click 1; sleep 0.8
shot categories-incomes
xdotool mousemove $((X + 60)) $((TOP - 80)) click 1; sleep 0.8
log "drag row 2 onto row 1"
xdotool mousemove $((X + 120)) $((TOP + 34 + 17)) mousedown 1
for s in 1 2 3 4 5 6 7 8; do xdotool mousemove $((X + 120)) $((TOP + 34 + 17 - s * 4)); sleep 0.1; done
xdotool mousemove $((X + 122)) $((TOP + 17)); sleep 0.6
shot categories-dragging
xdotool mouseup 1; sleep 1.2
shot categories-dropped
log "new category sheet"
xdotool key ctrl+comma; sleep 0.3
xdotool mousemove $((X + 80)) $((Y + HEIGHT - 30)) click 1; sleep 1.2
shot category-new-sheet
xdotool key Escape; sleep 0.6
kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true
sleep 1
log "second start"
start second
preferences '^Categories$'
shot categories-after-restart
log "payees and tags panes"
xdotool mousemove $((X + 115)) $((Y + 25)) click 1; sleep 1
shot payees-pane
xdotool mousemove $((X + 130)) $((Y + 175)) click --repeat 2 1; sleep 1.2
shot payee-edit-sheet
xdotool key Escape; sleep 0.6
xdotool mousemove $((X + 167)) $((Y + 25)) click 1; sleep 1
shot tags-pane
kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true
log "done"
