#!/usr/bin/env python3
"""Command-line runs of the real binary whose bitmap is no plain, still file.

- The bitmap's bytes changed while the page is written (each of
  bitmap_changes.CHANGES: emptied, rewritten, written through a mapping, a
  byte flipped with its times put back, ...): the run ends with "bitmap
  changed while the page was written!", status 1, no page and no temporary
  page, and an earlier page of that name stays as it was. The run is stopped
  once its temporary page grows and before its last row is read, the bitmap
  changed, and the run let go on. On the disk and on a file system in memory.
- The same where the page is written in place (its folder takes no new file:
  made immutable, which needs root and a file system that has the flag):
  the page is left empty, never whole looking with old rows and new.
- Its record or names changed instead, no byte (bitmap_changes.RECORD_CHANGES:
  permissions, a second name, deleted, another file saved over its name,
  ...): the run ends with "done..." and the page of the unchanged picture.
- A FIFO whose writer holds it open after the bitmap's bytes, as `{ cat
  pic.bmp; sleep 5; }` or a producer that waits for its consumer does: the
  run reads until the picture has every byte it can use (the rows, or the
  run-length codes up to their end) and ends with the page of the same bytes
  on a disk, while the writer still holds the pipe open.
- A file whose size the system gives as 0, under /proc, holding a bitmap: it
  is drawn as the same bytes in a file on a disk are. The bytes are the
  environment of a helper process (/proc/PID/environ), which a test can set
  to any bytes.

    changing_inputs_test.py --binary build/quorvendaliska [--fast-clock LIB]

--fast-clock names tests/support's preloaded clock, which ends the closing
pause at once. Exit status 0 when every case passes, 1 otherwise.
"""

import contextlib
import ctypes
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmap_changes  # noqa: E402
import bitmaps  # noqa: E402
import case_runs  # noqa: E402
from folders import read_file, write_file  # noqa: E402

RUN_TIMEOUT = 120  # seconds; only guards against a run that hangs
CHANGED = b"processing...\nbitmap changed while the page was written!\n"
MID_PAGE_SIDE = 3000  # a page of about 330 MB, written for a tenth of a second or more
MID_PAGE_ATTEMPTS = 8

WHITE, RED, BLUE = 0xFFFFFF, 0xFF0000, 0x0000FF
PICTURE = [
    [RED, RED, WHITE, WHITE, BLUE],
    [RED, RED, WHITE, WHITE, BLUE],
    [WHITE, RED, WHITE, WHITE, BLUE],
    [WHITE, RED, WHITE, BLUE, BLUE],
]


class Runner:
    def __init__(self, binary, fast_clock):
        self.binary = binary
        self.env = case_runs.preloaded_env(fast_clock)

    def start(self, directory, args):
        return subprocess.Popen([self.binary] + args, cwd=directory, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def run(self, directory, args):
        process = self.start(directory, args)
        stdout, _ = process.communicate(timeout=RUN_TIMEOUT)
        return process.returncode, stdout


def run_changed_mid_page(runner, directory, known, act, in_place=None, around=None, change=None):
    """Runs the program on noise in directory/big.bmp over an earlier
    page.html, stops it in mid-page, does act() and lets it go on; gives its
    status, its standard output and the attempt that was caught (a run that
    got past its last row before it was stopped proves nothing and is made
    again). around, where given, is a context manager each run is made in;
    change, where given, names the change act does, for a picture arranged
    for it."""
    for attempt in range(MID_PAGE_ATTEMPTS):
        write_file(os.path.join(directory, "big.bmp"),
                   bitmap_changes.picture_for(change, bitmap_changes.noise(MID_PAGE_SIDE, attempt)))
        write_file(os.path.join(directory, "page.html"), b"earlier page")
        with around() if around else contextlib.nullcontext():
            process = runner.start(directory, ["-f", "big.bmp", "-n", "page.html"])
            try:
                caught = bitmap_changes.stop_mid_page(process, directory, known, MID_PAGE_SIDE ** 2,
                                                      in_place=in_place)
                if caught:
                    act()
                bitmap_changes.go_on(process)
                stdout, _ = process.communicate(timeout=RUN_TIMEOUT)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        if caught:
            return process.returncode, stdout, attempt
    raise AssertionError("no run of %d was caught in mid-page" % MID_PAGE_ATTEMPTS)


def changed_mid_page(runner, directory, change, where):
    if where == "tmpfs":
        directory = bitmap_changes.tmpfs_folder()
        if directory is None:
            raise AssertionError("no file system in memory at /dev/shm")
        try:
            return changed_mid_page(runner, directory, change, "disk")
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    big = os.path.join(directory, "big.bmp")
    earlier = os.path.join(directory, "page.html")
    known = {"big.bmp", "page.html"}
    record_only = change in bitmap_changes.RECORD_CHANGES
    act = bitmap_changes.RECORD_CHANGES[change] if record_only else bitmap_changes.CHANGES[change]
    status, stdout, attempt = run_changed_mid_page(runner, directory, known, lambda: act(big), change=change)
    if record_only:
        return unchanged_page(runner, directory, stdout, status, attempt)
    if status != 1 or not stdout.endswith(CHANGED):
        raise AssertionError("status %d, %r" % (status, stdout[-200:]))
    if read_file(earlier) != b"earlier page":
        raise AssertionError("the earlier page was replaced")
    left = sorted(os.listdir(directory))
    if left != sorted(known):
        raise AssertionError("files left: %s" % left)
    return "caught at attempt %d" % (attempt + 1)


def changed_mid_page_in_place(runner, directory):
    if os.geteuid() != 0 or shutil.which("chattr") is None:
        raise case_runs.Skipped("making a folder immutable needs root and chattr")
    folder = os.path.join(directory, "fixed")
    os.mkdir(folder)
    big = os.path.join(folder, "big.bmp")
    page = os.path.join(folder, "page.html")

    @contextlib.contextmanager
    def immutable():
        if subprocess.run(["chattr", "+i", folder], capture_output=True).returncode != 0:
            raise case_runs.Skipped("this file system has no immutable flag")
        try:
            yield
        finally:
            subprocess.run(["chattr", "-i", folder], check=True)

    status, stdout, attempt = run_changed_mid_page(
        runner, folder, set(), lambda: bitmap_changes.CHANGES["a byte flipped, its times put back"](big),
        in_place=page, around=immutable)
    if status != 1 or not stdout.endswith(CHANGED):
        raise AssertionError("status %d, %r" % (status, stdout[-200:]))
    if read_file(page) != b"":
        raise AssertionError("the page written in place was left with %d bytes" % len(read_file(page)))
    if sorted(os.listdir(folder)) != ["big.bmp", "page.html"]:
        raise AssertionError("files left: %s" % sorted(os.listdir(folder)))
    return "caught at attempt %d" % (attempt + 1)


def unchanged_page(runner, directory, stdout, status, attempt):
    """A run whose bitmap lost or gained a name, or a new record, but no byte:
    its page must be that of the picture it loaded."""
    if status != 1 or not stdout.endswith(b"processing...\ndone...\n"):
        raise AssertionError("status %d, %r" % (status, stdout[-200:]))
    reference = os.path.join(directory, "reference")
    os.mkdir(reference)
    write_file(os.path.join(reference, "big.bmp"), bitmap_changes.noise(MID_PAGE_SIDE, attempt))
    status, stdout = runner.run(reference, ["-f", "big.bmp", "-n", "page.html"])
    if status != 1 or not stdout.endswith(b"done...\n"):
        raise AssertionError("the unchanged run: status %d, %r" % (status, stdout[-200:]))
    if read_file(os.path.join(directory, "page.html")) != read_file(os.path.join(reference, "page.html")):
        raise AssertionError("the page differs from the unchanged picture's")
    shutil.rmtree(reference)
    return "caught at attempt %d" % (attempt + 1)


def hold_in_environment(data):
    """A helper process whose /proc/PID/environ holds exactly `data` (which
    must end in a zero byte): its environment strings are the pieces of
    `data` between zero bytes. Returns its process id."""
    if not data.endswith(b"\0"):
        raise ValueError("the bytes must end in a zero byte")
    libc = ctypes.CDLL(None, use_errno=True)
    sleep = shutil.which("sleep").encode()
    pieces = data[:-1].split(b"\0")
    argv = (ctypes.c_char_p * 3)(b"sleep", b"600", None)
    envp = (ctypes.c_char_p * (len(pieces) + 1))(*pieces, None)
    pid = os.fork()
    if pid == 0:
        try:
            libc.execve(sleep, argv, envp)
        finally:
            os._exit(127)
    environ = "/proc/%d/environ" % pid
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            if read_file(environ) == data:
                return pid
        except OSError:
            pass
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    raise AssertionError("the helper's environment never held the bitmap")


def size_zero_file(runner, directory):
    picture = bitmaps.bitmap(len(PICTURE[0]), len(PICTURE), 24, PICTURE)  # its last row ends in padding
    on_disk = os.path.join(directory, "disk")
    under_proc = os.path.join(directory, "proc")
    os.mkdir(on_disk)
    os.mkdir(under_proc)
    write_file(os.path.join(on_disk, "pic.bmp"), picture)
    pid = hold_in_environment(picture)
    try:
        environ = "/proc/%d/environ" % pid
        if os.stat(environ).st_size != 0:
            return "skipped: %s gives a size here" % environ
        # The program takes only names with ".bmp"; the link gives one.
        os.symlink(environ, os.path.join(under_proc, "pic.bmp"))
        pages = []
        for folder in (on_disk, under_proc):
            status, stdout = runner.run(folder, ["-f", "pic.bmp", "-n", "page.html", "-z"])
            if status != 1 or not stdout.endswith(b"done...\n"):
                raise AssertionError("%s: status %d, %r" % (folder, status, stdout[-200:]))
            pages.append(read_file(os.path.join(folder, "page.html")))
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    if pages[1] != pages[0]:
        raise AssertionError("the page of the /proc file differs:\n%r\nfrom the file on a disk:\n%r" % tuple(pages[::-1]))
    if b"bgcolor=#ff0000" not in pages[0]:
        raise AssertionError("the picture is not in the page: %r" % pages[0])


def fifo_held_open(runner, directory):
    rle8 = bitmaps.bitmap(4, 3, 8, [[1, 1, 2, 2], [0, 1, 2, 0], [2, 2, 1, 1]], palette=[RED, WHITE, BLUE],
                          compression=bitmaps.BI_RLE8)
    pictures = [("24 bits", bitmaps.bitmap(len(PICTURE[0]), len(PICTURE), 24, PICTURE)), ("RLE8", rle8)]
    for label, picture in pictures:
        write_file(os.path.join(directory, "disk.bmp"), picture)
        status, stdout = runner.run(directory, ["-f", "disk.bmp", "-n", "disk.html"])
        if status != 1 or not stdout.endswith(b"done...\n"):
            raise AssertionError("%s from the disk: status %d, %r" % (label, status, stdout[-200:]))
        fifo = os.path.join(directory, "piped.bmp")
        os.mkfifo(fifo)
        process = runner.start(directory, ["-f", "piped.bmp", "-n", "piped.html"])
        try:
            with open(fifo, "wb") as writer:
                writer.write(picture)
                writer.flush()
                try:
                    stdout, _ = process.communicate(timeout=30)
                except subprocess.TimeoutExpired:
                    raise AssertionError("%s: the run waited for the pipe's end" % label)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        if process.returncode != 1 or not stdout.endswith(b"done...\n"):
            raise AssertionError("%s through the FIFO: status %d, %r" % (label, process.returncode, stdout[-200:]))
        page = read_file(os.path.join(directory, "piped.html"))
        if page != read_file(os.path.join(directory, "disk.html")).replace(b"disk.bmp", b"piped.bmp"):
            raise AssertionError("%s: the FIFO's page differs from the disk's" % label)
        os.remove(fifo)
    return ", ".join(label for label, _ in pictures)


def cases():
    table = [("bitmap %s while the page is written, on %s" % (name, where),
              lambda r, d, name=name, where=where: changed_mid_page(r, d, name, where))
             for name in list(bitmap_changes.CHANGES) + list(bitmap_changes.RECORD_CHANGES)
             for where in ("disk", "tmpfs")]
    table.append(("the bitmap's bytes changed while a page is written in place", changed_mid_page_in_place))
    table.append(("a FIFO held open by its writer after the bitmap's bytes", fifo_held_open))
    table.append(("a file of reported size 0 under /proc", size_zero_file))
    return table


def main():
    return case_runs.main(__doc__, "changing inputs", cases(), Runner)


if __name__ == "__main__":
    sys.exit(main())
