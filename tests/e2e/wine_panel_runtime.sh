#!/usr/bin/env bash
# The panel under Wine, which has no WebView2 runtime: a second start's "--open" reaches the
# panel, which logs "WebView2 runtime missing" and shows the prompt; answering No leaves the
# program running; the next attempt tries again and prompts again; the program then closes in
# order. No panel window is left behind.
cd "$(dirname "$0")/../.."
source tests/e2e/lib/wine.sh
setup_wine
fresh_profile

start_glimmet --quiet --debug
first=$GLIMMET_PID
wait_for_log "glimmet running" 1 30 || fail "no start"

for attempt in 1 2; do
  wine "$EXE" >>"$LOGDIR/wine-glimmet.out" 2>&1 &
  second=$!
  answer_runtime_prompt no
  wait_exit "$second" 5
  wait_for_log "WebView2 runtime missing" "$attempt" 5 || fail "attempt $attempt: no runtime line"
  [ "$(log_count "panel: opening")" -eq "$attempt" ] || fail "attempt $attempt did not try to open"
  sleep 1
  kill -0 "$first" 2>/dev/null || fail "the program ended after answering No"
done
[ "$(log_count "args: --open")" -eq 2 ] || fail "expected two hand-overs"
[ "$(log_count "panel window: ")" -eq 0 ] || fail "a panel window was made without a runtime"

close_glimmet
wait_exit "$first" 5
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
wait_for_log "glimmet stopped" 1 1 || fail "no orderly shutdown"
[ "$(log_count "panic")" -eq 0 ] || fail "a panic was logged"
echo "wine_panel_runtime: ok"
