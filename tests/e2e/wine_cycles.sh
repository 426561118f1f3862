#!/usr/bin/env bash
# 50 start/close cycles of glimmet.exe under Wine: no crash, every exit code 0, no ".tmp"
# left behind, and settings.json parses after every cycle.
cd "$(dirname "$0")/../.."
source tests/e2e/lib/wine.sh
setup_wine
fresh_profile
cycles=${GLIM_E2E_CYCLES:-50}

for ((i = 1; i <= cycles; i++)); do
  start_glimmet --quiet
  wait_for_log "glimmet running" "$i" 30 || fail "cycle $i: no start"
  close_glimmet
  wait_exit "$GLIMMET_PID" 5
  code=$EXIT_CODE
  [ "$code" = 0 ] || fail "cycle $i: exit code $code"
  json_parses "$APPDATA_DIR/settings.json" || fail "cycle $i: settings.json does not parse"
  if compgen -G "$APPDATA_DIR/*.tmp" >/dev/null; then fail "cycle $i: a .tmp file was left"; fi
done
[ "$(log_count "panic")" -eq 0 ] || fail "a panic was logged"
[ "$(log_count "glimmet stopped")" -eq "$cycles" ] || fail "not every cycle shut down in order"
echo "wine_cycles: $cycles cycles ok"
