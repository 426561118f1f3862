#!/usr/bin/env bash
# End to end: the preview host plays its scripted scene headless (windows open, one is dragged
# fast and stops, one closes, then a burst, a snowman and a plow run) through the real App,
# and the frames and the stored files must show what happened.
# e2e: quick (seconds; needs only the native build)
set -euo pipefail
cd "$(dirname "$0")/../.."

exe=build/dev/src/sim/glimmet-preview
if [ ! -x "$exe" ]; then
  cmake --preset dev >/dev/null
  cmake --build build/dev -j2 --target glimmet-preview
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state" GLIMMET_DEBUG=1

"$exe" --headless --seconds 8 --every 0.5 --out "$tmp/frames" | tee "$tmp/summary.txt"

python3 - "$tmp" <<'PY'
import ctypes, ctypes.util, datetime, json, pathlib, re, sys

tmp = pathlib.Path(sys.argv[1])
failures = []
def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)

# PNG frames are read with the same Cairo library the preview writes them with.
cairo = ctypes.CDLL(ctypes.util.find_library("cairo") or "libcairo.so.2")
cairo.cairo_image_surface_create_from_png.restype = ctypes.c_void_p
cairo.cairo_image_surface_create_from_png.argtypes = [ctypes.c_char_p]
for name in ("get_width", "get_height", "get_stride"):
    getattr(cairo, "cairo_image_surface_" + name).argtypes = [ctypes.c_void_p]
cairo.cairo_image_surface_get_data.restype = ctypes.c_void_p
cairo.cairo_image_surface_get_data.argtypes = [ctypes.c_void_p]
cairo.cairo_surface_status.argtypes = [ctypes.c_void_p]
cairo.cairo_surface_destroy.argtypes = [ctypes.c_void_p]

def read_png(path):
    """(width, height, stride, BGRA bytes) of a PNG file."""
    s = cairo.cairo_image_surface_create_from_png(str(path).encode())
    assert cairo.cairo_surface_status(s) == 0, path
    w = cairo.cairo_image_surface_get_width(s)
    h = cairo.cairo_image_surface_get_height(s)
    stride = cairo.cairo_image_surface_get_stride(s)
    data = ctypes.string_at(cairo.cairo_image_surface_get_data(s), stride * h)
    cairo.cairo_surface_destroy(s)
    return w, h, stride, data

def white_pixels(img, x0, x1, y0, y1):
    _, _, stride, data = img
    n = 0
    for y in range(y0, y1):
        row = data[y * stride + x0 * 4:y * stride + x1 * 4]
        for i in range(0, len(row), 4):
            n += row[i] > 215 and row[i + 1] > 215 and row[i + 2] > 215
    return n

frames = sorted((tmp / "frames").glob("frame_*.png"))
check(len(frames) == 16, f"16 frames written ({len(frames)})")
summary = (tmp / "summary.txt").read_text()
m = re.search(r"caps (\d+), balls (\d+), snowmen today (\d+), landed today (\d+)", summary)
check(m is not None, "summary line")
caps, balls, snowmen, landed = map(int, m.groups())
check(caps == 4, f"four windows hold caps after one of five closed ({caps})")
check(balls == 3 and snowmen == 1, f"one snowman of three balls ({balls} balls, {snowmen})")

last = read_png(frames[-1])
check(last[0] == 3520 and last[1] == 1080, "the frame shows both monitors")
# Snow lies on the top edges of the windows (the sky there is dark blue).
check(white_pixels(last, 2300, 2900, 400, 420) > 300, "snow on the Music window (secondary)")
check(white_pixels(last, 1150, 1400, 312, 330) > 150, "snow on the Browser window where it stopped")
check(white_pixels(last, 300, 800, 72, 90) > 300, "snow on the Terminal window opened at 0.6 s")
check(white_pixels(last, 40, 700, 1016, 1032) > 500, "snow on the taskbar")
check(white_pixels(last, 2000, 3500, 1066, 1080) > 500, "snow along the secondary monitor's bottom")
# Where the Chat window stood before it closed, no cap is left: only a few flakes.
check(white_pixels(last, 1300, 1700, 104, 120) < 60, "no cap where the closed Chat window was")
before_move = read_png(frames[2])  # 1.5 s: the Browser at its first place
check(white_pixels(before_move, 700, 1000, 312, 330) > 100, "snow on the Browser before the drag")

cfg = tmp / "config" / "glimmet"
stats = json.loads((cfg / "stats.json").read_text())
check(stats["snowmen"] == 1, "stats.json counts the snowman")
check(stats["landedToday"] > 0 and stats["landedToday"] == landed, "stats.json counts landed flakes")
check(stats["day"] == datetime.date.today().isoformat(), "stats.json is for today")
settings = json.loads((cfg / "settings.json").read_text())
check(len(settings) == 21 and settings["snowing"] and settings["snowballs"], "settings.json saved")
drifts = json.loads((cfg / "drifts.json").read_text())
check(len(drifts) == 2 and all(max(d) > 1.0 for d in drifts), "drifts.json holds both docks")
log = (tmp / "state" / "glimmet" / "glimmet.log").read_text()
check("gfx ok, warp=true" in log and "pace Off -> Full" in log, "the log tells the start")
check(re.search(r"frames [\d.]+/s tick avg", log) is not None, "the frame statistics line")
check(not any(tmp.glob("config/glimmet/*.tmp")), "no temporary files left")
sys.exit(1 if failures else 0)
PY
