#!/usr/bin/env bash
# Key pair, package, manifest, envelope, verification: the release path end to end with a
# throwaway key. Usage: publish_round_trip.sh TOOLS_BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p app/Music
printf 'MZ not really an executable' > app/glimmet.exe
printf '{"tracks": []}' > app/Music/playlist.json

"$bin/glim-keygen" secret.key > public.txt
[ "$(stat -c %a secret.key)" = 600 ] || fail "secret key file is not private"
"$bin/glim-keygen" secret.key > /dev/null 2>&1 && fail "keygen overwrote an existing key"
pub=$(cat public.txt)
[ ${#pub} -eq 44 ] || fail "public key text is not 44 characters: $pub"

"$bin/glim-make-package" --folder app --out package.zip --manifest manifest.json \
  --version 1.0.1 --build 3 --url https://updates.example.net/glimmet-1.0.1.zip \
  --min-os 10.0.19041 --notes "Fresher snow." > /dev/null
"$bin/glim-sign-manifest" secret.key manifest.json envelope.json

out=$("$bin/glim-check-envelope" "$pub" envelope.json 2 19045)
sha=$(sha256sum package.zip | cut -d' ' -f1)
size=$(stat -c %s package.zip)
[ "$out" = "ok: version 1.0.1 build 3, $size bytes, sha256 $sha, https://updates.example.net/glimmet-1.0.1.zip" ] \
  || fail "unexpected check result: $out"
out=$("$bin/glim-check-envelope" "$pub" envelope.json 3 || true)
[ "$out" = "NotNewer" ] || fail "same build accepted: $out"

# A manifest the program would refuse is not signed.
sed 's/"https:/"http:/' manifest.json > bad.json
"$bin/glim-sign-manifest" secret.key bad.json > /dev/null 2>&1 && fail "signed a manifest with a bad url"

# Another ZIP implementation reads the package.
if command -v unzip > /dev/null; then
  unzip -tq package.zip > /dev/null || fail "unzip rejects the package"
fi

# Another Ed25519 implementation accepts the signature.
if command -v openssl > /dev/null && command -v python3 > /dev/null; then
  python3 - <<'PY'
import base64, json
env = json.load(open("envelope.json", encoding="utf-8"))
open("manifest.bin", "wb").write(env["manifest"].encode("utf-8"))
open("sig.bin", "wb").write(base64.b64decode(env["sig"], validate=True))
key = base64.b64decode(open("public.txt").read().strip(), validate=True)
der = bytes.fromhex("302a300506032b6570032100") + key
open("public.pem", "w").write("-----BEGIN PUBLIC KEY-----\n" + base64.b64encode(der).decode() + "\n-----END PUBLIC KEY-----\n")
PY
  cmp -s manifest.bin manifest.json || fail "the envelope does not carry the manifest's exact bytes"
  openssl pkeyutl -verify -pubin -inkey public.pem -rawin -in manifest.bin -sigfile sig.bin \
    > /dev/null || fail "OpenSSL rejects the signature"
fi
echo "publish round trip: ok"
