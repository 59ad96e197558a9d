#!/usr/bin/env bash
# Walks the real program through refreshing bank logins of the two bank-data
# aggregators, against their test services on 127.0.0.1, on a private virtual
# display with a keyring of its own:
# - a login at the first aggregator (a bank account and an investment account,
#   written through the library): the refresh button brings in booked and
#   pending rows and the holdings; a restart shows them stored; a refresh the
#   service refuses shows its alert;
# - a login at the second aggregator: the refresh button polls the login to
#   "finish" and brings in booked and pending rows; after a restart they are
#   stored and the next fetch asks from after the newest stored id; a login
#   the service no longer knows detaches its account and keeps its rows.
# Fails when the program ends on its own or a check of the store fails.
# Screenshots, the store checks and the logs go to OUT.
#
#   scripts/walk-bank-refresh.sh [BUILD_DIR] [OUT] [DISPLAY_NUMBER]
#
# Needs macTallora and tallora_walk_bank_logins built. Run it as an ordinary
# user: a private home under a temporary folder is used.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-refresh-walk}")"
SERVER_NUM="${3:-98}"

if [ -z "${TALLORA_WALK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_WALK_INNER=1
  exec dbus-run-session -- xvfb-run -n "$SERVER_NUM" -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$OUT" "$SERVER_NUM"
fi

APP="$BUILD/app/macTallora"
LOGINS="$BUILD/tests/tallora_walk_bank_logins"
for f in "$APP" "$LOGINS"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_walk_bank_logins)"; exit 2; }; done
SUPPORT="$PWD/tests/support"

WORK="$(mktemp -d /tmp/tallora-refresh-walk.XXXXXX)"
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh
# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh
export TALLORA_DATA_DIR="$WORK/data"
STORE="$TALLORA_DATA_DIR/ipadTallora.sqlite"
# The secret store is the real one: a keyring on this session's own bus,
# which lasts over the program's restarts.
echo -n walk | gnome-keyring-daemon --unlock --components=secrets > /dev/null

# ---- The services -----------------------------------------------------------
# The constants the first aggregator's client and service share (test values).
SCRAMBLER='{"alphabet": "+=!#$%()*,-./:;?@^_~abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "keyPositions": [2, 5], "shiftModulus": 7}'
MARKS='{"alphabet": "qwertyuiopasdfghjklzxcvbnm", "marker": "z", "modulus": 4, "posA": 30, "baseB": 4, "indexB": 20, "baseC": 9, "posD": 15, "posE": 17, "digitsModulus": 5, "factor": 3, "defaultDigits": "7777"}'
cat > "$WORK/yi-proxy.json" <<JSON
{"cobrandLogin": "walk-cob", "cobrandPassword": "walk-cob-pass", "scrambler": $SCRAMBLER, "marks": $MARKS,
 "banks": [{"contentServiceId": 101, "contentServiceDisplayName": "First Test Bank", "mfaType": {"typeId": 0},
            "containerInfo": {"containerName": "bank"}, "siteId": 11}]}
JSON
start_server YI "$SUPPORT/yodlee_test_server.py" --ca-out "$WORK/yi-ca.pem" --config "$WORK/yi-proxy.json"
start_server SE "$SUPPORT/saltedge_test_server.py" --ca-out "$WORK/se-ca.pem" --pin-out "$WORK/se-pin.der" \
  --other-pin-out "$WORK/se-other.der" --app-id walk-app --secret walk-secret
log "first aggregator on $YI_PORT, second on $SE_PORT"

python3 - "$XDG_CONFIG_HOME/Tallora/configuration.json" <<PY
import json, sys
p = sys.argv[1]
c = json.load(open(p))
c.update({"YodleeHost": "127.0.0.1:$YI_PORT", "YodleeServiceId": "walk.yodlee.proxy", "YodleeCobrandLogin": "walk-cob",
          "YodleeCobrandPassword": "walk-cob-pass", "YodleeCobrandId": "10001", "YodleeApplicationId": "walk-app",
          "YodleeMailDomain": "example.test", "YodleeScrambler": json.dumps(json.loads('''$SCRAMBLER''')),
          "OnlineBankingLoginNameMarks": json.dumps(json.loads('''$MARKS''')), "YodleeCACertificatesPath": "$WORK/yi-ca.pem",
          "IPInformationAddress": "https://127.0.0.1:$YI_PORT/ip",
          "SaltEdgeBaseURL": "https://127.0.0.1:$SE_PORT", "SaltEdgeAppId": "walk-app", "SaltEdgeAppSecret": "walk-secret",
          "SaltEdgeCACertificatesPath": "$WORK/se-ca.pem", "SaltEdgePinnedCertificate": "$WORK/se-pin.der", "SaltEdgeLoginPollTimeout": "60"})
json.dump(c, open(p, "w"))
PY

# The first aggregator: a consumer with a bank item (a checking account, two
# booked rows and a pending one) and a brokerage item (two holdings).
call YI '{"cmd": "add_consumer", "login": "walkconsumer", "password": "walk&consumer=pass"}' > /dev/null
call YI '{"cmd": "item", "id": "900", "data": {"consumer": "walkconsumer", "startStatus": 2, "refreshPolls": 1,
  "lastSuccess": "2026-12-01T12:00:00-0000",
  "accounts": [{"itemAccountId": 31, "accountName": "Checking", "acctType": "checking", "currentBalance": {"amount": 1907.5, "currencyCode": "USD"}}],
  "transactions": [
    {"viewKey": {"transactionId": 11}, "postDate": "2026-12-01T10:00:00-0000", "description": {"description": "Green Grocer"},
     "amount": {"amount": 42.5, "currencyCode": "USD"}, "transactionBaseType": "debit", "account": {"itemAccountId": 31}},
    {"viewKey": {"transactionId": 12}, "postDate": "2026-12-02T10:00:00-0000", "description": {"description": "Employer Ltd"},
     "amount": {"amount": 1950, "currencyCode": "USD"}, "transactionBaseType": "credit", "account": {"itemAccountId": 31}},
    {"viewKey": {"transactionId": 13}, "postDate": "2026-12-03T10:00:00-0000", "description": {"description": "Corner Cafe"},
     "amount": {"amount": 3, "currencyCode": "USD"}, "transactionBaseType": "debit", "status": {"statusId": 2}, "account": {"itemAccountId": 31}}]}}' > /dev/null
call YI '{"cmd": "item", "id": "901", "data": {"consumer": "walkconsumer", "container": "stocks", "startStatus": 2, "refreshPolls": 1,
  "lastSuccess": "2026-12-01T12:00:00-0000",
  "accounts": [{"itemAccountId": 41, "accountName": "Brokerage", "cash": {"amount": 250, "currencyCode": "USD"},
    "totalBalance": {"amount": 2750, "currencyCode": "USD"},
    "holdings": [{"symbol": "ACME", "description": "Acme Corp", "quantity": 10, "price": {"amount": 150, "currencyCode": "USD"}, "holdingType": "Stock"},
                 {"symbol": "GLBX", "description": "Globex Index Fund", "quantity": 20, "price": {"amount": 50, "currencyCode": "USD"}, "holdingType": "Mutual Fund"}]}]}}' > /dev/null
# The second aggregator: a login that polls through "fetching" to "finish",
# two booked rows and a pending one.
call SE '{"cmd": "add_customer", "secret": "C-WALK"}' > /dev/null
call SE '{"cmd": "add_login", "secret": "L-WALK", "id": "501", "stages": ["start", "fetching", "finish"]}' > /dev/null
call SE '{"cmd": "add_account", "login_secret": "L-WALK", "account": {"id": "3001", "name": "Current", "nature": "account", "balance": 1757.7, "currency_code": "EUR"}}' > /dev/null
call SE '{"cmd": "add_transactions", "account_id": "3001", "transactions": [
  {"id": "70001", "account_id": "3001", "made_on": "2026-12-10", "amount": -42.3, "currency_code": "EUR", "description": "Market Hall", "category": "food", "status": "posted", "extra": {}},
  {"id": "70002", "account_id": "3001", "made_on": "2026-12-12", "amount": 1800, "currency_code": "EUR", "description": "Salary", "category": "income", "status": "posted", "extra": {}}]}' > /dev/null
call SE '{"cmd": "add_transactions", "account_id": "3001", "pending": true, "transactions": [
  {"id": "80001", "account_id": "3001", "made_on": "2026-12-14", "amount": -12, "currency_code": "EUR", "description": "Night Bus", "category": "transport", "status": "pending", "extra": {}}]}' > /dev/null

# ---- The logins, through the library ------------------------------------------
"$LOGINS" yodlee walkconsumer 'walk&consumer=pass' 900 31 "Checking" BankChequeAccount >> "$OUT/walk.log"
"$LOGINS" yodlee walkconsumer 'walk&consumer=pass' 901 41 "Brokerage" InvestmentAccount >> "$OUT/walk.log"
"$LOGINS" saltedge C-WALK L-WALK 501 3001 "Current" >> "$OUT/walk.log"

# ---- The store, as the program left it ------------------------------------------
# rows NAME: the account's transactions by date, "description amount flags"
# (flags: 4 downloaded, 2 pending), or "detached" first when the account is
# no longer linked to a bank.
rows() {
  python3 - "$STORE" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
linked = db.execute("select onlineBankAccount from Z_Account where name = ?", (sys.argv[2],)).fetchone()
out = [] if linked and linked[0] else ["detached"]
for d, a, f in db.execute("select t.desc, t.amount, t.flags from Z_Transaction t join Z_Account a on a.Z_PK = t.account "
                          "where a.name = ? order by t.date, t.desc", (sys.argv[2],)):
    out.append("%s %g %d" % (d, a, f))
print("; ".join(out))
PY
}
holdings() {
  python3 - "$STORE" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
print("; ".join("%s %g" % r for r in db.execute("select symbol, numberOfShares from Z_InvestmentHolding order by symbol")))
PY
}
# expect WHAT WANTED ACTUAL: logs the check; a mismatch fails the walk.
FAULTS=0
expect() {
  if [ "$2" = "$3" ]; then log "ok: $1: $3"; else log "FAULT: $1: wanted [$2], found [$3]"; FAULTS=$((FAULTS + 1)); fi
}
# until_rows NAME WANTED [SECONDS]: waits for the store to hold the rows.
until_rows() {
  local found=""
  for _ in $(seq 1 "${3:-60}"); do found="$(rows "$1" 2>/dev/null || true)"; [ "$found" = "$2" ] && break; sleep 1; done
  expect "$1" "$2" "$found"
}

quit_program() {
  key ctrl+q; sleep 4
  if kill -0 "$PID" 2>/dev/null; then log "FAULT: the program did not quit"; exit 1; fi
}

{
  echo "export DISPLAY=$DISPLAY WORK=$WORK OUT=$OUT YI_PORT=$YI_PORT SE_PORT=$SE_PORT STORE=$STORE TALLORA_DATA_DIR=$TALLORA_DATA_DIR"
  echo "export HOME=$HOME XDG_CONFIG_HOME=$XDG_CONFIG_HOME XDG_DATA_HOME=$XDG_DATA_HOME XDG_CACHE_HOME=$XDG_CACHE_HOME"
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR QT_QPA_PLATFORM=xcb APP=$APP DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-} XAUTHORITY=${XAUTHORITY:-}"
  echo "call() { echo \"\$2\" | tr -d '\\n' >> $WORK/\$1.in; echo >> $WORK/\$1.in; sleep 1; tail -1 $WORK/\$1.out; }"
} > "$OUT/walk-env.sh"

# se_new_row ID DAY AMOUNT DESCRIPTION BALANCE: the second aggregator's bank
# books a row on the account, which then holds BALANCE; its next refresh
# polls the login through its stages again.
se_new_row() {
  call SE "{\"cmd\": \"add_transactions\", \"account_id\": \"3001\", \"transactions\": [{\"id\": \"$1\", \"account_id\": \"3001\",
    \"made_on\": \"$2\", \"amount\": $3, \"currency_code\": \"EUR\", \"description\": \"$4\", \"status\": \"posted\", \"extra\": {}}]}" > /dev/null
  call SE "{\"cmd\": \"set_account\", \"login_secret\": \"L-WALK\", \"id\": \"3001\", \"fields\": {\"balance\": $5}}" > /dev/null
  call SE '{"cmd": "set_login", "secret": "L-WALK", "stages": ["start", "fetching", "finish"]}' > /dev/null
  call SE '{"cmd": "clear_log"}' > /dev/null
}

# Points are from the main window's top-left corner.
CHECKING="86 156"; BROKERAGE="86 210"; CURRENT="86 265"; REFRESH="271 718"

log "start: the timers bring in what the banks hold"
start_main_window
alive "start"
if [ -n "${TALLORA_WALK_BY_HAND:-}" ]; then
  log "left running for a person: . $OUT/walk-env.sh; touch $OUT/stop to end"
  while [ ! -e "$OUT/stop" ]; do sleep 1; done
  exit 0
fi
until_rows Checking "Green Grocer -42.5 4; Employer Ltd 1950 4; Corner Cafe -3 6"
until_rows Current "Market Hall -42.3 4; Salary 1800 4; Night Bus -12 6"
expect holdings "ACME 10; GLBX 20" "$(holdings)"
click $CHECKING 2; shot 01-checking-after-the-timers
click $BROKERAGE 2; shot 02-brokerage-holdings
alive "the timers' fetch"

log "first aggregator: the refresh button brings in a booked and a pending row; the old pending one goes"
YI_ROWS='{"viewKey": {"transactionId": 11}, "postDate": "2026-12-01T10:00:00-0000", "description": {"description": "Green Grocer"},
   "amount": {"amount": 42.5, "currencyCode": "USD"}, "transactionBaseType": "debit", "account": {"itemAccountId": 31}},
  {"viewKey": {"transactionId": 12}, "postDate": "2026-12-02T10:00:00-0000", "description": {"description": "Employer Ltd"},
   "amount": {"amount": 1950, "currencyCode": "USD"}, "transactionBaseType": "credit", "account": {"itemAccountId": 31}}'
call YI "{\"cmd\": \"item\", \"id\": \"900\", \"data\": {\"accounts\": [{\"itemAccountId\": 31, \"accountName\": \"Checking\", \"acctType\": \"checking\", \"currentBalance\": {\"amount\": 1887.5, \"currencyCode\": \"USD\"}}],
  \"transactions\": [$YI_ROWS,
    {\"viewKey\": {\"transactionId\": 14}, \"postDate\": \"2026-12-14T10:00:00-0000\", \"description\": {\"description\": \"Book Nook\"},
     \"amount\": {\"amount\": 20, \"currencyCode\": \"USD\"}, \"transactionBaseType\": \"debit\", \"account\": {\"itemAccountId\": 31}},
    {\"viewKey\": {\"transactionId\": 15}, \"postDate\": \"2026-12-15T10:00:00-0000\", \"description\": {\"description\": \"Fuel Stop\"},
     \"amount\": {\"amount\": 35, \"currencyCode\": \"USD\"}, \"transactionBaseType\": \"debit\", \"status\": {\"statusId\": 2}, \"account\": {\"itemAccountId\": 31}}]}}" > /dev/null
call YI '{"cmd": "clear_log"}' > /dev/null
click $CHECKING 2; click $REFRESH 0.8; shot 03-checking-refreshing
until_rows Checking "Green Grocer -42.5 4; Employer Ltd 1950 4; Book Nook -20 4; Fuel Stop -35 6"
sleep 1; shot 04-checking-refreshed
log "the bank was asked to refresh $(call YI '{"cmd": "get_item", "id": "900"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["item"].get("started", 0))') time(s)"

log "first aggregator: a bought share comes in with the brokerage's refresh"
call YI '{"cmd": "item", "id": "901", "data": {"accounts": [{"itemAccountId": 41, "accountName": "Brokerage", "cash": {"amount": -70, "currencyCode": "USD"}, "totalBalance": {"amount": 2850, "currencyCode": "USD"},
    "holdings": [{"symbol": "ACME", "description": "Acme Corp", "quantity": 12, "price": {"amount": 160, "currencyCode": "USD"}, "holdingType": "Stock"},
                 {"symbol": "GLBX", "description": "Globex Index Fund", "quantity": 20, "price": {"amount": 50, "currencyCode": "USD"}, "holdingType": "Mutual Fund"}]}],
  "transactions": [{"viewKey": {"transactionId": 21}, "postDate": "2026-12-15T10:00:00-0000", "description": {"description": "Bought Acme Corp"},
    "amount": {"amount": 320, "currencyCode": "USD"}, "transactionBaseType": "debit", "transactionType": "buy", "quantity": 2,
    "price": {"amount": 160, "currencyCode": "USD"}, "investmentTransactionView": {"symbol": "ACME"}, "account": {"itemAccountId": 41}}]}}' > /dev/null
click $BROKERAGE 2; click $REFRESH 0.8
for _ in $(seq 1 40); do [ "$(holdings)" = "ACME 12; GLBX 20" ] && break; sleep 1; done
expect holdings "ACME 12; GLBX 20" "$(holdings)"
sleep 1; shot 05-brokerage-refreshed
alive "the first aggregator's refresh"

log "first aggregator: a refresh the bank refuses until later shows its alert"
call YI '{"cmd": "item", "id": "900", "data": {"startStatus": 6}}' > /dev/null
click $CHECKING 2; click $REFRESH 6; shot 06-refused-refresh-alert
key Escape
alive "the refused refresh"

log "second aggregator: the refresh button polls the login to finish and brings in a booked row"
se_new_row 70003 2026-12-15 -60 "Hardware Hub" 1697.7
click $CURRENT 2; click $REFRESH 2; shot 07-current-polling
until_rows Current "Market Hall -42.3 4; Salary 1800 4; Night Bus -12 6; Hardware Hub -60 4" 90
sleep 1; shot 08-current-refreshed
polls="$(call SE '{"cmd": "log"}' | python3 -c 'import json,sys; print(sum(1 for e in json.load(sys.stdin)["log"] if e["method"] == "GET" and e["path"] == "/api/v4/login"))')"
[ "$polls" -ge 2 ] && log "ok: the login was polled $polls times" || { log "FAULT: the login was polled $polls times"; FAULTS=$((FAULTS + 1)); }
alive "the second aggregator's refresh"

log "restart: everything is stored"
quit_program
start_main_window
alive "restart"
click $CHECKING 2; shot 09-checking-after-restart
click $BROKERAGE 2; shot 10-brokerage-after-restart
click $CURRENT 2; shot 11-current-after-restart
expect Checking "Green Grocer -42.5 4; Employer Ltd 1950 4; Book Nook -20 4; Fuel Stop -35 6" "$(rows Checking)"
expect Current "Market Hall -42.3 4; Salary 1800 4; Night Bus -12 6; Hardware Hub -60 4" "$(rows Current)"

log "second aggregator after the restart: the next fetch asks from after the newest stored id"
se_new_row 70004 2026-12-16 -8.5 "Corner Bakery" 1689.2
click $REFRESH 2
until_rows Current "Market Hall -42.3 4; Salary 1800 4; Night Bus -12 6; Hardware Hub -60 4; Corner Bakery -8.5 4" 90
asked="$(call SE '{"cmd": "log"}' | python3 -c 'import json,sys; print(" ".join(e["query"].get("from_id", "-") for e in json.load(sys.stdin)["log"] if e["path"] == "/api/v4/transactions"))')"
expect "the first fetch after the restart asks from" 70004 "${asked%% *}"
sleep 1; shot 12-current-next-fetch
alive "the fetch after the restart"

log "second aggregator: a login that is gone detaches its account at the next start; its rows stay"
call SE '{"cmd": "set_login", "secret": "L-WALK", "gone": true}' > /dev/null
quit_program
start_main_window
alive "the restart with a gone login"
until_rows Current "detached; Market Hall -42.3 0; Salary 1800 0; Night Bus -12 2; Hardware Hub -60 0; Corner Bakery -8.5 0" 30
click $CURRENT 2; shot 13-current-detached
expect Checking "Green Grocer -42.5 4; Employer Ltd 1950 4; Book Nook -20 4; Fuel Stop -35 6" "$(rows Checking)"
alive "the detach"
quit_program
[ "$FAULTS" -eq 0 ] || { log "$FAULTS checks failed"; exit 1; }
log "done"
