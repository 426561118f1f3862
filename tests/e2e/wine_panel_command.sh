#!/usr/bin/env bash
# The end-to-end entry of the test build: a second start with --panel-command hands its JSON to
# the running glimmet.exe, which handles it as a message from the panel page; without a
# running instance the command start fails and starts nothing.
cd "$(dirname "$0")/../.."
source tests/e2e/lib/wine.sh
EXE=$HOOKS_EXE
setup_wine
fresh_profile

code=0
panel_command '{"cmd":"quit"}' || code=$?
[ "$code" = 1 ] || fail "a command with nothing running exited with $code"
[ "$(log_count ") starting")" -eq 0 ] || fail "a command start ran as an instance"

start_glimmet --quiet
wait_for_log "glimmet running" 1 30 || fail "no start"
panel_command '{"cmd":"set","key":"snowfall","value":0.7}' || fail "the set command was not handed over"
panel_command '{"cmd":"set","key":"flakeSize","value":"big"}' || fail "the bad set was not handed over"
panel_command 'not json at all' || fail "the malformed command was not handed over"
panel_command '{"cmd":"quit"}' || fail "the quit command was not handed over"
wait_exit "$GLIMMET_PID" 5
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after the quit command"
python3 - "$APPDATA_DIR/settings.json" <<'PY' || fail "settings.json does not hold the change"
import json, sys
s = json.load(open(sys.argv[1], encoding="utf-8"))
assert abs(s["snowfall"] - 0.7) < 1e-9, s["snowfall"]
PY
[ "$(log_count "args:")" -eq 0 ] || fail "a panel command was taken for a second start"
echo "wine_panel_command: ok"
