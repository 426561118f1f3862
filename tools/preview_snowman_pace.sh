#!/usr/bin/env bash
# Shows that the world goes quiet after a snowman is built: runs the preview headless with its
# panel bridge and debug logging, stops the snowfall through the panel, builds a snowman and
# prints the heartbeat lines (pace Lazy once the snowman stands) and the world's counts.
# Needs build/dev/src/sim/glimmet-preview (cmake --build build/dev --target glimmet-preview).
set -euo pipefail
cd "$(dirname "$0")/.."
preview=build/dev/src/sim/glimmet-preview
logs=build/test-logs
mkdir -p "$logs"
# A profile of its own, so the run neither reads nor changes the user's settings.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
XDG_CONFIG_HOME="$profile/config" XDG_STATE_HOME="$profile/state" "$preview" --headless --panel-port 0 --seconds 70 --debug --verbose \
  >"$logs/snowman_pace.out" 2>"$logs/snowman_pace.log" &
pid=$!
for _ in $(seq 50); do
  grep -q "^panel: " "$logs/snowman_pace.out" 2>/dev/null && break
  sleep 0.1
done
url=$(sed -n 's/^panel: //p' "$logs/snowman_pace.out")
base=${url%%/?t=*}
token=${url##*t=}
post() { curl -sf -X POST "$base/message?t=$token" --data "$1" >/dev/null; }
post '{"cmd":"set","key":"snowing","value":false}'
post '{"cmd":"set","key":"windowSnow","value":false}'
sleep 8
post '{"cmd":"action","name":"snowman"}'
sleep 55
echo "world: $(curl -sf "$base/world?t=$token")"
wait "$pid"
grep -E "^(hk:|pace )" "$logs/snowman_pace.log"
