#!/usr/bin/env python3
"""Runs of the real binary whose page goes to a mount whose reads never
return (tests/support/stalling_reads_fs.py, through FUSE), where an earlier
page of the bitmap's own size waits.

The bitmap lies on another file system, so nothing there can be the bitmap
under a second identity, and a plain open for writing would read nothing:
the run must write its page there and end as it does on a disk ("done...",
status 1), the earlier page replaced and nothing else left, without ever
reading a file on that mount. A run that reads there sleeps in the kernel
for good; it is killed after RUN_TIMEOUT.

The file system is mounted by the test itself, which needs root, /dev/fuse
and python3-fuse; where they cannot be had, a case is skipped with the
reason.

    stalled_mount_test.py --binary build/quorvendaliska [--fast-clock LIB]
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402
import case_runs  # noqa: E402
from folders import read_file, write_file  # noqa: E402

RUN_TIMEOUT = 20  # seconds; a run that writes its page takes a fraction of one
MOUNT_TIMEOUT = 10  # seconds for the file system to come up
# python3-fuse is a module of the system's own python3, whatever python3 runs this.
SYSTEM_PYTHON = "/usr/bin/python3"
FILE_SYSTEM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "stalling_reads_fs.py")
PICTURE = bitmaps.bitmap(5, 4, 24, lambda x, y: 0xFF0000 if x < 2 else 0x00FF00 + y)


class Runner:
    def __init__(self, binary, fast_clock):
        self.binary = binary
        self.env = case_runs.preloaded_env(fast_clock)

    def run(self, directory, args):
        """(status, stdout), or None for a run still going after RUN_TIMEOUT,
        which is then killed."""
        running = subprocess.Popen([self.binary] + args, cwd=directory, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            stdout, _ = running.communicate(timeout=RUN_TIMEOUT)
            return running.returncode, stdout
        except subprocess.TimeoutExpired:
            running.kill()  # a read that waits on FUSE still ends for SIGKILL
            running.communicate()
            return None


class StallingMount:
    """The file system over backing at point, for the time of a with block."""

    def __init__(self, backing, point):
        self.backing, self.point = backing, point
        self.daemon = None

    def __enter__(self):
        if os.geteuid() != 0:
            raise case_runs.Skipped("mounting through FUSE needs root here")
        if not os.path.exists("/dev/fuse"):
            raise case_runs.Skipped("no /dev/fuse here")
        found = subprocess.run([SYSTEM_PYTHON, "-c", "import fuse"], capture_output=True)
        if found.returncode != 0:
            raise case_runs.Skipped("%s cannot import fuse (.ci/install-deps installs python3-fuse)" % SYSTEM_PYTHON)
        self.daemon = subprocess.Popen([SYSTEM_PYTHON, FILE_SYSTEM, self.backing, self.point],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + MOUNT_TIMEOUT
        while not os.path.ismount(self.point):
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                error = self.stop()
                raise case_runs.Skipped("cannot mount through FUSE here: %r" % error[-200:])
            time.sleep(0.05)
        return self

    def __exit__(self, *_):
        self.stop()

    def stop(self):
        """Unmounts (lazily, in case a stalled read still holds a file) and
        ends the daemon, whose waiting reads would keep it alive; gives what
        it said on its standard error."""
        if os.path.ismount(self.point):
            if subprocess.run(["fusermount", "-u", self.point], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", self.point], capture_output=True)
        if self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGKILL)
        _, error = self.daemon.communicate()
        return error.decode(errors="replace")


def earlier_page_of_the_bitmaps_size(runner, directory):
    """-n MOUNT/page.html over a page as large as the bitmap: written, never read."""
    write_file(os.path.join(directory, "pic.bmp"), PICTURE)
    status, stdout = runner.run(directory, ["-f", "pic.bmp", "-n", "ondisk.html"])
    if status != 1 or not stdout.endswith(b"processing...\ndone...\n"):
        raise AssertionError("the run on the disk: status %s, %r" % (status, stdout[-200:]))
    expected = read_file(os.path.join(directory, "ondisk.html"))

    backing, point = os.path.join(directory, "backing"), os.path.join(directory, "mounted")
    os.mkdir(backing)
    os.mkdir(point)
    earlier = b"<html>earlier page".ljust(len(PICTURE), b".")
    write_file(os.path.join(backing, "page.html"), earlier)
    with StallingMount(backing, point):
        if os.stat(os.path.join(point, "page.html")).st_size != len(PICTURE):
            raise AssertionError("the mount does not show the earlier page")
        # Relative: an option letter after a hyphen in the scratch folder's path would count.
        ended = runner.run(directory, ["-f", "pic.bmp", "-n", "mounted/page.html"])
        if ended is None:
            raise AssertionError("the run still went on after %d s: it read a file on the mount" % RUN_TIMEOUT)
        status, stdout = ended
        if status != 1 or not stdout.endswith(b"processing...\ndone...\n"):
            raise AssertionError("status %d, %r" % (status, stdout[-200:]))
    if read_file(os.path.join(backing, "page.html")) != expected:
        raise AssertionError("the page on the mount is not the page written on the disk")
    if os.listdir(backing) != ["page.html"]:
        raise AssertionError("files left on the mount: %s" % sorted(os.listdir(backing)))
    return "%d-byte page" % len(expected)


def cases():
    return [
        ("an earlier page of the bitmap's size on a mount whose reads never return",
         earlier_page_of_the_bitmaps_size),
    ]


def main():
    return case_runs.main(__doc__, "stalled mount", cases(), Runner)


if __name__ == "__main__":
    sys.exit(main())
