#!/usr/bin/env python3
"""Checks that a Windows executable's main icon is the given .ico file.

    pe_icon.py PROGRAM.exe ICON.ico

Reads the executable's first icon group and compares its images with the .ico's, byte for
byte. Exits 0 when they match, 1 (saying what differs) when they don't or the program has no
icon group.
"""
import struct
import sys

RT_ICON = 3
RT_GROUP_ICON = 14


def ico_images(path):
    data = open(path, "rb").read()
    _reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise SystemExit(f"{path}: not an icon file")
    images = []
    for i in range(count):
        _w, _h, _c, _r, _planes, _bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append(data[offset:offset + size])
    return images


class Pe:
    def __init__(self, path):
        self.data = data = open(path, "rb").read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise SystemExit(f"{path}: not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(vsize, raw_size), raw))
        self.rsrc = self.offset(self.rsrc_rva)

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise SystemExit(f"RVA {rva:#x} lies in no section")

    def entries(self, directory):
        """(id, is_directory, offset relative to the resource section) of a directory."""
        named, ids = struct.unpack_from("<HH", self.data, self.rsrc + directory + 12)
        out = []
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, self.rsrc + directory + 16 + 8 * i)
            out.append((name, bool(target & 0x80000000), target & 0x7FFFFFFF))
        return out

    def resource(self, kind, ident=None):
        """The bytes of resource KIND with id IDENT (the first one when IDENT is None)."""
        for k, _, types in self.entries(0):
            if k != kind:
                continue
            for name, _, languages in self.entries(types):
                if ident is not None and name != ident:
                    continue
                _, _, leaf = self.entries(languages)[0]
                rva, size = struct.unpack_from("<II", self.data, self.rsrc + leaf)
                start = self.offset(rva)
                return self.data[start:start + size]
        return None


def main():
    program, icon = sys.argv[1], sys.argv[2]
    pe = Pe(program)
    group = pe.resource(RT_GROUP_ICON)
    if group is None:
        print(f"{program}: no icon group")
        return 1
    count = struct.unpack_from("<H", group, 4)[0]
    images = []
    for i in range(count):
        ident = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
        images.append(pe.resource(RT_ICON, ident))
    expected = ico_images(icon)
    if None in images or sorted(images) != sorted(expected):
        print(f"{program}: its icon has {count} images, not the {len(expected)} of {icon}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
