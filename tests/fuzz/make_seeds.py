#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

The seeds are small, readable starting points: well-formed files and scripts, and
the awkward cases next to them. Run again after changing a target's input format;
regression inputs of findings (crash-*, timeout-*) are kept as they are.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def config(directory=b"C:\\TALVO\\", level=3, size=102):
    b = bytearray(max(size, 102))
    b[: min(len(directory), 96)] = directory[:96]
    b[96] = level & 0xFF
    return bytes(b[:size])


def course(size=736):
    return bytes((i * 29 + (i >> 5)) & 0xFF for i in range(size))


def library(count, patterns=None, tail=0):
    n = count if patterns is None else patterns
    return struct.pack("<h", count) + bytes((i * 7 + i // 32) & 0xFF for i in range(n * 32)) + b"\xee" * tail


# The system configuration file.
put("fuzz_system_config", "plain", config())
put("fuzz_system_config", "level1", config(level=1))
put("fuzz_system_config", "level_negative", config(level=-1))
put("fuzz_system_config", "level0", config(level=0))
put("fuzz_system_config", "level2", config(level=2))
put("fuzz_system_config", "short50", config(size=50))
put("fuzz_system_config", "long200", config(size=200))
put("fuzz_system_config", "directory_without_end", config(directory=b"T" * 96))
put("fuzz_system_config", "directory_of_73", config(directory=b"C:\\TALVO\\" + b"\\" * 64))
put("fuzz_system_config", "directory_lower_case", config(directory=b"c:\\talvo\\"))
put("fuzz_system_config", "directory_unmapped", config(directory=b"D:\\TALVO\\"))
put("fuzz_system_config", "directory_relative", config(directory=b"..\\"))

# The course file: the first byte picks the argument (name length in its low bits).
put("fuzz_course_file", "demo", bytes([4]) + course())
put("fuzz_course_file", "demo_with_tail", bytes([4]) + course(1000))
put("fuzz_course_file", "demo_735", bytes([4]) + course(735))
put("fuzz_course_file", "demo_empty", bytes([4]))
put("fuzz_course_file", "name_of_9", bytes([9]) + course())
put("fuzz_course_file", "name_of_10", bytes([10]) + course())
put("fuzz_course_file", "name_of_0", bytes([0]) + course())
put("fuzz_course_file", "lower_case_file", bytes([0x44]) + course())
put("fuzz_course_file", "upper_c", bytes([0x84]) + course(800))

# The library file.
put("fuzz_library_file", "empty", b"")
put("fuzz_library_file", "one_byte", b"\x01")
put("fuzz_library_file", "count0", library(0))
put("fuzz_library_file", "count0_tail31", library(0, tail=31))
put("fuzz_library_file", "count1_short", library(1, patterns=0) + b"\x55" * 31)
put("fuzz_library_file", "count1", library(1))
put("fuzz_library_file", "count5_tail", library(5, tail=70))
put("fuzz_library_file", "count20", library(20))
put("fuzz_library_file", "count_minus1", library(-1, patterns=2))
put("fuzz_library_file", "count_minus32768", library(-32768, patterns=1))
put("fuzz_library_file", "count2048", library(2048, patterns=3))
put("fuzz_library_file", "count32767", library(32767, patterns=3))
put("fuzz_library_file", "shorter_than_count", library(10, patterns=9))

# The input script parser.
put("fuzz_input_script", "keys", "a\nQ\n5\nEsc\nEnter\nBackspace\nTab\nSpace\n \nUp\nDown\nLeft\nRight\n"
    "Home\nEnd\nPgUp\nPgDn\nIns\nDel\nF1\nF10\nF12\n")
put("fuzz_input_script", "modifiers", "Shift+F1\nCtrl+F8\nAlt+F8\nCtrl+A\nAlt+X\nCtrl+Left\nShift+Tab\n"
    "Ctrl+Alt+Del\nShift+Shift+A\nAlt+\n")
put("fuzz_input_script", "mouse", "mouse 21 0\nmouse 0 -42\nmouse -32768 32767\nmouse 1\nmouse a b\n"
    "click left\nclick right\nclick both\npress left\nrelease right\npress both\n")
put("fuzz_input_script", "other", "# comment\n\n   \ntext Hello, world  \ntext \ntext\nshot a.png\n"
    "shot My Shot.PNG\nshot x.txt\nticks 18\nticks 4294967295\nticks -1\nclose\nclose now\n")
put("fuzz_input_script", "odd_bytes", "a\r\n\x01\n\xc3\xa9\nF13\nwobble 3\n\ttext x\n")

# A whole session: flags, library choice, course tail, then one byte an event
# (0-47 keys, 48-52 mouse with two more bytes, 53-59 buttons, 60 ticks, 61 text,
# 62 close (128 and up; else Esc), 63 Enter); flags: 1 work folder, 2 library file, 4 raw library bytes,
# 8 course tail, 16/32 resolution level, 64 no mouse, 128 quit at the end.
A, D, M, C, R, Q, B, Y, N, F, E = 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20
ESC, ENTER, UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN = 22, 23, 27, 28, 29, 30, 31, 32, 33, 34
F8, ALT_F8 = 38, 39
put("fuzz_session", "copy_and_quit", bytes([0x8B, 3, 40, RIGHT, C, RIGHT, ENTER]))
put("fuzz_session", "add_edit", bytes([0x83, 3, 0, A, A, F, RIGHT, F, DOWN, E, HOME, F, ESC]))
put("fuzz_session", "add_before", bytes([0x83, 3, 0, A, B, F, ESC, LEFT]))
put("fuzz_session", "delete", bytes([0x83, 3, 0, RIGHT, D, Y, ENTER, D, N, ENTER]))
put("fuzz_session", "resolution", bytes([0x83, 3, 0, R, RIGHT, ENTER, R, 48, 30, 0, 53, F8, R, ALT_F8]))
put("fuzz_session", "paging", bytes([0x83, 13, 0, PGDN, PGDN, DOWN, UP, PGUP, RIGHT, LEFT]))
put("fuzz_session", "full_library_add", bytes([0x83, 14, 0, A, A, ENTER, ESC]))
put("fuzz_session", "mouse_editing", bytes([0x83, 3, 0, M, 48, 40, 0, 53, 48, 0, 40, 54, 56, 57, ESC]))
put("fuzz_session", "no_library_file", bytes([0x81, 0, 0, RIGHT, C, ENTER]))
put("fuzz_session", "no_work_folder", bytes([0x82, 3, 0, A, A, F, ESC]))
put("fuzz_session", "raw_library", bytes([0x87, 18]) + library(1, tail=2) + bytes([M, F, ESC]))
put("fuzz_session", "empty_library", bytes([0x83, 0, 0, M, C, D, A, F, ESC]))
put("fuzz_session", "close_in_editor", bytes([0x03, 3, 0, M, F, 0xBE]))
put("fuzz_session", "text_and_ticks", bytes([0xC3, 3, 0, 61, 5, 40, 41, 42, 43, 44, 60, 200, Q]))

# fuzz_picture_import: one file of each format import reads, and their near misses.
# (sheet.png, a contact sheet of three patterns, is made by `fillib sheet L.FIL
# sheet.png --scale 1` and kept as it is.)
ROWS = [(0x8001 >> (y % 16)) | (1 << y) for y in range(16)]
RASTER = b"".join(struct.pack(">H", r & 0xFFFF) for r in ROWS)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def one_bit_png(raster, width=16, height=16):
    row_bytes = (width + 7) // 8
    lines = b"".join(b"\0" + raster[y * row_bytes:(y + 1) * row_bytes] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 3, 0, 0, 0))
            + png_chunk(b"PLTE", b"\xff\xff\xff\0\0\0") + png_chunk(b"IDAT", zlib.compress(lines))
            + png_chunk(b"IEND", b""))


def xbm(name, raster):
    mirrored = [int("{:08b}".format(b)[::-1], 2) for b in raster]
    values = ", ".join("0x%02x" % b for b in mirrored)
    return ("#define %s_width 16\n#define %s_height 16\nstatic unsigned char %s_bits[] = {\n   %s };\n"
            % (name, name, name, values))


plain = "P1\n# plain\n16 16\n" + "".join(
    "".join("1" if r & (0x8000 >> x) else "0" for x in range(16)) + "\n" for r in ROWS)
put("fuzz_picture_import", "raw.pbm", b"P4\n# two\n16 16\n" + RASTER + b"P4 16 16\n" + RASTER[::-1])
put("fuzz_picture_import", "plain.pbm", plain)
put("fuzz_picture_import", "eight.pbm", b"P4\n8 8\n" + RASTER[:8])
put("fuzz_picture_import", "grey.pgm", b"P5 16 16 255\n" + bytes(256))
put("fuzz_picture_import", "two.xbm", xbm("a", RASTER) + xbm("b", RASTER[::-1]))
put("fuzz_picture_import", "x10.xbm",
    "#define s_width 16\n#define s_height 16\nstatic short s_bits[] = {" +
    ", ".join("0x%04x" % r for r in ROWS) + "};\n")
put("fuzz_picture_import", "one.png", one_bit_png(RASTER))
put("fuzz_picture_import", "wide.png", one_bit_png(RASTER * 2, 32, 16))


def gimp_pattern(rows, depth, name=b"seed 1"):
    pixels = b""
    for r in rows:
        for x in range(16):
            on = bool(r & (0x8000 >> x))
            pixels += (b"\0\0\0" + (b"\xff" if on else b"\0")) if depth == 4 else (b"\0" if on else b"\xff")
    return struct.pack(">6I", 24 + len(name) + 1, 1, 16, 16, depth, 0x47504154) + name + b"\0" + pixels


def one_bit_bmp(raster):
    rows = b"".join(raster[2 * y:2 * y + 2] + b"\0\0" for y in range(15, -1, -1))
    return (b"BM" + struct.pack("<IIIIiiHHIIiiII", 126, 0, 62, 40, 16, 16, 1, 1, 0, 64, 2835, 2835, 2, 2)
            + b"\xff\xff\xff\0\0\0\0\0" + rows)


def runs(rows):
    d = ""
    for y, r in enumerate(rows):
        x = 0
        while x < 16:
            if r & (0x8000 >> x):
                start = x
                while x < 16 and r & (0x8000 >> x):
                    x += 1
                d += "M%d %dh%dv1h-%dz" % (start, y, x - start, x - start)
            else:
                x += 1
    return d


put("fuzz_picture_import", "one.pat", gimp_pattern(ROWS, 1))
put("fuzz_picture_import", "clear.pat", gimp_pattern(ROWS, 4))
put("fuzz_picture_import", "one.bmp", one_bit_bmp(RASTER))


def deep_bmp(rows, bits, compression=0, palette=(), pixels=None, header=40, masks=()):
    """A 16 x 16 BMP of `bits` a pixel: the pattern's pixels as palette index or colour
    1 (set) and 0 (clear), or `pixels` as they are (already packed rows, bottom-up)."""
    if pixels is None:
        stride = (16 * bits + 31) // 32 * 4
        out = b""
        for y in range(15, -1, -1):
            row = bytearray(stride)
            for x in range(16):
                on = bool(rows[y] & (0x8000 >> x))
                if bits == 4:
                    row[x // 2] |= (1 if on else 0) << (4 if x % 2 == 0 else 0)
                elif bits == 8:
                    row[x] = 1 if on else 0
                else:
                    value = 0 if on else 0xFFFFFFFF
                    row[x * bits // 8:(x + 1) * bits // 8] = value.to_bytes(4, "little")[:bits // 8]
            out += bytes(row)
        pixels = out
    extra = b"".join(struct.pack("<I", m) for m in masks)
    head = struct.pack("<IiiHHIIiiII", header, 16, 16, 1, bits, compression, len(pixels), 2835, 2835,
                       len(palette), 0)
    head = (head + extra).ljust(header, b"\0") if header > 40 else head + extra
    pal = b"".join(struct.pack("<I", c) for c in palette)
    offset = 14 + len(head) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + head + pal + pixels


put("fuzz_picture_import", "four.bmp", deep_bmp(ROWS, 4, palette=(0xFFFFFF, 0x404040, 0x808080)))
put("fuzz_picture_import", "eight.bmp", deep_bmp(ROWS, 8, palette=(0xFFFFFF, 0)))
put("fuzz_picture_import", "rgb24.bmp", deep_bmp(ROWS, 24))
put("fuzz_picture_import", "rgba32.bmp",
    deep_bmp(ROWS, 32, compression=3, header=124, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
RLE8 = b"".join(b"\0\x10" + bytes(1 if r & (0x8000 >> x) else 0 for x in range(16)) + b"\0\0"
                for r in ROWS[::-1]) + b"\0\x01"
put("fuzz_picture_import", "rle8.bmp", deep_bmp(ROWS, 8, compression=1, palette=(0xFFFFFF, 0), pixels=RLE8))
put("fuzz_picture_import", "rle4.bmp",
    deep_bmp(ROWS, 4, compression=2, palette=(0xFFFFFF, 0), pixels=b"\x10\x01\0\0\x08\x11\0\x01"))
put("fuzz_picture_import", "two.svg",
    '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="96" height="64">\n'
    '<defs><pattern id="fill-1" patternUnits="userSpaceOnUse" width="16" height="16">'
    '<rect width="16" height="16" fill="#fff"/><path fill="#000" d="%s"/></pattern>\n'
    '<pattern id="fill-2" patternUnits="userSpaceOnUse" width="16" height="16">'
    '<rect x="3" y="4" width="1" height="1"/><path d="%s"/></pattern></defs>\n'
    '<rect width="64" height="64" fill="url(#fill-1)"/></svg>\n' % (runs(ROWS), runs(ROWS[::-1])))
put("fuzz_picture_import", "regression-svg-id-newline.svg",
    '<svg xmlns="http://www.w3.org/2000/svg"><defs><pattern id="a\n\xff" width="8"/></defs></svg>')
put("fuzz_picture_import", "tile4x2.xbm",
    "#define t_width 4\n#define t_height 2\nstatic char t_bits[] = {0x01, 0x06};\n")


# LibreOffice's pattern list, as fillib install reads it: a ZIP of a Content.xml naming
# the entries, a manifest and the pictures (stored and deflated members alike).
def pattern_list(entries, compression):
    import io
    import zipfile
    content = ('<?xml version="1.0" encoding="UTF-8"?>\n<ooo:bitmap-table '
               'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
               'xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:ooo="http://openoffice.org/2004/office">\n')
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest>\n'
                ' <manifest:file-entry manifest:full-path="/" manifest:media-type=""/>\n')
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), b"")
        for name, picture in entries:
            content += (' <draw:fill-image draw:name="%s" draw:display-name="%s" xlink:href="%s" '
                        'xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad" />\n' % (name, name, picture))
            manifest += ' <manifest:file-entry manifest:full-path="%s" manifest:media-type="image/png"/>\n' % picture
            z.writestr(picture, one_bit_png(RASTER))
        z.writestr("Content.xml", content + "</ooo:bitmap-table>")
        z.writestr("META-INF/manifest.xml", manifest + "</manifest:manifest>\n")
    return buffer.getvalue()


put("fuzz_pattern_list", "two.sop",
    pattern_list([("pct5", "Pictures/01_pct5.png"), ("VAR 01", "Pictures/VAR-1.png")], 8))
put("fuzz_pattern_list", "stored.sop", pattern_list([("a &amp; b", "Pictures/x.png")], 0))
put("fuzz_pattern_list", "empty.sop", pattern_list([], 8))
