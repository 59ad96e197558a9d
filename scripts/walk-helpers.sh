# Sourced by the walk scripts after private-home.sh: the log, screenshots,
# the check that the program still runs, and clicks and keys on the main
# window, the program's start, the test services. Needs OUT; alive needs
# PID; click needs the window's X and Y; start_main_window needs APP.
: > "$OUT/walk.log"
log() { echo "== $*" | tee -a "$OUT/walk.log"; }
shot() { import -window root "$OUT/$1.png"; log "screenshot $1.png"; }
alive() {
  if ! kill -0 "$PID" 2>/dev/null; then
    RC=0; wait "$PID" || RC=$?
    log "FAULT: the program ended on its own ($RC) after: $1"; tail -20 "$OUT/app.log" >> "$OUT/walk.log"; exit 1
  fi
}
# A point of the main window, from its top-left corner.
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep "${3:-${CLICK_PAUSE:-0.6}}"; }
key() { xdotool key --clearmodifiers "$@"; sleep "${KEY_PAUSE:-0.6}"; }
# Starts the program (APP) in the background, its output added to app.log,
# and waits for its main window (START_PAUSE seconds more for it to settle):
# sets PID, WID, X, Y, WIDTH and HEIGHT.
start_main_window() {
  "$APP" >> "$OUT/app.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 80); do xdotool search --onlyvisible --name '^Tallora$' >/dev/null 2>&1 && break; sleep 0.25; done
  sleep "${START_PAUSE:-2}"
  WID="$(xdotool search --onlyvisible --name '^Tallora$' | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  xdotool windowactivate --sync "$WID" 2>/dev/null || xdotool windowfocus "$WID"
  log "main window $WID at $X,$Y ${WIDTH}x${HEIGHT}"
}
# Escape only while the program shows a list window over its form (a payee
# completion): with none open, Escape cancels the transaction window.
# FORM_WINDOWS: the program's visible windows with the form alone (2).
close_list() {
  local open
  # A search that finds no window answers none; it ends no walk.
  open="$( (xdotool search --onlyvisible --pid "$PID" 2>/dev/null || true) | wc -l)"
  if [ "$open" -gt "${FORM_WINDOWS:-2}" ]; then key Escape; fi
}
# The test services: each is driven by JSON lines on its stdin (needs WORK
# and PIDS).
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
