#!/usr/bin/env bash
# Downloads the Debian source packages of the LGPL libraries linked into glimmet.exe (the
# exact versions installed here), to be published beside a release.
#   packaging/lgpl_sources.sh OUT_FOLDER
set -euo pipefail
out=${1:?usage: packaging/lgpl_sources.sh OUT_FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/parts" "$state/lists/partial"
# A private deb-src list, so the machine's own apt configuration stays as it is.
cat >"$state/parts/src.sources" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_opts=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$state/parts"
          -o "Dir::State::Lists=$state/lists")
apt-get "${apt_opts[@]}" update >/dev/null
cd "$out"
for pkg in libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev; do
  src=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$pkg")
  apt-get "${apt_opts[@]}" source --download-only "$src"
done
ls -l "$out"
