#!/usr/bin/env python3
"""Builds the finished panel page: the source page with the string table (tools/strings.py
json) in place of the /*@STRINGS@*/{} marker and the Nunito font embedded as a WOFF2 data URL
in place of the /*@NUNITO@*/ marker. Without a font file the marker is dropped and the page
falls back to the system fonts its style sheet names.

usage: build_page.py SOURCE OUTPUT STRINGS.json [FONT.woff2]
"""
import base64
import pathlib
import sys

MARKER = "/*@NUNITO@*/"
STRINGS_MARKER = "/*@STRINGS@*/{}"


def font_face(font: bytes) -> str:
    data = base64.b64encode(font).decode("ascii")
    return (
        "@font-face { font-family: Nunito; font-style: normal; font-weight: 500 900; "
        "font-display: block; src: url(data:font/woff2;base64," + data + ") format(\"woff2\"); }"
    )


def main() -> int:
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    source = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8")
    for marker in (MARKER, STRINGS_MARKER):
        if source.count(marker) != 1:
            print(f"build_page: {sys.argv[1]} must hold {marker} exactly once", file=sys.stderr)
            return 1
    # Inside a script element "</" could end it early.
    strings = pathlib.Path(sys.argv[3]).read_text(encoding="utf-8").replace("</", "<\\/")
    face = ""
    if len(sys.argv) == 5 and pathlib.Path(sys.argv[4]).is_file():
        font = pathlib.Path(sys.argv[4]).read_bytes()
        if font[:4] != b"wOF2":
            print(f"build_page: {sys.argv[4]} is not a WOFF2 font", file=sys.stderr)
            return 1
        face = font_face(font)
    else:
        print("build_page: no Nunito font (run scripts/setup); the page uses system fonts",
              file=sys.stderr)
    out = pathlib.Path(sys.argv[2])
    tmp = out.with_suffix(".tmp")
    page = source.replace(MARKER, face).replace(STRINGS_MARKER, strings)
    tmp.write_text(page, encoding="utf-8", newline="\n")
    tmp.replace(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
