#!/usr/bin/env python3
"""Checks a rendered Music folder: every playlist entry's file exists and for each track the
duration, peak and loudness (RMS) are reported; fails on silence, clipping or a track under
60 s. With --spectrograms DIR it also writes one spectrogram PNG per track.

    check.py MUSIC_DIR [--spectrograms DIR]
"""
import json
import os
import re
import subprocess
import sys

MIN_SECONDS = 60.0
SILENT_RMS_DB = -40.0
CLIP_PEAK_DB = -0.1


def main():
    music = sys.argv[1]
    pngs = sys.argv[sys.argv.index("--spectrograms") + 1] if "--spectrograms" in sys.argv else None
    playlist = json.load(open(os.path.join(music, "playlist.json"), encoding="utf-8"))
    failures = 0
    if len(playlist) < 8:
        print(f"FAIL: only {len(playlist)} tracks")
        failures += 1
    for entry in playlist:
        path = os.path.join(music, entry["file"])
        out = subprocess.run(["sox", path, "-n", "stats"], capture_output=True, text=True).stderr
        length = float(re.search(r"Length s\s+([\d.]+)", out).group(1))
        peak = float(re.search(r"Pk lev dB\s+(-?[\d.]+|-inf)", out).group(1))
        rms = float(re.search(r"RMS lev dB\s+(-?[\d.]+|-inf)", out).group(1))
        problems = []
        if length < MIN_SECONDS:
            problems.append("shorter than 60 s")
        if rms < SILENT_RMS_DB:
            problems.append("silent")
        if peak > CLIP_PEAK_DB:
            problems.append("clipping")
        failures += bool(problems)
        print(f"{entry['file']:40} {length:6.1f} s  peak {peak:6.1f} dBFS  rms {rms:6.1f} dBFS"
              f"  {'FAIL: ' + ', '.join(problems) if problems else 'ok'}")
        if pngs:
            os.makedirs(pngs, exist_ok=True)
            subprocess.run(["sox", path, "-n", "remix", "1", "spectrogram", "-x", "1200", "-Y",
                            "400", "-t", entry["title"], "-o",
                            os.path.join(pngs, entry["file"] + ".png")], check=True)
    print(f"{len(playlist) - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
