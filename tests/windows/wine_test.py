#!/usr/bin/env python3
"""The Windows build under Wine, compared with the POSIX build.

Runs the real quorvendaliska.exe under the real Wine and the real POSIX binary
on the same pictures with the same options, each in a directory of its own,
and compares what they leave behind: every page byte for byte, the files in
the directory (the page lands where it should and no temporary file stays),
the exit status, and the console transcript apart from line ends. Pictures
of many stretches run with the Windows build on 1, 2, 4 and all processors
(taskset, which Wine honours), so its page is made on that many threads.

    wine_test.py --exe build-win/quorvendaliska.exe --posix build/quorvendaliska
                 [--jobs N] [--keep] [--only WORD]

The dialogue runs (one argument, no argument) are driven through a
pseudo-terminal: Wine's console reads its keys from it like a real console,
without echo and without Enter, and cursor keys reach the program as the two
codes of the console API. Wine runs with a prefix of its own in a temporary
directory (or $WINEPREFIX when set) and WINEDEBUG=-all; no display is needed.

The last line is "wine: N passed, N failed"; the exit status is 0 only when
nothing failed.
"""

import argparse
import concurrent.futures
import fcntl
import itertools
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402
from folders import files_in  # noqa: E402

OPTION_IN_PATH = re.compile(r"-[fnxgbrkzwvdahcst]")
RUN_TIMEOUT = 90  # seconds for one run; Wine's first start in a prefix is the slowest


# ---------------------------------------------------------------- pictures

WHITE, RED, BLUE, GREEN = 0xFFFFFF, 0xFF0000, 0x0000FF, 0x00A000
# Bytes that a text-mode read or write on Windows would change or stop at
# (CR, LF, Ctrl-Z): a picture made of them shows whether the bitmap is read in
# binary and whether only the page's own line feeds become CR LF.
TEXT_MODE_TRAPS = [0x0D0A1A, 0x1A0D0A, 0x0A0A0D, 0x0D0D0A]


def scene(x, y):
    """White ground, a red block, a blue band, a strip of the trap colours."""
    if 2 <= x <= 9 and 1 <= y <= 6:
        return RED
    if 15 <= x <= 16:
        return BLUE
    if y >= 12 and x <= 12:
        return TEXT_MODE_TRAPS[(x // 2 + y) % len(TEXT_MODE_TRAPS)]
    if (x, y) == (20, 9):
        return GREEN
    return WHITE


PALETTE = [WHITE, RED, BLUE, GREEN] + TEXT_MODE_TRAPS


def indexed(x, y):
    return PALETTE.index(scene(x, y))


# Pictures of many stretches, so that the page is made on several threads:
# whole tile rows of 56 make a band and about 32K pixels a stretch, so each
# has a dozen bands of two or three stretches each. Noise keeps neighbours
# apart, as in a photo, and gives short runs.
BIG_WIDTH, BIG_HEIGHT = 1200, 640


def photo_rows(width, height, seed):
    rng = random.Random(seed)
    return [[((x * 255 // width) << 16 | (y * 255 // height) << 8 | (255 - x * 255 // width))
             ^ rng.getrandbits(24) & 0x070707 for x in range(width)] for y in range(height)]


def palette_rows(width, height, seed):
    rng = random.Random(seed)
    return [[(x // 8 + y // 8 + rng.getrandbits(2)) & 0xFF for x in range(width)] for y in range(height)]


def pictures(sample):
    made = {
        "photo.bmp": bitmaps.bitmap(BIG_WIDTH, BIG_HEIGHT, 24, photo_rows(BIG_WIDTH, BIG_HEIGHT, 1)),
        "rle8.bmp": bitmaps.bitmap(BIG_WIDTH, BIG_HEIGHT, 8, palette_rows(BIG_WIDTH, BIG_HEIGHT, 2),
                                   palette=[(i * 0x010305) & 0xFFFFFF for i in range(256)],
                                   compression=bitmaps.BI_RLE8),
        "pic.bmp": bitmaps.bitmap(23, 17, 24, scene),
        "pal8.bmp": bitmaps.bitmap(19, 13, 8, indexed, palette=PALETTE + [0x123456] * 12),
        "pal4.bmp": bitmaps.bitmap(21, 14, 4, indexed, palette=PALETTE),
        "rgb16.bmp": bitmaps.bitmap(18, 15, 16, lambda x, y: scene(x, y) & 0xF8F8F8),
        "rgb32.bmp": bitmaps.bitmap(17, 16, 32, scene, fourth=0x0A),
        "p.htm.bmp": bitmaps.bitmap(4, 3, 24, scene),
    }
    if sample and os.path.exists(sample):
        with open(sample, "rb") as f:
            made["sample.bmp"] = f.read()
    return made


# ---------------------------------------------------------------- running

class Tools:
    def __init__(self, exe, posix, wine, work, pictures, keep):
        self.keep = keep
        self.exe = exe
        self.posix = posix
        self.wine = wine
        self.work = work
        self.pictures = pictures
        self.env = dict(os.environ, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        if not self.env.get("WINEPREFIX"):
            self.env["WINEPREFIX"] = os.path.join(work, "wineprefix")
        self.prefix = self.env["WINEPREFIX"]
        self.serial = itertools.count(1)

    def fresh_dir(self, name):
        # No hyphens: a path that holds one before an option letter would act
        # as that option too.
        path = os.path.join(self.work, "%03d_%s" % (next(self.serial), re.sub(r"[^A-Za-z0-9]+", "_", name)))
        os.makedirs(path)
        return path

    def put(self, directory, *names):
        for name in names:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(self.pictures[name])

    def record(self, directory, result):
        """With --keep, what a run printed is kept beside its directory."""
        if self.keep:
            consoles = os.path.join(self.work, "consoles")
            os.makedirs(consoles, exist_ok=True)
            name = os.path.relpath(directory, self.work).replace(os.sep, "_")
            with open(os.path.join(consoles, name + ".console"), "wb") as f:
                f.write(result.out + (b"\n--- standard error:\n" + result.err if result.err else b""))
        return result

    def command(self, side, args, cpus=None):
        """The run of one side, under `taskset -c cpus` when given."""
        run = [self.wine, self.exe] + args if side == "win" else [self.posix] + args
        return (["taskset", "-c", cpus] if cpus else []) + run


def windows_path(path):
    """The Wine name of a Unix path: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_plain(tools, side, args, cwd, cpus=None):
    """A run with standard input closed and no console or terminal: the
    command-line runs, and the runs that find no console to read keys from."""
    started = time.monotonic()
    proc = subprocess.Popen(tools.command(side, args, cpus), cwd=cwd, env=tools.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        proc.communicate()
        raise AssertionError("%s run did not end within %d s: %s" % (side, RUN_TIMEOUT, args))
    return tools.record(cwd, Result(proc.returncode, out, err, time.monotonic() - started))


class Result:
    def __init__(self, status, out, err, seconds):
        self.status = status
        self.out = out
        self.err = err
        self.seconds = seconds

    def transcript(self):
        """The console text with CR LF (Windows text mode) read as LF."""
        return self.out.replace(b"\r\n", b"\n")


CONTROL = re.compile(rb"\x1b\[([0-9;?]*)[ -/]*([@-~])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>78]"
                     rb"|[\r\n\b]")


def screen_text(raw):
    """What a terminal shows after the bytes raw, line by line with trailing
    blanks dropped: a small terminal that knows the cursor moves and erases
    both sides use (Wine's console draws a blank as "erase, one step right")."""
    lines, row, col = [bytearray()], 0, 0

    def line():
        while len(lines) <= row:
            lines.append(bytearray())
        return lines[row]

    def put(data):
        nonlocal col
        text = line()
        if len(text) < col:
            text.extend(b" " * (col - len(text)))
        text[col:col + len(data)] = data
        col += len(data)

    at = 0
    for match in CONTROL.finditer(raw):
        if match.start() > at:
            put(raw[at:match.start()])
        at = match.end()
        token = match.group(0)
        if token == b"\r":
            col = 0
        elif token == b"\n":
            row += 1
        elif token == b"\b":
            col = max(0, col - 1)
        elif match.group(2):
            params, final = match.group(1).decode(), match.group(2)
            if params.startswith("?"):
                continue  # modes such as the cursor's visibility
            numbers = [int(n) if n else 0 for n in params.split(";")] if params else []
            n = numbers[0] if numbers and numbers[0] else 1
            if final == b"C":
                col += n
            elif final == b"D":
                col = max(0, col - n)
            elif final == b"A":
                row = max(0, row - n)
            elif final == b"B":
                row += n
            elif final == b"G":
                col = n - 1
            elif final in (b"H", b"f"):
                row = (numbers[0] if numbers and numbers[0] else 1) - 1
                col = (numbers[1] if len(numbers) > 1 and numbers[1] else 1) - 1
            elif final == b"K":
                del line()[col:]
            elif final == b"J":
                del line()[col:]
                del lines[row + 1:]
    if at < len(raw):
        put(raw[at:])
    return b"\n".join(bytes(l).rstrip(b" ") for l in lines).rstrip(b"\n") + b"\n"


class Terminal:
    """A program on a pseudo-terminal of its own, as on a console window.

    Each step waits until the screen shows a text (a question), then types.
    A key is sent only once the terminal is in raw mode (the program is
    reading keys), and so is a line on Wine (see type_line).
    """

    def __init__(self, tools, side, command, cwd):
        self.side = side
        master, slave = os.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 200, 160, 0, 0))
        self.master = master
        self.raw = b""
        self.closed = False
        self.started = time.monotonic()
        # setsid --ctty: a session of its own whose controlling terminal is the
        # pseudo-terminal, as /dev/tty needs.
        self.proc = subprocess.Popen(["setsid", "--ctty"] + command, cwd=cwd, env=tools.env,
                                     stdin=slave, stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)

    def pump(self, seconds):
        """Collects what the program shows for up to `seconds`; False once
        the terminal is closed (the program has ended), when nothing more
        can come."""
        end = time.monotonic() + seconds
        while not self.closed:
            left = end - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([self.master], [], [], min(left, 0.05))
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:  # EIO: no descriptor of the program's side is open
                    data = b""
                if not data:
                    self.closed = True
                self.raw += data
        return False

    def wait_until(self, done, what):
        """Pumps until done() holds. Each wait is bounded: by the run's time,
        and by the terminal's end, after which nothing can change."""
        deadline = time.monotonic() + RUN_TIMEOUT
        while not done():
            if not self.pump(0.02) and not done():
                raise AssertionError("%s: the terminal closed before %s:\n%s"
                                     % (self.side, what, screen_text(self.raw).decode(errors="replace")))
            if time.monotonic() > deadline:
                raise AssertionError("%s: no sign within %d s that %s:\n%s"
                                     % (self.side, RUN_TIMEOUT, what, screen_text(self.raw).decode(errors="replace")))

    def wait_for(self, text, count=1):
        self.wait_until(lambda: screen_text(self.raw).count(text) >= count, "%r appeared on the screen" % text)

    def in_raw_mode(self):
        """Neither echo nor line editing: whoever reads the terminal takes
        each byte as it comes."""
        try:
            local_modes = termios.tcgetattr(self.master)[3]
        except termios.error:  # the terminal is gone
            return False
        return not local_modes & (termios.ECHO | termios.ICANON)

    def press(self, key):
        """A key, sent once a key read has put the terminal in raw mode, so
        that the POSIX build is not raced into an echo."""
        self.wait_until(self.in_raw_mode, "a key read put the terminal in raw mode")
        os.write(self.master, key)

    def type_line(self, text):
        """A line and Enter (CR, as a console's Enter key sends it).

        Wine's console reads the terminal in raw mode and ends the line at
        the CR itself. A line typed before it has switched goes through the
        terminal's own line discipline, which turns the CR into a line feed:
        the console then shows "^J" and the line never ends (seen on a cold
        machine, where Wine starts slowly). So on Wine the line waits for raw
        mode, as keys do. The POSIX build reads lines from the terminal as it
        stands, in canonical mode, where a line typed early simply waits."""
        if self.side == "win":
            self.wait_until(self.in_raw_mode, "Wine's console put the terminal in raw mode")
        os.write(self.master, text + b"\r")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            kill_group(self.proc)
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def finish(self):
        deadline = time.monotonic() + RUN_TIMEOUT
        while self.pump(0.1) and time.monotonic() < deadline:
            if self.proc.poll() is not None:
                self.pump(0.2)
                break
        try:
            status = self.proc.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            kill_group(self.proc)
            self.proc.wait()
            raise AssertionError("%s: the dialogue run did not end" % self.side)
        return Result(status, self.raw, b"", time.monotonic() - self.started)


# ---------------------------------------------------------------- comparisons

def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def assert_same_bytes(what, win, posix):
    if win != posix:
        at = first_difference(win, posix)
        raise AssertionError("%s differs at byte %d (sizes %d and %d):\n  win:   %r\n  posix: %r"
                             % (what, at, len(win), len(posix), win[max(0, at - 40):at + 40],
                                posix[max(0, at - 40):at + 40]))


def assert_same_runs(win, posix, win_files, posix_files, expected_files):
    """Both runs end with status 1, print the same text and leave the same
    files, every one byte for byte alike; the pages have CR LF line ends."""
    if (win.status, posix.status) != (1, 1):
        raise AssertionError("exit status win %s, posix %s (both must be 1)\n%s"
                             % (win.status, posix.status, win.err.decode(errors="replace")))
    try:
        assert_same_bytes("console transcript", win.transcript(), posix.transcript())
    except AssertionError as error:
        raise AssertionError("%s\n  win standard error: %r" % (error, win.err[-400:])) from None
    if sorted(win_files) != sorted(expected_files) or sorted(posix_files) != sorted(expected_files):
        raise AssertionError("files left: win %s, posix %s, expected %s"
                             % (sorted(win_files), sorted(posix_files), sorted(expected_files)))
    for name in expected_files:
        assert_same_bytes(name, win_files[name], posix_files[name])
        if name.endswith((".htm", ".html")) and win_files[name].replace(b"\r\n", b"").count(b"\n"):
            raise AssertionError("%s has a line feed without its CR" % name)


# ---------------------------------------------------------------- the cases

# Command-line runs: (name, picture, arguments, the page it writes).
COMMAND_LINE_PAGES = [
    ("table with compression and DOCTYPE fix", "pic.bmp", ["-f", "pic.bmp", "-n", "out.htm", "-z", "-d"], "out.htm"),
    ("table, command-line defaults", "pic.bmp", ["-f", "pic.bmp", "-h"], "pic.html"),
    ("css", "pic.bmp", ["-f", "pic.bmp", "-c"], "pic.html"),
    ("strict css scaled, filter overridden", "pic.bmp", ["-f", "pic.bmp", "-c", "-s", "-x", "2", "-v", "ff0000"],
     "pic.html"),
    ("tiled table with transparency", "pic.bmp", ["-f", "pic.bmp", "-g", "8", "-b", "ff0000", "-z"], "pic.html"),
    ("tiled table without returns", "pic.bmp", ["-f", "pic.bmp", "-g", "6", "-t", "-k", "-d"], "pic.html"),
    ("tiled css without returns", "pic.bmp", ["-f", "pic.bmp", "-t", "-c", "-g", "7", "-x", "3"], "pic.html"),
    ("scale and no returns", "pic.bmp", ["-f", "pic.bmp", "-x", "3", "-t", "-k"], "pic.html"),
    ("full header, filter colour, minimum width", "pic.bmp",
     ["-f", "pic.bmp", "-a", "-z", "-v", "ff0000", "-w", "3"], "pic.html"),
    ("full header in css", "pic.bmp", ["-f", "pic.bmp", "-a", "-c", "-n", "page.html"], "page.html"),
    ("8-bit palette", "pal8.bmp", ["-f", "pal8.bmp", "-z", "-d", "-k"], "pal8.html"),
    ("4-bit palette", "pal4.bmp", ["-f", "pal4.bmp", "-z", "-g", "5"], "pal4.html"),
    ("16 bits", "rgb16.bmp", ["-f", "rgb16.bmp", "-z", "-d", "-x", "2"], "rgb16.html"),
    ("32 bits", "rgb32.bmp", ["-f", "rgb32.bmp", "-c", "-k"], "rgb32.html"),
    ("bundled sample", "sample.bmp", ["-f", "sample.bmp", "-z", "-d", "-g", "16"], "sample.html"),
]


def compare_command_line(tools, picture, args, page, prepare=None):
    results, files = {}, {}
    for side in ("win", "posix"):
        directory = tools.fresh_dir(side + "-" + page)
        tools.put(directory, picture)
        if prepare:
            prepare(directory)
        results[side] = run_plain(tools, side, args, directory)
        files[side] = files_in(directory)
    expected = [picture] + ([page] if page else [])
    assert_same_runs(results["win"], results["posix"], files["win"], files["posix"], expected)
    return results["win"].seconds


# The page is made on as many threads as the process has processors (Wine
# takes the affinity that taskset sets): its bytes must not depend on how many
# there are, nor on how the stretches fall to the threads. (name, how many
# processors, None for all of them.)
PROCESSOR_SETS = [("1 processor", 1), ("2 processors", 2), ("4 processors", 4), ("all processors", None)]

# Pictures of many stretches: (name, picture, arguments, the page it writes).
THREADED_PAGES = [
    ("photo, table", "photo.bmp", ["-f", "photo.bmp"], "photo.html"),
    ("photo, table -z -d", "photo.bmp", ["-f", "photo.bmp", "-z", "-d"], "photo.html"),
    ("photo, css", "photo.bmp", ["-f", "photo.bmp", "-c"], "photo.html"),
    ("8-bit RLE8, table -z -k", "rle8.bmp", ["-f", "rle8.bmp", "-z", "-k"], "rle8.html"),
]


def processor_sets():
    """(name, the processors for taskset) of each set of PROCESSOR_SETS that
    this machine has: the first of the processors this process may use,
    however they are numbered, and None for all of them."""
    usable = sorted(os.sched_getaffinity(0))
    return [(name, None if count is None else ",".join(str(c) for c in usable[:count]))
            for name, count in PROCESSOR_SETS if count is None or count < len(usable)]


def compare_threaded(tools, picture, args, page, cpus):
    """The Windows build on the processors cpus against the POSIX build on
    all of its own."""
    results, files = {}, {}
    for side in ("win", "posix"):
        directory = tools.fresh_dir(side + "-threads-" + page)
        tools.put(directory, picture)
        results[side] = run_plain(tools, side, args, directory, cpus if side == "win" else None)
        files[side] = files_in(directory)
    assert_same_runs(results["win"], results["posix"], files["win"], files["posix"], [picture, page])
    return results["win"].seconds


def earlier_page(directory):
    with open(os.path.join(directory, "pic.html"), "wb") as f:
        f.write(b"an earlier page, longer than nothing\r\n")


# Ends without a page, and a page written over an earlier one: (name, picture,
# arguments, the page that is there at the end, preparation).
COMMAND_LINE_ENDS = [
    ("upper-case .BMP fails the name test", "pic.bmp", ["-f", "pic.BMP", "-z"], None, None),
    ("a missing bitmap fails to load", "pic.bmp", ["-f", "gone.bmp", "-z"], None, None),
    ("-n without .htm", "pic.bmp", ["-f", "pic.bmp", "-n", "page.HTML"], None, None),
    ("no -f at all", "pic.bmp", ["-z", "-d"], None, None),
    ("output in a missing directory", "pic.bmp", ["-f", "pic.bmp", "-n", "nowhere{sep}out.htm"], None, None),
    ("output would overwrite the bitmap", "p.htm.bmp", ["-f", "p.htm.bmp", "-n", "p.htm.bmp"], None, None),
    ("an earlier page is replaced", "pic.bmp", ["-f", "pic.bmp", "-z"], "pic.html", earlier_page),
]


def separators(args, side):
    sep = "\\" if side == "win" else "/"
    return [a.replace("{sep}", sep) for a in args]


def compare_command_line_end(tools, picture, args, page, prepare):
    results, files = {}, {}
    for side in ("win", "posix"):
        directory = tools.fresh_dir(side + "-end")
        tools.put(directory, picture)
        if prepare:
            prepare(directory)
        results[side] = run_plain(tools, side, separators(args, side), directory)
        files[side] = files_in(directory)
    assert_same_runs(results["win"], results["posix"], files["win"], files["posix"],
                     [picture] + ([page] if page else []))
    return results["win"].seconds


def with_title(page, title):
    return re.sub(rb"<title>.*?</title>", b"<title>" + title.encode() + b"</title>", page, count=1)


def compare_windows_paths(tools, drive, page_option):
    """-f with an absolute Windows path, run from another directory: the page
    lands next to the bitmap (or where -n says) and nothing in the current
    directory. The POSIX run gets the same paths in Unix form; the pages then
    differ only in the title, which is the -f text as given."""
    results, pages = {}, {}
    for side in ("win", "posix"):
        base = tools.fresh_dir(side + "-paths")
        if drive == "C" and side == "win":
            # Drive C: of the prefix, under a name no other run uses.
            pictures_dir = os.path.join(tools.prefix, "drive_c", os.path.basename(base))
            os.makedirs(pictures_dir)
            win_pictures = "C:\\" + os.path.basename(base)
        else:
            pictures_dir = os.path.join(base, "my pictures")
            os.makedirs(pictures_dir)
            win_pictures = windows_path(pictures_dir)
        elsewhere = os.path.join(base, "elsewhere")
        os.makedirs(elsewhere)
        tools.put(pictures_dir, "pic.bmp")
        os.makedirs(os.path.join(base, "pages"))
        if side == "win":
            picture_arg = win_pictures + "\\pic.bmp"
            pages_arg = windows_path(os.path.join(base, "pages"))
        else:
            picture_arg = os.path.join(pictures_dir, "pic.bmp")
            pages_arg = os.path.join(base, "pages")
        args = ["-f", picture_arg, "-z", "-d"]
        if page_option == "name":
            args += ["-n", "out.htm"]
        elif page_option == "path":
            args += ["-n", pages_arg + ("\\" if side == "win" else "/") + "page.html"]
        results[side] = run_plain(tools, side, args, elsewhere)
        target = {"none": os.path.join(pictures_dir, "pic.html"), "name": os.path.join(pictures_dir, "out.htm"),
                  "path": os.path.join(base, "pages", "page.html")}[page_option]
        if not os.path.exists(target):
            raise AssertionError("%s: no page at %s; files: %s; console:\n%s"
                                 % (side, target, sorted(files_in(base)),
                                    results[side].out.decode(errors="replace")))
        with open(target, "rb") as f:
            page = f.read()
        if b"<title>" + picture_arg.encode() + b"</title>" not in page:
            raise AssertionError("%s: the title is not the -f text %r" % (side, picture_arg))
        pages[side] = with_title(page, "TITLE")
        beside = {"none": ["pic.bmp", "pic.html"], "name": ["out.htm", "pic.bmp"], "path": ["pic.bmp"]}[page_option]
        if sorted(files_in(pictures_dir)) != beside or files_in(elsewhere):
            raise AssertionError("%s: files beside the bitmap %s (expected %s), in the current directory %s"
                                 % (side, sorted(files_in(pictures_dir)), beside, sorted(files_in(elsewhere))))
        if side == "win" and drive == "C":
            shutil.rmtree(pictures_dir)
    win, posix = results["win"], results["posix"]
    if (win.status, posix.status) != (1, 1):
        raise AssertionError("exit status win %s, posix %s" % (win.status, posix.status))
    assert_same_bytes("console transcript", win.transcript(), posix.transcript())
    assert_same_bytes("page apart from its title", pages["win"], pages["posix"])
    return win.seconds


WINDOWS_PATHS = [
    ("Z: path, page next to the bitmap", "Z", "none"),
    ("Z: path with -n name, page next to the bitmap", "Z", "name"),
    ("Z: path with -n path, page where -n says", "Z", "path"),
    ("C: path, page next to the bitmap", "C", "none"),
]


def compare_relative_backslash(tools):
    """-f in\\pic.bmp from the parent directory: the page goes to in\\pic.html."""
    results, files = {}, {}
    for side in ("win", "posix"):
        base = tools.fresh_dir(side + "-relative")
        os.makedirs(os.path.join(base, "in"))
        tools.put(os.path.join(base, "in"), "pic.bmp")
        results[side] = run_plain(tools, side, separators(["-f", "in{sep}pic.bmp", "-c"], side), base)
        files[side] = {k: with_title(v, "TITLE") if k.endswith(".html") else v for k, v in files_in(base).items()}
    expected = [os.path.join("in", "pic.bmp"), os.path.join("in", "pic.html")]
    assert_same_runs(results["win"], results["posix"], files["win"], files["posix"], expected)
    return results["win"].seconds


def compare_current_directory_with_tilde(tools):
    """A bare -f name is looked for in the current directory as the platform
    reports it; a "~" ends that text, so from a directory a~b the bitmap and
    the page are those of its parent."""
    results, files = {}, {}
    for side in ("win", "posix"):
        base = tools.fresh_dir(side + "-tilde")
        os.makedirs(os.path.join(base, "a~b"))
        tools.put(base, "pic.bmp")
        results[side] = run_plain(tools, side, ["-f", "pic.bmp", "-z"], os.path.join(base, "a~b"))
        files[side] = files_in(base)
    assert_same_runs(results["win"], results["posix"], files["win"], files["posix"], ["pic.bmp", "pic.html"])
    return results["win"].seconds


# Dialogue runs on a console. Each step is ("key", bytes) for a yes/no key,
# ("line", bytes) for a word or number typed with Enter; each waits for the
# question before it. (name, one argument or none, steps, the page written.)
UP_ARROW = b"\x1b[A"
DIALOGUES = [
    ("one argument, default options", "full", [("choose further options", ("key", b"n")),
                                               ("go for it", ("key", b"y"))], "pic.html"),
    ("one argument, every option answered", "full", [
        ("choose further options", ("key", b"y")),
        ("block compression", ("key", b"n")),
        ("specify background color", ("key", b"y")),
        ("enter background color", ("line", b"0D0A1A")),
        ("enter scale", ("line", b"2")),
        ("omit return characters", ("key", b"y")),
        ("go for it", ("key", b"y"))], "pic.html"),
    ("one argument, a cursor key counts as no", "full", [("choose further options", ("key", UP_ARROW)),
                                                         ("go for it", ("key", b"y"))], "pic.html"),
    ("one argument, refused", "full", [("choose further options", ("key", b"n")),
                                       ("go for it", ("key", b"Y"))], None),
    ("one argument, bare name in the current directory", "bare", [("choose further options", ("key", b"n")),
                                                                  ("go for it", ("key", b"y"))], "pic.html"),
    ("no argument, the name typed", "none", [("enter filename", ("line", b"pic.bmp")),
                                             ("choose further options", ("key", b"n")),
                                             ("go for it", ("key", b"y"))], "pic.html"),
]


def compare_dialogue(tools, how, steps, page):
    results, files = {}, {}
    for side in ("win", "posix"):
        base = tools.fresh_dir(side + "-dialogue")
        pictures_dir = os.path.join(base, "pics")
        os.makedirs(pictures_dir)
        tools.put(pictures_dir, "pic.bmp")
        if how == "full":
            args, cwd = [windows_path(os.path.join(pictures_dir, "pic.bmp")) if side == "win"
                         else os.path.join(pictures_dir, "pic.bmp")], base
        elif how == "bare":
            args, cwd = ["pic.bmp"], pictures_dir
        else:
            args, cwd = [], pictures_dir
        command = tools.command(side, args)
        if how == "none" and side == "posix":
            # Started under a name with ".exe", the POSIX build asks for the
            # file name too, as the Windows one does.
            command[0] = os.path.join(base, "quorvendaliska.exe")
            os.symlink(tools.posix, command[0])
        with Terminal(tools, side, command, cwd) as terminal:
            seen = {}
            for question, (kind, data) in steps:
                seen[question] = seen.get(question, 0) + 1
                terminal.wait_for(question.encode(), seen[question])
                if kind == "key":
                    terminal.press(data)
                else:
                    terminal.type_line(data)
            results[side] = tools.record(base, terminal.finish())
        files[side] = files_in(pictures_dir)
    win, posix = results["win"], results["posix"]
    if (win.status, posix.status) != (1, 1):
        raise AssertionError("exit status win %s, posix %s" % (win.status, posix.status))
    assert_same_bytes("screen", screen_text(win.out), screen_text(posix.out))
    expected = ["pic.bmp"] + ([page] if page else [])
    if sorted(files["win"]) != sorted(expected) or sorted(files["posix"]) != sorted(expected):
        raise AssertionError("files left: win %s, posix %s, expected %s"
                             % (sorted(files["win"]), sorted(files["posix"]), expected))
    if page:
        assert_same_bytes(page, files["win"][page], files["posix"][page])
    return win.seconds


def compare_without_console(tools):
    """No console and no terminal: the run ends at its first key with status
    1 and its own message, never waiting, and writes nothing."""
    results, files = {}, {}
    for side in ("win", "posix"):
        directory = tools.fresh_dir(side + "-no-console")
        tools.put(directory, "pic.bmp")
        results[side] = run_plain(tools, side, ["pic.bmp"], directory)
        files[side] = files_in(directory)
    assert_same_runs(results["win"], results["posix"], files["win"], files["posix"], ["pic.bmp"])
    return results["win"].seconds


# ---------------------------------------------------------------- runs cut short, files held by others
#
# What Wine can deliver of the console's control events: Ctrl+C typed on the
# console (on a pseudo-terminal it reaches Wine as SIGINT) and Ctrl+C sent with
# GenerateConsoleCtrlEvent by a second process on the same console. It cannot
# deliver Ctrl+Break (GenerateConsoleCtrlEvent refuses it), a closed console
# (a hung-up terminal ends the process by SIGHUP, a console host that goes
# away ends it without an event) nor logoff or shutdown (wineboot sends
# console programs no event): those run the handler in process, in the
# Windows build's own checks (src/platform/windows_platform_test.cc).

CONSOLE_EVENT_STATUS = 0xC000013A & 0xFF  # STATUS_CONTROL_C_EXIT, as Wine's exit status
# A 4096 x 4096 picture of noise: a table page of about 600 MB, so that the
# run is still writing it when the event comes, even on a busy machine.
BIG_SIDE = 4096
CUT_AFTER = 16 << 20  # bytes of the temporary page before the event is sent
EARLIER = b"an earlier page, which the cut run must leave as it was\r\n"


def windows_program(tools, *parts):
    """A program of the Windows build beside quorvendaliska.exe."""
    path = os.path.join(os.path.dirname(tools.exe), *parts)
    if not os.path.exists(path):
        raise AssertionError("%s is missing: build the windows preset whole" % path)
    return path


def noise_bitmap(side):
    return bitmaps.assemble(side, side, 24, os.urandom(side * 3 * side))


def temporary_pages(directory):
    return [name for name in os.listdir(directory) if name.startswith(".qv") and name.endswith(".tmp")]


def wait_for_big_temporary_page(terminal, directory):
    """Pumps the program's console until its temporary page holds CUT_AFTER
    bytes: the page is then well under way."""
    def far_enough():
        for name in temporary_pages(directory):
            try:
                if os.path.getsize(os.path.join(directory, name)) >= CUT_AFTER:
                    return True
            except OSError:
                pass
        return False
    terminal.wait_until(far_enough, "the temporary page reached %d bytes" % CUT_AFTER)


def check_cut_run(result, directory, status):
    screen = screen_text(result.out)
    if result.status != status:
        raise AssertionError("exit status %s, expected %s:\n%s" % (result.status, status, screen.decode()))
    if b"processing..." not in screen or b"done..." in screen or b"failed" in screen:
        raise AssertionError("the run did not end while the page was written:\n%s" % screen.decode())
    left = sorted(files_in(directory))
    if left != ["big.bmp", "big.html"]:
        raise AssertionError("files left: %s" % left)
    with open(os.path.join(directory, "big.html"), "rb") as f:
        if f.read() != EARLIER:
            raise AssertionError("the earlier page was changed")


def cut_by_typed_ctrl_c(tools):
    """Ctrl+C typed on the console while a big page is written."""
    directory = tools.fresh_dir("win-typed-ctrl-c")
    bitmaps.write(os.path.join(directory, "big.bmp"), noise_bitmap(BIG_SIDE))
    bitmaps.write(os.path.join(directory, "big.html"), EARLIER)
    with Terminal(tools, "win", tools.command("win", ["-f", "big.bmp", "-h"]), directory) as terminal:
        wait_for_big_temporary_page(terminal, directory)
        os.write(terminal.master, b"\x03")
        result = tools.record(directory, terminal.finish())
    check_cut_run(result, directory, CONSOLE_EVENT_STATUS)
    return result.seconds


def cut_by_generated_ctrl_c(tools):
    """Ctrl+C sent by a second process on the same console: the helper
    starts the program on its console and sends the event when told."""
    directory = tools.fresh_dir("win-sent-ctrl-c")
    bitmaps.write(os.path.join(directory, "big.bmp"), noise_bitmap(BIG_SIDE))
    bitmaps.write(os.path.join(directory, "big.html"), EARLIER)
    trigger = os.path.join(tools.work, os.path.basename(directory) + ".send")
    command = [tools.wine, windows_program(tools, "wine_helper.exe"), "ctrl-c", windows_path(trigger),
               windows_path(tools.exe), "-f", "big.bmp", "-h"]
    with Terminal(tools, "win", command, directory) as terminal:
        wait_for_big_temporary_page(terminal, directory)
        open(trigger, "wb").close()
        result = tools.record(directory, terminal.finish())
    if b"program ended with 0xc000013a" not in screen_text(result.out):
        raise AssertionError("the helper saw another end:\n%s" % screen_text(result.out).decode())
    check_cut_run(result, directory, CONSOLE_EVENT_STATUS)
    return result.seconds


def handler_in_process(tools):
    """The handler for every event, Wine's undeliverable ones included, on a
    console of its own (so that the input mode is there to put back)."""
    checks = windows_program(tools, "src", "platform", "windows_platform_test.exe")
    directory = tools.fresh_dir("win-handler-checks")
    with Terminal(tools, "win", [tools.wine, checks], directory) as terminal:
        result = tools.record(directory, terminal.finish())
    screen = screen_text(result.out).decode(errors="replace")
    if result.status != 0 or screen.count("PASS ") < 7 or "FAIL" in screen:
        raise AssertionError("the Windows build's checks (status %s):\n%s" % (result.status, screen))
    return result.seconds


class HeldFile:
    """A second Windows process that holds a file open with the given
    sharing until the block ends, as a viewer or an editor would."""

    def __init__(self, tools, path, share):
        self.proc = subprocess.Popen([tools.wine, windows_program(tools, "wine_helper.exe"), "hold",
                                      windows_path(path), share], env=tools.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        line = self.proc.stdout.readline()
        if line.strip() != b"held":
            kill_group(self.proc)
            raise AssertionError("the helper could not hold %s: %r" % (path, line))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            kill_group(self.proc)
            self.proc.wait()


def page_held_by_another(tools, share):
    """The earlier page held open by a second process: without shared
    deletion ("rw") it cannot be replaced but may be written, so the page is
    written in place; without shared writing ("-") a plain open fails too, so
    the run ends after "processing..." without a word, as then. Compared
    with the POSIX build's run over a page nobody holds."""
    args = ["-f", "pic.bmp", "-z", "-d"]
    posix_dir = tools.fresh_dir("posix-held-page")
    tools.put(posix_dir, "pic.bmp")
    earlier_page(posix_dir)
    posix = run_plain(tools, "posix", args, posix_dir)
    win_dir = tools.fresh_dir("win-held-page")
    tools.put(win_dir, "pic.bmp")
    earlier_page(win_dir)
    with open(os.path.join(win_dir, "pic.html"), "rb") as f:
        before = f.read()
    with HeldFile(tools, os.path.join(win_dir, "pic.html"), share):
        win = run_plain(tools, "win", args, win_dir)
        files = files_in(win_dir)  # while it is still held
    if win.status != 1:
        raise AssertionError("exit status %s" % win.status)
    if sorted(files) != ["pic.bmp", "pic.html"]:
        raise AssertionError("files left: %s" % sorted(files))
    if share == "-":
        assert_same_bytes("console transcript", win.transcript(), posix.transcript().replace(b"done...\n", b""))
        assert_same_bytes("the earlier page", files["pic.html"], before)
    else:
        assert_same_bytes("console transcript", win.transcript(), posix.transcript())
        assert_same_bytes("page written in place", files["pic.html"], files_in(posix_dir)["pic.html"])
    return win.seconds


def temporary_page_held_for_a_moment(tools):
    """A scanner holds the fresh temporary page without sharing deletion
    until a moment after it was written: the move is tried again until it
    goes through. A move, not a copy in place, is seen in the earlier page's
    second name (a hard link), which keeps the earlier page."""
    side = 2048  # a table page of about 150 MB: the helper catches it while it is written
    directory = tools.fresh_dir("win-scanned-temporary")
    bitmaps.write(os.path.join(directory, "big.bmp"), noise_bitmap(side))
    bitmaps.write(os.path.join(directory, "big.html"), EARLIER)
    os.link(os.path.join(directory, "big.html"), os.path.join(directory, "second name.html"))
    scanner = subprocess.Popen([tools.wine, windows_program(tools, "wine_helper.exe"), "hold-new",
                                windows_path(directory), "100"], env=tools.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if scanner.stdout.readline().strip() != b"watching":
            raise AssertionError("the helper did not start")
        result = run_plain(tools, "win", ["-f", "big.bmp", "-h"], directory)
        said = scanner.communicate(timeout=RUN_TIMEOUT)[0].split()
    finally:
        kill_group(scanner)
    if said[:2] != [b"caught", b"released"]:
        raise AssertionError("the helper did not hold the temporary page: %r" % said)
    if result.status != 1 or not result.transcript().endswith(b"done...\n"):
        raise AssertionError("the run failed (status %s):\n%s" % (result.status, result.transcript().decode()))
    left = sorted(os.listdir(directory))
    if left != ["big.bmp", "big.html", "second name.html"]:
        raise AssertionError("files left: %s" % left)
    with open(os.path.join(directory, "second name.html"), "rb") as f:
        if f.read() != EARLIER:
            raise AssertionError("the page was copied into the earlier page's file, not moved over its name")
    with open(os.path.join(directory, "big.html"), "rb") as f:
        head = f.read(64)
    if not head.startswith(b"<html>"):
        raise AssertionError("no new page: %r" % head)
    return result.seconds


def bitmap_touched_in_dialogue(tools, action):
    """While the first question waits, another program renames, deletes or
    overwrites the bitmap, which the run holds open: on Windows a second
    Windows process does it (the file's sharing decides whether it may), on
    POSIX the test itself. The rest of the run is the POSIX build's.

    A deletion is the exception. On POSIX it takes the name at once and
    moves the file's change time; on Windows the file is marked for deletion
    and stays as it was opened while the run holds it (Wine takes the name
    away only when the run lets the file go), so the run draws it. There the
    POSIX run is left untouched, and the Windows run must write the same
    page, the bitmap gone by the end."""
    results, files = {}, {}
    for side in ("win", "posix"):
        base = tools.fresh_dir(side + "-bitmap-" + action)
        bitmap = os.path.join(base, "pic.bmp")
        tools.put(base, "pic.bmp")
        arg = windows_path(bitmap) if side == "win" else bitmap
        with Terminal(tools, side, tools.command(side, [arg]), base) as terminal:
            terminal.wait_for(b"choose further options")
            if side == "win":
                helper = [tools.wine, windows_program(tools, "wine_helper.exe")]
                steps = {"rename": ["move", arg, windows_path(os.path.join(base, "renamed.bmp"))],
                         "delete": ["delete", arg], "overwrite": ["overwrite", arg, "60"]}[action]
                done = subprocess.run(helper + steps, env=tools.env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=RUN_TIMEOUT).stdout
                if done.strip() not in (b"moved", b"deleted", b"changed"):
                    raise AssertionError("another program could not %s the open bitmap: %r" % (action, done))
            elif action == "rename":
                os.rename(bitmap, os.path.join(base, "renamed.bmp"))
            elif action == "delete":
                pass
            else:
                with open(bitmap, "r+b") as f:
                    f.seek(60)
                    byte = f.read(1)[0]
                    f.seek(60)
                    f.write(bytes([byte ^ 0xFF]))
            terminal.press(b"n")
            terminal.wait_for(b"go for it")
            terminal.press(b"y")
            results[side] = tools.record(base, terminal.finish())
        files[side] = files_in(base)
    win, posix = results["win"], results["posix"]
    if (win.status, posix.status) != (1, 1):
        raise AssertionError("exit status win %s, posix %s" % (win.status, posix.status))
    assert_same_bytes("screen", screen_text(win.out), screen_text(posix.out))
    if action == "delete":
        del files["posix"]["pic.bmp"]
    if sorted(files["win"]) != sorted(files["posix"]):
        raise AssertionError("files left: win %s, posix %s" % (sorted(files["win"]), sorted(files["posix"])))
    for name in files["win"]:
        page = files["win"][name]
        if name.endswith(".html"):
            page = with_title(page, "TITLE")
            assert_same_bytes(name, page, with_title(files["posix"][name], "TITLE"))
    return win.seconds


def safety_cases(tools):
    return [
        ("cut short: Ctrl+C typed on the console", lambda: cut_by_typed_ctrl_c(tools)),
        ("cut short: Ctrl+C from a second process on the console", lambda: cut_by_generated_ctrl_c(tools)),
        ("cut short: the handler for every event, in process", lambda: handler_in_process(tools)),
        ("held: the page held without shared deletion is written in place", lambda: page_held_by_another(tools, "rw")),
        ("held: a page that cannot be opened at all", lambda: page_held_by_another(tools, "-")),
        ("held: the temporary page held for a moment by a scanner", lambda: temporary_page_held_for_a_moment(tools)),
        ("held: the bitmap renamed while the dialogue waits", lambda: bitmap_touched_in_dialogue(tools, "rename")),
        ("held: the bitmap deleted while the dialogue waits", lambda: bitmap_touched_in_dialogue(tools, "delete")),
        ("held: the bitmap's bytes changed while the dialogue waits",
         lambda: bitmap_touched_in_dialogue(tools, "overwrite")),
    ]


def cases(tools):
    table = []
    for name, picture, args, page in COMMAND_LINE_PAGES:
        if picture in tools.pictures:
            table.append(("page: " + name, lambda p=picture, a=args, g=page: compare_command_line(tools, p, a, g)))
    for name, picture, args, page in THREADED_PAGES:
        for processors, cpus in processor_sets():
            table.append(("threads: %s on %s" % (name, processors),
                          lambda p=picture, a=args, g=page, c=cpus: compare_threaded(tools, p, a, g, c)))
    for name, picture, args, page, prepare in COMMAND_LINE_ENDS:
        table.append(("end: " + name,
                      lambda p=picture, a=args, g=page, f=prepare: compare_command_line_end(tools, p, a, g, f)))
    for name, drive, option in WINDOWS_PATHS:
        table.append(("path: " + name, lambda d=drive, o=option: compare_windows_paths(tools, d, o)))
    table.append(("path: relative with a backslash", lambda: compare_relative_backslash(tools)))
    table.append(("path: current directory with a tilde", lambda: compare_current_directory_with_tilde(tools)))
    for name, how, steps, page in DIALOGUES:
        table.append(("console: " + name, lambda h=how, s=steps, g=page: compare_dialogue(tools, h, s, g)))
    table.append(("console: none to read keys from", lambda: compare_without_console(tools)))
    table += safety_cases(tools)
    return table


# ---------------------------------------------------------------- main

def start_wine(tools):
    """Creates the prefix (the slow first start) before the timed runs."""
    started = time.monotonic()
    subprocess.run([tools.wine, "wineboot", "-i"], env=tools.env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
    return time.monotonic() - started


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True, help="quorvendaliska.exe of the Windows build")
    parser.add_argument("--posix", required=True, help="quorvendaliska of the POSIX build")
    parser.add_argument("--wine", default=shutil.which("wine") or "wine")
    parser.add_argument("--sample", default=os.path.join(here, "..", "..", "samples", "sample.bmp"))
    parser.add_argument("--jobs", type=int, default=min(8, max(2, os.cpu_count() or 2)))
    parser.add_argument("--keep", action="store_true", help="keep the run directories")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qvwine.")
    if OPTION_IN_PATH.search(work):
        parser.error("the temporary directory %s holds an option's hyphen and letter; set TMPDIR" % work)
    tools = Tools(os.path.abspath(options.exe), os.path.abspath(options.posix), options.wine, work,
                  pictures(options.sample), options.keep)
    passed = failed = 0
    try:
        print("wine prefix %s ready in %.1f s" % (tools.prefix, start_wine(tools)), flush=True)
        # The console runs go first: Wine's console answers its first key
        # seconds late when it starts right after a crowd of other runs.
        table = sorted(cases(tools), key=lambda c: not c[0].startswith("console"))
        table = [c for c in table if not options.only or options.only in c[0]]
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            futures = [(name, pool.submit(case)) for name, case in table]
            for name, future in futures:
                try:
                    seconds = future.result()
                    passed += 1
                    print("PASS %s (wine run %.1f s)" % (name, seconds), flush=True)
                except Exception as error:  # a failed comparison or a broken run
                    failed += 1
                    print("FAIL %s\n%s" % (name, "".join(traceback.format_exception_only(error)).rstrip()),
                          flush=True)
        print("all cases in %.1f s with %d jobs" % (time.monotonic() - started, options.jobs))
    finally:
        try:  # the prefix's server ends by itself once its last program has
            subprocess.run(["wineserver", "-w"], env=tools.env, timeout=60, check=False)
        except subprocess.TimeoutExpired:
            print("wineserver still running after 60 s")
        if options.keep:
            print("run directories kept in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("wine: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
