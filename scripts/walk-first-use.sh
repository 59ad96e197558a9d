#!/usr/bin/env bash
# Walks the real program as a new user would, on a private virtual display:
# every menu of the menu bar, an expense (letters typed into its amount), the
# delete of that expense from its row, an expense dated in 1800 and the
# alert that it is out of the list's period dismissed, a second start while
# the first is minimised, and a quit. Fails when the
# program ends on its own (a crash) or a second start leaves its window away.
# Screenshots and logs go to OUT.
#
#   scripts/walk-first-use.sh [BUILD_DIR] [OUT]      (defaults: build, /tmp/tallora-walk)
#
# Nothing here uses the real home folder or display, and every service
# address the program knows points at 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-walk}")"

if [ -z "${TALLORA_WALK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_WALK_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$OUT"
fi

APP="$BUILD/app/macTallora"
DEMO="$BUILD/tests/tallora_demo_book"
for f in "$APP" "$DEMO"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_demo_book)"; exit 2; }; done

WORK="$(mktemp -d /tmp/tallora-walk.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh

# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh

"$DEMO" > "$OUT/demo.log" 2>&1

log "start"
start_program
shot 01-main
alive "start"

log "every menu of the menu bar"
# The middle of each title of the bar (Tallora, File, Edit, Sync, PIN
# Protection, Window, Help), from the window's left edge.
i=0
for MX in ${MENU_XS:-29 73 110 150 221 302 354}; do
  i=$((i + 1))
  xdotool mousemove $((X + MX)) $((Y + 10)) click 1; sleep 0.8
  shot "02-menu-$i"
  key Escape
done
alive "menus"

# shellcheck source=scripts/expense-form.sh
. scripts/expense-form.sh

log "an expense: Ctrl+E, 5.00, a description, a payee, a category, Save"
# The section's title: the window takes the keys, nothing opens.
click 300 46 0.4
key ctrl+e
shot 03-expense-form
click 566 217 0.3
xdotool type --delay 60 "1ab"; sleep 0.3
shot 04-amount-refuses-letters
key BackSpace
key BackSpace
fill_expense 500 "Walk lunch"
shot 05-expense-typed
click 771 647 1.5
shot 06-after-expense
alive "an expense"

log "the expense deleted from its row: Options, Delete, Delete"
click 566 114 1.2
shot 07-row-open
click 374 220 1
shot 08-row-options
click 260 118 1.2
shot 09-delete-question
key Return
sleep 1.5
shot 10-after-delete
alive "a delete"

log "an expense dated in 1800: saved, the out-of-period alert dismissed"
click 300 46 0.4
key ctrl+e
fill_expense 100 "Old lunch"
# A double click selects the year's digits of the date and time field.
xdotool mousemove $((X + 472)) $((Y + 356)) click --repeat 2 --delay 80 1; sleep 0.3
xdotool type --delay 80 1800; sleep 0.3
shot 11-old-expense-typed
click 771 647 1.5
shot 12-out-of-period-alert
alive "an expense dated in 1800"
click 728 446 2
shot 13-after-dismiss
alive "the alert dismissed"

log "second start while minimised"
xdotool windowminimize "$WID" || true
sleep 1
set +e; timeout 20 "$APP" > "$OUT/second.log" 2>&1; RC=$?; set -e
log "second start ended with $RC"
sleep 1.5
shot 14-after-second-start
alive "second start"
if ! xdotool search --onlyvisible --name '^Tallora$' >/dev/null 2>&1; then
  log "FAULT: the second start left the first window away"; exit 1
fi

log "quit with Ctrl+Q"
xdotool windowactivate --sync "$WID" 2>/dev/null || true
key ctrl+q
for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$PID" 2>/dev/null; then shot 15-quit-pending; kill "$PID"; fi
wait "$PID" || true
log "done: $OUT"
