#!/usr/bin/env bash
# Walks the real program through connecting a bank, against the local test
# services (sync, bank-data aggregator) on 127.0.0.1, on a private virtual
# display: log in to sync from the bank list's alert, connect a bank from the
# side bar's "+" through its connect page and make two of its accounts, connect
# a second bank whose sign-in page opens in the (stand-in) browser and comes
# back through the "tallora://" link, link an existing account, reconnect a
# login from the refresh button, and a restart that shows everything again.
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

# ---- The test services: each is driven by JSON lines on its stdin ----------
# start_server NAME SCRIPT ARGS...: sets NAME_PORT; call NAME JSON answers.
# A holder keeps each service's input open, so that any shell may write to it.
start_server() {
  local name="$1"; shift
  mkfifo "$WORK/$name.in"
  python3 "$@" < "$WORK/$name.in" > "$WORK/$name.out" 2> "$OUT/$name.err" &
  PIDS+=($!)
  sleep infinity > "$WORK/$name.in" &
  PIDS+=($!)
  for _ in $(seq 1 100); do grep -q '^PORT ' "$WORK/$name.out" 2>/dev/null && break; sleep 0.1; done
  eval "${name}_PORT=$(sed -n 's/^PORT //p' "$WORK/$name.out" | head -1)"
}
call() {
  local before
  before="$(wc -l < "$WORK/$1.out")"
  # One line each: the services read JSON lines.
  echo "$2" | tr -d '\n' >> "$WORK/$1.in"; echo >> "$WORK/$1.in"
  for _ in $(seq 1 50); do [ "$(wc -l < "$WORK/$1.out")" -gt "$before" ] && break; sleep 0.1; done
  tail -1 "$WORK/$1.out"
}

start_server SYNC "$SUPPORT/sync_test_server.py" --ca-out "$WORK/sync-ca.pem"
start_server SE "$SUPPORT/saltedge_test_server.py" --ca-out "$WORK/se-ca.pem" --pin-out "$WORK/se-pin.der" \
  --other-pin-out "$WORK/se-other.der" --app-id walk-app --secret walk-secret
log "sync service on $SYNC_PORT, aggregator on $SE_PORT"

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

python3 - "$XDG_CONFIG_HOME/Tallora/configuration.json" <<PY
import json, sys
p = sys.argv[1]
c = json.load(open(p))
c.update({"SyncServiceBaseURL": "https://127.0.0.1:$SYNC_PORT/sync/", "SyncApplicationId": "test-app", "SyncApplicationKey": "test-key",
          "SyncApplicationSecret": "test-secret", "SyncCACertificatesPath": "$WORK/sync-ca.pem",
          "SaltEdgeBaseURL": "https://127.0.0.1:$SE_PORT", "SaltEdgeAppId": "walk-app", "SaltEdgeAppSecret": "walk-secret",
          "SaltEdgeCACertificatesPath": "$WORK/se-ca.pem", "SaltEdgePinnedCertificate": "$WORK/se-pin.der", "SaltEdgeLoginPollTimeout": "60"})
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
start_program
shot 01-main
alive "start"

# With TALLORA_WALK_BY_HAND set, the program is left running for a person to
# drive: OUT/walk-env.sh says where everything is.
{
  echo "export DISPLAY=$DISPLAY WORK=$WORK OUT=$OUT PID=$PID SYNC_PORT=$SYNC_PORT SE_PORT=$SE_PORT"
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

log "connect the second bank: its page opens in the browser and comes back through tallora://"
call SE '{"cmd": "connect_script", "http": true, "oauth": true, "oauth_secret": "L-REDIRECT", "stages": []}' > /dev/null
open_bank_list redirect
key Return; sleep 7
click $NEXT 0.8; shot 08-waiting-for-the-browser
sleep 9
# Known fault: the hand-over brings the main window in front of the wizard
# when no window manager keeps the wizard above it; the wizard is raised here
# as a person would bring it forward.
WIZARD="$(xwininfo -root -tree | awk '/"Tallora".*760x560/ {print $1; exit}')"
[ -n "$WIZARD" ] && xdotool windowraise "$WIZARD"; sleep 1
shot 09-account-choice-after-the-browser
click $NEXT 8; shot 10-second-bank-made
alive "second bank"

log "link an existing account to the first bank's third account"
click $PLUS 1.5; click $NEW_ACCOUNT 2.5; click 350 386 2.5
xdotool type --delay 50 "Household"; click 874 620 3
xdotool mousemove $((X + 90)) $((Y + 164)) click 3; sleep 1.2; click 129 174 2.5
shot 11-edit-household
click 560 334 4; xdotool type --delay 60 "fake"; key Return; sleep 5; shot 12-link-choice
click 215 212 1; click $NEXT 6; shot 13-linked
alive "link"

log "restart: everything is stored"
key ctrl+q; sleep 4
kill -0 "$PID" 2>/dev/null && log "FAULT: the program did not quit"
start_program
shot 14-after-restart
# Without a lasting keyring (a private session's is not) the sync password is asked again.
click 560 175 0.5; xdotool type --delay 40 "walk-pass-1"; key Return; sleep 8
shot 15-after-restart-logged-in
alive "restart"
log "done"
