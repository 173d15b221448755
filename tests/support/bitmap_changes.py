"""Bitmaps changed under a run of the real program, for the end-to-end tests.

    import bitmap_changes
    bitmap_changes.CHANGES["emptied"](path)      # what an editor may do to the file
    bitmap_changes.stop_mid_page(process, directory, known, pixels)

A change is done to the bitmap's path while the program holds it open: in
place (the same file emptied, rewritten with other bytes of the same size,
replaced by another picture, appended to), or to its name (another file
renamed over it, the file deleted). stop_mid_page() stops a run's process
group while its page is being written and tells whether it was caught before
its last row was read, so that a change made then falls in mid-page.
"""

import os
import random
import signal
import time

import bitmaps

GREEN, YELLOW = 0x00FF00, 0xFFFF00


def _same_size_other_bytes(path):
    """The file's bytes from the end of its headers on inverted, in place."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        for i in range(54, len(data)):
            data[i] ^= 0xFF
        f.seek(0)
        f.write(data)


def _emptied(path):
    os.truncate(path, 0)


def _replaced_in_place(path):
    """Another picture, smaller, written over the same file as an editor saving in place does."""
    with open(path, "wb") as f:
        f.write(bitmaps.bitmap(3, 2, 24, lambda x, y: GREEN))


def _appended_to(path):
    with open(path, "ab") as f:
        f.write(b"\0" * 64)


def _renamed_over(path):
    """Another picture written beside it and renamed over its name, as most editors save."""
    other = path + ".new"
    with open(other, "wb") as f:
        f.write(bitmaps.bitmap(3, 2, 24, lambda x, y: YELLOW))
    os.rename(other, path)


def _deleted(path):
    os.remove(path)


# What may happen to the bitmap; each takes its path. The first three change
# its bytes, the last three its size or its names.
CHANGES = {
    "emptied": _emptied,
    "rewritten with other bytes of the same size": _same_size_other_bytes,
    "replaced by another picture written in place": _replaced_in_place,
    "appended to": _appended_to,
    "renamed over": _renamed_over,
    "deleted": _deleted,
}

# The table page of a picture whose neighbouring pixels differ holds at least
# this many bytes a pixel: a cell "<td width=1></td>" and CR LF for each pixel
# (a transparent one; one with its colour is longer).
_LEAST_PAGE_BYTES_A_PIXEL = 19


def noise(side, seed):
    """A 24-bit side x side picture of pixels that differ from their
    neighbours: every pixel a cell of its own."""
    data = random.Random(seed).randbytes(bitmaps.stride(side, 24) * side)
    return bitmaps.assemble(side, side, 24, data)


def stop_mid_page(process, directory, known, pixels, timeout=15.0):
    """Waits until a temporary page appears in `directory` (a file not among
    `known`) and grows, then stops the run's process group. True when the
    stopped run is in mid-page: its temporary page holds fewer bytes than the
    table page of any picture of `pixels` pixels whose neighbours differ (as
    noise() makes them), so the writer has not read its last row. False when
    the run got past that point first (it is stopped all the same), or ended
    before it could be stopped at all: on a busy machine a page can be
    written whole between two looks at it."""
    deadline = time.monotonic() + timeout
    last = -1
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        size = _temporary_page_size(directory, known)
        if last > 0 and size > last:
            break
        last = size
        time.sleep(0.001)
    else:
        raise AssertionError("no temporary page grew")
    os.killpg(process.pid, signal.SIGSTOP)
    # A write under way when the signal came ends before its thread stops.
    _wait_until_stopped(process.pid, deadline)
    size = _temporary_page_size(directory, known)
    return 0 < size < pixels * _LEAST_PAGE_BYTES_A_PIXEL


def go_on(process):
    """Lets a run stopped by stop_mid_page go on (nothing for one that ended)."""
    try:
        os.killpg(process.pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


def _wait_until_stopped(pid, deadline):
    """Waits until every thread of the process is stopped."""
    while time.monotonic() < deadline:
        states = []
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            except FileNotFoundError:
                pass
        if all(state in ("T", "t") for state in states):
            return
        time.sleep(0.001)
    raise AssertionError("the run did not stop")


def _temporary_page_size(directory, known):
    size = -1
    for name in os.listdir(directory):
        if name not in known:
            try:
                size = max(size, os.stat(os.path.join(directory, name)).st_size)
            except FileNotFoundError:
                pass
    return size
