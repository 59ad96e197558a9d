#!/usr/bin/env bash
# Walks the register of the real program as a new user would, on a private
# virtual display, over the demo book: the register opened from the top bar,
# a sort by a header, a column taken off in the header menu and another
# dragged to a new place, rows Shift-clicked and set cleared from the row menu,
# the filters set by keyboard alone (Tab to Filters, Space, Tab to the
# period slider, End), two expenses dated years ago and in 1800 made with
# Ctrl+E, found again under all dates and through the search box, one
# edited (Return) and both deleted (Delete, the question answered), several
# rows deleted after the question, the reconcile panel with every row
# reconciled, and a restart that keeps the register and its columns. Fails
# when the program ends on its own. Screenshots and logs go to OUT.
#
#   scripts/walk-register.sh [BUILD_DIR] [OUT]      (defaults: build, /tmp/tallora-walk-register)
#
# WALK_DISPLAY=:N runs on that X display (a running Xvfb) instead of a new
# one. Nothing here uses the real home folder, and every service address the
# program knows points at 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-walk-register}")"

if [ -z "${TALLORA_WALK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_WALK_INNER=1
  if [ -n "${WALK_DISPLAY:-}" ]; then
    DISPLAY="$WALK_DISPLAY" exec "$0" "$BUILD" "$OUT"
  fi
  exec xvfb-run -a -s "-screen 0 1440x900x24" "$0" "$BUILD" "$OUT"
fi

APP="$BUILD/app/macTallora"
DEMO="$BUILD/tests/tallora_demo_book"
for f in "$APP" "$DEMO"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_demo_book)"; exit 2; }; done

WORK="$(mktemp -d /tmp/tallora-walk-register.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh
# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh
# shellcheck source=scripts/expense-form.sh
. scripts/expense-form.sh

"$DEMO" > "$OUT/demo.log" 2>&1

quit() {
  xdotool windowactivate --sync "$WID" 2>/dev/null || true
  key ctrl+q
  for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$PID" 2>/dev/null; then shot quit-pending; kill "$PID"; fi
  wait "$PID" || true
}
# Places in the main window of 1120 x 739, from its top-left corner.
ROW0=109            # the register's first row
ROWH=20             # its row height
row() { echo $((ROW0 + ROWH * $1)); }
search_box() { click 993 43 0.4; }
filters() { click 707 43 1; }
new_expense() {  # amount digits, description, year
  click 300 46 0.4
  key ctrl+e
  fill_expense "$1" "$2"
  # A double click selects the year's digits of the date and time field.
  xdotool mousemove $((X + 472)) $((Y + 356)) click --repeat 2 --delay 80 1; sleep 0.3
  xdotool type --delay 80 "$3"; sleep 0.3
  shot "expense-$3"
  click 771 647 1.5
  # The notice that the expense lies before the shown period.
  shot "expense-$3-notice"
  click 728 446 2
}

log "start on the demo book"
start_main_window
shot 01-grouped-list
alive "start"

log "the register from the top bar, sorted by the Amount header"
click 833 43 1.5
shot 02-register
click 892 76 1.2
shot 03-sorted-by-amount
alive "register"

log "the header menu: Memo taken off by keyboard; Payee dragged before Description"
xdotool mousemove $((X + 669)) $((Y + 76)) click 3; sleep 0.8
shot 03a-header-menu
for _ in $(seq 1 10); do key Down; done
key Return
sleep 0.5
# The header follows a drag that moves at a hand's pace, not a jump.
xdotool mousemove $((X + 669)) $((Y + 76)) mousedown 1
for dx in 9 29 49 79 109 129 149 169 189 209 219 229; do xdotool mousemove $((X + 669 - dx)) $((Y + 76)); sleep 0.08; done
sleep 0.3; xdotool mouseup 1; sleep 1
shot 03b-columns-chosen
alive "columns"

log "rows 1 to 4 Shift-clicked, set cleared from the row menu"
click 470 "$(row 0)" 0.4
xdotool keydown shift; click 470 "$(row 3)" 0.4; xdotool keyup shift
shot 04-four-selected
xdotool mousemove $((X + 470)) $((Y + $(row 1))) click 3; sleep 0.8
shot 05-row-menu
click 540 $(( $(row 1) + 100 )) 1.5
shot 06-set-cleared
alive "set cleared"

log "filters by keyboard: Tab to Filters, Space, Tab to the slider, End"
search_box
key shift+Tab; key shift+Tab; key shift+Tab; key shift+Tab
shot 07-filters-focused
key space
shot 08-filters-open
key Tab; key Tab; key Tab; key Tab
key End
sleep 1
shot 09-all-dates
key Escape
alive "filters"

log "back to the last 90 days: the old expenses are made there"
filters
key Tab; key Tab; key Tab; key Tab
key Left
key Escape
new_expense 1900 "Walk old lunch" 2019
new_expense 100 "Walk ancient lunch" 1800
shot 10-period-hides-them
alive "old expenses"

log "found through the search box"
search_box
xdotool type --delay 60 "Walk"; sleep 1.5
shot 11-search-in-period
log "and under all dates"
filters
key Tab; key Tab; key Tab; key Tab
key End
key Escape
sleep 1
shot 12-search-all-dates
alive "search"

log "the first found row edited (Return), its description changed, saved"
click 470 "$(row 0)" 0.4
key Return
sleep 1.5
shot 13-edit-form
click 598 251 0.3
key ctrl+a
xdotool type --delay 40 "Walk edited lunch"; sleep 0.3
click 771 647 1.5
shot 14-edited
alive "edit"

log "both deleted: Ctrl+A, Delete, the question answered"
click 470 "$(row 0)" 0.4
key ctrl+a
key Delete
sleep 1
shot 15-delete-question
key Return
sleep 1.5
shot 16-deleted
alive "delete"

log "the search emptied; three rows deleted after the question"
search_box
key ctrl+a; key BackSpace
sleep 1.5
click 470 "$(row 2)" 0.4
xdotool keydown shift; click 470 "$(row 4)" 0.4; xdotool keyup shift
key Delete
sleep 1
shot 17-delete-three-question
key Return
sleep 1.5
shot 18-three-deleted
alive "delete three"

log "reconcile: the panel, every row set reconciled"
click 770 43 2
shot 19-reconcile-panel
# The panel pushes the register's rows down: its second row.
PANEL_ROW=351
click 470 "$PANEL_ROW" 0.4
key ctrl+a
xdotool mousemove $((X + 470)) $((Y + PANEL_ROW)) click 3; sleep 0.8
shot 20-reconcile-menu
click 540 $((PANEL_ROW + 146)) 2
shot 21-all-reconciled
alive "reconcile"

log "restart: the register and its columns stay"
quit
start_main_window
shot 22-after-restart
alive "restart"
quit
log "done: $OUT"
