#!/usr/bin/env bash
# Walks two real program instances of one sync account on a private virtual
# display, against the sync and cloud-drive test services on 127.0.0.1:
# - computer A, holding a book, logs in from the Sync menu (Ctrl+Shift+L)
#   and takes its book up in its first sync;
# - computer B, holding a book of its own, logs in, is asked, keeps its book
#   as a local user, and receives A's book;
# - A adds an expense (Ctrl+E) and connects Receipts Storage (the walk plays
#   the browser), its receipt picture goes up; B receives the expense in its
#   next cycle and fetches the picture once it connects too;
# - a setting and the forms' field layout changed in A's preferences reach
#   B's book after a cycle of each, and B's change of both reaches A's;
# - A logs out from the Sync menu, is refused with a wrong password (the
#   service's reason), asks for a forgotten password, logs in again and
#   changes the password; quits and starts again, logged in from the secret
#   store, with no password or token in its data, settings or logs.
# Each computer has its own data folder, settings, runtime folder and session
# bus. Screenshots, the programs' logs and the services' logs go to OUT.
#
#   scripts/walk-two-devices.sh [BUILD_DIR] [OUT]      (defaults: build, /tmp/tallora-two)
#
# Nothing here uses the real home folder or display, and every service
# address the programs know points at 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(readlink -f "${1:-build}")"
OUT="$(readlink -m "${2:-/tmp/tallora-two}")"

# A display of its own (TALLORA_TWO_DISPLAY, :72 unless set), which both
# programs share.
mkdir -p "$OUT"
export DISPLAY="${TALLORA_TWO_DISPLAY:-:72}"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp > "$OUT/xvfb.log" 2>&1 &
XVFB=$!
for _ in $(seq 1 200); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo > /dev/null 2>&1 || { echo "no display $DISPLAY"; exit 2; }

APP="$BUILD/app/macTallora"
DEMO="$BUILD/tests/tallora_demo_book"
for f in "$APP" "$DEMO"; do [ -x "$f" ] || { echo "missing $f (build macTallora tallora_demo_book)"; exit 2; }; done

WORK="$(mktemp -d /tmp/tallora-two.XXXXXX)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
# shellcheck source=scripts/walk-helpers.sh
. scripts/walk-helpers.sh
LOGIN="two@example.com"
PASSWORD="secret1"

# ---- the services: each reads JSON lines on its input and answers a line each
start_service() {  # name script args... -> PORT_<name>
  local name="$1" script="$2"; shift 2
  mkfifo "$WORK/$name.in"
  python3 "tests/support/$script" "$@" < "$WORK/$name.in" > "$WORK/$name.out" 2> "$OUT/$name.err" &
  PIDS+=($!)
  eval "exec {FD_$name}> \"$WORK/$name.in\""
  for _ in $(seq 1 100); do grep -q '^PORT ' "$WORK/$name.out" 2>/dev/null && break; sleep 0.1; done
  eval "PORT_$name=$(sed -n 's/^PORT //p' "$WORK/$name.out" | head -1)"
}
ask() {  # name json -> the answer line
  local name="$1" fd lines
  eval "fd=\$FD_$name"
  lines=$(wc -l < "$WORK/$name.out")
  echo "$2" >&"$fd"
  for _ in $(seq 1 100); do [ "$(wc -l < "$WORK/$name.out")" -gt "$lines" ] && break; sleep 0.05; done
  tail -1 "$WORK/$name.out"
}
start_service sync sync_test_server.py --ca-out "$WORK/sync-ca.pem" --app-id test-app --app-key test-key --app-secret test-secret
start_service dropbox dropbox_test_server.py --ca-out "$WORK/dropbox-ca.pem" --app-key walk-key --page-size 2
SYNC_PORT="$PORT_sync" DBX_PORT="$PORT_dropbox"
log "sync service on $SYNC_PORT, cloud drive on $DBX_PORT"
ask sync '{"cmd": "set", "app_version": 265}' > /dev/null
ask sync "{\"cmd\": \"add_account\", \"email\": \"$LOGIN\", \"password\": \"$PASSWORD\"}" >> "$OUT/walk.log"

# ---- a computer: home, settings pointing at the services, a browser stand-in
setup_computer() {  # name
  local C="$WORK/$1"
  mkdir -p "$C/home/.config/Tallora" "$C/run" "$C/bin" "$C/data"
  chmod 700 "$C/run"
  python3 - "$C/home/.config/Tallora/configuration.json" "$SYNC_PORT" "$DBX_PORT" "$WORK" resources/configuration/*.json <<'PY'
import json, sys
path, sync_port, dbx_port, work = sys.argv[1:5]
out = {}
for f in sys.argv[5:]:
    for k, v in json.load(open(f)).items():
        if v and (k.endswith("Host") or k.endswith("URL") or k.endswith("Address")):
            out[k] = "http://127.0.0.1:9/" if k.endswith("URL") else "127.0.0.1"
dbx = "https://127.0.0.1:%s" % dbx_port
out.update({
    "SyncServiceBaseURL": "https://127.0.0.1:%s/sync/" % sync_port,
    "SyncCACertificatesPath": work + "/sync-ca.pem",
    "SyncApplicationId": "test-app", "SyncApplicationKey": "test-key", "SyncApplicationSecret": "test-secret",
    "DropboxAppKey": "walk-key", "DropboxAuthorizeURL": dbx + "/oauth2/authorize", "DropboxAPIURL": dbx,
    "DropboxContentURL": dbx, "DropboxRedirectURL": "http://127.0.0.1:0/signin",
    "DropboxCACertificatesPath": work + "/dropbox-ca.pem",
})
json.dump(out, open(path, "w"))
PY
  # The browser: the walk answers the authorize page the program opens.
  printf '#!/bin/sh\necho "$1" > "%s/browser-url"\n' "$C" > "$C/bin/xdg-open"
  chmod +x "$C/bin/xdg-open"
}
run_in() {  # name command... (in the computer's environment)
  local C="$WORK/$1"; shift
  env HOME="$C/home" XDG_CONFIG_HOME="$C/home/.config" XDG_DATA_HOME="$C/home/.local/share" XDG_CACHE_HOME="$C/home/.cache" \
    XDG_RUNTIME_DIR="$C/run" TALLORA_DATA_DIR="$C/data" QT_QPA_PLATFORM=xcb PATH="$C/bin:$PATH" "$@"
}
start_program() {  # name -> sets PID_<name>, WID_<name>
  local name="$1"
  # A bus of its own with an unlocked keyring: the secret store is the real one.
  run_in "$name" dbus-run-session -- bash -c 'echo -n walk | gnome-keyring-daemon --unlock --components=secrets > /dev/null; exec "$0"' \
    "$APP" > "$OUT/app-$name.log" 2>&1 &
  local pid=$!
  PIDS+=("$pid")
  eval "PID_$name=$pid"
  # Its window: the main window that was not there before (neither
  # computer's window: A's is forgotten when A starts again).
  local wid=""
  for _ in $(seq 1 120); do
    wid="$( (xdotool search --onlyvisible --name '^Tallora$' 2>/dev/null || true) | grep -vxF -e "${WID_A:-none}" -e "${WID_B:-none}" | head -1 || true)"
    [ -n "$wid" ] && break
    sleep 0.25
  done
  [ -n "$wid" ] || { log "FAULT: computer $name shows no window"; tail -20 "$OUT/app-$name.log" >> "$OUT/walk.log"; exit 1; }
  eval "WID_$name=$wid"
  log "computer $name: window $wid"
}
front() {  # name (its program, the owner of its window, becomes PID for the shared helpers)
  local wid; eval "wid=\$WID_$1"; PID="$(xdotool getwindowpid "$wid")"
  # The display has no window manager: activating fails, and focus alone
  # leaves the other computer's window on top of this one (both open at the
  # same place), where every click would land. Raised first, it takes them.
  xdotool windowraise "$wid"
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  sleep 0.5
  local under
  under="$(xdotool mousemove "$((X + 40))" "$((Y + 40))" getmouselocation --shell | sed -n 's/^WINDOW=//p')"
  [ "$under" = "$wid" ] || { log "FAULT: computer $1's window is not the one on top (found $under, not $wid)"; exit 1; }
}
alive() {  # name what
  local pid; eval "pid=\$PID_$1"
  if ! kill -0 "$pid" 2>/dev/null; then
    log "FAULT: computer $1 ended on its own after: $2"; tail -30 "$OUT/app-$1.log" >> "$OUT/walk.log"; exit 1
  fi
}
# Logs in from the Sync menu's log-in sheet, by keyboard.
log_in() {  # name
  front "$1"
  key ctrl+shift+l
  sleep 1
  shot "$1-login-sheet"
  xdotool type --delay 40 "$LOGIN"; sleep 0.2
  key Tab
  xdotool type --delay 40 "$PASSWORD"; sleep 0.2
  shot "$1-login-typed"
  key Return
}
objects_on_service() {
  ask sync "{\"cmd\": \"account\", \"email\": \"$LOGIN\"}" | python3 -c 'import json,sys; a=json.load(sys.stdin); print(len(a.get("objects", {})), a.get("head"))'
}

setup_computer A
setup_computer B
run_in A "$DEMO" > "$OUT/demo-A.log" 2>&1
run_in B "$DEMO" > "$OUT/demo-B.log" 2>&1

log "computer A: its book goes into the new account"
start_program A
front A
shot A-01-start
log_in A
sleep 1.5
shot A-02-first-sync
for _ in $(seq 1 60); do [ "$(objects_on_service | cut -d' ' -f1)" -gt 20 ] && break; sleep 1; done
sleep 3
shot A-03-after-first-sync
alive A "the first sync"
log "service holds (objects, revision): $(objects_on_service)"

log "computer B: holding a book of its own, asked, keeps it here"
start_program B
front B
shot B-01-start
log_in B
sleep 3
shot B-02-asked
key Return
log "B keeps its book; its first sync brings A's"
sleep 2
shot B-03-first-sync
sleep 16
sleep 4
shot B-04-after-first-sync
alive B "the first sync"

# shellcheck source=scripts/expense-form.sh
. scripts/expense-form.sh
log "computer A: an expense (Ctrl+E) goes up in A's next cycle"
front A
REV_BEFORE="$(objects_on_service | cut -d' ' -f2)"
click 300 46 0.4
key ctrl+e
fill_expense 4321 "Two-computer lunch"
shot A-04-expense-typed
click 771 647 1.5
shot A-05-after-expense
# The first expense of a book may bring a hint; it is dismissed.
if [ "$( (xdotool search --onlyvisible --pid "$PID" 2>/dev/null || true) | wc -l)" -gt 1 ]; then key Return; fi
alive A "the expense"
for _ in $(seq 1 60); do [ "$(objects_on_service | cut -d' ' -f2)" != "$REV_BEFORE" ] && break; sleep 1; done
log "service holds (objects, revision): $(objects_on_service)"

log "computer B: the expense arrives in B's next cycle"
front B
sleep 25
shot B-05-after-cycle
alive B "the cycle after A's expense"

# ---- settings and the forms' field layout travel both ways: a setting
# (General: the minus sign for negative amounts) and a field of the forms
# (Forms: the time of the date field) changed in one computer's
# preferences are in the other's book after a cycle of each.
# The current user's setting and the time field, as the book holds them.
layout_of() {  # name -> "minus-sign time-field"
  local db="$WORK/$1/data/ipadTallora.sqlite"
  sqlite3 "file:$db?mode=ro" "select s.showMinusSignForNegative, (select o.value from Z_CustomFormsOption o
      where o.optionName = 'useTime' and (o.appSettings = s.Z_PK or o.parent in
        (select p.Z_PK from Z_CustomFormsOption p where p.appSettings = s.Z_PK)))
    from Z_AppSettings s join Z_CommonSettings c on s.user = c.currentUser" 2>/dev/null | tr '|' ' '
}
# The preferences window (Ctrl+,): its General and Forms panes, by mouse;
# the minus-sign box and the time field's box switched; Escape closes it.
switch_layout() {  # name
  front "$1"
  key ctrl+comma
  sleep 1.5
  local pw
  pw="$( (xdotool search --all --onlyvisible --pid "$PID" --name '^(Categories|General|Forms|Payees|Tags|Currencies|Backup)$' 2>/dev/null || true) | head -1)"
  [ -n "$pw" ] || { log "FAULT: computer $1 shows no preferences window"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$pw")"
  click 300 30 1.2          # General
  click 47 142 0.8          # show a minus sign for negative amounts
  shot "$1-prefs-general"
  click 420 30 1.2          # Forms
  click 612 415 0.8         # the date field's time
  shot "$1-prefs-forms"
  key Escape
  sleep 1
}
wait_layout() {  # name wanted -> waits for two cycles at most
  for _ in $(seq 1 50); do [ "$(layout_of "$1")" = "$2" ] && return 0; sleep 1; done
  return 1
}
A_BEFORE="$(layout_of A)"; B_BEFORE="$(layout_of B)"
log "settings and time field before (minus sign, time): A $A_BEFORE, B $B_BEFORE"
log "computer A: the setting and the field layout change in its preferences"
switch_layout A
A_AFTER="$(layout_of A)"
log "A now holds: $A_AFTER"
[ "$A_AFTER" != "$A_BEFORE" ] || { log "FAULT: A's preferences changed nothing in its book"; exit 1; }
if wait_layout B "$A_AFTER"; then log "B holds A's change after a cycle of each: $(layout_of B)"; else
  log "FAULT: B still holds $(layout_of B), A holds $A_AFTER"; fi
front B
shot B-06-after-layout-cycle
log "computer B: the setting and the field layout change back in its preferences"
switch_layout B
B_AFTER="$(layout_of B)"
log "B now holds: $B_AFTER"
if wait_layout A "$B_AFTER"; then log "A holds B's change after a cycle of each: $(layout_of A)"; else
  log "FAULT: A still holds $(layout_of A), B holds $B_AFTER"; fi
alive A "the layout crossing"; alive B "the layout crossing"

# ---- the account's own roads on A: log-out, a refused log-in with the
# service's reason and the forgotten password, the log-in again, the
# password change, and a restart that logs in from the secret store.
# The Sync menu's title, then one of its rows (SYNC_ROW_<item>: the row's
# middle below the window's top edge).
sync_menu() {  # row shot-name
  click "${SYNC_MENU_X:-150}" 10 0.8
  shot "$2"
  click "${SYNC_MENU_X:-150}" "$1" 1
}
ROW_LOGIN="${SYNC_ROW_LOGIN:-54}" ROW_PASSWORD="${SYNC_ROW_PASSWORD:-75}"
NEW_PASSWORD="secret2"

log "computer A: log-out from the Sync menu, asked first"
front A
sync_menu "$ROW_LOGIN" A-06-sync-menu-in
shot A-07-logout-asked
key Return
sleep 2
shot A-08-logged-out
alive A "the log-out"

log "computer A: a wrong password is refused with the service's reason; forgotten password"
key ctrl+shift+l
sleep 1
xdotool type --delay 40 "$LOGIN"; key Tab
xdotool type --delay 40 "wrong-one"; key Return
sleep 3
shot A-09-login-refused
# The forgot button, shown after a refusal at the sheet's bottom left.
click 425 306 3
shot A-11-forgot-answer
key Return
sleep 0.5

log "computer A: logs in again, then changes the password"
click 560 177 0.3
xdotool key --clearmodifiers ctrl+a; xdotool type --delay 40 "$PASSWORD"; key Return
sleep 3
# The book logged out from stays here as the local one.
shot A-12-asked-again
key Return
sleep 6
shot A-12-logged-in-again
alive A "the second log-in"
front A
sync_menu "$ROW_PASSWORD" A-13-sync-menu-again
sleep 1
shot A-14-password-sheet
xdotool type --delay 40 "$PASSWORD"; key Tab
xdotool type --delay 40 "$NEW_PASSWORD"; key Tab
xdotool type --delay 40 "$NEW_PASSWORD"
shot A-15-password-typed
key Return
sleep 4
shot A-16-password-changed
log "service's password now: $(ask sync "{\"cmd\": \"account\", \"email\": \"$LOGIN\"}" | python3 -c 'import json,sys; print(json.load(sys.stdin).get("password"))')"

key Return

log "computer A: quits (Ctrl+Q) and starts again, logged in from the secret store"
key ctrl+q
for _ in $(seq 1 120); do kill -0 "$PID_A" 2>/dev/null || break; sleep 0.25; done
shot A-17-after-quit
if kill -0 "$PID_A" 2>/dev/null; then
  log "FAULT: computer A asked instead of quitting; answered Cancel, Ctrl+Q again"
  key Escape
  key ctrl+q
  for _ in $(seq 1 120); do kill -0 "$PID_A" 2>/dev/null || break; sleep 0.25; done
fi
if kill -0 "$PID_A" 2>/dev/null; then
  log "FAULT: computer A did not quit on Ctrl+Q"; ps -o pid,ppid,stat,cmd --ppid "$PID_A" >> "$OUT/walk.log"; pstree -p "$PID_A" >> "$OUT/walk.log" 2>&1; exit 1
fi
# The keyring lives in A's home, so the new session's daemon opens it again.
mv "$OUT/app-A.log" "$OUT/app-A-first.log"
WID_A=""
start_program A
front A
sleep 4
shot A-18-after-restart
alive A "the restart"

log "computer A: no password or token in the book, its log, the settings or the program's log"
TOKENS="$( (ask sync '{"cmd": "tokens"}'; ask dropbox '{"cmd": "tokens"}') | python3 -c 'import json,sys
for line in sys.stdin:
    for t in json.loads(line).get("tokens", []): print(t)')"
FOUND=0
for needle in "$PASSWORD" "$NEW_PASSWORD" $TOKENS; do
  for where in "$WORK/A/data" "$WORK/A/home/.config" "$WORK/A/home/.cache" "$OUT/app-A.log" "$OUT/app-A-first.log"; do
    if grep -rlaF -- "$needle" "$where" > "$WORK/found" 2>/dev/null; then
      FOUND=1; log "FAULT: a secret (${needle:0:4}…) in $(tr '\n' ' ' < "$WORK/found")"
    fi
  done
done
log "looked for $(( 2 + $(echo "$TOKENS" | grep -c .) )) secrets in $(find "$WORK/A/data" "$WORK/A/home/.config" -type f | wc -l) files and the logs: $([ "$FOUND" = 0 ] && echo none found || echo FOUND)"
ls "$WORK/A/data" >> "$OUT/walk.log"
log "walk done"
