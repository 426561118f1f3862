#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt to stdout: every piece of other people's work that is compiled
# into glimmet.exe or shipped beside it, with its version, what we use it for, and its
# copyright and licence texts as the Debian and npm packages we build from carry them.
#   packaging/notices.sh MUSIC_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
music=${1:?usage: packaging/notices.sh MUSIC_FOLDER}

version_of() { dpkg-query -W -f='${Version}' "$1"; }
rule() { printf '%s\n' "==============================================================================="; }

# name | Debian package (its copyright file is the licence text) | how glimmet uses it
components=(
  "libgcrypt|libgcrypt-mingw-w64-dev|SHA-256 and Ed25519 signature checks of updates. Statically linked. LGPL-2.1-or-later: see \"Relinking\" below."
  "libgpg-error|libgpg-error-mingw-w64-dev|Error codes for libgcrypt. Statically linked. LGPL-2.1-or-later: see \"Relinking\" below."
  "zlib|libz-mingw-w64-dev|Inflating update packages. Statically linked. zlib licence."
  "JSON for Modern C++ (nlohmann/json)|nlohmann-json3-dev|Reading and writing settings, statistics and messages. Compiled in (header-only). MIT licence."
  "{fmt}|libfmt-dev|Formatting log lines. Compiled in (header-only). MIT licence."
  "MinGW-w64 runtime and winpthreads|mingw-w64-common|Program start-up, C runtime glue and threads. Statically linked. Zope Public Licence 2.1, MIT and public-domain parts."
  "GCC runtime libraries (libstdc++, libgcc)|gcc-mingw-w64-base|The C++ standard library and compiler support. Statically linked. GPL-3.0 with the GCC Runtime Library Exception, which permits this use without further obligations."
  "FluidR3 General MIDI soundfont|fluid-soundfont-gm|The instruments the music in the Music folder was rendered with. MIT licence."
)

cat <<'EOF'
glimmet third-party notices
===========================

glimmet.exe contains, or was made with, the following works of others. Each is listed with
the version we build from, what glimmet uses it for, and its copyright and licence texts.
Our thanks to all their authors.

EOF

for c in "${components[@]}"; do
  IFS='|' read -r name pkg use <<<"$c"
  printf -- '- %s %s\n  %s\n' "$name" "$(version_of "$pkg" | sed 's/[-+~].*//')" "$use"
done
font_license=""
for f in node_modules/@fontsource-variable/nunito/LICENSE node_modules/@fontsource/nunito/LICENSE; do
  [ -f "$f" ] && { font_license=$f; break; }
done
printf -- '- %s\n  %s\n' "Nunito typeface" \
  "The control panel's font, embedded in the panel page. SIL Open Font License 1.1."
printf -- '- %s\n  %s\n\n' "The music" \
  "Our own arrangements of carols whose melodies are in the public domain; see Music\\playlist.json for each track's title, origin and licence (CC0-1.0)."

cat <<'EOF'
Relinking (LGPL libraries)
--------------------------
libgcrypt and libgpg-error are licensed under the GNU Lesser General Public License 2.1 or
later and are linked statically into glimmet.exe. You may replace them with versions of your
own: every release comes with "glimmet-<version>-relink-kit.zip", which holds glimmet's own
object code and resources and a script, relink.sh, that links them with the libraries you
supply (built with MinGW-w64, x86_64). The exact sources of the libraries we link (Debian 12
packages libgcrypt20 and libgpg-error, the versions listed above) are published beside each
release, and on request from the glimmet developers for three years after it.

EOF

for c in "${components[@]}"; do
  IFS='|' read -r name pkg _ <<<"$c"
  rule
  printf '%s (Debian package %s %s)\n' "$name" "$pkg" "$(version_of "$pkg")"
  rule
  cat "/usr/share/doc/$pkg/copyright"
  echo
done
rule
echo "Nunito typeface"
rule
if [ -z "$font_license" ]; then
  echo "notices: the Nunito package's LICENSE is missing (run scripts/setup)" >&2
  exit 1
fi
cat "$font_license"
echo
rule
echo "GNU Lesser General Public License, version 2.1 (libgcrypt, libgpg-error)"
rule
cat /usr/share/common-licenses/LGPL-2.1
echo
rule
echo "GNU General Public License, version 3 (referred to by the GCC Runtime Library Exception)"
rule
cat /usr/share/common-licenses/GPL-3
[ -f "$music/playlist.json" ] || echo "note: no playlist.json in $music" >&2
