#!/usr/bin/env bash
# Walks the real program through connecting banks, against the local test
# services (sync, both bank-data aggregators) on 127.0.0.1, on a private
# virtual display: log in to sync from the bank list's alert, connect a bank
# from the side bar's "+" through its connect page and make two of its
# accounts, leave a connect half-way (Back, then Cancel: no account, and the
# abandoned login is deleted when the next connect screen opens), connect a
# second bank whose sign-in page opens in the (stand-in) browser and comes
# back through the "tallora://" link, link an existing account, connect a
# bank of the other aggregator by keyboard only through its login form and a
# security question, restart (the session's keyring keeps the secrets, so
# nothing is asked again), and reconnect a login from the refresh button in
# the background until it fails, raises its alert, and Details shows it again.
# Fails when the program ends on its own. Screenshots and logs go to OUT.
#
#   scripts/walk-bank-connect.sh [BUILD_DIR] [OUT] [DISPLAY_NUMBER]
#
# The web engine refuses to run as root: run it as an ordinary user, whose
# home is left alone (a private home under a temporary folder is used).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-bank-walk}")"
SERVER_NUM="${3:-99}"

if [ -z "${TALLORA_WALK_INNER:-}" ]; then
  mkdir -p "$OUT"
  export TALLORA_WALK_INNER=1
  exec dbus-run-session -- xvfb-run -n "$SERVER_NUM" -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$OUT" "$SERVER_NUM"
fi

APP="$BUILD/app/macTallora"
[ -x "$APP" ] || { echo "missing $APP (build macTallora)"; exit 2; }
SUPPORT="$PWD/tests/support"

WORK="$(mktemp -d /tmp/tallora-bank-walk.XXXXXX)"
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT
# shellcheck source=scripts/private-home.sh
. scripts/private-home.sh

# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh

# A keyring on the walk's own session bus, unlocked, with its files in the
# private home: the secrets the program keeps there outlive its restart.
echo -n walk | gnome-keyring-daemon --unlock --components=secrets > /dev/null

start_server SYNC "$SUPPORT/sync_test_server.py" --ca-out "$WORK/sync-ca.pem"
start_server SE "$SUPPORT/saltedge_test_server.py" --ca-out "$WORK/se-ca.pem" --pin-out "$WORK/se-pin.der" \
  --other-pin-out "$WORK/se-other.der" --app-id walk-app --secret walk-secret
# The first aggregator's proxy: its shared constants and its banks.
SCRAMBLER='{"alphabet": "+=!#$%()*,-./:;?@^_~abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "keyPositions": [2, 5], "shiftModulus": 7}'
MARKS='{"alphabet": "qwertyuiopasdfghjklzxcvbnm", "marker": "z", "modulus": 4, "posA": 30, "baseB": 4, "indexB": 20, "baseC": 9, "posD": 15, "posE": 17, "digitsModulus": 5, "factor": 3, "defaultDigits": "7777"}'
cat > "$WORK/yodlee.json" <<JSON
{"cobrandLogin": "walk-cob", "cobrandPassword": "Walk+Cob=1", "scrambler": $SCRAMBLER, "marks": $MARKS,
 "banks": [{"contentServiceId": 202, "contentServiceDisplayName": "Question Bank", "mfaType": {"typeId": 4},
            "containerInfo": {"containerName": "bank"}, "siteId": 22}]}
JSON
start_server YI "$SUPPORT/yodlee_test_server.py" --ca-out "$WORK/yi-ca.pem" --config "$WORK/yodlee.json"
log "sync service on $SYNC_PORT, aggregators on $SE_PORT and $YI_PORT"

call SYNC '{"cmd": "add_account", "email": "walker@example.com", "password": "walk-pass-1"}' > /dev/null
call SE '{"cmd": "add_providers", "providers": [
  {"code": "fakebank_xf", "name": "Fake Bank", "country_code": "XF", "mode": "web", "status": "active"},
  {"code": "redirectbank_xf", "name": "Redirect Bank", "country_code": "XF", "mode": "oauth", "status": "active"}]}' > /dev/null
# The first bank's login: three accounts, transactions for the first fetch.
call SE '{"cmd": "add_login", "secret": "L-WALK", "id": "901", "provider_code": "fakebank_xf", "provider_name": "Fake Bank", "stages": ["finish"]}' > /dev/null
for a in '"4001", "name": "Current", "balance": 1250.5, "currency_code": "EUR"' \
         '"4002", "name": "Savings", "balance": 8000, "currency_code": "EUR"' \
         '"4003", "name": "Card", "balance": -120, "currency_code": "EUR"'; do
  call SE "{\"cmd\": \"add_account\", \"login_secret\": \"L-WALK\", \"account\": {\"id\": $a, \"nature\": \"account\"}}" > /dev/null
done
call SE '{"cmd": "add_transactions", "account_id": "4001", "transactions": [
  {"id": "70001", "account_id": "4001", "made_on": "2026-12-10", "amount": -42.3, "currency_code": "EUR", "description": "Grocer", "category": "food", "status": "posted", "extra": {}},
  {"id": "70002", "account_id": "4001", "made_on": "2026-12-12", "amount": 1800, "currency_code": "EUR", "description": "Salary", "category": "income", "status": "posted", "extra": {}}]}' > /dev/null
# The second bank's login, made at its own page in the browser.
call SE '{"cmd": "add_login", "secret": "L-REDIRECT", "id": "902", "provider_code": "redirectbank_xf", "provider_name": "Redirect Bank", "stages": ["finish"]}' > /dev/null
call SE '{"cmd": "add_account", "login_secret": "L-REDIRECT", "account": {"id": "5001", "name": "Everyday", "nature": "account", "balance": 310, "currency_code": "EUR"}}' > /dev/null
call SE '{"cmd": "add_account", "login_secret": "L-REDIRECT", "account": {"id": "5002", "name": "Holiday", "nature": "account", "balance": 75, "currency_code": "EUR"}}' > /dev/null
# A login begun on the connect page and then left (Back).
call SE '{"cmd": "add_login", "secret": "L-ABANDONED", "id": "903", "provider_code": "fakebank_xf", "provider_name": "Fake Bank", "stages": ["start"]}' > /dev/null
# The question bank's login form; the item a login makes asks one security
# question, then holds one account with two transactions.
call YI '{"cmd": "login_form", "bank": "202", "form": {"conjunctionOp": {"conjuctionOp": 1}, "componentList": [
  {"valueIdentifier": "LOGIN", "name": "LOGIN", "displayName": "User name", "fieldType": {"typeName": "IF_LOGIN"}},
  {"valueIdentifier": "PASSWORD", "name": "PASSWORD", "displayName": "Password", "fieldType": {"typeName": "IF_PASSWORD"}}]}}' > /dev/null
call YI '{"cmd": "next_item", "data": {"startStatus": 4,
  "mfa": [{"isMessageAvailable": true, "fieldInfo": {"questionAndAnswerValues": [
            {"question": "Name of your first pet?", "metaData": "Q1", "responseFieldType": "text", "questionFieldType": "label", "isRequired": "true"}]}},
          {"errorCode": 0}],
  "accounts": [{"itemAccountId": 61, "accountName": "Question Checking", "acctType": "checking", "currentBalance": {"amount": 640.25, "currencyCode": "USD"}}],
  "transactions": [
    {"viewKey": {"transactionId": 81}, "postDate": "2026-12-08T10:00:00-0000", "description": {"description": "Bookshop"}, "amount": {"amount": 23.5, "currencyCode": "USD"},
     "transactionBaseType": "debit", "status": {"statusId": 1}, "account": {"itemAccountId": 61}, "category": {"categoryName": "Books"}},
    {"viewKey": {"transactionId": 82}, "postDate": "2026-12-11T10:00:00-0000", "description": {"description": "Refund"}, "amount": {"amount": 12, "currencyCode": "USD"},
     "transactionBaseType": "credit", "status": {"statusId": 1}, "account": {"itemAccountId": 61}, "category": {"categoryName": "Other"}}]}}' > /dev/null

python3 - "$XDG_CONFIG_HOME/Tallora/configuration.json" "$SCRAMBLER" "$MARKS" <<PY
import json, sys
p = sys.argv[1]
c = json.load(open(p))
c.update({"SyncServiceBaseURL": "https://127.0.0.1:$SYNC_PORT/sync/", "SyncApplicationId": "test-app", "SyncApplicationKey": "test-key",
          "SyncApplicationSecret": "test-secret", "SyncCACertificatesPath": "$WORK/sync-ca.pem",
          "SaltEdgeBaseURL": "https://127.0.0.1:$SE_PORT", "SaltEdgeAppId": "walk-app", "SaltEdgeAppSecret": "walk-secret",
          "SaltEdgeCACertificatesPath": "$WORK/se-ca.pem", "SaltEdgePinnedCertificate": "$WORK/se-pin.der", "SaltEdgeLoginPollTimeout": "60",
          "YodleeHost": "127.0.0.1:$YI_PORT", "YodleeServiceId": "walk.yodlee.proxy", "YodleeCobrandLogin": "walk-cob",
          "YodleeCobrandPassword": "Walk+Cob=1", "YodleeCobrandId": "10001", "YodleeApplicationId": "walk-app",
          "YodleeMailDomain": "example.test", "YodleeCACertificatesPath": "$WORK/yi-ca.pem",
          "YodleeScrambler": json.dumps(json.loads(sys.argv[2])), "OnlineBankingLoginNameMarks": json.dumps(json.loads(sys.argv[3])),
          "IPInformationAddress": "https://127.0.0.1:$YI_PORT/ip"})
json.dump(c, open(p, "w"))
PY

# The desktop: the program's entry takes the "tallora://" links; the stand-in
# browser asks for the page (as a browser would) and follows its redirect.
bash scripts/install-desktop-entry.sh "$APP" > /dev/null 2>&1 || true
cat > "$WORK/browser.sh" <<SH
#!/bin/sh
echo "\$(date +%T) browser: \$1" | sed -e 's/[?].*//' >> "$OUT/browser.log"
next=\$(curl -s --cacert "$WORK/se-ca.pem" -o /dev/null -w '%{redirect_url}' "\$1")
case "\$next" in
  tallora://*) echo "\$(date +%T) browser: back to \${next%%\?*}" >> "$OUT/browser.log"; xdg-open "\$next" >> "$OUT/browser.log" 2>&1 ;;
esac
SH
chmod +x "$WORK/browser.sh"
export BROWSER="$WORK/browser.sh"
mkdir -p "$XDG_DATA_HOME/applications"
cat > "$XDG_DATA_HOME/applications/walk-browser.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Walk browser
Exec=$WORK/browser.sh %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;
DESK
xdg-mime default walk-browser.desktop x-scheme-handler/https 2>/dev/null || true
log "tallora:// opens: $(xdg-mime query default x-scheme-handler/tallora 2>/dev/null || echo '?')"

log "start"
start_main_window
shot 01-main
alive "start"

# With TALLORA_WALK_BY_HAND set, the program is left running for a person to
# drive: OUT/walk-env.sh says where everything is.
{
  echo "export DISPLAY=$DISPLAY WORK=$WORK OUT=$OUT PID=$PID SYNC_PORT=$SYNC_PORT SE_PORT=$SE_PORT YI_PORT=$YI_PORT"
  echo "export HOME=$HOME XDG_CONFIG_HOME=$XDG_CONFIG_HOME XDG_DATA_HOME=$XDG_DATA_HOME XDG_CACHE_HOME=$XDG_CACHE_HOME"
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR BROWSER=$BROWSER QT_QPA_PLATFORM=xcb APP=$APP DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-}"
  echo "call() { echo \"\$2\" | tr -d '\\n' >> $WORK/\$1.in; echo >> $WORK/\$1.in; sleep 1; tail -1 $WORK/\$1.out; }"
} > "$OUT/walk-env.sh"
if [ -n "${TALLORA_WALK_BY_HAND:-}" ]; then
  # The services stay until OUT/stop exists, so that the program can be
  # quit and started again ("\$APP" after sourcing the file) on the same data.
  log "left running for a person: . $OUT/walk-env.sh; touch $OUT/stop to end"
  while [ ! -e "$OUT/stop" ]; do sleep 1; done
  exit 0
fi

# ---- The walk. Points are from the main window's top-left corner; the
# wizard sits centred on it.
PLUS="187 718"; NEW_ACCOUNT="260 729"; ONLINE_BANK="367 196"; NEXT="869 620"
open_bank_list() {  # search text
  click $PLUS 1.5; click $NEW_ACCOUNT 2.5; click $ONLINE_BANK 4
  xdotool type --delay 60 "$1"; sleep 0.5
}

log "the bank list without a sync login asks for one; log in from its alert"
open_bank_list fake
key Return; sleep 1; shot 02-sync-login-alert
click 627 447 3
xdotool type --delay 40 "walker@example.com"; key Tab; xdotool type --delay 40 "walk-pass-1"; key Return; sleep 7
shot 03-logged-in
alive "sync log-in"

log "connect the first bank from the side bar's +, make two of its three accounts"
call SE '{"cmd": "connect_script", "http": true, "stages": [{"stage": "fetching", "secret": "L-WALK"}, {"stage": "success", "secret": "L-WALK"}]}' > /dev/null
open_bank_list fake
key Return; sleep 7; shot 04-connect-page
click $NEXT 7; shot 05-account-choice
click 215 268 1; click $NEXT 10; shot 06-two-accounts-made
click 80 211 2; shot 07-first-account-filled
alive "first bank"

log "leave a connect half-way: Back from its page, then Cancel, make no account"
# A bank with no login yet (one with fetched accounts offers those instead).
call SE '{"cmd": "connect_script", "http": true, "stages": [{"stage": "fetching", "secret": "L-ABANDONED"}]}' > /dev/null
open_bank_list redirect
key Return; sleep 7
click $NEXT 3; shot 08-connect-left-half-way
key Escape; sleep 1.5; key Escape; sleep 1.5; key Escape; sleep 2
shot 09-no-account-after-back-and-cancel
alive "left connect"

log "connect the second bank: its page opens in the browser and comes back through tallora://"
call SE '{"cmd": "connect_script", "http": true, "oauth": true, "oauth_secret": "L-REDIRECT", "stages": []}' > /dev/null
open_bank_list redirect
key Return; sleep 7
log "the abandoned login at the aggregator when the next connect screen opened: $(call SE '{"cmd": "login", "secret": "L-ABANDONED"}')"
click $NEXT 0.8; shot 10-waiting-for-the-browser
sleep 9
# With no window manager the wizard must still be in front, with the keys.
log "window with the keys after the return: $(xdotool getwindowfocus getwindowgeometry | sed -n 's/.*Geometry: //p')"
shot 11-account-choice-after-the-browser
click $NEXT 8; shot 12-second-bank-made
alive "second bank"

log "link an existing account to the first bank's third account"
click $PLUS 1.5; click $NEW_ACCOUNT 2.5; click 350 386 2.5
xdotool type --delay 50 "Household"; click 874 620 3
xdotool mousemove $((X + 90)) $((Y + 164)) click 3; sleep 1.2; click 129 174 2.5
shot 13-edit-household
click 560 334 4; xdotool type --delay 60 "fake"; key Return; sleep 5; shot 14-link-choice
click 215 212 1; click $NEXT 6; shot 15-linked
alive "link"

log "connect the question bank by keyboard only: its login form, then a security question"
xdotool windowfocus "$WID"; sleep 0.5
key ctrl+shift+n; sleep 2.5
key Down; key Down; key Return; sleep 4
xdotool type --delay 60 "question"; sleep 0.5; key Return; sleep 8
xdotool type --delay 50 "walker"; key Tab; xdotool type --delay 50 "pw-1"; shot 16-login-form-typed
key Return; sleep 8; shot 17-security-question
xdotool type --delay 50 "Rex"; key Return; sleep 10; shot 18-question-bank-accounts
key Return; sleep 10; shot 19-question-bank-made
alive "question bank"

log "restart: everything is stored, and the keyring keeps the secrets (no password asked)"
# Meanwhile the first bank's login needs the user again; its reconnect page
# will report fetching for a while, then fail.
call SE '{"cmd": "set_login", "secret": "L-WALK", "status": "inactive"}' > /dev/null
STAGES="$(python3 -c 'import json; print(json.dumps([{"stage": "fetching", "secret": "L-WALK"}] * 10 + [{"stage": "error", "secret": "L-WALK"}]))')"
call SE "{\"cmd\": \"connect_script\", \"http\": true, \"stages\": $STAGES}" > /dev/null
key ctrl+q; sleep 4
kill -0 "$PID" 2>/dev/null && log "FAULT: the program did not quit"
start_main_window
sleep 10; shot 20-after-restart
alive "restart"

log "reconnect the first bank from the refresh button; it goes on in the background and fails there"
CURRENT="80 211"; REFRESH="271 718"; CONTINUE="560 620"
click $CURRENT 2; click $REFRESH 8; shot 21-reconnect-screen
click $NEXT 1.5; shot 22-reconnect-fetching
click $CONTINUE 1; shot 23-reconnect-in-the-background
# A hidden page's timers run slower: its stages take their time.
sleep 20; shot 24-background-failure-alert
log "Details shows the screen again"
DETAILS="622 436"
click $DETAILS 3; shot 25-reconnect-screen-again
key Escape; sleep 2; shot 26-reconnect-left
alive "reconnect"

log "quit; the store holds the accounts made"
key ctrl+q; sleep 4
kill -0 "$PID" 2>/dev/null && log "FAULT: the program did not quit"
STORE="$(find "$XDG_DATA_HOME" -name 'ipadTallora.sqlite' | head -1)"
log "accounts in the store: $(python3 - "$STORE" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
out = []
for (t,) in db.execute("select name from sqlite_master where type='table'"):
    if "account" not in t.lower() or "online" in t.lower() or "group" in t.lower():
        continue
    cols = [c[1] for c in db.execute('pragma table_info("%s")' % t)]
    for c in cols:
        if c.lower() in ("name", "zname"):
            out += [r[0] for r in db.execute('select "%s" from "%s"' % (c, t)) if r[0]]
print(", ".join(sorted(out)))
PY
)"
log "done"
