"""Windows bitmap (BMP) files for the tests, written byte by byte.

The one bitmap writer of the Python tests, scripts and benchmarks (standard
library only); write_rows() writes pictures too big to hold row by row.
Import it with the tests/support folder on the module path:

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
    import bitmaps

    data = bitmaps.bitmap(5, 4, 24, lambda x, y: 0xFF0000 if x < 2 else 0xFFFFFF)
    data = bitmaps.bitmap(3, 2, 8, [[0, 1, 1], [2, 2, 0]], palette=[RED, GREEN, BLUE],
                          compression=bitmaps.BI_RLE8)
    data = bitmaps.bitmap(1, 1, 24, overrides={"width": 100000, "height": 100000})

Colours are ints 0xRRGGBB everywhere; rows and pixel_at(x, y) count y from the
top of the picture, whatever order the file keeps its rows in.

The format, as far as these files use it
----------------------------------------
A bitmap file is four parts, one after the other, every number little-endian:

1. The file header, 14 bytes: the signature "BM", the file size (u32), two
   reserved u16 (0), and the offset of the pixel data from the file's start
   (u32). Readers go by the offset, so anything may stand between the colour
   table and the pixels (a "gap").

2. The info header. Its first u32 is its own size, which says its kind:
   - 12 bytes, the old core header: width and height as u16, planes (1) and
     bits per pixel as u16. No compression field; colour table entries are
     3 bytes (blue, green, red).
   - 40 bytes, the usual one: width (i32), height (i32), planes (u16, 1), bits
     per pixel (u16), compression (u32), image size (u32, the bytes of pixel
     data; may be 0 for uncompressed files), horizontal and vertical
     resolution (i32 pixels per metre; 2835 is 72 dpi), colours used (u32)
     and colours important (u32).
   - 52, 56, 108 and 124 bytes: the 40 bytes, then the red, green, blue (and
     from 56 on, alpha) channel masks, then colour-space fields these files
     leave at zero.
   A positive height stores the rows bottom-up (the first row in the file is
   the picture's last); a negative height stores them top-down.

3. The colour table (palette) for 1, 2, 4 and 8 bits per pixel: one entry per
   colour, blue, green, red and a zero byte (3 bytes with the core header).
   "Colours used" counts its entries; 0 there means all 2^bits.

4. The pixel data: rows of pixels, each padded with zero bytes to a multiple
   of 4 bytes (the stride). With 1, 2 and 4 bits a byte holds several pixels,
   the leftmost in its high bits. 24 bits are blue, green, red; 32 bits are
   blue, green, red and a fourth byte that is not part of the colour. 16 bits
   are a u16 of 5-5-5 bits (x, red, green, blue from the top bit down).

Compression (the info header's field):
   BI_RGB (0)        rows as above.
   BI_RLE8 (1)       8-bit indexes run-length encoded, see rle8() below.
   BI_RLE4 (2)       4-bit indexes run-length encoded, see rle4().
   BI_BITFIELDS (3)  16, 24 or 32-bit pixels whose channels sit where three
                     masks say: in the 52-byte and larger headers, or as three
                     u32 right after a 40-byte header (before the pixels).
   BI_ALPHABITFIELDS (6)  the same with a fourth, alpha, mask.
"""

import random
import struct

BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG, BI_ALPHABITFIELDS = 0, 1, 2, 3, 4, 5, 6

FILE_HEADER_SIZE = 14
INFO_HEADER_SIZE = 40
CORE_HEADER_SIZE = 12
PIXELS_PER_METRE = 2835  # 72 dots per inch

# The masks of the 16-bit layouts people meet, and of plain 24 and 32 bits.
MASKS_555 = (0x7C00, 0x03E0, 0x001F)
MASKS_565 = (0xF800, 0x07E0, 0x001F)
MASKS_888 = (0xFF0000, 0x00FF00, 0x0000FF)


def stride(width, depth):
    """Bytes of one stored row: the row's bits rounded up to whole 32-bit words."""
    return (width * depth + 31) // 32 * 4


def colour_entry(colour, size=4):
    """A colour table entry: blue, green, red (and a zero byte unless size is 3)."""
    return struct.pack("<I", colour & 0xFFFFFF)[:size]


def palette_bytes(colours, entry_size=4):
    return b"".join(colour_entry(c, entry_size) for c in colours)


# ---------------------------------------------------------------- headers

def prefix(width, height, depth, data_size, *, compression=BI_RGB, info_size=INFO_HEADER_SIZE, palette=(),
           colours_used=None, masks=(), masks_after=False, gap=b"", image_size=None, overrides=None):
    """Everything before the pixel data of a file whose pixel data is data_size bytes.

    width and height go into the header as given (a negative height means
    top-down rows). colours_used defaults to the palette's length; masks go
    into the header's mask fields (52 bytes and more), or, with masks_after,
    right after the header, as a 40-byte header with bit fields has them.
    image_size defaults to data_size. overrides replace header fields by
    name after everything else is worked out, for files whose headers lie:
    signature, file_size, reserved1, reserved2, offset, header_size, width,
    height, planes, depth, compression, image_size, x_resolution,
    y_resolution, colours_used, colours_important.
    """
    fields = {
        "signature": b"BM",
        "reserved1": 0,
        "reserved2": 0,
        "header_size": info_size,
        "width": width,
        "height": height,
        "planes": 1,
        "depth": depth,
        "compression": compression,
        "image_size": data_size if image_size is None else image_size,
        "x_resolution": PIXELS_PER_METRE,
        "y_resolution": PIXELS_PER_METRE,
        "colours_used": len(palette) if colours_used is None else colours_used,
        "colours_important": 0,
    }
    core = info_size == CORE_HEADER_SIZE
    mask_bytes = b"".join(struct.pack("<I", m) for m in masks)
    header_length = info_size + (len(mask_bytes) if masks_after else 0)
    table = palette_bytes(palette, 3 if core else 4)
    offset = FILE_HEADER_SIZE + header_length + len(table) + len(gap)
    fields["offset"] = offset
    fields["file_size"] = offset + data_size
    fields.update(overrides or {})
    f = fields

    head = f["signature"] + struct.pack("<IHHI", f["file_size"] & 0xFFFFFFFF, f["reserved1"], f["reserved2"],
                                        f["offset"] & 0xFFFFFFFF)
    if core:
        # The core header's sizes are unsigned 16-bit: a top-down core file
        # cannot be written, and the fields are cut to 16 bits.
        info = struct.pack("<IHHHH", f["header_size"], f["width"] & 0xFFFF, f["height"] & 0xFFFF, f["planes"],
                           f["depth"])
    else:
        info = struct.pack("<IiiHHIIiiII", f["header_size"], f["width"], f["height"], f["planes"], f["depth"],
                           f["compression"], f["image_size"] & 0xFFFFFFFF, f["x_resolution"], f["y_resolution"],
                           f["colours_used"] & 0xFFFFFFFF, f["colours_important"])
        if masks_after:
            info += mask_bytes
        else:
            # Masks, then zeros, fill the header up to its stated size.
            info += (mask_bytes + bytes(info_size))[:max(0, info_size - INFO_HEADER_SIZE)]
    return head + info + table + gap


def assemble(width, height, depth, pixel_data, **options):
    """A whole file from pixel data already in the file's form (see prefix())."""
    return prefix(width, height, depth, len(pixel_data), **options) + pixel_data


# ---------------------------------------------------------------- pixel rows

def _channel(colour8, mask):
    """An 8-bit channel value put into the bits of mask, its top bits kept."""
    if not mask:
        return 0
    shift = (mask & -mask).bit_length() - 1
    bits = bin(mask).count("1")
    value = colour8 >> (8 - bits) if bits <= 8 else colour8 * ((1 << bits) - 1) // 255
    return (value << shift) & mask


def pack_masked(colour, masks, alpha=0):
    """A 0xRRGGBB colour as a pixel value under (red, green, blue[, alpha]) masks."""
    value = 0
    for channel, mask in zip(((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, alpha), masks):
        value |= _channel(channel, mask)
    return value


def pack_row(values, depth, *, masks=None, fourth=0):
    """One row in the file's form, padded to its stride.

    values are palette indexes for 1, 2, 4 and 8 bits and colours 0xRRGGBB
    otherwise. Without masks, 16 bits are 5-5-5 (each channel's top five
    bits) and 32 bits carry `fourth` as their fourth byte; with masks, each
    pixel is the colour put into the masks (and `fourth` into an alpha mask).
    """
    row = bytearray()
    if depth in (1, 2, 4):
        per_byte = 8 // depth
        for start in range(0, len(values), per_byte):
            byte = 0
            for i in range(per_byte):
                index = values[start + i] if start + i < len(values) else 0
                byte |= (index & ((1 << depth) - 1)) << (8 - depth * (i + 1))
            row.append(byte)
    elif depth == 8:
        row += bytes(v & 0xFF for v in values)
    elif masks:
        size = depth // 8
        for c in values:
            row += pack_masked(c, masks, fourth).to_bytes(4, "little")[:size]
    elif depth == 16:
        for c in values:
            row += struct.pack("<H", pack_masked(c, MASKS_555))
    elif depth == 24:
        for c in values:
            row += bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
    elif depth == 32:
        for c in values:
            row += bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, fourth & 0xFF))
    else:
        raise ValueError("no pixel layout for %d bits" % depth)
    row += bytes(stride(len(values), depth) - len(row))
    return bytes(row)


def rows_of(width, height, pixels):
    """The picture's rows, top first: pixels is pixel_at(x, y), a sequence of
    rows, or None for all zeros."""
    if pixels is None:
        return [[0] * width for _ in range(height)]
    if callable(pixels):
        return [[pixels(x, y) for x in range(width)] for y in range(height)]
    rows = [list(row) for row in pixels]
    if len(rows) != height or any(len(row) != width for row in rows):
        raise ValueError("the rows are not %d x %d" % (width, height))
    return rows


# ---------------------------------------------------------------- run-length encoding

# RLE8 and RLE4 data is a stream of two-byte codes, read row by row from the
# file's first row (the picture's bottom row; run-length files are never
# top-down):
#   count n > 0, value v   an encoded run: n pixels of v. In RLE4 the byte v
#                          holds two indexes that alternate, high one first.
#   0, 0                   end of line: the rest of the row stays index 0.
#   0, 1                   end of bitmap: every row left stays index 0.
#   0, 2, dx, dy           delta: the position moves dx right and dy rows on.
#   0, n >= 3, ...         an absolute run: the next n pixels as they are, one
#                          byte each (RLE8) or two to a byte (RLE4), padded
#                          with a zero byte to an even length.

END_OF_LINE = b"\x00\x00"
END_OF_BITMAP = b"\x00\x01"


def delta(dx, dy):
    return bytes((0, 2, dx, dy))


def run(count, value):
    """An encoded run: count pixels of value (in RLE4 a byte of two indexes)."""
    return bytes((count, value))


def absolute(indexes, depth=8):
    """An absolute run of 3 to 255 indexes, one byte each (8) or two to a byte (4)."""
    if depth == 8:
        data = bytes(indexes)
    else:
        data = bytes((indexes[i] << 4 | (indexes[i + 1] if i + 1 < len(indexes) else 0)) & 0xFF
                     for i in range(0, len(indexes), 2))
    return bytes((0, len(indexes))) + data + bytes(len(data) % 2)


def _encode_row(row, depth):
    """One row as encoded runs of equal indexes and absolute runs of the rest."""
    out = bytearray()
    i, n = 0, len(row)
    while i < n:
        same = 1
        while i + same < n and same < 255 and row[i + same] == row[i]:
            same += 1
        if same >= 2 or n - i == 1:
            value = row[i] if depth == 8 else row[i] << 4 | row[i]
            out += run(same, value)
            i += same
            continue
        # Gather pixels up to the next pair of equal ones (at most 255).
        end = i + 1
        while end < n and end - i < 255 and not (end + 1 < n and row[end] == row[end + 1]):
            end += 1
        stretch = row[i:end]
        if len(stretch) >= 3:
            out += absolute(stretch, depth)
        else:
            for index in stretch:
                out += run(1, index if depth == 8 else index << 4 | index)
        i = end
    return bytes(out)


def run_length(rows_in_file_order, depth):
    """RLE8 (depth 8) or RLE4 (depth 4) data of the rows, in the order the file
    keeps them: each row's runs and an end of line, the last row's end of
    line given as the end of bitmap."""
    out = bytearray()
    for number, row in enumerate(rows_in_file_order):
        out += _encode_row(row, depth)
        out += END_OF_BITMAP if number == len(rows_in_file_order) - 1 else END_OF_LINE
    if not rows_in_file_order:
        out += END_OF_BITMAP
    return bytes(out)


# ---------------------------------------------------------------- whole files

def pixel_data(width, height, depth, pixels=None, *, compression=BI_RGB, top_down=False, masks=None, fourth=0):
    """The pixel data of a picture (see bitmap()), in the file's row order."""
    rows = rows_of(width, height, pixels)
    stored = rows if top_down else rows[::-1]
    if compression in (BI_RLE8, BI_RLE4):
        return run_length(stored, 8 if compression == BI_RLE8 else 4)
    return b"".join(pack_row(row, depth, masks=masks, fourth=fourth) for row in stored)


def bitmap(width, height, depth=24, pixels=None, *, palette=(), compression=None, masks=None, top_down=False,
           fourth=0, info_size=INFO_HEADER_SIZE, colours_used=None, gap=b"", image_size=None, overrides=None):
    """A whole bitmap file of a width x height picture.

    pixels: pixel_at(x, y) or rows, top row first (None: all zeros); palette
    indexes for 1, 2, 4 and 8 bits, colours 0xRRGGBB otherwise.
    compression: BI_RGB, BI_RLE8 (8 bits), BI_RLE4 (4 bits), BI_BITFIELDS or
    BI_ALPHABITFIELDS; given masks alone mean BI_BITFIELDS (four masks,
    BI_ALPHABITFIELDS with a 40-byte header).
    top_down: rows stored top first, the height written negative.
    fourth: the fourth byte of 32-bit pixels, or the alpha under an alpha mask.
    The rest is as prefix() has it.
    """
    if compression is None:
        if masks is None:
            compression = BI_RGB
        else:
            compression = BI_ALPHABITFIELDS if len(masks) == 4 and info_size == INFO_HEADER_SIZE else BI_BITFIELDS
    if compression in (BI_BITFIELDS, BI_ALPHABITFIELDS) and masks is None:
        masks = MASKS_555 if depth == 16 else MASKS_888
    data = pixel_data(width, height, depth, pixels, compression=compression, top_down=top_down,
                      masks=masks if compression in (BI_BITFIELDS, BI_ALPHABITFIELDS) else None, fourth=fourth)
    return assemble(width, -height if top_down else height, depth, data, compression=compression,
                    info_size=info_size, palette=palette, colours_used=colours_used, masks=masks or (),
                    masks_after=bool(masks) and info_size == INFO_HEADER_SIZE, gap=gap, image_size=image_size,
                    overrides=overrides)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- pictures too big to hold

def write_rows(path, width, height, depth, stored_rows, palette=()):
    """A file of a picture too big to hold whole in a Python list: the headers
    of prefix() (40 bytes, bottom-up rows), then stored_rows, the rows as the
    file stores them (bottom row first, each padded to the stride), written
    one at a time as they come."""
    with open(path, "wb") as f:
        f.write(prefix(width, height, depth, stride(width, depth) * height, palette=palette))
        for row in stored_rows:
            f.write(row)


def photo_rows(width, height, seed):
    """The stored 24-bit rows of a picture like a photo: three smooth
    gradients with noise in the low three bits of every channel, so that
    neighbours almost never match. For write_rows(); width at least 2."""
    rng = random.Random(seed)
    n = width * 3
    base = bytearray(n)
    for x in range(width):
        base[3 * x] = x * 255 // (width - 1)            # blue grows to the right
        base[3 * x + 2] = 255 - x * 255 // (width - 1)  # red fades
    base = int.from_bytes(base, "little")
    greens = int.from_bytes(bytes((0, 1, 0)) * width, "little")
    noise = int.from_bytes(b"\x07" * n, "little")
    padding = bytes(stride(width, 24) - n)
    for y in range(height):                             # stored bottom-up: green grows upwards
        row = base | (y * 255 // max(1, height - 1)) * greens
        row ^= int.from_bytes(rng.randbytes(n), "little") & noise
        yield row.to_bytes(n, "little") + padding
