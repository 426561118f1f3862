#!/usr/bin/env bash
# The preview plays music: with "musicOn" in the settings and SDL's disk audio driver, a few
# seconds of the window run write audio that is not silent. The tracks are two short tones
# made here, in a Music folder beside a copy of the preview executable.
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=build/dev/src/sim/glimmet-preview
if [ ! -x "$exe" ]; then
  cmake --build build/dev -j2 --target glimmet-preview
fi
logs=build/test-logs/preview_music
rm -rf "$logs" && mkdir -p "$logs/Music" "$logs/config/glimmet" "$logs/state"
cp "$exe" "$logs/glimmet-preview"
for n in 1 2; do
  sox -n -r 44100 -c 2 "$logs/tone$n.wav" synth 8 sine $((330 * n)) gain -12
  lame --quiet --cbr -b 128 "$logs/tone$n.wav" "$logs/Music/tone$n.mp3"
done
cat > "$logs/Music/playlist.json" <<'JSON'
[{"file":"tone1.mp3","title":"Tone One"},{"file":"tone2.mp3","title":"Tone Two"}]
JSON
echo '{"musicOn":true,"musicVolume":1.0}' > "$logs/config/glimmet/settings.json"
XDG_CONFIG_HOME="$PWD/$logs/config" XDG_STATE_HOME="$PWD/$logs/state" SDL_AUDIODRIVER=disk \
  SDL_DISKAUDIOFILE="$PWD/$logs/audio.raw" timeout 10 xvfb-run -a "$logs/glimmet-preview" --debug \
  > "$logs/out.log" 2>&1 || true
stats=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$logs/audio.raw" -n stats 2>&1)
echo "$stats" | grep -E 'Length|RMS lev' | head -2
rms=$(echo "$stats" | awk '/RMS lev dB/ {print $4}')
if ! grep -aq 'music event 14' "$logs"/state/glimmet/*.log; then
  echo "preview_music: the engine reported no CANPLAY"; exit 1
fi
if awk -v r="$rms" 'BEGIN { exit !(r == "-inf" || r < -40) }'; then
  echo "preview_music: the audio is silent (RMS $rms dBFS)"; exit 1
fi
echo "preview_music: 1 passed, 0 failed"
