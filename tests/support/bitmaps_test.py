#!/usr/bin/env python3
"""The tests' bitmap writer checked against a real decoder.

Every kind of file bitmaps.py writes is decoded by ImageMagick and must show
the picture it was made from, pixel for pixel; the run-length encoder's codes
are checked byte for byte on one row that needs every kind of code, and the
writer of pictures too big to hold against the whole-file writer. Skipped
(exit code 77) without ImageMagick's /usr/bin/convert.

    bitmaps_test.py
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bitmaps  # noqa: E402

CONVERT = "/usr/bin/convert"  # by full path: an earlier convert on PATH may be a stand-in
SKIP = 77

PALETTE = [0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFCC00, 0x008080, 0x7E2553,
           0x1D2B53, 0xAB5236, 0x5F574F, 0xC2C3C7, 0xFF004D, 0x29ADFF, 0x00E436, 0xFFEC27]


def scene(x, y):
    """Runs of one index on the left, every index changing on the right: the
    run-length encoder needs encoded and absolute runs for it."""
    if x < 9:
        return (y // 2) % 16
    return (x * 7 + y * 3) % 16


def colour_scene(x, y):
    return PALETTE[scene(x, y)] ^ (x * 0x081018 + y * 0x100408 if x >= 9 else 0)


def decode(data, directory, name):
    path = os.path.join(directory, name + ".bmp")
    bitmaps.write(path, data)
    size = subprocess.run([CONVERT, path, "-format", "%w %h", "info:"], capture_output=True, text=True,
                          check=True).stdout
    width, height = (int(v) for v in size.split())
    raw = subprocess.run([CONVERT, path, "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    return width, height, [int.from_bytes(raw[i:i + 3], "big") for i in range(0, len(raw), 3)]


def top_bits(masks):
    """A colour cut to the top bits of each channel that masks keep: what a
    16-bit pixel holds of it, whichever way a decoder widens it again."""
    def cut(c):
        out = 0
        for shift, mask in zip((16, 8, 0), masks):
            bits = bin(mask).count("1")
            out |= ((c >> shift) & 0xFF) >> (8 - bits) << (8 - bits) << shift
        return out
    return cut


def indexed(depth):
    count = 1 << depth
    return lambda x, y: scene(x, y) % count, PALETTE[:count] if depth < 8 else PALETTE + [0x123456] * 240


# (name, width, height, depth, options, pixel_at, the colour a value shows,
# the part of a colour the file keeps)
def cases():
    table = []
    for depth in (1, 4, 8):
        pixel_at, palette = indexed(depth)
        table.append(("%d-bit palette" % depth, 21, 7, depth, {"palette": palette}, pixel_at,
                      lambda c, p=palette: p[c], None))
    pixel_at, palette = indexed(8)
    table.append(("8-bit palette, colours used 0", 13, 5, 8, {"palette": palette[:256], "colours_used": 0},
                  pixel_at, lambda c: palette[c], None))
    pixel_at, palette = indexed(4)
    table += [
        ("RLE8", 37, 9, 8, {"palette": PALETTE, "compression": bitmaps.BI_RLE8}, lambda x, y: scene(x, y),
         lambda c: PALETTE[c], None),
        ("RLE8 wider than one run", 300, 3, 8, {"palette": PALETTE, "compression": bitmaps.BI_RLE8},
         lambda x, y: 3 if x < 280 else x % 16, lambda c: PALETTE[c], None),
        ("RLE4", 37, 9, 4, {"palette": PALETTE, "compression": bitmaps.BI_RLE4}, pixel_at,
         lambda c: PALETTE[c], None),
        ("RLE4 of odd width", 19, 4, 4, {"palette": PALETTE, "compression": bitmaps.BI_RLE4}, pixel_at,
         lambda c: PALETTE[c], None),
        ("16-bit 5-5-5", 15, 6, 16, {}, colour_scene, None, top_bits(bitmaps.MASKS_555)),
        ("16-bit bit fields 5-6-5", 15, 6, 16, {"masks": bitmaps.MASKS_565}, colour_scene, None,
         top_bits(bitmaps.MASKS_565)),
        ("24-bit", 17, 5, 24, {}, colour_scene, None, None),
        ("24-bit top-down", 17, 5, 24, {"top_down": True}, colour_scene, None, None),
        ("32-bit", 11, 6, 32, {"fourth": 0x0A}, colour_scene, None, None),
        ("32-bit bit fields", 11, 6, 32, {"masks": (0xFF00, 0xFF0000, 0xFF000000)}, colour_scene, None, None),
        ("32-bit bit fields in a 56-byte header", 11, 6, 32,
         {"masks": (0xFF0000, 0xFF00, 0xFF, 0), "info_size": 56}, colour_scene, None, None),
        ("8-bit, 124-byte header and a gap before the pixels", 9, 4, 8,
         {"palette": PALETTE, "info_size": 124, "gap": b"\x77" * 10}, lambda x, y: scene(x, y),
         lambda c: PALETTE[c], None),
        ("24-bit, 12-byte core header", 6, 3, 24, {"info_size": 12}, colour_scene, None, None),
        ("1 x 1", 1, 1, 24, {}, lambda x, y: 0x336699, None, None),
    ]
    return table


def check_decoded(directory):
    failures = []
    for name, width, height, depth, options, pixel_at, shows, kept in cases():
        shows = shows or (lambda c: c)
        kept = kept or (lambda c: c)
        data = bitmaps.bitmap(width, height, depth, pixel_at, **options)
        try:
            got_width, got_height, pixels = decode(data, directory, name.replace(" ", "_"))
        except subprocess.CalledProcessError as error:
            failures.append("%s: ImageMagick could not read it: %s" % (name, error.stderr))
            continue
        if (got_width, got_height) != (width, height):
            failures.append("%s: decoded as %d x %d" % (name, got_width, got_height))
            continue
        for i, got in enumerate(pixels):
            x, y = i % width, i // width
            want = kept(shows(pixel_at(x, y)))
            if kept(got) != want:
                failures.append("%s: pixel (%d, %d) is %06x, expected %06x" % (name, x, y, got, want))
                break
    return failures


def check_codes():
    """Byte-exact codes where the format leaves no choice."""
    failures = []
    # A run of three, three single indexes as an absolute run padded to an
    # even length, a pair, then the end of the bitmap.
    rle8 = bitmaps.run_length([[1, 1, 1, 2, 3, 4, 5, 5]], 8)
    if rle8 != bytes([3, 1, 0, 3, 2, 3, 4, 0, 2, 5, 0, 1]):
        failures.append("RLE8 codes: %s" % rle8.hex(" "))
    # Two rows: the first ends with an end of line, the last with the end of
    # the bitmap; RLE4 packs an absolute run two indexes to a byte.
    rle4 = bitmaps.run_length([[7, 7, 7, 7], [1, 2, 3]], 4)
    if rle4 != bytes([4, 0x77, 0, 0, 0, 3, 0x12, 0x30, 0, 1]):
        failures.append("RLE4 codes: %s" % rle4.hex(" "))
    # A picture of no pixels is a valid file: headers, no rows.
    empty = bitmaps.bitmap(0, 0, 24)
    if len(empty) != 54 or empty[18:26] != bytes(8) or empty[2:6] != (54).to_bytes(4, "little"):
        failures.append("0 x 0 file: %s" % empty.hex(" "))
    # Overrides reach the header and nothing else.
    lying = bitmaps.bitmap(1, 1, 24, overrides={"width": 100000, "height": -100000, "offset": 7})
    if (lying[18:26] != (100000).to_bytes(4, "little") + (-100000).to_bytes(4, "little", signed=True)
            or lying[10:14] != (7).to_bytes(4, "little") or len(lying) != 58):
        failures.append("overrides: %s" % lying.hex(" "))
    return failures


def check_streamed(directory):
    """write_rows() writes the file that bitmap() makes of the same rows, and
    photo_rows() gives whole stored rows, padding included."""
    failures = []
    path = os.path.join(directory, "streamed.bmp")
    for name, width, height, depth, pixel_at, palette in [
            ("24-bit of odd width", 5, 3, 24, colour_scene, ()),
            ("8-bit palette", 7, 4, 8, lambda x, y: scene(x, y), PALETTE)]:
        stored = [bitmaps.pack_row(row, depth) for row in bitmaps.rows_of(width, height, pixel_at)[::-1]]
        bitmaps.write_rows(path, width, height, depth, iter(stored), palette)
        with open(path, "rb") as f:
            if f.read() != bitmaps.bitmap(width, height, depth, pixel_at, palette=palette):
                failures.append("write_rows, %s: not the file bitmap() makes" % name)
    rows = list(bitmaps.photo_rows(5, 3, 1))
    if len(rows) != 3 or any(len(row) != bitmaps.stride(5, 24) for row in rows):
        failures.append("photo_rows of 5 x 3: rows of %s bytes" % [len(row) for row in rows])
    return failures


def main():
    failures = check_codes()
    with tempfile.TemporaryDirectory(prefix="qv-bitmaps") as directory:
        failures += check_streamed(directory)
    if os.access(CONVERT, os.X_OK):
        with tempfile.TemporaryDirectory(prefix="qv-bitmaps") as directory:
            failures += check_decoded(directory)
    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    if not os.access(CONVERT, os.X_OK):
        print("skipped: %s not found (the codes are right)" % CONVERT)
        return SKIP
    print("bitmaps: %d kinds of file decode as drawn, the run-length codes are right" % len(cases()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
