#!/usr/bin/env python3
"""Rendering test in a real browser.

Makes a set of pictures, writes each as a 24-bit BMP file, has the real program
turn it into a page (command-line mode), takes a screenshot of the page in
headless Chromium at device scale 1 and compares the screenshot pixel by pixel
with the picture, each picture pixel drawn as a scale x scale square.

    render_test.py --binary build/quorvendaliska [--keep] [--only NAME]
    render_test.py --screenshot page.html out.png [--window-size 800x600] [--trim]

Needs Chromium (found on PATH, or named by the CHROMIUM environment variable)
and ImageMagick's /usr/bin/convert; without them the test is skipped
(exit code 77, which CTest reports as skipped).
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

CONVERT = "/usr/bin/convert"  # by full path: an earlier convert on PATH may be a stand-in
SKIP = 77
BODY_MARGIN = 8  # the default margin of the page body
PAD = 24  # room around the picture in the browser window
# Headless Chromium paints only part of a window much smaller than this
# (measured: a window 120 pixels high showed just its top 33 rows).
MIN_WINDOW = 256

WHITE = 0xFFFFFF


# ---------------------------------------------------------------- pictures

class Picture:
    """Pixels row by row from the top, each 0xRRGGBB."""

    def __init__(self, width, height, colour_at):
        self.width = width
        self.height = height
        self.pixels = [colour_at(x, y) for y in range(height) for x in range(width)]

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    @classmethod
    def from_file(cls, path):
        """A picture file as ImageMagick decodes it."""
        size = subprocess.run([CONVERT, path, "-format", "%w %h", "info:"],
                              capture_output=True, text=True, check=True).stdout
        width, height = (int(v) for v in size.split())
        raw = subprocess.run([CONVERT, path, "-alpha", "off", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        return cls(width, height,
                   lambda x, y: int.from_bytes(raw[(y * width + x) * 3:(y * width + x) * 3 + 3],
                                               "big"))

    def bmp(self):
        """The picture as an uncompressed 24-bit BMP file, rows bottom-up."""
        stride = (self.width * 3 + 3) & ~3
        data = bytearray()
        for y in reversed(range(self.height)):
            row = bytearray()
            for x in range(self.width):
                c = self.at(x, y)
                row += bytes((c & 0xFF, (c >> 8) & 0xFF, c >> 16))
            data += row + bytes(stride - len(row))
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0,
                           len(data), 2835, 2835, 0, 0)
        head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
        return head + info + bytes(data)


def flat(colour):
    return lambda x, y: colour


def blocks(*rects, ground=WHITE):
    """Rectangles (x0, y0, x1, y1, colour), later ones on top, on a ground colour."""
    def colour_at(x, y):
        c = ground
        for x0, y0, x1, y1, colour in rects:
            if x0 <= x < x1 and y0 <= y < y1:
                c = colour
        return c
    return colour_at


def stripes(colours, width, vertical=True):
    return lambda x, y: colours[((x if vertical else y) // width) % len(colours)]


def all_different(x, y):
    """A colour of its own for every pixel (of pictures up to 4096 pixels wide)."""
    return ((y * 4096 + x) * 0x9E3779) & 0xFFFFFF


def noise(colours, seed):
    """Each pixel one of a few colours at random: runs and rectangles of every shape."""
    rng = random.Random(seed)
    memo = {}

    def colour_at(x, y):
        if (x, y) not in memo:
            memo[(x, y)] = rng.choice(colours)
        return memo[(x, y)]
    return colour_at


def clumps(colours, seed, size):
    """Noise at a coarser grain: squares of size x size of one random colour."""
    pick = noise(colours, seed)
    return lambda x, y: pick(x // size, y // size)


RED, GREEN, BLUE, BLACK = 0xFF0000, 0x00FF00, 0x0000FF, 0x000000
FEW = [0xFF0000, 0x0000FF, 0xFFFFFF]
LIME, TEAL, GOLD = 0x00FF00, 0x008080, 0xFFCC00

# The worked example: two red columns and a blue one.
RED_RED_BLUE = lambda x, y: BLUE if x == 2 else RED


# ---------------------------------------------------------------- cases

class Case:
    """A picture, made here by colours(x, y) or read from an existing bitmap file
    (then size is None), and the options the program gets for it."""

    def __init__(self, name, size, colours, options=(), limit=None):
        self.name = name
        self.width, self.height = size or (None, None)
        self.colours = colours
        self.options = list(options)
        self.limit = limit

    def write_bitmap(self, path):
        """Writes the case's bitmap file; returns the picture it shows."""
        if isinstance(self.colours, str):
            shutil.copyfile(self.colours, path)
            picture = Picture.from_file(path)
            self.width, self.height = picture.width, picture.height
            return picture
        picture = Picture(self.width, self.height, self.colours)
        with open(path, "wb") as f:
            f.write(picture.bmp())
        return picture

    def option(self, flag, default=None):
        if flag in self.options:
            i = self.options.index(flag)
            return self.options[i + 1] if i + 1 < len(self.options) else default
        return default

    @property
    def scale(self):
        return int(self.option("-x", "1"))

    @property
    def tile(self):
        return int(self.option("-g", "56"))

    @property
    def css(self):
        return "-c" in self.options

    @property
    def background(self):
        """The colour that counts as transparent, or None with transparency off."""
        if "-b" in self.options:
            return int(self.option("-b"), 16)
        if "-k" in self.options:
            return WHITE
        return None

    @property
    def tiled(self):
        return self.width > self.tile or self.height > self.tile

    @property
    def centred(self):
        # Table pages of more than one tile are centred by the outer table;
        # tile divisions of CSS pages are centred by their automatic margins.
        return self.css or self.tiled


# Known limits: configurations whose markup cannot draw the picture exactly.
# Each names what still holds, checked in place of exact equality.
class CssDot:
    """In CSS mode every cell holds the text "." at font-size 1px in black; Chromium
    draws it as one faint darker pixel at the cell's top-left corner, on coloured
    and transparent cells alike (measured: 6 levels darker on 255, about 2.4 %).
    Everything else is exact; the corner pixels may be up to MAX_DARKER levels darker
    per channel than the picture, never lighter."""
    MAX_DARKER = 8
    note = "CSS cell text '.' darkens the top-left pixel of each cell"

    def allowed(self, case, picture):
        """Screenshot positions (relative to the picture) where a dot may fall: the
        first pixel of each run of one colour in a pixel row of a tile."""
        spots = set()
        for y in range(picture.height):
            for x in range(picture.width):
                if x % case.tile == 0 or picture.at(x - 1, y) != picture.at(x, y):
                    spots.add((x * case.scale, y * case.scale))
        return spots

    def check(self, expected, actual):
        return all(0 <= e - a <= self.MAX_DARKER
                   for e, a in zip(channels(expected), channels(actual)))


CSS_DOT = CssDot()

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples",
                      "sample.bmp")
QUADS = blocks((0, 0, 28, 28, RED), (28, 28, 56, 56, BLUE), (10, 40, 50, 50, GOLD))

CASES = [
    # name, picture size, colours, options, known limit
    # The smallest pictures, and the 3 x 3 pictures of the worked examples, whose
    # rectangles leave pixel rows without any cell unless the DOCTYPE fix is on.
    Case("one-pixel", (1, 1), flat(0x336699)),
    Case("one-pixel-x3", (1, 1), flat(0x336699), ["-x", "3"]),
    Case("worked-3x3", (3, 3), RED_RED_BLUE),
    Case("worked-3x3-z", (3, 3), RED_RED_BLUE, ["-z"]),
    Case("worked-3x3-zd", (3, 3), RED_RED_BLUE, ["-z", "-d"]),
    Case("worked-3x3-za-standards", (3, 3), RED_RED_BLUE, ["-z", "-a"]),
    Case("worked-3x3-zda-standards", (3, 3), RED_RED_BLUE, ["-z", "-d", "-a"]),
    Case("flat-3x3-z", (3, 3), flat(TEAL), ["-z"]),
    Case("flat-3x3-za-standards", (3, 3), flat(TEAL), ["-z", "-a"]),
    # Flat pictures with block compression: long runs of pixel rows without cells.
    Case("flat-56-z", (56, 56), flat(GOLD), ["-z"]),
    Case("flat-56-z-x3-standards", (56, 56), flat(GOLD), ["-z", "-x", "3", "-a"]),
    Case("flat-130x120-z-standards", (130, 120), flat(TEAL), ["-z", "-a"]),
    # One tile exactly, then one pixel past a tile in width, then in height.
    Case("blocks-56-zd", (56, 56), QUADS, ["-z", "-d"]),
    Case("blocks-56-plain", (56, 56), QUADS),
    Case("blocks-56-z-standards", (56, 56), QUADS, ["-z", "-a"]),
    Case("stripes-57x10-zd", (57, 10), stripes([RED, GREEN, BLUE], 3), ["-z", "-d"]),
    Case("stripes-57x10-x2", (57, 10), stripes([RED, GREEN, BLUE], 5), ["-x", "2"]),
    Case("stripes-40x100-z", (40, 100), stripes([GOLD, TEAL], 7, vertical=False), ["-z"]),
    Case("stripes-40x100-zdt", (40, 100), stripes([GOLD, TEAL, BLACK], 9, vertical=False),
         ["-z", "-d", "-t"]),
    # Several tiles each way; every pixel its own colour, or few colours in runs and
    # rectangles of every shape.
    Case("all-different-130x120", (130, 120), all_different, ["-g", "56"]),
    Case("all-different-130x120-zdx3", (130, 120), all_different, ["-z", "-d", "-x", "3"]),
    Case("noise-130x120-zd", (130, 120), noise(FEW, 1), ["-z", "-d"]),
    Case("clumps-130x120-zx2", (130, 120), clumps(FEW + [GOLD], 2, 4), ["-z", "-x", "2"]),
    Case("clumps-130x120-z-standards", (130, 120), clumps(FEW, 3, 5), ["-z", "-a"]),
    Case("clumps-130x120-zd-standards", (130, 120), clumps(FEW, 3, 5), ["-z", "-d", "-a"]),
    Case("clumps-130x120-plain-standards", (130, 120), clumps(FEW, 3, 5), ["-a"]),
    Case("clumps-250x180-zdt", (250, 180), clumps(FEW + [TEAL], 14, 9), ["-z", "-d", "-t"]),
    # Small tiles: 5 x 3 tiles of 7 pixels, the last column 2 wide and the last row 6 high.
    Case("noise-30x20-g7-z", (30, 20), noise(FEW, 4), ["-g", "7", "-z"]),
    Case("clumps-30x20-g7-zdx3t", (30, 20), clumps(FEW, 5, 3),
         ["-g", "7", "-z", "-d", "-x", "3", "-t"]),
    # The filter colour and the minimum run width choose which runs grow downwards.
    Case("clumps-filter-min-width", (130, 120), clumps(FEW, 6, 4), ["-v", "0000ff", "-w", "3"]),
    Case("clumps-min-width-zd", (70, 70), clumps(FEW, 7, 3), ["-z", "-d", "-w", "4"]),
    # Transparency: uncoloured cells show the tables' background, the background colour.
    Case("transparent-b-tiled", (130, 120), clumps([LIME, RED, BLUE], 8, 6),
         ["-b", "00ff00", "-z", "-d"]),
    Case("transparent-b-single", (40, 30), clumps([LIME, RED, WHITE], 9, 4),
         ["-b", "00FF00", "-z", "-x", "2"]),
    Case("transparent-k-standards", (60, 60), clumps([WHITE, TEAL], 10, 5),
         ["-k", "-z", "-d", "-a"]),
    # CSS mode, single-tile and tiled; transparent cells show the white tile division.
    Case("css-worked-3x2", (3, 2), lambda x, y: BLUE if y else (RED if x == 0 else WHITE),
         ["-c", "-x", "2", "-k"], limit=CSS_DOT),
    Case("css-3x3", (3, 3), RED_RED_BLUE, ["-c"], limit=CSS_DOT),
    Case("css-56-x2-k", (56, 56), clumps([WHITE, RED, BLUE], 11, 7), ["-c", "-k", "-x", "2"],
         limit=CSS_DOT),
    Case("css-all-different-tiled", (130, 120), all_different, ["-c"], limit=CSS_DOT),
    Case("css-clumps-g7-x3-b", (30, 20), clumps([LIME, RED, BLUE], 12, 3),
         ["-c", "-g", "7", "-x", "3", "-b", "00ff00"], limit=CSS_DOT),
    Case("css-tiled-standards", (130, 120), clumps(FEW, 13, 5), ["-c", "-a", "-x", "2"],
         limit=CSS_DOT),
    Case("css-strict-omit-returns", (130, 120), clumps(FEW, 15, 6), ["-t", "-c", "-s", "-k"],
         limit=CSS_DOT),
    # The bundled sample picture, with the options of the README's first command.
    Case("sample-zd", None, SAMPLE, ["-z", "-d"]),
    Case("sample-zdx3-k", None, SAMPLE, ["-z", "-d", "-x", "3", "-k"]),
]


# ---------------------------------------------------------------- browser

def find_chromium():
    named = os.environ.get("CHROMIUM")
    if named:
        return shutil.which(named) or (named if os.access(named, os.X_OK) else None)
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def screenshot(chromium, page, png, width, height, scratch):
    """Renders page (a file path) in a window of width x height into png."""
    profile = tempfile.mkdtemp(prefix="profile", dir=scratch)
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--force-device-scale-factor=1", "--force-color-profile=srgb",
               "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
               "--screenshot=" + png]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command.append("file://" + os.path.abspath(page))
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=600)
    shutil.rmtree(profile, ignore_errors=True)
    if result.returncode != 0 or not os.path.exists(png):
        raise RuntimeError("chromium made no screenshot (status %d):\n%s"
                           % (result.returncode, result.stderr[-2000:]))


def read_png(png):
    """(width, height, raw RGB bytes) of a PNG file."""
    with open(png, "rb") as f:
        head = f.read(24)
    width, height = struct.unpack(">II", head[16:24])
    raw = subprocess.run([CONVERT, png, "-alpha", "off", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    if len(raw) != width * height * 3:
        raise RuntimeError("convert gave %d bytes for a %dx%d screenshot" % (len(raw), width, height))
    return width, height, raw


def channels(c):
    return (c >> 16, (c >> 8) & 0xFF, c & 0xFF)


# ---------------------------------------------------------------- one case

def expected_colour(case, c):
    """What a picture pixel shows in the browser. A transparent table cell shows the
    tile table's background, which is the background colour itself; a transparent
    CSS cell shows its tile division's own background, always white."""
    if case.css and c == case.background:
        return WHITE
    return c


def window_for(case):
    picture_width = case.width * case.scale
    w = max(picture_width + 2 * BODY_MARGIN + 2 * PAD, MIN_WINDOW)
    w += (w - picture_width) % 2  # an even room on both sides of a centred picture
    h = max(case.height * case.scale + 2 * BODY_MARGIN + PAD, MIN_WINDOW)
    return w, h


def picture_origin(case, shot_width):
    """Where the picture's top-left corner must stand in the screenshot."""
    if not case.centred:
        return BODY_MARGIN, BODY_MARGIN
    room = shot_width - 2 * BODY_MARGIN - case.width * case.scale
    return BODY_MARGIN + room // 2, BODY_MARGIN


def compare(case, picture, shot):
    """Differences between the screenshot and the picture drawn at its origin on a white
    page: a list of (x, y, expected, actual) in screenshot coordinates."""
    sw, sh, raw = shot
    ox, oy = picture_origin(case, sw)
    s = case.scale
    pw, ph = case.width * s, case.height * s
    out = []
    for y in range(sh):
        row = raw[y * sw * 3:(y + 1) * sw * 3]
        py = y - oy
        for x in range(sw):
            px = x - ox
            if 0 <= px < pw and 0 <= py < ph:
                want = expected_colour(case, picture.at(px // s, py // s))
            else:
                want = WHITE
            got = (row[3 * x] << 16) | (row[3 * x + 1] << 8) | row[3 * x + 2]
            if got != want:
                out.append((x, y, want, got))
    return out, (ox, oy)


def judge(case, picture, shot):
    """None when the screenshot shows what it must, else a description of the fault."""
    sw, sh, _ = shot
    if (sw, sh) != window_for(case):
        return "screenshot is %dx%d, not the %dx%d window asked for" % ((sw, sh) + window_for(case))
    diffs, (ox, oy) = compare(case, picture, shot)
    if case.limit is not None:
        spots = case.limit.allowed(case, picture)
        bad = [d for d in diffs
               if (d[0] - ox, d[1] - oy) not in spots or not case.limit.check(d[2], d[3])]
        tolerated = len(diffs) - len(bad)
        deepest = max((max(abs(e - a) for e, a in zip(channels(d[2]), channels(d[3])))
                       for d in diffs), default=0)
        case.measured = "%d pixels differ, by at most %d per channel" % (tolerated, deepest) \
            if not bad else None
        diffs = bad
    if not diffs:
        return None
    lines = ["%d pixels differ from the picture drawn at (%d,%d) of a %dx%d screenshot"
             % (len(diffs), ox, oy, sw, sh)]
    s = case.scale
    for x, y, want, got in diffs[:8]:
        px, py = (x - ox) // s, (y - oy) // s
        where = ("picture pixel (%d,%d)" % (px, py)
                 if 0 <= px < case.width and 0 <= py < case.height else "outside the picture")
        lines.append("  at screenshot (%d,%d), %s: expected %06x, got %06x"
                     % (x, y, where, want, got))
    lines.append("  " + locate_hint(case, picture, shot, ox, oy))
    return "\n".join(lines)


def locate_hint(case, picture, shot, ox, oy):
    """Looks for the picture near where it should be, to tell a shifted picture from
    a wrongly drawn one."""
    sw, sh, raw = shot
    s = case.scale
    pw, ph = case.width * s, case.height * s
    best = None
    for dy in range(-6, 7):
        for dx in range(-6, 7):
            x0, y0 = ox + dx, oy + dy
            if x0 < 0 or y0 < 0 or x0 + pw > sw or y0 + ph > sh:
                continue
            wrong = 0
            for py in range(0, ph, max(1, ph // 24)):
                for px in range(0, pw, max(1, pw // 24)):
                    i = ((y0 + py) * sw + x0 + px) * 3
                    got = (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]
                    wrong += got != expected_colour(case, picture.at(px // s, py // s))
            if best is None or wrong < best[0]:
                best = (wrong, dx, dy)
    if best is None:
        return "the picture does not fit the screenshot"
    if best[0] == 0 and (best[1], best[2]) != (0, 0):
        return "the picture matches when shifted by (%d,%d)" % (best[1], best[2])
    return "no nearby shift makes the picture match"


def run_case(case, binary, chromium, scratch):
    """Runs one case; returns (case, fault or None)."""
    try:
        return case, check_case(case, binary, chromium, scratch)
    except Exception as e:  # one case that cannot run is a fault of its own
        return case, "%s: %s" % (type(e).__name__, e)


def check_case(case, binary, chromium, scratch):
    where = os.path.join(scratch, case.name)
    os.makedirs(where)
    picture = case.write_bitmap(os.path.join(where, "pic.bmp"))
    # Plain relative names: an argument that held "-" and a letter anywhere would
    # count as an option.
    command = [binary, "-f", "pic.bmp", "-n", "page.html"] + case.options
    result = subprocess.run(command, cwd=where, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=600)
    page = os.path.join(where, "page.html")
    if "done..." not in result.stdout or not os.path.exists(page):
        return "the program made no page (status %d):\n%s%s" % (
            result.returncode, result.stdout, result.stderr)
    png = os.path.join(where, "shot.png")
    screenshot(chromium, page, png, *window_for(case), scratch=where)
    return judge(case, picture, read_png(png))


# ---------------------------------------------------------------- main

def take_screenshot(chromium, page, png, size, trim):
    width, height = (int(v) for v in size.lower().split("x"))
    with tempfile.TemporaryDirectory() as scratch:
        shot = os.path.join(scratch, "shot.png")
        screenshot(chromium, page, shot, width, height, scratch)
        if trim:
            subprocess.run([CONVERT, shot, "-trim", "+repage", "-bordercolor", "white",
                            "-border", str(BODY_MARGIN), shot], check=True)
        shutil.copyfile(shot, png)
    print("screenshot of %s written to %s" % (page, png))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", help="the program under test")
    parser.add_argument("--screenshot", nargs=2, metavar=("PAGE", "PNG"),
                        help="only take a screenshot of PAGE into PNG")
    parser.add_argument("--window-size", default="800x600", help="window for --screenshot")
    parser.add_argument("--trim", action="store_true",
                        help="with --screenshot: cut the empty page around the picture")
    parser.add_argument("--only", action="append", help="run only cases whose name holds this")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args()

    chromium = find_chromium()
    missing = [what for what, there in (("chromium", chromium),
                                        (CONVERT, os.access(CONVERT, os.X_OK))) if not there]
    if missing:
        print("skipped: %s not found" % " and ".join(missing))
        return SKIP
    if args.screenshot:
        return take_screenshot(chromium, *args.screenshot, args.window_size, args.trim)
    if not args.binary:
        parser.error("--binary is needed")
    binary = os.path.abspath(args.binary)

    cases = [c for c in CASES if not args.only or any(o in c.name for o in args.only)]
    scratch = tempfile.mkdtemp(prefix="render_test")
    faults = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            runs = [pool.submit(run_case, c, binary, chromium, scratch) for c in cases]
            for run in runs:
                case, fault = run.result()
                if fault:
                    faults += 1
                    print("FAIL %s %s\n%s" % (case.name, " ".join(case.options), fault))
                elif case.limit is not None:
                    print("ok   %s %s (known limit: %s; %s)"
                          % (case.name, " ".join(case.options), case.limit.note, case.measured))
                else:
                    print("ok   %s %s" % (case.name, " ".join(case.options)))
                sys.stdout.flush()
    finally:
        if args.keep:
            print("scratch kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print("%s: %d of %d cases render as the picture" % ("FAILED" if faults else "passed",
                                                        len(cases) - faults, len(cases)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
