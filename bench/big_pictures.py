"""The big pictures of the whole-run benchmarks, made with the standard library.

    photo           three smooth gradients with noise in the low three bits of
                    every channel: neighbours almost never match, as in a photo
    pixel art       squares of 32 x 32 pixels in 16 colours and a few stray
                    pixels: long runs and big rectangles, a small page
    palette         8 bits, 256 colours round the colour wheel, indexes in
                    diagonal bands of 8 with noise of 0-3: short runs; stored
                    plain or RLE8-compressed

    python3 bench/big_pictures.py DIR NAME...   writes DIR/NAME.bmp for each of
        photo-4096 art-4096 palette-4096 rle8palette-4096 photo-16384x8192
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import bitmaps  # noqa: E402


def write_bmp(path, width, height, bits, rows, palette=b""):
    """rows yields the stored rows, bottom row first, each padded to 4 bytes."""
    stride = (width * bits // 8 + 3) & ~3
    offset = 14 + 40 + len(palette)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", offset + stride * height, 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * height,
                            2835, 2835, len(palette) // 4, 0))
        f.write(palette)
        for row in rows:
            f.write(row)


def photo(width, height, seed):
    rng = random.Random(seed)
    n = width * 3
    base = bytearray(n)
    for x in range(width):
        base[3 * x] = x * 255 // (width - 1)            # blue grows to the right
        base[3 * x + 2] = 255 - x * 255 // (width - 1)  # red fades
    base = int.from_bytes(base, "little")
    greens = int.from_bytes(bytes((0, 1, 0)) * width, "little")
    noise = int.from_bytes(b"\x07" * n, "little")
    for y in range(height):                             # stored bottom-up: green grows upwards
        row = base | (y * 255 // (height - 1)) * greens
        row ^= int.from_bytes(rng.randbytes(n), "little") & noise
        yield row.to_bytes(n, "little")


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
    entries = bytearray()
    for i in range(256):
        h, f = divmod(i * 6, 256)
        up, down = f, 255 - f
        r, g, b = [(255, up, 0), (down, 255, 0), (0, 255, up), (0, down, 255), (up, 0, 255),
                   (255, 0, down)][h]
        entries += bytes((b, g, r, 0))
    return bytes(entries)


def write_rle8(path, width, height, rows, palette):
    data = bitmaps.run_length(list(rows), 8)
    colours = [int.from_bytes(palette[i:i + 3], "little") for i in range(0, len(palette), 4)]
    bitmaps.write(path, bitmaps.assemble(width, height, 8, data, compression=bitmaps.BI_RLE8, palette=colours))


PICTURES = {
    "photo-4096": lambda p: write_bmp(p, 4096, 4096, 24, photo(4096, 4096, 1)),
    "art-4096": lambda p: write_bmp(p, 4096, 4096, 24, pixel_art(4096, 4096, 2)),
    "palette-4096": lambda p: write_bmp(p, 4096, 4096, 8, palette_indexes(4096, 4096, 3), wheel()),
    "rle8palette-4096": lambda p: write_rle8(p, 4096, 4096, palette_indexes(4096, 4096, 3), wheel()),
    "photo-16384x8192": lambda p: write_bmp(p, 16384, 8192, 24, photo(16384, 8192, 4)),
}


def main():
    directory, names = sys.argv[1], sys.argv[2:]
    for name in names:
        PICTURES[name](os.path.join(directory, name + ".bmp"))


if __name__ == "__main__":
    main()
