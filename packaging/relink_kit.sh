#!/usr/bin/env bash
# Packs glimmet's own object code and resources with the exact link command of glimmet.exe,
# so anyone can relink the program with their own build of the LGPL libraries it contains.
#   packaging/relink_kit.sh WIN_BUILD_TREE OUT.zip
set -euo pipefail
tree=${1:?usage: packaging/relink_kit.sh WIN_BUILD_TREE OUT.zip}
out=${2:?usage: packaging/relink_kit.sh WIN_BUILD_TREE OUT.zip}
top=$PWD
case "$out" in /*) ;; *) out=$top/$out ;; esac

# The final command Ninja runs for the target is the link.
link=$(ninja -C "$tree" -t commands glimmet | tail -n 1)
link=${link#cd * && }

kit=$(mktemp -d)
trap 'rm -rf "$kit"' EXIT
mkdir -p "$kit/glimmet-relink/obj"
args=()
for word in $link; do
  case "$word" in
    -Wl,--out-implib,*) ;;  # an import library of an executable: nobody needs it
    -*) args+=("$word") ;;
    *.obj|*.o|*.res|*libglim*.a)
      # Our own code: shipped in the kit under a stable relative name.
      rel=${word#"$top/$tree/"}
      rel=${rel#./}
      mkdir -p "$kit/glimmet-relink/obj/$(dirname "$rel")"
      cp "$tree/$rel" "$kit/glimmet-relink/obj/$rel"
      args+=("obj/$rel")
      ;;
    *libgcrypt.a) args+=('"$GCRYPT"') ;;
    *libgpg-error.a) args+=('"$GPG_ERROR"') ;;
    *glimmet.exe) args+=(glimmet.exe) ;;
    *) args+=("$word") ;;
  esac
done

cat >"$kit/glimmet-relink/relink.sh" <<EOF
#!/bin/sh
# Links glimmet.exe from the object code in obj/ with your own static builds of libgcrypt
# and libgpg-error (MinGW-w64, x86_64):
#   GCRYPT=/path/libgcrypt.a GPG_ERROR=/path/libgpg-error.a sh relink.sh
# The compiler is the MinGW-w64 GCC (posix threads) the release was built with.
set -eu
cd "\$(dirname "\$0")"
: "\${GCRYPT:?set GCRYPT to your libgcrypt.a}"
: "\${GPG_ERROR:?set GPG_ERROR to your libgpg-error.a}"
${args[*]}
echo "relink: glimmet.exe written"
EOF
cat >"$kit/glimmet-relink/README.txt" <<EOF
glimmet relink kit

glimmet.exe links libgcrypt and libgpg-error (GNU LGPL 2.1 or later) statically. This kit
holds everything else that goes into glimmet.exe, as object code, and relink.sh, the exact
link command of the release with those two libraries left for you to supply. Build your
versions with the MinGW-w64 cross compiler for x86_64 and run:

    GCRYPT=/path/to/libgcrypt.a GPG_ERROR=/path/to/libgpg-error.a sh relink.sh

With the libraries the release was built with (Debian's libgcrypt-mingw-w64-dev and
libgpg-error-mingw-w64-dev) the result, stripped the way the release was,

    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-0} x86_64-w64-mingw32-strip glimmet.exe

is the released glimmet.exe byte for byte.
EOF

find "$kit" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-0}" {} +
find "$kit" -type d -exec chmod 755 {} +
find "$kit" -type f -exec chmod 644 {} +
chmod 755 "$kit/glimmet-relink/relink.sh"
rm -f "$out"
(cd "$kit" && find glimmet-relink -print | sort | zip -X -q -@ "$out")
