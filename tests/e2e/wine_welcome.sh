#!/usr/bin/env bash
# The first-run welcome under Wine: "--autostart" creates no ".welcomed"; a plain first start
# creates it with "1"; a second plain start leaves it alone.
cd "$(dirname "$0")/../.."
source tests/e2e/lib/wine.sh
setup_wine
fresh_profile
marker="$APPDATA_DIR/.welcomed"

run_once() {  # run_once [--welcome] ARGS...: start, wait until it runs, close, expect exit 0
  local before welcome=0
  [ "${1:-}" = --welcome ] && { welcome=1; shift; }
  before=$(log_count "glimmet running")
  start_glimmet "$@"
  # The welcome opens the panel, which under Wine (no WebView2 runtime) ends in the prompt.
  [ "$welcome" = 1 ] && answer_runtime_prompt no
  wait_for_log "glimmet running" $((before + 1)) 30 || fail "no start with $*"
  close_glimmet
  local code
  wait_exit "$GLIMMET_PID" 5
  code=$EXIT_CODE
  [ "$code" = 0 ] || fail "exit code $code with $*"
}

run_once --autostart
[ ! -e "$marker" ] || fail "--autostart created .welcomed"
[ "$(log_count "welcome: opening")" -eq 0 ] || fail "--autostart welcomed"

run_once --welcome
[ "$(cat "$marker")" = 1 ] || fail ".welcomed does not hold 1"
[ "$(log_count "welcome: opening")" -eq 1 ] || fail "the first start did not welcome"
stamp=$(stat -c %Y.%N "$marker")
ino=$(stat -c %i "$marker")
sleep 1.1

run_once
[ "$(stat -c %Y.%N "$marker")" = "$stamp" ] && [ "$(stat -c %i "$marker")" = "$ino" ] ||
  fail "the second start rewrote .welcomed"
[ "$(log_count "welcome: opening")" -eq 1 ] || fail "the second start welcomed again"
echo "wine_welcome: ok"
