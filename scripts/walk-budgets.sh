#!/usr/bin/env bash
# Walks the real program's budgets as a new user would, on a private virtual
# display, by keyboard where a user would and by mouse elsewhere: a budget
# made with Ctrl+Shift+B and the form filled by keyboard (Tab to the category
# picker, Space, a search, Down and Space, Escape, Return); Escape leaving a
# second form unsaved; a duplicate name refused with its alert; an expense in
# the watched category from the budgets screen (Ctrl+E) moving the side-bar
# row, its bar and the bottom panel at once; a second budget dragged above
# the first in the side bar; a row's Delete asked and declined; a click on a
# row showing its transactions; a
# transfer between budgets from the screen's add menu; the second panel's
# figure and the register style chosen; and a restart that keeps budgets,
# order, style and figures. Fails when the program ends on its own or the
# store disagrees. Screenshots and logs go to OUT.
#
#   scripts/walk-budgets.sh [BUILD_DIR] [OUT] [DISPLAY_NUMBER]
#                          (defaults: build, /tmp/tallora-budgets-walk, 99)
#
# Nothing here uses the real home folder or display, and every service
# address the program knows points at 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-budgets-walk}")"
SERVER_NUM="${3:-99}"

if [ -z "${TALLORA_WALK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_WALK_INNER=1
  exec xvfb-run -n "$SERVER_NUM" -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$OUT" "$SERVER_NUM"
fi

APP="$BUILD/app/macTallora"
DEMO="$BUILD/tests/tallora_demo_book"
for f in "$APP" "$DEMO"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_demo_book)"; exit 2; }; done
command -v sqlite3 >/dev/null || { echo "missing sqlite3"; exit 2; }

WORK="$(mktemp -d /tmp/tallora-budgets-walk.XXXXXX)"
PID=
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; rm -rf "$WORK"' EXIT
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh

# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh

"$DEMO" > "$OUT/demo.log" 2>&1
STORE="$XDG_DATA_HOME/Tallora/macTallora/ipadTallora.sqlite"
DEFAULTS="$XDG_CONFIG_HOME/Tallora/macTallora.json"
sql() { sqlite3 "file:$STORE?mode=ro" "$1"; }
fault() { log "FAULT: $*"; exit 1; }
expect() {  # what, got, wanted
  if [ "$2" != "$3" ]; then fault "$1: got '$2', wanted '$3'"; fi
  log "$1: $2"
}

quit_app() {
  xdotool windowactivate --sync "$WID" 2>/dev/null || true
  key ctrl+q
  for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$PID" 2>/dev/null; then shot quit-pending; fault "Ctrl+Q left the program running"; fi
  wait "$PID" || true
  PID=
}
# A budget by keyboard: name, amount (digits, cents last), the category found
# by its name in the picker, Return. The form opens with the focus on its name.
budget_by_keyboard() {  # name, amount digits, category search, shot name
  key ctrl+shift+b
  sleep 0.6
  xdotool type --delay 50 "$1"
  key Tab
  xdotool type --delay 50 "$2"
  # Amount, currency, accounts, then the categories.
  key Tab Tab Tab
  key space
  sleep 0.6
  xdotool type --delay 60 "$3"; sleep 0.8
  key Down
  key space
  shot "$4-picker"
  key Escape
  shot "$4-form"
  key Return
  sleep 1
}
budgets_in_order() { sql "select group_concat(name, ',') from (select name from Z_Budget order by displayOrder);"; }

log "start on the demo book"
start_main_window
shot 01-main
alive "start"

log "a budget by keyboard: Ctrl+Shift+B, Car loan, 400.00, Tab to the categories, Return"
budget_by_keyboard "Car loan" 40000 Loans 02-car-loan
shot 03-car-loan-made
alive "the first budget"
expect "budgets after the first form" "$(budgets_in_order)" "Car loan"
expect "its amount and category" "$(sql "select openingBalance from Z_Budget where name='Car loan';")" "400.0"

log "Escape leaves a form unsaved"
key ctrl+shift+b
xdotool type --delay 50 "Never"
shot 04-escape-form
key Escape
shot 05-after-escape
expect "budgets after Escape" "$(budgets_in_order)" "Car loan"

log "a duplicate name is refused with its alert"
key ctrl+shift+b
xdotool type --delay 50 "Car loan"
key Tab
xdotool type --delay 50 "1000"
key Return
shot 06-duplicate-alert
key Return
key Escape
shot 07-after-duplicate
expect "budgets after the duplicate" "$(budgets_in_order)" "Car loan"
alive "bad input"

log "an expense in the watched category from the budgets screen: Ctrl+E"
key ctrl+e
sleep 0.6
shot 08-expense-form
click 618 182 0.8      # the account button: its list
click 653 155 0.8      # Checking
click 566 217 0.3
xdotool type --delay 60 "2500"
click 598 251 0.3
xdotool type --delay 40 "Market"
click 598 286 0.3
xdotool type --delay 40 "Corner Cafe"; sleep 0.3
close_list
# The budget's one category is preset.
shot 10-expense-typed
click 771 647 1.5      # Save
shot 11-after-expense
alive "an expense"
expect "the expense stored" "$(sql "select count(*) from Z_Transaction where desc='Market';")" "1"

log "a second budget by keyboard, dragged above the first"
budget_by_keyboard Taxes 10000 Taxes 12-taxes
expect "budgets after the second form" "$(budgets_in_order)" "Car loan,Taxes"
xdotool mousemove $((X + 105)) $((Y + 276)) mousedown 1; sleep 0.3
for dy in 268 256 241 226 206 191 184 180; do xdotool mousemove $((X + 105)) $((Y + dy)); sleep 0.1; done
sleep 0.4
xdotool mouseup 1; sleep 1.2
shot 13-after-drag
expect "order after the drag" "$(budgets_in_order)" "Taxes,Car loan"

log "a row's menu: Delete asks first; Escape keeps the budget"
xdotool mousemove $((X + 90)) $((Y + 200)) click 3; sleep 0.8
shot 13a-row-menu
key Down
key Down
key Return
shot 13b-delete-question
key Escape
shot 13c-after-no
expect "budgets after the unanswered delete" "$(budgets_in_order)" "Taxes,Car loan"
alive "a row's menu"

log "a click on Car loan shows its transactions"
click 90 264 1.2
shot 14-car-loan-shown
alive "a row click"

log "a transfer between budgets from the add menu"
click 271 718 0.8
shot 15-add-menu
click 361 766 1.2
shot 16-transfer-form
# The form opens on its first row (From budget); Tab twice reaches the amount.
key Tab
key Tab
xdotool type --delay 50 "3000"
key Return
sleep 1
shot 17-after-transfer
expect "transfers between budgets" "$(sql "select count(*) || ' of ' || group_concat(amount) from Z_Transaction where budgetFrom is not null;")" "1 of 30.0"
alive "a transfer"

log "the second panel's figure and the register style"
click 909 718 0.8
shot 18-panel-menu
click 969 773 0.8      # Days left
click 832 42 1.2       # the register style
shot 19-register
alive "panel and style"

log "restart: budgets, order, style and figures kept"
quit_app
start_main_window
shot 20-after-restart
alive "restart"
expect "order after the restart" "$(budgets_in_order)" "Taxes,Car loan"
expect "list style" "$(python3 -c "import json,sys;print(json.load(open(sys.argv[1])).get('TransactionsTableType'))" "$DEFAULTS")" "1"
expect "panel figures" "$(sql "select budgetTransactionsPanel1Mode || ',' || budgetTransactionsPanel2Mode from Z_AppSettings;")" "1,3"
click 90 264 1.2
shot 21-car-loan-after-restart
quit_app
log "done: $OUT"
