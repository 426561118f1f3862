#!/usr/bin/env bash
# The release check (not part of scripts/test: it makes a whole release build from scratch):
#   bash tests/package/wine_package.sh [--no-package]
# --no-package checks the release scripts/package already left in dist/ and build/package/.
# End to end: scripts/package builds the release files; the zip and the update package are
# sound; under Wine the installer installs silently and through its pages, the program starts
# from the installed folder, a second install closes the running copy first, and the
# uninstaller removes what it installed, keeping the user's data unless told otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The program and the installer's pages need an X server.
if [ -z "${GLIM_PACKAGE_XVFB:-}" ]; then
  exec env GLIM_PACKAGE_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
top=$PWD
logs=$top/build/test-logs/package
rm -rf "$logs"
mkdir -p "$logs"

failures=0
check() {  # check "what" COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

if [ "${1:-}" != "--no-package" ]; then
  bash scripts/package >"$logs/package.log" 2>&1 || { cat "$logs/package.log"; exit 1; }
fi
version=$(sed -n 's/^GLIM_VERSION:[A-Z]*=//p' build/package/win/CMakeCache.txt)
build=$(sed -n 's/^GLIM_BUILD_NUMBER:[A-Z]*=//p' build/package/win/CMakeCache.txt)
zip=dist/glimmet-$version-windows-x64.zip
setup=dist/glimmet-$version-setup.exe
update=dist/glimmet-windows-$build.zip

check "the download zip tests clean" unzip -tq "$zip"
check "the update package tests clean" unzip -tq "$update"
check "the relink kit tests clean" unzip -tq "dist/glimmet-$version-relink-kit.zip"
check "the zip holds the program, its music and the notices" bash -c "
  unzip -Z1 '$zip' | grep -qx 'glimmet/glimmet.exe' &&
  unzip -Z1 '$zip' | grep -qx 'glimmet/Music/playlist.json' &&
  unzip -Z1 '$zip' | grep -qx 'glimmet/THIRD-PARTY-NOTICES.txt' &&
  unzip -Z1 '$zip' | grep -qx 'glimmet/LICENSE.txt'"
exe_size=$(unzip -p "$zip" glimmet/glimmet.exe | wc -c)
zip_size=$(stat -c %s "$zip")
echo "sizes: glimmet.exe $exe_size bytes, $zip $zip_size bytes"
check "glimmet.exe is under 5 MB" test "$exe_size" -lt 5000000
check "the zip is under 25 MB" test "$zip_size" -lt 25000000
icon=build/package/win/generated/icons/glimmet.ico
check "the installer wears the program's icon" python3 tests/package/pe_icon.py "$setup" "$icon"

# The update package signs and verifies with the release tools and a throwaway key.
keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
tools=build/package/native/tools
public=$("$tools/glim-keygen" "$keys/secret.key" | tail -n 1)
"$tools/glim-sign-manifest" "$keys/secret.key" "dist/glimmet-windows-$build.manifest.json" \
  "$keys/envelope.json" >/dev/null
check "the signed update envelope verifies" \
  "$tools/glim-check-envelope" "$public" "$keys/envelope.json" "$((build - 1))"

# Under Wine, in a prefix of its own so the other suites' files stay out of the way.
export WINEPREFIX=$top/build/wine-prefix-package WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export USER="Jörg Снег"
rm -rf "$WINEPREFIX"
wine wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
profile=$WINEPREFIX/drive_c/users/$USER
appdir=$profile/AppData/Local/Programs/glimmet
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/glimmet.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\glimmet'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

running() { pgrep -f 'Programs.glimmet.glimmet\.exe' >/dev/null; }
wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.5
  done
}
stopped() { ! running; }

# Silent install: files, shortcut, Apps entry; the program starts from the installed folder.
wine "$setup" /S
check "a silent install puts the program in the user's programs folder" \
  test -f "$appdir/glimmet.exe" -a -f "$appdir/Music/playlist.json" -a -f "$appdir/uninstall.exe"
check "it adds a Start-menu shortcut" test -f "$shortcut"
check "it registers the uninstaller in the Apps list" \
  bash -c "wine reg query '$uninstall_key' /v UninstallString 2>/dev/null | grep -aq uninstall.exe"
check "it leaves start with Windows off unless asked" \
  bash -c "! wine reg query '$run_key' /v glimmet >/dev/null 2>&1"
check "the installed program starts" wait_for 20 running
check "the uninstaller wears the program's icon" \
  python3 tests/package/pe_icon.py "$appdir/uninstall.exe" "$icon"

# Wine has no WebView2 runtime: the first start opens the welcome, which ends in the
# runtime-missing prompt, and the program waits there (the panel suites cover that prompt).
# It is ended here; later starts skip the welcome, as they do for any returning user.
log=$profile/AppData/Local/glimmet/glimmet.log
log_count() { grep -c -F -- "$1" "$log" 2>/dev/null || true; }
check "the first start opens the welcome" wait_for 60 grep -q "welcome: opening the panel" "$log"
wine taskkill /F /IM glimmet.exe >/dev/null 2>&1 || true
check "the first start ended" wait_for 20 stopped

# Installing over the stopped copy starts it again; it snows: flakes in the air a while after
# the graphics came up (Wine's software Direct2D draws a frame or two a second on a busy
# machine).
graphics=$(log_count "gfx ok")
wine "$setup" /S
check "the reinstalled program's graphics come up" \
  wait_for 60 bash -c "[ \$(grep -c -F 'gfx ok' '$log') -gt $graphics ]"
sleep "${GLIM_PACKAGE_SNOW_SECONDS:-20}"
xwd -root -silent -out "$logs/snow1.xwd"
sleep 4
xwd -root -silent -out "$logs/snow2.xwd"
check "the installed program snows" python3 tests/package/falling_snow.py \
  "$logs/snow1.xwd" "$logs/snow2.xwd" "$logs/snow.png"
rm -f "$logs"/snow?.xwd

# An install over the running copy closes it first (it saves its files on the way out), then
# starts the new one; "/AUTOSTART" writes the Run value the program itself writes.
data=$profile/AppData/Roaming/glimmet
touch "$logs/before-install"
starts=$(log_count "glimmet running")
wine "$setup" /S /AUTOSTART
check "the running copy saved its files when the install closed it" \
  bash -c "[ '$data/settings.json' -nt '$logs/before-install' ] ||
           [ '$data/stats.json' -nt '$logs/before-install' ]"
# Started: under a loaded Wine the program takes ten seconds or more to be up and listening.
started() { [ "$(log_count "glimmet running")" -gt "$starts" ]; }
check "the program runs again after that install" wait_for 60 started
check "the Run value names the installed program" bash -c "
  wine reg query '$run_key' /v glimmet 2>/dev/null | tr -d '\r' |
  grep -aqiF 'Programs\\glimmet\\glimmet.exe\" --autostart'"

# A silent uninstall closes the program, removes the program, shortcut, Run value and Apps
# entry, and keeps the user's data.
wine "$appdir/uninstall.exe" /S
wait_for 20 bash -c "[ ! -e '$appdir/glimmet.exe' ]" || true
check "the uninstaller stopped the program" wait_for 10 stopped
check "it removed the program folder" bash -c "[ ! -e '$appdir' ]"
check "it removed the shortcut" bash -c "[ ! -e '$shortcut' ]"
check "it removed the Run value" bash -c "! wine reg query '$run_key' /v glimmet >/dev/null 2>&1"
check "it removed the Apps entry" bash -c "! wine reg query '$uninstall_key' >/dev/null 2>&1"
check "it kept the user's settings" test -f "$data/settings.json"

# Through the pages (Next, I agree, Next, Install, Finish with "Start glimmet now" ticked).
starts=$(log_count "glimmet running")
# A window manager gives the pages the keyboard focus.
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
wine "$setup" &
setup_pid=$!
for key in Return Return Return Return Return; do
  sleep 3
  xdotool search --sync --onlyvisible --name 'glimmet Setup' windowactivate --sync key "$key" \
    >/dev/null 2>&1 || true
done
wait "$setup_pid" || true
check "an install through the pages installs" test -f "$appdir/glimmet.exe"
check "and starts the program from its finish page" wait_for 60 started

# Through the uninstaller's pages: Uninstall, then "Yes" to the question about the user's
# data (the question has the keyboard focus), then Close.
wine "$appdir/uninstall.exe" &
sleep 3
xdotool search --sync --onlyvisible --name 'glimmet Uninstall' windowactivate --sync key Return \
  >/dev/null 2>&1 || true
sleep 5
xdotool key y
sleep 3
xdotool search --sync --onlyvisible --name 'glimmet Uninstall' windowactivate --sync key Return \
  >/dev/null 2>&1 || true
wait_for 20 bash -c "[ ! -e '$appdir' ]" || true
kill "$wm" 2>/dev/null || true
check "an uninstall through the pages removes the program" bash -c "[ ! -e '$appdir' ]"
check "and, answered yes, the user's data" \
  bash -c "[ ! -e '$data' ] && [ ! -e '$profile/AppData/Local/glimmet' ]"

# "/REMOVEDATA" answers that question in silent uninstalls.
wine "$setup" /S /NORUN
mkdir -p "$data"
echo '{}' >"$data/settings.json"
wine "$appdir/uninstall.exe" /S /REMOVEDATA
wait_for 20 bash -c "[ ! -e '$appdir' ]" || true
check "a silent uninstall with /REMOVEDATA removes the user's data" bash -c "[ ! -e '$data' ]"

wineserver -k || true
[ "$failures" -eq 0 ] || { echo "wine_package: $failures check(s) failed"; exit 1; }
echo "wine_package: all checks passed"
