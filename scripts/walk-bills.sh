#!/usr/bin/env bash
# Walks the scheduled section of the real program as a user would, on a
# private virtual display and the demo book: Ctrl+E in the section and a
# monthly expense entered by keyboard (its dot and card show); Skip from the
# card's menu (the dot greys, the panels move); a long press on tomorrow opens
# the forecast; Pay now puts the expense in the account's list; a sort and a
# type filter are chosen; after a restart the schedule, the panels' periods,
# the sort and the filter are still there. Fails when the program ends on its
# own. Screenshots and logs go to OUT.
#
#   scripts/walk-bills.sh [BUILD_DIR] [OUT]      (defaults: build, /tmp/tallora-walk-bills)
#
# WALK_DISPLAY=:NN runs on a display that is already up instead of a new one.
# Nothing here uses the real home folder or display, and every service
# address the program knows points at 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-walk-bills}")"

if [ -z "${TALLORA_WALK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_WALK_INNER=1
  if [ -n "${WALK_DISPLAY:-}" ]; then
    DISPLAY="$WALK_DISPLAY" exec "$0" "$BUILD" "$OUT"
  fi
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$OUT"
fi

APP="$BUILD/app/macTallora"
DEMO="$BUILD/tests/tallora_demo_book"
for f in "$APP" "$DEMO"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_demo_book)"; exit 2; }; done

WORK="$(mktemp -d /tmp/tallora-walk-bills.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh
# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh
KEY_PAUSE=0.7

"$DEMO" > "$OUT/demo.log" 2>&1

start() {
  start_main_window
  # The whole screen: two calendars fit beside each other.
  xdotool windowmove "$WID" 0 0; xdotool windowsize "$WID" 1600 1000; sleep 1.5
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  log "main window now ${WIDTH}x${HEIGHT} at $X,$Y"
}
quit() {
  key ctrl+q
  for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$PID" 2>/dev/null; then log "FAULT: Ctrl+Q left the program running"; kill "$PID"; exit 1; fi
  wait "$PID" || true
}
# The menu of the first card of the "others" block, or of the day's block.
CARD_MENU_OTHERS="490 487"
CARD_MENU_DAY="490 452"

# Where tomorrow's day is in the first calendar (or the second one when it is
# in the next month): columns of 75 points from x 426, rows of 40 from y 150,
# weeks starting on Sunday; the second calendar starts 545 points further.
read -r DAY_X DAY_Y < <(python3 - <<'PY'
import datetime
t = datetime.date.today(); d = t + datetime.timedelta(days=1)
first = d.replace(day=1)
lead = (first.weekday() + 1) % 7
cell = lead + d.day - 1
x = 426 + 75 * (cell % 7) + (545 if d.month != t.month else 0)
print(x, 150 + 40 * (cell // 7))
PY
)

log "start on the demo book, the scheduled section"
start
click 79 869 1.5
shot 01-scheduled-empty
alive "the section"

log "Ctrl+E: a monthly expense by keyboard (account, description, payee, category, amount)"
key ctrl+e
sleep 1
shot 02-form
key Down; sleep 1                                # the account picker opens
key Down; key Down; key Return                   # past the group row, its first account
key Tab; key Tab; key Tab
xdotool type --delay 50 "Flat rent"; sleep 0.3
key Tab
xdotool type --delay 50 "Landlord"; sleep 0.5
close_list                                       # the payee completion closes, the form stays
key Tab
key Down; sleep 1                                # the category picker opens
xdotool type --delay 60 "Rent"; sleep 0.8
key Down; key Down; key Down; key Return
key shift+Tab; key shift+Tab; key shift+Tab; key shift+Tab
xdotool type --delay 80 "85000"; sleep 0.3      # 850.00
shot 03-form-typed
key Return
sleep 1.5
shot 04-saved-dot-and-card
alive "the expense saved"

log "Skip from the card's menu: the dot greys, the panels move"
click $CARD_MENU_DAY 1
shot 05-card-menu
key Down; key Down; key Return
shot 06-skip-question
key Return
sleep 1.2
shot 07-after-skip
alive "a skip"

log "a long press on tomorrow ($DAY_X,$DAY_Y): the forecast"
xdotool mousemove $((X + DAY_X)) $((Y + DAY_Y)) mousedown 1; sleep 1.2; xdotool mouseup 1; sleep 1
shot 08-forecast
key Escape
alive "the forecast"

log "Pay now from the card's menu: confirmed early, saved from the expense form"
click $CARD_MENU_OTHERS 1
key Down; key Return
shot 09-pay-early-question
key Return
sleep 1.2
shot 10-execute-form
key Tab; key Return
sleep 1.5
shot 11-after-pay
click 82 211 1.5
shot 12-account-list
alive "a payment"

log "sort by amount, filter on expenses"
click 79 869 1.5
click 1235 42 1
shot 13-sort-menu
click 1287 99 1
click 1315 42 1.2
click 1146 101 0.8
shot 14-filter-expenses
key Escape
quit

log "restart: schedules, periods, sort and filter kept"
start
shot 15-after-restart
click 1235 42 1
shot 16-sort-kept
key Escape
click 1315 42 1.2
shot 17-filter-kept
key Escape
quit
log "done: $OUT"
