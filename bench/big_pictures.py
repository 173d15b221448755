"""The big pictures of the whole-run benchmarks, made with the standard library.

Written with the tests' bitmap writer (tests/support/bitmaps.py), which also
makes the photo; the benchmarks take it from the tests, never the other way.

    photo           three smooth gradients with noise in the low three bits of
                    every channel: neighbours almost never match, as in a photo
    pixel art       squares of 32 x 32 pixels in 16 colours and a few stray
                    pixels: long runs and big rectangles, a small page
    palette         8 bits, 256 colours round the colour wheel, indexes in
                    diagonal bands of 8 with noise of 0-3: short runs; stored
                    plain or RLE8-compressed

    python3 bench/big_pictures.py DIR NAME...   writes DIR/NAME.bmp for each of
        photo-4096 art-4096 palette-4096 rle8palette-4096 photo-16384x8192
        photo-640x360 photo-1024 art-1024
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import bitmaps  # noqa: E402


def pixel_art(width, height, seed):
    rng = random.Random(seed)
    colours = [0xFFFFFF] * 4 + [0x000000, 0x1D2B53, 0x7E2553, 0x008751, 0xAB5236, 0x5F574F,
                                0xC2C3C7, 0xFF004D, 0xFFA300, 0xFFEC27, 0x00E436, 0x29ADFF]

    def triple(c):
        return bytes((c & 0xFF, (c >> 8) & 0xFF, c >> 16))
    for band in range(height // 32):
        squares = b"".join(triple(rng.choice(colours)) * 32 for _ in range(width // 32))
        for _ in range(32):
            row = bytearray(squares)
            for _ in range(width // 512):
                x = rng.randrange(width)
                row[3 * x:3 * x + 3] = triple(rng.choice(colours))
            yield bytes(row)


def palette_indexes(width, height, seed):
    rng = random.Random(seed)
    bands = bytes((x // 8) & 0xFF for x in range(width))
    noise = int.from_bytes(b"\x03" * width, "little")
    shifts = [bytes((i + k) & 0xFF for i in range(256)) for k in range(256)]
    for y in range(height):
        row = int.from_bytes(bands.translate(shifts[(y // 8) & 0xFF]), "little")
        row ^= int.from_bytes(rng.randbytes(width), "little") & noise
        yield row.to_bytes(width, "little")


def wheel():
    """256 colours round the colour wheel, as 0xRRGGBB."""
    entries = []
    for i in range(256):
        h, f = divmod(i * 6, 256)
        up, down = f, 255 - f
        r, g, b = [(255, up, 0), (down, 255, 0), (0, 255, up), (0, down, 255), (up, 0, 255),
                   (255, 0, down)][h]
        entries.append(r << 16 | g << 8 | b)
    return entries


def write_rle8(path, width, height, rows, palette):
    data = bitmaps.run_length(list(rows), 8)
    bitmaps.write(path, bitmaps.assemble(width, height, 8, data, compression=bitmaps.BI_RLE8, palette=palette))


PICTURES = {
    "photo-4096": lambda p: bitmaps.write_rows(p, 4096, 4096, 24, bitmaps.photo_rows(4096, 4096, 1)),
    "art-4096": lambda p: bitmaps.write_rows(p, 4096, 4096, 24, pixel_art(4096, 4096, 2)),
    "palette-4096": lambda p: bitmaps.write_rows(p, 4096, 4096, 8, palette_indexes(4096, 4096, 3), wheel()),
    "rle8palette-4096": lambda p: write_rle8(p, 4096, 4096, palette_indexes(4096, 4096, 3), wheel()),
    "photo-16384x8192": lambda p: bitmaps.write_rows(p, 16384, 8192, 24, bitmaps.photo_rows(16384, 8192, 4)),
    # Small pictures, where the page writer's threads hardly pay.
    "photo-640x360": lambda p: bitmaps.write_rows(p, 640, 360, 24, bitmaps.photo_rows(640, 360, 5)),
    "photo-1024": lambda p: bitmaps.write_rows(p, 1024, 1024, 24, bitmaps.photo_rows(1024, 1024, 6)),
    "art-1024": lambda p: bitmaps.write_rows(p, 1024, 1024, 24, pixel_art(1024, 1024, 7)),
}


def main():
    directory, names = sys.argv[1], sys.argv[2:]
    for name in names:
        PICTURES[name](os.path.join(directory, name + ".bmp"))


if __name__ == "__main__":
    main()
