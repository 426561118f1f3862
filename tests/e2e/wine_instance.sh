#!/usr/bin/env bash
# glimmet.exe under Wine: it starts, logs and keeps running; a second start hands "--open" to
# it and leaves within 2 s; WM_CLOSE ends it within 2 s with exit code 0 after saving its files
# in %APPDATA%\glimmet (whose path has non-ASCII letters).
cd "$(dirname "$0")/../.."
source tests/e2e/lib/wine.sh
setup_wine
fresh_profile

start_glimmet --quiet
first=$GLIMMET_PID
wait_for_log "glimmet running" 1 30 || fail "no start in the log"
sleep 2
kill -0 "$first" 2>/dev/null || fail "it did not keep running"
[ "$(log_count ") starting")" -eq 1 ] || fail "expected one start line"

wine "$EXE" >>"$LOGDIR/wine-glimmet.out" 2>&1 &
second=$!
wait_exit "$second" 2
code=$EXIT_CODE
[ "$code" = 0 ] || fail "the second start exited with $code"
echo "the second start left after $EXIT_AFTER s (Wine's process start included)"
wait_for_log "args: --open" 1 5 || fail "the first instance did not receive --open"
# "--open" opens the panel, which under Wine (no WebView2 runtime) ends in the prompt.
answer_runtime_prompt no
[ "$(log_count ") starting")" -eq 1 ] || fail "the second start ran as an instance of its own"

close_glimmet
wait_exit "$first" 2
code=$EXIT_CODE
[ "$code" = 0 ] || fail "exit code $code after WM_CLOSE"
echo "WM_CLOSE ended it after $EXIT_AFTER s"
for f in settings.json stats.json; do
  [ -f "$APPDATA_DIR/$f" ] || fail "$f was not written"
  json_parses "$APPDATA_DIR/$f" || fail "$f does not parse"
done
# Drifts exist only where the overlays found docks, i.e. with a graphics device.
if [ "$(log_count "gfx ok")" -gt 0 ]; then
  [ -f "$APPDATA_DIR/drifts.json" ] || fail "drifts.json was not written"
  json_parses "$APPDATA_DIR/drifts.json" || fail "drifts.json does not parse"
else
  echo "no graphics device: no docks, so no drifts.json to check"
fi
wait_for_log "glimmet stopped" 1 1 || fail "no orderly shutdown in the log"
echo "wine_instance: ok"
