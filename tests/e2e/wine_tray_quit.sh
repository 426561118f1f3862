#!/usr/bin/env bash
# glimmet.exe under Wine, driven at its notification-area icon: the icon is shown in the dark
# design, switches to the light one when the theme changes, comes back after the shell forgot
# it; the context menu opens with its items in order, Escape dismisses it with the
# program still running, and "Quit glimmet" chosen with the menu's keyboard ends the program
# in order, files saved.
cd "$(dirname "$0")/../.."
source tests/e2e/lib/wine.sh
DRIVER="$WIN_BUILD/tests/glim-tray-driver.exe"
[ -f "$DRIVER" ] || fail "$DRIVER is missing: cmake --workflow --preset win"
setup_wine
fresh_profile
theme_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
wine reg delete "$theme_key" /v SystemUsesLightTheme /f >/dev/null 2>&1 || true

start_glimmet --quiet --debug  # the debug log names the menu it shows and the choice
wait_for_log "glimmet running" 1 30 || fail "no start"

wait_for_log "tray icon 2 shown" 1 10 || fail "no dark tray icon at start"
wine "$DRIVER" present || fail "the notification area does not hold the icon"

out="$LOGDIR/wine-tray-driver.out"
wine reg add "$theme_key" /v SystemUsesLightTheme /t REG_DWORD /d 1 /f >/dev/null 2>&1 ||
  fail "cannot set the theme value"
wine "$DRIVER" theme >"$out" 2>&1 || fail "theme: $(cat "$out")"
wait_for_log "tray icon 3 shown" 1 10 || fail "the icon did not follow the light theme"

wine "$DRIVER" shell-restart >"$out" 2>&1 || fail "shell-restart: $(cat "$out")"
wait_for_log "tray icon 3 shown" 2 10 || fail "the icon was not added again"
wine "$DRIVER" present || fail "the icon is not back in the notification area"
wine reg delete "$theme_key" /v SystemUsesLightTheme /f >/dev/null 2>&1 || true

wine "$DRIVER" menu-close >"$out" 2>&1 || fail "menu-close: $(cat "$out")"
wait_for_log "tray menu chosen: 0" 1 10 || fail "the menu was not dismissed"
# The music items are there when a Music folder with tracks sits beside the program.
grep -qE 'tray menu: 100:Open glimmet… \| - \| (101:Play Holiday Music \| 102:Next Track \| - \| )?103:Quit glimmet$' \
  "$LOG_FILE" || fail "menu was: $(grep -F 'tray menu:' "$LOG_FILE")"
sleep 1
kill -0 "$GLIMMET_PID" 2>/dev/null || fail "dismissing the menu ended the program"

wine "$DRIVER" menu-quit >"$out" 2>&1 || fail "menu-quit: $(cat "$out")"
wait_exit "$GLIMMET_PID" 10
[ "$(log_count "tray menu chosen: 103")" -eq 1 ] || fail "\"Quit glimmet\" was not chosen"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
[ "$(log_count "glimmet stopped")" -eq 1 ] || fail "no orderly shutdown"
[ "$(log_count "panic")" -eq 0 ] || fail "a panic was logged"
for f in settings.json stats.json; do
  json_parses "$APPDATA_DIR/$f" || fail "$f missing or does not parse"
done
if compgen -G "$APPDATA_DIR/*.tmp" >/dev/null; then fail "a .tmp file was left"; fi
echo "wine_tray_quit: icon shown, follows the theme, re-added; menu dismissed; quit, files saved"
