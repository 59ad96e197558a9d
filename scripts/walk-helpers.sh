# Sourced by the walk scripts after private-home.sh: the log, screenshots,
# the check that the program still runs, starting the program, and clicks
# and keys on the main window. Needs OUT; alive needs PID; click needs the
# window's X and Y; start_program needs APP.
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
# Starts the program and waits for its main window: sets PID, WID, X, Y,
# WIDTH and HEIGHT (START_PAUSE seconds more for it to settle).
start_program() {
  "$APP" >> "$OUT/app.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 80); do xdotool search --onlyvisible --name '^Tallora$' >/dev/null 2>&1 && break; sleep 0.25; done
  sleep "${START_PAUSE:-2}"
  WID="$(xdotool search --onlyvisible --name '^Tallora$' | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  xdotool windowactivate --sync "$WID" 2>/dev/null || xdotool windowfocus "$WID"
  log "main window $WID at $X,$Y ${WIDTH}x${HEIGHT}"
}
