#!/usr/bin/env bash
# glimmet.exe under Wine draws the snow world into real windows: with a captioned test window
# open, after about 15 s a screenshot of the X screen shows snow along the bottom of the
# screen, on the test window's top edge and flakes in the air. The screenshot is kept as
# build/test-logs/wine_snow.png. Under Wine the overlays present through layered windows.
cd "$(dirname "$0")/../.."
source tests/e2e/lib/wine.sh
setup_wine
fresh_profile

# The test window: Wine's notepad, moved to a known place below the top of the screen.
wine notepad >>"$LOGDIR/wine-glimmet.out" 2>&1 &
NOTEPAD_PID=$!
trap 'kill $NOTEPAD_PID 2>/dev/null || true; cleanup' EXIT
xid=""
for _ in $(seq 200); do
  xid=$(xdotool search --name "Notepad" 2>/dev/null | head -n 1 || true)
  [ -n "$xid" ] && break
  sleep 0.1
done
[ -n "$xid" ] || fail "the test window did not appear"
xdotool windowmove "$xid" 560 420 windowsize "$xid" 800 400 || true
sleep 1

start_glimmet --demo
wait_for_log "gfx ok" 1 60 || fail "no graphics"
grep -q "presenter: " "$LOG_FILE" || fail "the presenter was not logged"
sleep 15

eval "$(xdotool getwindowgeometry --shell "$xid")"
xwd -root -silent -out "$LOGDIR/wine_snow.xwd" || fail "no screenshot"
close_glimmet
wait_exit "$GLIMMET_PID" 10
python3 tests/e2e/lib/snow_screenshot.py "$LOGDIR/wine_snow.xwd" "$LOGDIR/wine_snow.png" \
  "$X" "$Y" $((X + WIDTH)) $((Y + HEIGHT)) || fail "no snow where it belongs (see $LOGDIR/wine_snow.png)"
rm -f "$LOGDIR/wine_snow.xwd"
echo "wine_snow: ok"
