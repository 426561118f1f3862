#!/usr/bin/env python3
"""Renders the carols to MP3 and writes the Music folder: OUT/<file>.mp3 and OUT/playlist.json.

Each track goes lead sheet -> arrange.py -> abc2midi -> fluidsynth (FluidR3_GM) -> sox (trim,
fade, loudness to -18 dBFS RMS with a limiter that keeps peaks under -1 dBFS) -> lame (CBR
160 kbit/s). Finished tracks are cached under CACHE by a hash of everything that goes into
them, so a rebuild renders only what changed.

    render.py OUT CACHE
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TARGET_RMS_DB = -18.0
PEAK_CEILING_DB = -1.0


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def sox(*args):
    # -R seeds sox's dither with a fixed number: without it every render of the same tune
    # gives different bytes.
    return run(["sox", "-R", *args])


def stats(wav):
    out = sox(wav, "-n", "stats").stderr
    rms = float(re.search(r"RMS lev dB\s+(-?[\d.]+|-inf)", out).group(1))
    return rms


def render(track, meta, cache):
    lead = open(os.path.join(HERE, "tunes", track["source"]), "rb").read()
    arrangement = json.dumps({k: v for k, v in track.items()
                              if k in ("intro", "verses", "ending", "endingHarmony")},
                             sort_keys=True)
    h = hashlib.sha256()
    for part in (lead, arrangement.encode(), open(os.path.join(HERE, "arrange.py"), "rb").read(),
                 open(__file__, "rb").read(), str(os.path.getsize(SOUNDFONT)).encode(),
                 json.dumps(meta, sort_keys=True).encode(), track["title"].encode()):
        h.update(hashlib.sha256(part).digest())
    cached = os.path.join(cache, h.hexdigest()[:24] + ".mp3")
    if os.path.exists(cached):
        return cached
    with tempfile.TemporaryDirectory() as tmp:
        arr = os.path.join(tmp, "arrangement.json")
        open(arr, "w").write(arrangement)
        abc = os.path.join(tmp, "full.abc")
        with open(abc, "w") as f:
            subprocess.run([sys.executable, os.path.join(HERE, "arrange.py"),
                            os.path.join(HERE, "tunes", track["source"]), arr],
                           check=True, stdout=f)
        mid = os.path.join(tmp, "full.mid")
        out = run(["abc2midi", abc, "-o", mid]).stdout
        if "Error" in out:
            raise RuntimeError(f"{track['source']}: {out}")
        raw = os.path.join(tmp, "raw.wav")
        run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", "44100", "-F", raw, SOUNDFONT, mid])
        trimmed = os.path.join(tmp, "trimmed.wav")
        shaped = os.path.join(tmp, "shaped.wav")
        # Trailing silence off, a short fade-in against clicks and a gentle fade-out at the end.
        sox(raw, trimmed, "reverse", "silence", "1", "0.05", "-60d", "reverse")
        sox(trimmed, shaped, "fade", "q", "0.02", "-0", "1.5")
        gain = TARGET_RMS_DB - stats(shaped)
        level = os.path.join(tmp, "level.wav")
        # The limiter holds the peaks at full scale; the last step lowers them to the ceiling.
        sox(shaped, level, "gain", "-l", f"{gain - PEAK_CEILING_DB:.2f}", "gain",
            f"{PEAK_CEILING_DB:.2f}")
        mp3 = os.path.join(tmp, "out.mp3")
        run(["lame", "--quiet", "--cbr", "-b", "160", "-q", "2", "--id3v2-only",
             "--tt", track["title"], "--ta", meta["artist"], "--tc", meta["license"],
             level, mp3])
        os.makedirs(cache, exist_ok=True)
        shutil.move(mp3, cached + ".part")
        os.replace(cached + ".part", cached)
    return cached


def duration(mp3):
    return float(run(["soxi", "-D", mp3]).stdout.strip())


def main():
    out, cache = sys.argv[1], sys.argv[2]
    spec = json.load(open(os.path.join(HERE, "tracks.json"), encoding="utf-8"))
    meta = {k: spec[k] for k in ("artist", "license", "licenseUrl", "sourceUrl", "soundfont")}
    os.makedirs(out, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        files = list(pool.map(lambda t: render(t, meta, cache), spec["tracks"]))
    playlist = []
    for track, rendered in zip(spec["tracks"], files):
        target = os.path.join(out, track["file"])
        shutil.copyfile(rendered, target + ".part")
        os.replace(target + ".part", target)
        playlist.append({
            "file": track["file"],
            "title": track["title"],
            "artist": meta["artist"],
            "durationSec": round(duration(target), 1),
            "license": meta["license"],
            "licenseUrl": meta["licenseUrl"],
            "sourceUrl": meta["sourceUrl"],
            "attribution": f"{track['origin']} Arrangement and recording by glimmet, dedicated "
                           f"to the public domain (CC0-1.0). {meta['soundfont']}",
        })
    text = json.dumps(playlist, indent=1, ensure_ascii=False) + "\n"
    with open(os.path.join(out, "playlist.json.part"), "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(os.path.join(out, "playlist.json.part"), os.path.join(out, "playlist.json"))
    print(f"music: {len(playlist)} tracks in {out}")


if __name__ == "__main__":
    main()
