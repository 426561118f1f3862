#!/usr/bin/env python3
"""Draws glimmet's icons and packs them into .ico files.

  make_icons.py OUT_DIR [--sheet SHEET.png]

Writes into OUT_DIR:
  glimmet.ico            application icon: 16, 20, 24, 32, 40, 48, 64, 128, 256
  tray_white.ico         six-armed snowflake in white, for a dark taskbar: 16 ... 64
  tray_navy.ico          the same snowflake in dark navy, for a light taskbar
  tray_white_update.ico  tray_white with a red-pink dot at the upper right (update available)
  tray_navy_update.ico   tray_navy with the same dot
and, with --sheet, one PNG showing every image at its own size and magnified, on a dark and
a light background.

Every size is drawn at that size, never scaled from a larger picture: strokes are whole
pixels wide (one pixel at 16 and 20 px, with a single pair of side branches) and the
vertical arms lie on whole pixel columns, so the small icons stay sharp.
"""
import argparse
import io
import math
import os
import struct
import sys

import cairo

TRAY_SIZES = [16, 20, 24, 32, 40, 48, 64]
APP_SIZES = [16, 20, 24, 32, 40, 48, 64, 128, 256]
SMALL_MAX = 20  # up to this size the flake is drawn with one-pixel strokes

WHITE = (1.0, 1.0, 1.0)
NAVY = (0x14 / 255, 0x24 / 255, 0x4B / 255)
DOT = (0xFF / 255, 0x3D / 255, 0x6E / 255)
APP_TOP = (0x2B / 255, 0x6C / 255, 0xD9 / 255)
APP_BOTTOM = (0x12 / 255, 0x2E / 255, 0x73 / 255)


# --- drawing -------------------------------------------------------------------------------

def surface(size):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    return s, cairo.Context(s)


def draw_flake_vector(ctx, size, cx, cy, radius, colour, stroke=None):
    """The flake drawn at its own size; the stroke width is a whole number of pixels and
    the centre sits on a pixel centre (odd widths) or corner (even), so the vertical arms
    cover whole pixel columns and stay sharp."""
    width = stroke if stroke else max(2, round(size / 14))

    if width % 2 == 1:
        cx, cy = math.floor(cx - 0.5) + 0.5, math.floor(cy - 0.5) + 0.5
    else:
        cx, cy = round(cx), round(cy)
    ctx.set_source_rgb(*colour)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    r = radius - width / 2
    for k in range(6):
        a = math.radians(90 + 60 * k)
        dx, dy = math.cos(a), -math.sin(a)
        ctx.move_to(cx, cy)
        ctx.line_to(cx + dx * r, cy + dy * r)
        for at, blen in ((0.52, 0.30), (0.80, 0.17)):
            if size < 40 and at > 0.6:
                continue  # one pair of branches is all a small icon can hold
            bx, by = cx + dx * r * at, cy + dy * r * at
            for turn in (-55, 55):
                b = a + math.radians(turn)
                ctx.move_to(bx, by)
                ctx.line_to(bx + math.cos(b) * r * blen, by - math.sin(b) * r * blen)
    ctx.stroke()
    # A small hexagon at the heart.
    ctx.arc(cx, cy, width * 1.1, 0, 2 * math.pi)
    ctx.fill()


def draw_flake(ctx, size, colour, box=None):
    """The flake filling `box` (x, y, side) of a size x size image."""
    x, y, side = box if box else (0, 0, size)
    # The smallest sizes get a one-pixel stroke: two pixels would fill the flake in.
    stroke = 1 if side <= SMALL_MAX else None
    draw_flake_vector(ctx, side, x + side / 2, y + side / 2, side / 2, colour, stroke)


def dot_geometry(size):
    r = max(3.5, size * 0.2)
    return size - r, r, r  # centre x, centre y, radius: touching the top and right edges


def draw_tray(size, colour, update):
    s, ctx = surface(size)
    draw_flake(ctx, size, colour)
    if update:
        cx, cy, r = dot_geometry(size)
        # Clear a ring around the dot so it stands apart from the arms at every size.
        ctx.set_operator(cairo.OPERATOR_CLEAR)
        ctx.arc(cx, cy, r + max(1.0, size / 20), 0, 2 * math.pi)
        ctx.fill()
        ctx.set_operator(cairo.OPERATOR_OVER)
        ctx.set_source_rgb(*DOT)
        ctx.arc(cx, cy, r, 0, 2 * math.pi)
        ctx.fill()
    return s


def rounded_square(ctx, x, y, side, radius):
    ctx.new_sub_path()
    ctx.arc(x + side - radius, y + radius, radius, -math.pi / 2, 0)
    ctx.arc(x + side - radius, y + side - radius, radius, 0, math.pi / 2)
    ctx.arc(x + radius, y + side - radius, radius, math.pi / 2, math.pi)
    ctx.arc(x + radius, y + radius, radius, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def draw_app(size):
    s, ctx = surface(size)
    inset = 0 if size <= 24 else round(size / 32)
    side = size - 2 * inset
    rounded_square(ctx, inset, inset, side, max(2.0, side * 0.22))
    grad = cairo.LinearGradient(0, inset, 0, inset + side)
    grad.add_color_stop_rgb(0, *APP_TOP)
    grad.add_color_stop_rgb(1, *APP_BOTTOM)
    ctx.set_source(grad)
    ctx.fill()
    pad = max(2, round(size * 0.14))
    draw_flake(ctx, size, WHITE, (pad, pad, size - 2 * pad))
    return s


# --- files ---------------------------------------------------------------------------------

def png_bytes(surf):
    buf = io.BytesIO()
    surf.write_to_png(buf)
    return buf.getvalue()


def bgra_unpremultiplied(surf):
    """Rows bottom-up, straight alpha, as an icon's 32-bit bitmap wants them."""
    surf.flush()
    w, h, stride = surf.get_width(), surf.get_height(), surf.get_stride()
    data = bytes(surf.get_data())
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            b, g, r, a = data[y * stride + 4 * x: y * stride + 4 * x + 4]  # little-endian ARGB32
            if a not in (0, 255):
                b, g, r = (min(255, (c * 255 + a // 2) // a) for c in (b, g, r))
            elif a == 0:
                b = g = r = 0
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    return b"".join(rows)


def dib_bytes(surf):
    w, h = surf.get_width(), surf.get_height()
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_stride = ((w + 31) // 32) * 4
    return header + bgra_unpremultiplied(surf) + bytes(mask_stride * h)


def ico_bytes(surfaces):
    """Images below 256 px as 32-bit bitmaps (what every loader takes), 256 px as PNG."""
    images = []
    for surf in surfaces:
        size = surf.get_width()
        images.append((size, png_bytes(surf) if size >= 256 else dib_bytes(surf)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, blob in images:
        out += blob
    return out


def contact_sheet(rows, path):
    """Each row: a label and its images; each image at 1x, then magnified 4x (pixel by
    pixel), on a dark and on a light taskbar colour."""
    zoom = 4
    pad = 8
    label_w = 170
    widths = [sum(s.get_width() * (1 + zoom) + 3 * pad for s in imgs) for _, imgs in rows]
    heights = [max(s.get_height() for s in imgs) * zoom + 2 * pad for _, imgs in rows]
    half_w = label_w + max(widths)
    total_h = sum(heights)
    sheet = cairo.ImageSurface(cairo.FORMAT_RGB24, half_w, total_h * 2)
    ctx = cairo.Context(sheet)
    for band, bg, fg in ((0, (0.12, 0.12, 0.13), (0.9, 0.9, 0.9)),
                         (1, (0.93, 0.94, 0.96), (0.1, 0.1, 0.1))):
        y = band * total_h
        ctx.set_source_rgb(*bg)
        ctx.rectangle(0, y, half_w, total_h)
        ctx.fill()
        for (label, imgs), h in zip(rows, heights):
            ctx.set_source_rgb(*fg)
            ctx.select_font_face("sans")
            ctx.set_font_size(13)
            ctx.move_to(pad, y + pad + 14)
            ctx.show_text(label)
            x = label_w
            for s in imgs:
                size = s.get_width()
                ctx.set_source_surface(s, x, y + pad)
                ctx.paint()
                x += size + pad
                ctx.save()
                ctx.translate(x, y + pad)
                ctx.scale(zoom, zoom)
                ctx.set_source_surface(s, 0, 0)
                ctx.get_source().set_filter(cairo.FILTER_NEAREST)
                ctx.paint()
                ctx.restore()
                x += size * zoom + 2 * pad
            y += h
    sheet.write_to_png(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("--sheet")
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)

    sets = {
        "glimmet.ico": [draw_app(s) for s in APP_SIZES],
        "tray_white.ico": [draw_tray(s, WHITE, False) for s in TRAY_SIZES],
        "tray_navy.ico": [draw_tray(s, NAVY, False) for s in TRAY_SIZES],
        "tray_white_update.ico": [draw_tray(s, WHITE, True) for s in TRAY_SIZES],
        "tray_navy_update.ico": [draw_tray(s, NAVY, True) for s in TRAY_SIZES],
    }
    for name, imgs in sets.items():
        tmp = os.path.join(args.out_dir, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(ico_bytes(imgs))
        os.replace(tmp, os.path.join(args.out_dir, name))
    if args.sheet:
        rows = [(name[:-4], imgs) for name, imgs in sets.items()]
        rows[0] = ("glimmet (to 128)", rows[0][1][:-1])
        rows.append(("glimmet 256", sets["glimmet.ico"][-1:]))
        contact_sheet(rows, args.sheet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
