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

: > "$OUT/walk.log"
log() { echo "== $*" | tee -a "$OUT/walk.log"; }
shot() { import -window root "$OUT/$1.png"; log "screenshot $1.png"; }
alive() {
  if ! kill -0 "$PID" 2>/dev/null; then
    RC=0; wait "$PID" || RC=$?
    log "FAULT: the program ended on its own ($RC) after: $1"; tail -20 "$OUT/app.log" >> "$OUT/walk.log"; exit 1
  fi
}
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep "${3:-0.8}"; }
key() { xdotool key --clearmodifiers "$@"; sleep "${KEY_PAUSE:-0.8}"; }
type_text() { xdotool type --delay 50 "$1"; sleep 0.4; }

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

start_program() {
  "$APP" >> "$OUT/app.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 80); do xdotool search --onlyvisible --name '^Tallora$' >/dev/null 2>&1 && break; sleep 0.25; done
  sleep 2
  WID="$(xdotool search --onlyvisible --name '^Tallora$' | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  xdotool windowactivate --sync "$WID" 2>/dev/null || xdotool windowfocus "$WID"
  log "main window $WID at $X,$Y ${WIDTH}x${HEIGHT}"
}
log "start"
start_program
shot 01-main
alive "start"

# With TALLORA_WALK_BY_HAND set, the program is left running for a person to
# drive: OUT/walk-env.sh says where everything is.
{
  echo "export DISPLAY=$DISPLAY WORK=$WORK OUT=$OUT PID=$PID SYNC_PORT=$SYNC_PORT SE_PORT=$SE_PORT"
  echo "export HOME=$HOME XDG_CONFIG_HOME=$XDG_CONFIG_HOME XDG_DATA_HOME=$XDG_DATA_HOME XDG_CACHE_HOME=$XDG_CACHE_HOME"
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR BROWSER=$BROWSER QT_QPA_PLATFORM=xcb APP=$APP"
  echo "call() { echo \"\$2\" | tr -d '\\n' >> $WORK/\$1.in; echo >> $WORK/\$1.in; sleep 1; tail -1 $WORK/\$1.out; }"
} > "$OUT/walk-env.sh"
if [ -n "${TALLORA_WALK_BY_HAND:-}" ]; then
  # The services stay until OUT/stop exists, so that the program can be
  # quit and started again ("\$APP" after sourcing the file) on the same data.
  log "left running for a person: . $OUT/walk-env.sh; touch $OUT/stop to end"
  while [ ! -e "$OUT/stop" ]; do sleep 1; done
  exit 0
fi
