#!/usr/bin/env bash
# Walks the real program through an investment account, against the local
# quote service on 127.0.0.1, on a private virtual display: make the account
# in the wizard, see its portfolio and price chart, buy with the symbol
# lookup (keyboard), sell part of a holding from its options, enter a price
# by hand, set a cost basis, delete one holding each way, switch to the
# trades and back, and a restart that keeps the mode and the panels. At the
# end the book's figures are read back from the store and set beside the
# screen's. Fails when the program ends on its own. Screenshots and logs go
# to OUT.
#
#   scripts/walk-investments.sh [BUILD_DIR] [OUT] [DISPLAY_NUMBER]
#
# The web engine refuses to run as root: run it as an ordinary user (as root
# the script runs itself again as "nobody"), whose home is left alone (a
# private home under a temporary folder is used).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-invest-walk}")"
SERVER_NUM="${3:-99}"

if [ "$(id -u)" = 0 ] && [ -z "${TALLORA_WALK_USER:-}" ]; then
  mkdir -p "$OUT"; chown nobody "$OUT"
  exec runuser -u nobody -- env TALLORA_WALK_USER=1 "$0" "$BUILD" "$OUT" "$SERVER_NUM"
fi
if [ -z "${TALLORA_WALK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_WALK_INNER=1
  exec xvfb-run -n "$SERVER_NUM" -s "-screen 0 1440x900x24" "$0" "$BUILD" "$OUT" "$SERVER_NUM"
fi

APP="$BUILD/app/macTallora"
[ -x "$APP" ] || { echo "missing $APP (build macTallora)"; exit 2; }

WORK="$(mktemp -d /tmp/tallora-invest-walk.XXXXXX)"
QUOTES_PID=""
trap '[ -n "$QUOTES_PID" ] && kill "$QUOTES_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh
# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh
# The web engine of the chart takes its time at a start.
START_PAUSE=3

# ---- The quote service: three symbols with daily histories, one without ----
mkfifo "$WORK/quotes.in"
python3 tests/support/quote_test_server.py --symbols '{
  "AAPL": {"name": "Apple Grove Inc", "price": 190.25}, "VTI": {"name": "Total Market Fund", "price": 240.1},
  "MSFT": {"name": "Microworks Corp", "price": 410.5}, "PRIV": {"name": "Private Holding", "price": 12, "history": false}}' \
  < "$WORK/quotes.in" > "$WORK/quotes.out" 2> "$OUT/quotes.log" &
QUOTES_PID=$!
exec 3> "$WORK/quotes.in"
for _ in $(seq 1 50); do grep -q '^PORT ' "$WORK/quotes.out" 2>/dev/null && break; sleep 0.1; done
QUOTES_PORT="$(sed -n 's/^PORT //p' "$WORK/quotes.out")"
python3 - "$XDG_CONFIG_HOME/Tallora/configuration.json" "$QUOTES_PORT" <<'PY'
import json, sys
p = sys.argv[1]
c = json.load(open(p))
base = "http://127.0.0.1:%s/" % sys.argv[2]
c.update({"StockQuoteServiceURL": base, "StockHistoryServiceURL": base})
json.dump(c, open(p, "w"))
PY
log "quote service on $QUOTES_PORT"

quit_program() {
  key Escape
  click 29 10 0.8; click 67 101 0.5    # Tallora > Quit
  for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$PID" 2>/dev/null; then log "FAULT: the program did not quit"; exit 1; fi
  wait "$PID" || true
}
BOOK="$XDG_DATA_HOME/Tallora/macTallora/ipadTallora.sqlite"
book() { sqlite3 -readonly "$BOOK" "$1" 2>/dev/null || echo "?"; }

# Points below are from the main window's top-left corner (1120 x 739).
ADD="271 718"; ADD_BUY="295 714"
DELETE_PORTFOLIO_ONLY="692 439"; DELETE_WITH_TRADES="501 439"
buy() {  # symbol shares: the add menu's Buy, the symbol typed, Tab to the shares, Return saves
  click $ADD 1; click $ADD_BUY 2.5
  xdotool type --delay 80 "$1"; sleep 2
  key Tab; key Tab
  xdotool type --delay 80 "$2"; sleep 0.6
}
# Holding rows (unselected): AAPL, PRIV, VTI at 324, 368 and 412.
ROW_OPTIONS_X=964; ROW_DETAILS_X=1062
# A row's options: the popover opens above its Options button, clear of it,
# with Delete, Buy, Sell, Set cost basis and Details, 25 points apart.
option() {  # row_y index
  click $ROW_OPTIONS_X "$1" 1
  click 856 $(($1 - 155 + 25 * $2)) 1.5
}
# Fails the walk when the book does not hold what a step should have left.
expect_book() {  # what query expected
  local got; got="$(book "$2")"
  if [ "$got" != "$3" ]; then log "FAULT: after $1 the book holds '$got', not '$3'"; exit 1; fi
}
HOLDINGS="select group_concat(symbol || ' ' || numberOfShares, '; ') from (select symbol, numberOfShares from Z_InvestmentHolding order by symbol)"

log "start on an empty book; make an investment account in the wizard"
start_main_window
shot 01-empty
click 683 421 2
xdotool mousemove $((X + 560)) $((Y + 400)); for _ in 1 2 3 4 5 6; do xdotool click 5; sleep 0.1; done; sleep 0.5
click 363 568 2
shot 02-account-form
xdotool type --delay 50 "Brokerage"
click 560 231 0.4; key ctrl+a; xdotool type --delay 50 "1000000"; sleep 0.3
shot 03-account-form-filled
click 874 621 2.5; click 874 621 3
shot 04-investment-screen
alive "account made"

log "buy AAPL, VTI and PRIV with the symbol lookup; Return saves"
buy aapl 10; shot 05-buy-looked-up; key Return; sleep 2
buy vti 5; key Return; sleep 2
buy priv 100; key Return; sleep 3
shot 06-portfolio-and-chart
alive "buys"
log "book: $(book "select group_concat(symbol || ' ' || numberOfShares || ' x ' || pricePerShare, '; ') from Z_InvestmentHolding")"

log "sell 4 AAPL from its options"
click $ROW_OPTIONS_X 324 1; shot 07-options
click 856 $((324 - 155 + 25 * 2)) 1.5   # Sell
shot 08-sell-form
click 560 257 0.4; key ctrl+a; xdotool type --delay 80 "4"; sleep 0.5
shot 09-sell-typed
key Return; sleep 2.5
shot 10-after-sell
alive "sell"
expect_book "the sale" "$HOLDINGS" "AAPL 6.0; PRIV 100.0; VTI 5.0"

log "enter PRIV's price by hand (Update price), Return saves"
click $ROW_DETAILS_X 368 1.5
shot 11-price-sheet
click 601 207 0.4; xdotool type --delay 80 "15.25"; sleep 0.4; shot 11b-price-typed; key Return; sleep 2
shot 12-after-price
alive "manual price"
expect_book "the manual price" "select pricePerShare from Z_InvestmentHolding where symbol = 'PRIV'" "15.25"

log "set VTI's cost basis from its options, Return saves"
option 412 3
shot 13-cost-basis-sheet
xdotool type --delay 80 "100000"; sleep 0.4; key Return; sleep 2
shot 14-after-cost-basis
alive "cost basis"

log "switch to the trades and back"
click 424 284 1.5; shot 15-trades
click 314 284 1.5; shot 16-portfolio-again
alive "trades"

log "delete VTI from the portfolio only, then PRIV with its trades"
option 412 0
shot 17-delete-question
click $DELETE_PORTFOLIO_ONLY 2; shot 18-after-delete-portfolio-only
option 368 0
click $DELETE_WITH_TRADES 2; shot 19-after-delete-with-trades
alive "deletes"
expect_book "the deletes" "$HOLDINGS" "AAPL 6.0"
log "book trades: $(book "select group_concat(symbol || ' ' || numberOfShares, '; ') from Z_Transaction where symbol is not null")"

log "second panel to the cash, trades mode, restart"
click 897 719 1; shot 20-panel-menu; click 942 751 1.5
click 424 284 1.5
quit_program
start_main_window
sleep 5
shot 21-after-restart
alive "restart"
click 314 284 4; shot 22-portfolio-after-restart
log "book: $(book "select group_concat(symbol || ' ' || numberOfShares || ' x ' || pricePerShare, '; ') from Z_InvestmentHolding")"
# The engine's figures from the store, to set beside the screen's (shot 22):
# the cash is the opening balance and every transaction of the account.
log "book cash: $(book "select printf('%.2f', a.openingBalance + coalesce((select sum(t.amount) from Z_Transaction t where t.account = a.Z_PK), 0)) from Z_Account a")"
log "book market value: $(book "select printf('%.2f', sum(numberOfShares * pricePerShare)) from Z_InvestmentHolding")"
quit_program
log "done"
