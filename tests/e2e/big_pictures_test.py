#!/usr/bin/env python3
"""Whole runs of the real binary on pictures whose sizes run large.

- Sizes of six digits are written in full in the page, in table and CSS mode.
- A header that claims 100000 x 100000 pixels in a file of 58 bytes ends
  with "bitmap too large to load!" and leaves no file behind.
- The progress line: with standard error on a pseudo-terminal a long
  conversion draws "writing page: tile row N of M (P %)" there, each time
  from the start of the line, and clears it at the end; standard output and
  the page are the same as with standard error redirected, where nothing is
  written. A run ended by Ctrl+C (SIGINT) while the line stands clears it
  too, so that the shell's prompt does not land behind it.

    big_pictures_test.py --binary build/quorvendaliska [--fast-clock LIB]

--fast-clock names tests/support's preloaded clock: it ends the closing
pauses at once, and it is what lets the progress line show on a small
picture (its monotonic clock moves on a fixed step per reading, so the
conversion "takes long" at the same point of every run). Without it the
progress case is skipped with a notice. Exit status 0 when every case
passes, 1 otherwise.
"""

import os
import pty
import random
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402
import case_runs  # noqa: E402
from folders import read_file  # noqa: E402

RUN_TIMEOUT = 120  # seconds; only guards against a run that hangs


def ramp(x, y):
    """A colour of its own for each of the first 2^24 pixels of a row or column."""
    return ((x + y) * 0x010203) & 0xFFFFFF


def crlf(*lines):
    return "\r\n".join(lines).encode()


class Runner:
    def __init__(self, binary, fast_clock):
        self.binary = binary
        self.env = case_runs.preloaded_env(fast_clock)
        self.fast_clock = fast_clock

    def run(self, directory, args, stderr=subprocess.PIPE, env=None):
        return subprocess.run([self.binary] + args, cwd=directory, env=env or self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=stderr, timeout=RUN_TIMEOUT, start_new_session=True)


def expect_page(runner, directory, width, height, options, wanted):
    """Converts a width x height ramp with options; the page must hold each of
    the wanted pieces (or be exactly `wanted` when it is bytes)."""
    bitmaps.write(os.path.join(directory, "pic.bmp"), bitmaps.bitmap(width, height, 24, ramp))
    result = runner.run(directory, ["-f", "pic.bmp", "-n", "page.html"] + options)
    if not result.stdout.endswith(b"done...\n"):
        raise AssertionError("no page: status %d, %r" % (result.returncode, result.stdout[-200:]))
    page = read_file(os.path.join(directory, "page.html"))
    if isinstance(wanted, bytes):
        if page != wanted:
            raise AssertionError("page differs:\n%r\nexpected\n%r" % (page[:600], wanted))
        return
    for piece in wanted:
        if piece.encode() not in page:
            raise AssertionError("the page lacks %r; it begins %r" % (piece, page[:600]))


# (name, width, height, options, pieces the page holds, or the whole page)
SIX_DIGIT_PAGES = [
    ("16384 x 1 at -x 8, table: outer table and tile rows in full", 16384, 1, ["-x", "8"],
     ["\r\n<table align=center width=131072 height=8 cellpadding=0 cellspacing=0 border=0>\r\n",
      "\r\n<tr align=left><td width=448 height=8>\r\n<table width=448 height=8 cellpadding=0 cellspacing=0>\r\n"
      "<tr width=448 height=8>\r\n<td width=8 bgcolor=#000000></td>\r\n"]),
    ("1 x 16384 at -x 8, table: the outer height in full", 1, 16384, ["-x", "8"],
     ["\r\n<table align=center width=8 height=131072 cellpadding=0 cellspacing=0 border=0>\r\n"]),
    ("16384 x 1 at -x 8, CSS: the outer and tile divisions in full", 16384, 1, ["-x", "8", "-c"],
     ['\r\n<div style="width:131072px;height:8px;background:#fff;color:#000;font-size:1px;line-height:1px;'
      'padding:0;margin:0 auto">\r\n',
      '<div style="float:left"><div style="width:448px;height:8px;']),
    ("2 x 1 at -x 250000, table: the whole page", 2, 1, ["-x", "250000"],
     crlf("<html>", "<head><title>pic.bmp</title></head>", "<body>",
          "<table width=500000 height=250000 cellpadding=0 cellspacing=0>",
          "<tr width=500000 height=250000>",
          "<td width=250000 bgcolor=#000000></td>",
          "<td width=250000 bgcolor=#010203></td>",
          "</tr>", "</table>", "</body>", "</html>")),
    ("2 x 1 at -x 250000, CSS: the whole page", 2, 1, ["-x", "250000", "-c"],
     crlf("<html>", "<head><title>pic.bmp</title></head>", "<body>",
          '<div style="width:500000px;height:250000px;background:#fff;color:#000;font-size:1px;line-height:1px;'
          'padding:0;margin:0 auto">', "",
          '<div style="float:left;height:250000px;width:250000px;background:#000000">.</div>',
          '<div style="float:left;height:250000px;width:250000px;background:#010203">.</div>', "",
          "</div>", "</body>", "</html>")),
]


def huge_header(runner, directory):
    # The file holds one pixel; its header claims ten billion.
    data = bitmaps.bitmap(1, 1, 24, lambda x, y: 0x102030, overrides={"width": 100000, "height": 100000})
    bitmaps.write(os.path.join(directory, "huge.bmp"), data)
    result = runner.run(directory, ["-f", "huge.bmp", "-n", "huge.html"])
    if len(data) != 58 or result.returncode != 1 or not result.stdout.endswith(b"\nbitmap too large to load!\n"):
        raise AssertionError("status %d, %r" % (result.returncode, result.stdout[-200:]))
    left = sorted(os.listdir(directory))
    if left != ["huge.bmp"]:
        raise AssertionError("files left: %s" % left)


PROGRESS = re.compile(rb"writing page: tile row (\d+) of (\d+) \((\d+) %\)\x1b\[K")


def terminal_output(master, on_more=None):
    """Everything the program writes to the pseudo-terminal of master until it
    closes its side; on_more(shown so far) after each piece."""
    shown = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO once the program's side of the terminal is closed
            break
        if not chunk:
            break
        shown += chunk
        if on_more is not None:
            on_more(shown)
    return shown


def progress_line(runner, directory):
    if not runner.fast_clock:
        return "skipped: needs --fast-clock"
    # 30 x 2000 pixels in tiles of 7: 286 tile rows.
    bitmaps.write(os.path.join(directory, "pic.bmp"), bitmaps.bitmap(30, 2000, 24, ramp))
    env = dict(runner.env, QV_FAST_CLOCK_MONOTONIC_STEP="0.3")
    args = ["-f", "pic.bmp", "-n", "page.html", "-g", "7", "-z"]

    redirected = runner.run(directory, args, env=env)
    if redirected.stderr:
        raise AssertionError("a redirected standard error got %r" % redirected.stderr[:200])
    page = read_file(os.path.join(directory, "page.html"))
    os.remove(os.path.join(directory, "page.html"))

    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen([runner.binary] + args, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=slave, start_new_session=True)
        os.close(slave)
        slave = None
        shown = terminal_output(master)
        stdout = proc.stdout.read()
        proc.stdout.close()
        proc.wait(RUN_TIMEOUT)
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)

    if stdout != redirected.stdout:
        raise AssertionError("standard output differs with standard error on a terminal:\n%r\n%r"
                             % (stdout, redirected.stdout))
    if read_file(os.path.join(directory, "page.html")) != page:
        raise AssertionError("the page differs with standard error on a terminal")
    # Every drawing starts at the line's start and erases what a longer one left.
    pieces = bytes(shown).split(b"\r")
    if pieces[0] != b"" or pieces[-1] != b"\x1b[K" or len(pieces) < 4:
        raise AssertionError("the progress output is not lines drawn in place and cleared: %r" % bytes(shown[:300]))
    rows = []
    for piece in pieces[1:-1]:
        match = PROGRESS.fullmatch(piece)
        if not match:
            raise AssertionError("not a progress line: %r" % piece)
        done, total, percent = (int(g) for g in match.groups())
        if total != 286 or percent != done * 100 // total:
            raise AssertionError("wrong numbers in %r" % piece)
        rows.append(done)
    if rows != sorted(set(rows)) or rows[-1] > 286:
        raise AssertionError("tile rows not counted upwards: %s" % rows)
    return "%d drawings, the last at tile row %d of 286" % (len(rows), rows[-1])


def progress_line_at_a_signal(runner, directory):
    if not runner.fast_clock:
        return "skipped: needs --fast-clock"
    side = 3000  # noise: a page of some 330 MB, written for a tenth of a second or more
    data = bytes(random.Random(5).randbytes(bitmaps.stride(side, 24) * side))
    bitmaps.write(os.path.join(directory, "pic.bmp"), bitmaps.assemble(side, side, 24, data))
    env = dict(runner.env, QV_FAST_CLOCK_MONOTONIC_STEP="2")  # shown at the first tile row
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen([runner.binary, "-f", "pic.bmp", "-n", "page.html"], cwd=directory, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave,
                                start_new_session=True)
        os.close(slave)
        slave = None
        signalled = []

        def interrupt_once_shown(shown):
            if not signalled and b"writing page" in shown:
                os.killpg(proc.pid, signal.SIGINT)
                signalled.append(True)

        shown = terminal_output(master, interrupt_once_shown)
        proc.wait(RUN_TIMEOUT)
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    if not signalled:
        return "skipped: the page was written before its progress line showed"
    if proc.returncode != -signal.SIGINT:
        raise AssertionError("status %d, expected death by SIGINT" % proc.returncode)
    if not bytes(shown).endswith(b"\r\x1b[K"):
        raise AssertionError("the progress line was not cleared: %r" % bytes(shown[-120:]))


def cases():
    table = [("six digits: " + name, lambda r, d, w=w, h=h, o=o, p=p: expect_page(r, d, w, h, o, p))
             for name, w, h, o, p in SIX_DIGIT_PAGES]
    table.append(("a header of 100000 x 100000 in 58 bytes", huge_header))
    table.append(("the progress line on a pseudo-terminal", progress_line))
    table.append(("the progress line cleared by Ctrl+C", progress_line_at_a_signal))
    return table


def main():
    return case_runs.main(__doc__, "big pictures", cases(), Runner)


if __name__ == "__main__":
    sys.exit(main())
