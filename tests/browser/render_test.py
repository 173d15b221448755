#!/usr/bin/env python3
"""Rendering test in real browsers.

Makes a set of pictures, writes each as a 24-bit BMP file, has the real program
turn it into a page (command-line mode), has a browser engine draw the page at a
device pixel ratio of 1 (or, with --ratio 2, of 2: most screens now show two device
pixels per CSS pixel) and compares the screenshot pixel by pixel with the picture,
each picture pixel drawn as a square of scale x ratio device pixels a side. Three engines, each driven its own
way with nothing beyond the standard library:

- chromium: headless Chromium, one process per screenshot (--screenshot);
- firefox: headless Firefox through its Marionette remote protocol on the loopback,
  a fresh profile per browser, full-page screenshots;
- webkit: WebKitWebDriver driving MiniBrowser --automation on a private Xvfb display,
  W3C WebDriver over HTTP on the loopback.

A device pixel ratio of 2 is Chromium's device scale factor, Firefox's
layout.css.devPixelsPerPx and GTK's window scale (GDK_SCALE) for WebKit.

    render_test.py --binary build/quorvendaliska [--engine NAME]... [--ratio 2] [--keep] [--only NAME]
    render_test.py --screenshot page.html out.png [--engine NAME] [--window-size 800x600] [--trim]

Mutated pages (one cell recoloured, the cell spacing left at its default) are run as
well and must be seen as wrong in every engine: they show that the comparison can
fail there.

An engine that is not installed is reported as skipped (exit code 77, which CTest
reports as skipped) and never as passed; with the environment variable CI set, a
missing engine fails the run. ImageMagick's /usr/bin/convert is needed alike.
Programs can be named by the environment variables CHROMIUM, FIREFOX,
WEBKIT_DRIVER, MINIBROWSER and XVFB.
"""

import argparse
import base64
import concurrent.futures
import functools
import glob
import http.server
import json
import os
import queue
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402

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
        return bitmaps.bitmap(self.width, self.height, 24, self.at)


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
    (then size is None), and the options the program gets for it.

    half: the window leaves an odd number of pixels beside a centred picture, so
    centring puts it on a half pixel. engines: the engines the case runs in (all
    when None). mutation: (what, change) for a page that is changed after the
    program wrote it and must then be seen as wrong."""

    def __init__(self, name, size, colours, options=(), limit=None, half=False,
                 engines=None, mutation=None):
        self.name = name
        self.width, self.height = size or (None, None)
        self.colours = colours
        self.options = list(options)
        self.limit = limit
        self.half = half
        self.engines = engines
        self.mutation = mutation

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
    def full_header(self):
        return "-a" in self.options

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

    def runs_in(self, engine):
        return self.engines is None or engine.name in self.engines

    def title(self):
        return ("%s %s" % (self.name, " ".join(self.options))).rstrip()


# Known limits: configurations whose markup cannot draw the picture exactly.
# Each names what still holds, checked in place of exact equality.
class CssDot:
    """In CSS mode every cell holds the text "." at font-size 1px in black; each engine
    draws it as one faint darker pixel at the cell's top-left corner, on coloured and
    transparent cells alike. Everything else is exact. The dot's pixel may be up to
    the engine's dot_darker levels darker per channel than the picture, never lighter.
    Where centring leaves half a pixel, the cells are drawn on the pixel to the right
    and the dot on the pixel to the left: one pixel left of its cell (in the cell
    before it, or in the margin left of the picture)."""
    note = "CSS cell text '.' darkens the top-left pixel of each cell"

    def allowed(self, case, picture, shift, ratio=1):
        """Screenshot positions (relative to the picture) where a dot may fall: the
        first pixel of each run of one colour in a pixel row of a tile, moved shift
        pixels to the right; at a device pixel ratio above 1 the dot is a square of
        ratio x ratio device pixels there."""
        spots = set()
        side = case.scale * ratio
        for y in range(picture.height):
            for x in range(picture.width):
                if x % case.tile == 0 or picture.at(x - 1, y) != picture.at(x, y):
                    for dy in range(ratio):
                        for dx in range(ratio):
                            spots.add((x * side + shift + dx, y * side + dy))
        return spots

    @staticmethod
    def check(expected, actual, most):
        return all(0 <= e - a <= most for e, a in zip(channels(expected), channels(actual)))


CSS_DOT = CssDot()


# Mutations: each changes a page the program wrote into one that must not pass.
def recolour_first(pattern):
    """Changes the colour of the first cell that the pattern finds by one level of blue."""
    def change(text):
        def one_level(m):
            return m.group(1) + "%06x" % (int(m.group(2), 16) ^ 1)
        return re.sub(pattern, one_level, text, count=1)
    return change


RECOLOUR_TABLE_CELL = ("one cell's colour one level off",
                       recolour_first(r"(<td [^>]*bgcolor=#)([0-9a-f]{6})"))
RECOLOUR_CSS_CELL = ("one cell's colour one level off",
                     recolour_first(r"(float:left;[^\"]*:#)([0-9a-f]{6})"))
NO_CELLSPACING = ("cellspacing=0 left out", lambda text: text.replace(" cellspacing=0", ""))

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
    # A narrow tall picture: one tile column of six tiles, the last 20 high.
    Case("noise-12x300-zd", (12, 300), noise(FEW + [TEAL], 16), ["-z", "-d"]),
    # Several tiles each way; every pixel its own colour, or few colours in runs and
    # rectangles of every shape.
    Case("all-different-130x120", (130, 120), all_different, ["-g", "56"]),
    Case("all-different-130x120-zdx3", (130, 120), all_different, ["-z", "-d", "-x", "3"]),
    Case("noise-130x120-zd", (130, 120), noise(FEW, 1), ["-z", "-d"]),
    Case("clumps-130x120-zx2", (130, 120), clumps(FEW + [GOLD], 2, 4), ["-z", "-x", "2"]),
    Case("clumps-130x120-z-standards", (130, 120), clumps(FEW, 3, 5), ["-z", "-a"]),
    Case("clumps-130x120-zd-standards", (130, 120), clumps(FEW, 3, 5), ["-z", "-d", "-a"]),
    Case("clumps-130x120-plain-standards", (130, 120), clumps(FEW, 3, 5), ["-a"]),
    Case("clumps-60x40-x2-standards", (60, 40), clumps(FEW + [TEAL], 17, 3), ["-a", "-x", "2"]),
    Case("clumps-250x180-zdt", (250, 180), clumps(FEW + [TEAL], 14, 9), ["-z", "-d", "-t"]),
    # Small tiles: 5 x 3 tiles of 7 pixels, the last column 2 wide and the last row 6 high;
    # then 9 x 8 tiles of 16 pixels without line feeds.
    Case("noise-30x20-g7-z", (30, 20), noise(FEW, 4), ["-g", "7", "-z"]),
    Case("clumps-30x20-g7-zdx3t", (30, 20), clumps(FEW, 5, 3),
         ["-g", "7", "-z", "-d", "-x", "3", "-t"]),
    Case("clumps-130x120-g16-zt", (130, 120), clumps(FEW + [GOLD], 18, 3), ["-g", "16", "-z", "-t"]),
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
    Case("transparent-k-b-tiled", (90, 70), clumps([GOLD, WHITE, BLUE], 19, 4),
         ["-k", "-b", "ffcc00", "-z"]),
    # A centred picture on a half pixel: the window leaves an odd number of pixels.
    Case("half-pixel-tiled-zd", (131, 40), clumps(FEW + [TEAL], 20, 3), ["-z", "-d"], half=True),
    Case("half-pixel-tiled-x3", (57, 10), stripes([RED, GREEN, BLUE], 3), ["-x", "3"], half=True),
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
    Case("css-half-pixel", (31, 20), clumps(FEW + [GOLD], 21, 3), ["-c"], limit=CSS_DOT,
         half=True),
    Case("css-half-pixel-tiled-x3", (59, 20), clumps(FEW + [GOLD], 22, 2), ["-c", "-x", "3"],
         limit=CSS_DOT, half=True),
    # The bundled sample picture, with the options of the README's first command.
    Case("sample-zd", None, SAMPLE, ["-z", "-d"]),
    Case("sample-zdx3-k", None, SAMPLE, ["-z", "-d", "-x", "3", "-k"]),
    # Known limit in WebKit: a local page with the full header is taken as XHTML and
    # shows an XML error (the -a cases above are served to WebKit as text/html).
    Case("local-file-full-header", (3, 3), RED_RED_BLUE, ["-z", "-a"], engines=("webkit",)),
    # Pages wrong by a little, which every engine must show as wrong.
    Case("wrong-cell-colour", (56, 56), QUADS, [], mutation=RECOLOUR_TABLE_CELL),
    Case("wrong-cell-colour-tiled-standards", (130, 120), clumps(FEW, 3, 5), ["-z", "-a"],
         mutation=RECOLOUR_TABLE_CELL),
    Case("wrong-cellspacing", (3, 3), RED_RED_BLUE, ["-z"], mutation=NO_CELLSPACING),
    Case("wrong-cellspacing-tiled", (57, 10), stripes([RED, GREEN, BLUE], 5), ["-x", "2"],
         mutation=NO_CELLSPACING),
    Case("wrong-css-cell-colour", (56, 56), clumps([WHITE, RED, BLUE], 11, 7),
         ["-c", "-k", "-x", "2"], limit=CSS_DOT, mutation=RECOLOUR_CSS_CELL),
]

# The case whose local page shows WebKit's XML error rather than the picture.
XHTML_LIMIT = "local-file-full-header"
# Each case has a directory of its own, named after it.
assert len({c.name for c in CASES}) == len(CASES), "two cases share a name"


def channels(c):
    return (c >> 16, (c >> 8) & 0xFF, c & 0xFF)


# ---------------------------------------------------------------- engines

def program(variable, *names):
    """A program named by the environment variable, else the first of names on PATH."""
    named = os.environ.get(variable)
    if named:
        return shutil.which(named) or (named if os.access(named, os.X_OK) else None)
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


def free_port():
    """A loopback port that was free a moment ago (for a driver that wants a number)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_process(process, grace=10):
    """Ends a process started here (in a session of its own) and all it started."""
    if process is None or process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 10)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            pass


class Engine:
    """One browser engine: what it needs, its version, and how it draws a page."""
    name = None
    min_width = MIN_WINDOW  # the narrowest window the engine draws fully
    full_page = False  # screenshots of the whole page rather than of the window
    # How much darker the CSS cell's dot may be, per channel, at each device pixel ratio.
    dot_darker = {1: 0, 2: 0}

    def __init__(self, ratio=1):
        self.version = None
        self.ratio = ratio  # device pixels per CSS pixel

    @property
    def label(self):
        return self.name if self.ratio == 1 else "%s@%dx" % (self.name, self.ratio)

    def missing(self):
        """What the engine needs and this machine lacks."""
        raise NotImplementedError

    def start(self, scratch):
        """Starts what every window of the engine shares."""

    def stop(self):
        pass

    def open(self):
        """A window of its own for one worker."""
        raise NotImplementedError

    def url(self, case, page):
        return "file://" + os.path.abspath(page)


class Chromium(Engine):
    name = "chromium"
    dot_darker = {1: 8, 2: 16}  # measured: 6 levels on 255; at ratio 2, 13

    def __init__(self, ratio=1):
        super().__init__(ratio)
        self.binary = program("CHROMIUM", "chromium", "chromium-browser")

    def missing(self):
        return [] if self.binary else ["chromium"]

    def start(self, scratch):
        self.scratch = scratch
        out = subprocess.run([self.binary, "--version"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60).stdout.split()
        self.version = " ".join(out[:2]) if out else "Chromium"

    def open(self):
        return ChromiumWindow(self.binary, self.scratch, self.ratio)


class ChromiumWindow:
    """Headless Chromium draws each page in a process of its own."""

    def __init__(self, binary, scratch, ratio=1):
        self.binary = binary
        self.scratch = scratch
        self.ratio = ratio

    def shoot(self, url, width, height, png):
        profile = tempfile.mkdtemp(prefix="profile", dir=self.scratch)
        command = [self.binary, "--headless", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   "--force-device-scale-factor=%d" % self.ratio, "--force-color-profile=srgb",
                   "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                   "--screenshot=" + png]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command.append(url)
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=600)
        shutil.rmtree(profile, ignore_errors=True)
        if result.returncode != 0 or not os.path.exists(png):
            raise RuntimeError("chromium made no screenshot (status %d):\n%s"
                               % (result.returncode, result.stderr[-2000:]))
        return {}

    def close(self):
        pass


PROBE = ("return {width: innerWidth, height: innerHeight, outerWidth: outerWidth,"
         " outerHeight: outerHeight, ratio: devicePixelRatio, type: document.contentType,"
         " xmlError: document.getElementsByTagName('parsererror').length > 0};")


class WebDriverWindow:
    """What Firefox's and WebKit's windows share: a browser steered by WebDriver
    commands, its viewport set to the window asked for, at the engine's device pixel
    ratio."""

    ratio = 1

    def command(self, name, params):
        raise NotImplementedError

    def probe(self):
        return self.command("execute", {"script": PROBE, "args": []})

    def set_viewport(self, width, height):
        for _ in range(5):
            seen = self.probe()
            if (seen["width"], seen["height"]) == (width, height):
                return
            self.command("window", {"width": seen["outerWidth"] + width - seen["width"],
                                    "height": seen["outerHeight"] + height - seen["height"]})
            time.sleep(0.05)
        raise RuntimeError("the viewport stays %dx%d, not %dx%d"
                           % (seen["width"], seen["height"], width, height))

    def shoot(self, url, width, height, png):
        self.set_viewport(width, height)
        self.command("navigate", {"url": url})
        seen = self.probe()
        if seen["ratio"] != self.ratio:
            raise RuntimeError("device pixel ratio %s, not %s" % (seen["ratio"], self.ratio))
        if (seen["width"], seen["height"]) != (width, height):
            raise RuntimeError("the viewport is %dx%d, not %dx%d"
                               % (seen["width"], seen["height"], width, height))
        with open(png, "wb") as f:
            f.write(base64.b64decode(self.command("screenshot", {})))
        return seen


class Firefox(Engine):
    name = "firefox"
    min_width = 512  # headless Firefox keeps its window at least 500 wide
    full_page = True
    dot_darker = {1: 4, 2: 16}  # measured: 2 levels on 255; at ratio 2, 12

    # A fresh profile for every browser: device pixels per CSS pixel 1, no colour
    # management of untagged content, and none of the services that reach the network.
    PREFS = {
        "marionette.port": 0,  # any free port, written to MarionetteActivePort
        "layout.css.devPixelsPerPx": "1.0",
        "gfx.color_management.mode": 0,
        "browser.startup.page": 0,
        "browser.startup.homepage": "about:blank",
        "browser.startup.homepage_override.mstone": "ignore",
        "startup.homepage_welcome_url": "",
        "startup.homepage_welcome_url.additional": "",
        "browser.newtabpage.enabled": False,
        "browser.shell.checkDefaultBrowser": False,
        "browser.sessionstore.resume_from_crash": False,
        "browser.tabs.warnOnClose": False,
        "app.update.disabledForTesting": True,
        "app.update.auto": False,
        "app.normandy.enabled": False,
        "app.shield.optoutstudies.enabled": False,
        "messaging-system.rsexperimentloader.enabled": False,
        "services.settings.server": "data:,#remote-settings-dummy/v1",  # and no fallback
        "browser.urlbar.quicksuggest.enabled": False,
        "extensions.update.enabled": False,
        "extensions.blocklist.enabled": False,
        "extensions.getAddons.cache.enabled": False,
        "extensions.systemAddon.update.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "datareporting.healthreport.uploadEnabled": False,
        "toolkit.telemetry.enabled": False,
        "toolkit.telemetry.unified": False,
        "toolkit.telemetry.archive.enabled": False,
        "toolkit.telemetry.server": "",
        "browser.ping-centre.telemetry": False,
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "network.trr.mode": 5,
        "network.dns.disablePrefetch": True,
        "network.prefetch-next": False,
        "network.predictor.enabled": False,
        "network.http.speculative-parallel-limit": 0,
        "browser.safebrowsing.malware.enabled": False,
        "browser.safebrowsing.phishing.enabled": False,
        "browser.safebrowsing.blockedURIs.enabled": False,
        "browser.safebrowsing.downloads.enabled": False,
        "browser.safebrowsing.provider.google4.updateURL": "",
        "browser.safebrowsing.provider.google4.gethashURL": "",
        "browser.safebrowsing.provider.mozilla.updateURL": "",
        "browser.safebrowsing.provider.mozilla.gethashURL": "",
        "browser.region.network.url": "",
        "browser.region.update.enabled": False,
        "browser.search.update": False,
        "geo.provider.network.url": "",
        "media.gmp-manager.updateEnabled": False,
        "media.gmp-gmpopenh264.enabled": False,
        "dom.push.connection.enabled": False,
        "identity.fxaccounts.enabled": False,
        "browser.topsites.contile.enabled": False,
        "browser.uitour.enabled": False,
    }

    def __init__(self, ratio=1):
        super().__init__(ratio)
        self.binary = program("FIREFOX", "firefox-esr", "firefox")

    def missing(self):
        return [] if self.binary else ["firefox-esr"]

    def start(self, scratch):
        self.scratch = scratch

    def open(self):
        window = FirefoxWindow(self.binary, self.scratch, self.ratio)
        self.version = self.version or window.version
        return window


class FirefoxWindow(WebDriverWindow):
    """Headless Firefox with a profile of its own, steered over Marionette: messages
    of the form LENGTH:JSON on a loopback socket."""

    COMMANDS = {"navigate": "WebDriver:Navigate", "execute": "WebDriver:ExecuteScript",
                "window": "WebDriver:SetWindowRect", "screenshot": "WebDriver:TakeScreenshot"}

    def __init__(self, binary, scratch, ratio=1, prefs=None):
        """prefs: more preferences of the profile (a download folder)."""
        self.ratio = ratio
        self.profile = tempfile.mkdtemp(prefix="firefox", dir=scratch)
        prefs = dict(Firefox.PREFS, **{"layout.css.devPixelsPerPx": "%d.0" % ratio}, **(prefs or {}))
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
        # Firefox refuses connections beyond the loopback, and takes the settings server
        # named in the profile (a dummy one, so nothing is fetched).
        env = dict(os.environ, MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1",
                   MOZ_DISABLE_NONLOCAL_CONNECTIONS="1")
        self.log = open(os.path.join(self.profile, "firefox.log"), "w")
        self.process = subprocess.Popen(
            [binary, "--headless", "--marionette", "--no-remote", "--profile", self.profile],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.socket = None
        self.next_id = 0
        try:
            self.connect()
            hello = self.receive()
            if hello.get("marionetteProtocol") != 3:
                raise RuntimeError("Marionette protocol %s, not 3" % hello.get("marionetteProtocol"))
            capabilities = self.call("WebDriver:NewSession",
                                     {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "normal"}}})
            self.version = "Firefox %s" % capabilities["capabilities"]["browserVersion"]
        except Exception:
            self.close()
            raise

    def connect(self):
        port_file = os.path.join(self.profile, "MarionetteActivePort")
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("firefox ended with status %d:\n%s"
                                   % (self.process.returncode, self.log_tail()))
            try:
                with open(port_file) as f:
                    port = int(f.read().strip())
                self.socket = socket.create_connection(("127.0.0.1", port), timeout=120)
                self.buffer = b""
                return
            except (OSError, ValueError):
                time.sleep(0.05)
        raise RuntimeError("firefox opened no Marionette port within 60 s:\n" + self.log_tail())

    def log_tail(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()[-2000:]

    def receive(self):
        while b":" not in self.buffer:
            self.read_more()
        length, self.buffer = self.buffer.split(b":", 1)
        length = int(length)
        while len(self.buffer) < length:
            self.read_more()
        message, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(message)

    def read_more(self):
        chunk = self.socket.recv(1 << 20)
        if not chunk:
            raise RuntimeError("firefox closed the Marionette connection:\n" + self.log_tail())
        self.buffer += chunk

    def call(self, name, params):
        self.next_id += 1
        body = json.dumps([0, self.next_id, name, params]).encode()
        self.socket.sendall(b"%d:%s" % (len(body), body))
        while True:
            kind, number, error, result = self.receive()
            if kind == 1 and number == self.next_id:
                break
        if error:
            raise RuntimeError("%s: %s" % (name, error.get("message", error)))
        return result

    def command(self, name, params):
        if name == "screenshot":
            params = {"full": True, "hash": False}
        result = self.call(self.COMMANDS[name], params)
        return result.get("value") if isinstance(result, dict) else result

    def close(self):
        if self.socket is not None:
            try:
                self.call("Marionette:Quit", {"flags": ["eForceQuit"]})
            except Exception:
                pass
            self.socket.close()
            self.socket = None
        stop_process(self.process)
        self.log.close()


class WebKit(Engine):
    name = "webkit"
    min_width = 512  # MiniBrowser keeps its window at least 447 wide
    # measured: the channels times about 0.94, 16 levels on 255; at ratio 2 about 0.86, 35
    dot_darker = {1: 18, 2: 40}

    def __init__(self, ratio=1):
        super().__init__(ratio)
        self.driver = program("WEBKIT_DRIVER", "WebKitWebDriver")
        self.browser = os.environ.get("MINIBROWSER") or next(
            iter(sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"), reverse=True)), None)
        self.xvfb = program("XVFB", "Xvfb")
        self.server = self.display = None

    def missing(self):
        return [what for what, there in (("WebKitWebDriver", self.driver),
                                         ("MiniBrowser", self.browser and
                                          os.access(self.browser, os.X_OK)),
                                         ("Xvfb", self.xvfb)) if not there]

    def start(self, scratch):
        # A display of its own: Xvfb takes the first free display number and says which.
        read, write = os.pipe()
        self.display = subprocess.Popen(
            [self.xvfb, "-displayfd", str(write), "-screen", "0", "1600x1200x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb", buffering=0) as said:
            while not number.endswith(b"\n"):
                if not select.select([said], [], [], 30)[0]:
                    raise RuntimeError("Xvfb named no display within 30 s")
                chunk = said.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb ended before naming its display")
                number += chunk
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        if self.ratio != 1:
            # GTK draws every window at a whole-number scale: WebKit then lays pages out
            # with that many device pixels per CSS pixel.
            self.env.update(GDK_SCALE=str(self.ratio), GDK_DPI_SCALE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        # Pages with the full header are served as text/html (a local file of them is
        # taken as XHTML), from the loopback only.
        self.root = scratch
        handler = functools.partial(PageHandler, directory=scratch)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
        stop_process(self.display)

    def open(self):
        window = WebKitWindow(self.driver, self.browser, self.env, self.ratio)
        self.version = self.version or window.version
        return window

    def url(self, case, page):
        if case.full_header and case.name != XHTML_LIMIT:
            relative = os.path.relpath(page, self.root)
            return "http://127.0.0.1:%d/%s" % (self.server.server_port, relative)
        return super().url(case, page)


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def guess_type(self, path):
        return "text/html" if path.endswith(".html") else super().guess_type(path)

    def log_message(self, *args):
        pass


SETTLE = ("const done = arguments[arguments.length - 1];"
          " requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


class WebKitWindow(WebDriverWindow):
    """MiniBrowser steered by WebKitWebDriver, W3C WebDriver over loopback HTTP."""

    def __init__(self, driver, browser, env, ratio=1, capabilities=None, label="WebKitGTK"):
        """capabilities: the session's own (another engine's W3C driver, such as
        chromedriver); MiniBrowser's when not given."""
        self.ratio = ratio
        self.process = self.session = None
        for _ in range(3):  # the port may be taken between asking and binding
            port = free_port()
            self.base = "http://127.0.0.1:%d" % port
            self.process = subprocess.Popen([driver, "--port=%d" % port], env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, start_new_session=True)
            if self.wait_ready():
                break
            stop_process(self.process)
        else:
            raise RuntimeError("WebKitWebDriver did not start")
        try:
            if capabilities is None:
                capabilities = {"webkitgtk:browserOptions": {"binary": browser, "args": ["--automation"]}}
            answer = self.request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
            self.session = "/session/" + answer["sessionId"]
            self.version = "%s %s" % (label, answer["capabilities"].get("browserVersion", "?"))
        except Exception:
            self.close()
            raise

    def wait_ready(self):
        deadline = time.time() + 30
        while time.time() < deadline and self.process.poll() is None:
            try:
                if self.request("GET", "/status", timeout=5).get("ready"):
                    return True
            except (OSError, RuntimeError):
                time.sleep(0.05)
        return False

    def request(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return json.loads(answer.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError("%s %s: %s" % (method, path, e.read().decode(errors="replace")))

    PATHS = {"navigate": ("POST", "/url"), "execute": ("POST", "/execute/sync"),
             "window": ("POST", "/window/rect"), "screenshot": ("GET", "/screenshot")}

    def command(self, name, params):
        method, path = self.PATHS[name]
        answer = self.request(method, self.session + path, params if method == "POST" else None)
        if name == "navigate":
            # The screenshot is taken from what was painted last: let two frames pass.
            self.request("POST", self.session + "/execute/async", {"script": SETTLE, "args": []})
        return answer

    def close(self):
        if self.session is not None:
            try:
                self.request("DELETE", self.session, timeout=30)
            except Exception:
                pass
            self.session = None
        stop_process(self.process)


ENGINES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}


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


# ---------------------------------------------------------------- one case

def expected_colour(case, c):
    """What a picture pixel shows in the browser. A transparent table cell shows the
    tile table's background, which is the background colour itself; a transparent
    CSS cell shows its tile division's own background, always white."""
    if case.css and c == case.background:
        return WHITE
    return c


def window_for(case, engine):
    """The viewport a case is drawn in: room around the picture, an even room beside
    it (an odd one for the half-pixel cases), at least as wide as the engine allows."""
    picture_width = case.width * case.scale
    w = max(picture_width + 2 * BODY_MARGIN + 2 * PAD, engine.min_width)
    w += (w - picture_width) % 2
    if case.half:
        w += 1
    h = max(case.height * case.scale + 2 * BODY_MARGIN + PAD, MIN_WINDOW)
    return w, h


def centring_room(case, shot_width, ratio=1):
    """The device pixels beside a centred picture, both sides together."""
    return shot_width - ratio * (2 * BODY_MARGIN + case.width * case.scale)


def picture_origin(case, shot_width, ratio=1):
    """Where the picture's top-left corner must stand in the screenshot, in device
    pixels: a centred picture on a half device pixel stands on the pixel to the right
    of the middle (so it is in all three engines, tables and divisions alike)."""
    margin = ratio * BODY_MARGIN
    if not case.centred:
        return margin, margin
    return margin + (centring_room(case, shot_width, ratio) + 1) // 2, margin


def compare(case, picture, shot, ratio=1):
    """Differences between the screenshot and the picture drawn at its origin on a white
    page: a list of (x, y, expected, actual) in screenshot coordinates."""
    sw, sh, raw = shot
    ox, oy = picture_origin(case, sw, ratio)
    s = case.scale * ratio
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


def judge(case, picture, shot, engine):
    """(None, measured) when the screenshot shows what it must, else (a description of
    the fault, measured); measured tells how far a known limit's pixels are off."""
    sw, sh, _ = shot
    r = engine.ratio
    vw, vh = window_for(case, engine)
    if engine.full_page:
        # The whole page: as wide as the window, and high enough to hold the picture
        # and the body's margin below it.
        if sw != r * vw or sh < r * (case.height * case.scale + 2 * BODY_MARGIN):
            return ("a full-page screenshot of %dx%d does not hold the picture of a %dx%d window"
                    " at ratio %d" % (sw, sh, vw, vh, r)), None
    elif (sw, sh) != (r * vw, r * vh):
        return ("screenshot is %dx%d, not the %dx%d window asked for at ratio %d"
                % (sw, sh, vw, vh, r)), None
    diffs, (ox, oy) = compare(case, picture, shot, r)
    measured = None
    if case.limit is not None:
        half = case.centred and centring_room(case, sw, r) % 2 == 1
        spots = case.limit.allowed(case, picture, -1 if half else 0, r)
        bad = [d for d in diffs if (d[0] - ox, d[1] - oy) not in spots
               or not case.limit.check(d[2], d[3], engine.dot_darker[engine.ratio])]
        good = [d for d in diffs if d not in bad] if bad else diffs
        levels = [(e, e - a) for d in good for e, a in zip(channels(d[2]), channels(d[3]))]
        measured = {"pixels": len(good),
                    "darker": max((dark for _, dark in levels), default=0),
                    "on white": max((dark for e, dark in levels if e == 255), default=0)}
        diffs = bad
    if not diffs:
        return None, measured
    lines = ["%d pixels differ from the picture drawn at (%d,%d) of a %dx%d screenshot"
             % (len(diffs), ox, oy, sw, sh)]
    s = case.scale * r
    for x, y, want, got in diffs[:8]:
        px, py = (x - ox) // s, (y - oy) // s
        where = ("picture pixel (%d,%d)" % (px, py)
                 if 0 <= px < case.width and 0 <= py < case.height else "outside the picture")
        lines.append("  at screenshot (%d,%d), %s: expected %06x, got %06x"
                     % (x, y, where, want, got))
    lines.append("  " + locate_hint(case, picture, shot, ox, oy, s))
    return "\n".join(lines), measured


def locate_hint(case, picture, shot, ox, oy, s):
    """Looks for the picture (each of its pixels s device pixels a side) near where it
    should be, to tell a shifted picture from a wrongly drawn one."""
    sw, sh, raw = shot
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


def prepare(case, binary, scratch):
    """Has the program write the case's page; returns (picture, page path)."""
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
        raise RuntimeError("the program made no page (status %d):\n%s%s"
                           % (result.returncode, result.stdout, result.stderr))
    if case.mutation:
        with open(page, "rb") as f:
            text = f.read().decode("latin-1")
        changed = case.mutation[1](text)
        if changed == text:
            raise RuntimeError("the mutation (%s) finds nothing to change" % case.mutation[0])
        with open(page, "wb") as f:
            f.write(changed.encode("latin-1"))
    return picture, page


def render(case, picture, page, window, engine):
    """Draws one prepared case in one engine; returns (fault or None, note, measured)."""
    png = os.path.join(os.path.dirname(page), engine.label + ".png")
    seen = window.shoot(engine.url(case, page), *window_for(case, engine), png)
    fault, measured = judge(case, picture, read_png(png), engine)
    if case.name != XHTML_LIMIT and seen.get("type", "text/html") != "text/html":
        return "the page was read as %s, not as text/html" % seen["type"], None, None
    if case.name == XHTML_LIMIT:
        # Known limit: the local page with the full header is read as XHTML, and its
        # unquoted attribute values stop the XML parser.
        if seen.get("type") == "application/xhtml+xml" and seen.get("xmlError") and fault:
            return None, "known limit: a local page with the full header is read as XHTML " \
                         "and shows an XML error; served as text/html it is exact", None
        return ("the local page with the full header now opens as %s%s%s; the known limit "
                "has changed, so serve such pages from files here and update the README"
                % (seen.get("type"), ", without an XML error" if not seen.get("xmlError") else "",
                   ", drawn as the picture" if not fault else "")), None, None
    if case.mutation:
        if fault is None:
            return ("the page with %s draws as the picture: the comparison cannot see "
                    "this fault in %s" % (case.mutation[0], engine.label)), None, None
        return None, "wrong as it must be (%s): %s" % (case.mutation[0],
                                                         fault.split("\n")[0]), None
    if fault:
        return fault, None, measured
    if case.limit is not None:
        return None, "known limit: %s; %d pixels differ, by at most %d per channel, %d on 255" % (
            case.limit.note, measured["pixels"], measured["darker"], measured["on white"]), measured
    return None, None, None


def run_engine(engine, cases, prepared, jobs, scratch, report):
    """Draws every case in one engine, jobs windows side by side; returns the number of
    faults. report(case, fault, note) is called in case order."""
    started = time.time()
    try:
        engine.start(scratch)
    except Exception as e:
        engine.stop()
        for case in cases:
            report(case, "%s could not start: %s: %s" % (engine.label, type(e).__name__, e), None)
        return len(cases), None
    todo = queue.Queue()
    results = [concurrent.futures.Future() for _ in cases]
    for i, case in enumerate(cases):
        todo.put((i, case))

    def worker():
        window = None
        while True:
            try:
                i, case = todo.get_nowait()
            except queue.Empty:
                break
            # A browser that crashes or hangs (seen once in WebKitGTK under a loaded
            # machine) draws nothing: the case is drawn once more in a fresh browser,
            # and a second failure is the case's fault. A wrong drawing is no failure
            # of the browser and is never drawn again.
            failed_before = None
            for _ in range(2):
                try:
                    picture, page = prepared[case.name].result()
                    if window is None:
                        window = engine.open()
                    outcome = render(case, picture, page, window, engine)
                    if failed_before and outcome[0] is None:
                        note = "drawn again after: %s" % failed_before
                        outcome = (None, "; ".join(n for n in (outcome[1], note) if n), outcome[2])
                    break
                except Exception as e:  # one case that cannot run is a fault of its own
                    failed_before = "%s: %s" % (type(e).__name__, e)
                    outcome = (failed_before, None, None)
                    if window is not None:  # the next try gets a fresh browser
                        window.close()
                        window = None
            results[i].set_result(outcome)
        if window is not None:
            window.close()

    workers = [threading.Thread(target=worker) for _ in range(max(1, min(jobs, len(cases))))]
    for w in workers:
        w.start()
    faults = 0
    darkest = None
    try:
        for case, result in zip(cases, results):
            fault, note, measured = result.result()
            faults += fault is not None
            if measured and not fault:
                darkest = darkest or {"darker": 0, "on white": 0}
                darkest = {k: max(darkest[k], measured[k]) for k in darkest}
            report(case, fault, note)
    finally:
        for w in workers:
            w.join()
        engine.stop()
    summary = "%s: %s, %d of %d cases as they must be, %.1f s" % (
        engine.label, engine.version or "version unknown", len(cases) - faults, len(cases),
        time.time() - started)
    if darkest:
        summary += ("; the CSS cell's dot at most %d levels darker per channel, %d on 255"
                    " (%.1f %%)" % (darkest["darker"], darkest["on white"],
                                    100 * darkest["on white"] / 255))
    return faults, summary


# ---------------------------------------------------------------- main

def take_screenshot(engine, page, png, size, trim):
    width, height = (int(v) for v in size.lower().split("x"))
    with tempfile.TemporaryDirectory() as scratch:
        shot = os.path.join(scratch, "shot.png")
        engine.start(scratch)
        try:
            window = engine.open()
            try:
                window.shoot("file://" + os.path.abspath(page), width, height, shot)
            finally:
                window.close()
        finally:
            engine.stop()
        if trim:
            subprocess.run([CONVERT, shot, "-trim", "+repage", "-bordercolor", "white",
                            "-border", str(BODY_MARGIN), shot], check=True)
        shutil.copyfile(shot, png)
    print("screenshot of %s written to %s" % (page, png))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", help="the program under test")
    parser.add_argument("--engine", action="append", choices=sorted(ENGINES),
                        help="the engine to draw in (repeatable; all when not given)")
    parser.add_argument("--screenshot", nargs=2, metavar=("PAGE", "PNG"),
                        help="only take a screenshot of PAGE into PNG (in the first engine, "
                             "chromium when none is given)")
    parser.add_argument("--ratio", type=int, choices=(1, 2), default=1,
                        help="device pixels per CSS pixel (a screen of 2 shows each CSS "
                             "pixel as 2 x 2)")
    parser.add_argument("--window-size", default="800x600", help="window for --screenshot")
    parser.add_argument("--trim", action="store_true",
                        help="with --screenshot: cut the empty page around the picture")
    parser.add_argument("--only", action="append", help="run only cases whose name holds this")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1),
                        help="browser windows side by side in each engine")
    args = parser.parse_args()

    # Under CI every engine must run: one that is missing there fails the run.
    strict = bool(os.environ.get("CI"))
    names = args.engine or (["chromium"] if args.screenshot else sorted(ENGINES))
    engines = [ENGINES[n](args.ratio) for n in dict.fromkeys(names)]
    absent = []
    for engine in engines:
        lacking = engine.missing() + ([] if os.access(CONVERT, os.X_OK) else [CONVERT])
        if lacking:
            absent.append(engine)
            print("%s %s: %s not found%s" % ("FAIL" if strict else "skipped", engine.name,
                                            " and ".join(lacking),
                                            " (CI is set: every engine must run)" if strict else ""))
    present = [e for e in engines if e not in absent]
    if not present:
        return 1 if strict else SKIP
    if args.screenshot:
        return take_screenshot(present[0], *args.screenshot, args.window_size, args.trim)
    if not args.binary:
        parser.error("--binary is needed")
    binary = os.path.abspath(args.binary)

    cases = [c for c in CASES if (not args.only or any(o in c.name for o in args.only))
             and any(c.runs_in(e) for e in present)]
    scratch = tempfile.mkdtemp(prefix="render_test")
    faults = total = 0
    summaries = []
    lock = threading.Lock()

    def report_for(engine):
        def report(case, fault, note):
            with lock:
                if fault:
                    print("FAIL %-8s %s\n%s" % (engine.label, case.title(), fault))
                else:
                    print("ok   %-8s %s%s" % (engine.label, case.title(),
                                              " (%s)" % note if note else ""))
                sys.stdout.flush()
        return report

    try:
        # The program waits a second before it ends: many of its runs side by side cost
        # little, and the browsers start on the first pages while the rest are written.
        makers = concurrent.futures.ThreadPoolExecutor(max_workers=16)
        prepared = {c.name: makers.submit(prepare, c, binary, scratch) for c in cases}
        makers.shutdown(wait=False)
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(present)) as pool:
            runs = [(engine, pool.submit(run_engine, engine,
                                         [c for c in cases if c.runs_in(engine)], prepared,
                                         args.jobs, scratch, report_for(engine)))
                    for engine in present]
            for engine, run in runs:
                engine_faults, summary = run.result()
                faults += engine_faults
                total += sum(c.runs_in(engine) for c in cases)
                summaries.append(summary)
    finally:
        if args.keep:
            print("scratch kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    for summary in summaries:
        if summary:
            print(summary)
    verdict = "FAILED" if faults or (strict and absent) else "SKIPPED" if absent else "passed"
    print("%s: %d of %d cases render as they must in %s%s" % (
        verdict, total - faults, total, ", ".join(e.name for e in present),
        "; not run in %s" % ", ".join(e.name for e in absent) if absent else ""))
    if faults or (strict and absent):
        return 1
    return SKIP if absent else 0


if __name__ == "__main__":
    sys.exit(main())
