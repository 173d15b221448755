#!/usr/bin/env python3
"""Whole runs of the real binary where threads or memory are scarce.

- A limit on the user's threads (`prlimit --nproc` of 1, 2 and 3, run as a
  user of its own, since root is not held to it): the page is written and is
  the page of a run without the limit. Needs root to change user; skipped
  with a notice otherwise.
- A small address space (`prlimit --as`, as `ulimit -v` sets it, from 8 to
  48 MB): wherever the run on one processor writes the page, the run on all
  processors writes it too, the same.
- Peak memory (the maximum resident size the kernel reports for the run)
  with tiles of 4096 and 1024 pixels: on all processors within the one-processor
  peak and the bound that docs/performance.md states for the page writer's threads.
  Skipped on a machine that gives the process a single processor.

The memory cases are skipped for a sanitized binary, whose shadow memory
neither fits a small address space nor says anything about the program's.

    thread_limits_test.py --binary build/quorvendaliska [--fast-clock LIB]

--fast-clock names tests/support's preloaded clock, which ends the closing
pause at once. Exit status 0 when every case passes or is skipped, 1
otherwise.
"""

import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402
import case_runs  # noqa: E402
from folders import read_file  # noqa: E402

RUN_TIMEOUT = 120  # seconds; only guards against a run that hangs
MIB = 1 << 20
# What docs/performance.md allows the threads over one processor's peak: 32 MiB of
# buffers, and a little for the threads themselves.
THREADS_MEMORY_BOUND = 40 * MIB
THREAD_LIMITS = (1, 2, 3)
ADDRESS_LIMITS_MB = (8, 12, 16, 20, 24, 32, 40, 48)


Skipped = case_runs.Skipped


def noise_bitmap(width, height, seed):
    """A 24-bit picture of noise: every pixel its own cell."""
    assert width * 3 % 4 == 0, "rows without padding"
    return bitmaps.assemble(width, height, 24, random.Random(seed).randbytes(width * height * 3))


class Runner:
    def __init__(self, binary, fast_clock):
        self.binary = binary
        self.fast_clock = fast_clock
        self.sanitized = b"__asan_init" in read_file(binary)
        # The leak check at the end starts a thread, which a limit on threads refuses.
        self.env = case_runs.preloaded_env(fast_clock, ["verify_asan_link_order=0", "detect_leaks=0"])

    def run(self, directory, page, options, prefix=(), binary=None, one_processor=False):
        """Runs the binary on pic.bmp in directory, writing page; gives its
        standard output and standard error."""
        def set_up():
            if one_processor:
                os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

        command = list(prefix) + [binary or self.binary, "-f", "pic.bmp", "-n", page] + list(options)
        process = subprocess.Popen(command, cwd=directory, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                   preexec_fn=set_up)
        try:
            stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            raise
        return stdout, stderr

    def run_measured(self, directory, page, options, one_processor):
        """As run(), giving standard output and the run's peak resident size
        in bytes. The run is started by a small Python of its own: a process
        keeps its peak across exec, so a child forked from this test, which
        has held whole pages, would start at the test's size."""
        out_path = os.path.join(directory, page + ".out")
        command = [self.binary, "-f", "pic.bmp", "-n", page] + list(options)
        result = subprocess.run([sys.executable, "-c", MEASURE, "1" if one_processor else "0", out_path] + command,
                                cwd=directory, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                timeout=RUN_TIMEOUT, check=True, start_new_session=True)
        return read_file(out_path), int(result.stdout) * 1024  # Linux gives kibibytes


# Runs argv[3:] with its standard output into the file argv[2], on one
# processor when argv[1] is 1, and prints the run's maximum resident size.
MEASURE = """
import os, sys
pid = os.fork()
if pid == 0:
    if sys.argv[1] == "1":
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    os.dup2(os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
    os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
    os.execv(sys.argv[3], sys.argv[3:])
_, status, usage = os.wait4(pid, 0)
print(usage.ru_maxrss)
"""


def expect_done(stdout, stderr, what):
    if not stdout.endswith(b"done...\n"):
        raise AssertionError("%s: no page: %r %r" % (what, stdout[-200:], stderr[-300:]))


def thread_limits(runner, directory):
    """prlimit --nproc 1, 2, 3 as a user of the test's own: the same page."""
    if os.geteuid() != 0:
        raise Skipped("needs root to run as a user of its own, whose threads the limit counts")
    for tool in ("prlimit", "setpriv"):
        if shutil.which(tool) is None:
            raise Skipped("needs %s" % tool)
    # A user id of no account, so that no other process counts against its limit.
    uid = 61000 + os.getpid() % 4000
    os.chmod(directory, 0o755)
    work = os.path.join(directory, "limited")
    os.mkdir(work)
    os.chown(work, uid, uid)
    binary = os.path.join(directory, "quorvendaliska")
    shutil.copy(runner.binary, binary)
    os.chmod(binary, 0o755)
    env_clock = runner.env.get("LD_PRELOAD")
    if env_clock:
        clock = os.path.join(directory, os.path.basename(env_clock))
        shutil.copy(env_clock, clock)
        os.chmod(clock, 0o755)
        runner.env["LD_PRELOAD"] = clock
    bitmaps.write(os.path.join(work, "pic.bmp"), noise_bitmap(1600, 800, 1))
    notes = []
    for options in ([], ["-c"]):
        stdout, stderr = runner.run(work, "free.html", options, binary=binary)
        expect_done(stdout, stderr, "no limit %s" % options)
        free = read_file(os.path.join(work, "free.html"))
        for limit in THREAD_LIMITS:
            what = "--nproc=%d %s" % (limit, " ".join(options))
            page = "limited-%d.html" % limit
            prefix = ["prlimit", "--nproc=%d" % limit, "--", "setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                      "--clear-groups", "--"]
            stdout, stderr = runner.run(work, page, options, prefix=prefix, binary=binary)
            expect_done(stdout, stderr, what)
            if read_file(os.path.join(work, page)) != free:
                raise AssertionError("%s: the page differs from the run without a limit" % what)
        notes.append("%s %d bytes" % (" ".join(options) or "table", len(free)))
    return "uid %d; %s" % (uid, ", ".join(notes))


def address_limits(runner, directory):
    """prlimit --as from 8 to 48 MB: all processors write where one does."""
    if runner.sanitized:
        raise Skipped("a sanitized binary needs more address space than any of these")
    bitmaps.write(os.path.join(directory, "pic.bmp"), noise_bitmap(1600, 800, 2))
    stdout, stderr = runner.run(directory, "free.html", [])
    expect_done(stdout, stderr, "no limit")
    free = read_file(os.path.join(directory, "free.html"))
    written = []
    for megabytes in ADDRESS_LIMITS_MB:
        prefix = ["prlimit", "--as=%d" % (megabytes * MIB), "--"]
        one, _ = runner.run(directory, "one.html", [], prefix=prefix, one_processor=True)
        if not one.endswith(b"done...\n"):
            continue
        stdout, stderr = runner.run(directory, "all.html", [], prefix=prefix)
        expect_done(stdout, stderr, "--as=%d MB on all processors, where one processor wrote it" % megabytes)
        if read_file(os.path.join(directory, "all.html")) != free:
            raise AssertionError("--as=%d MB: the page differs from the run without a limit" % megabytes)
        written.append(megabytes)
    if not written:
        raise AssertionError("not even one processor wrote the page under %d MB" % ADDRESS_LIMITS_MB[-1])
    return "one processor wrote the page from %d MB on, and so did all" % written[0]


def peak_memory(runner, directory):
    """Tiles of millions of pixels: the peak on all processors within one
    processor's and the bound."""
    if runner.sanitized:
        raise Skipped("a sanitized binary's memory is its shadow's")
    if len(os.sched_getaffinity(0)) < 2:
        raise Skipped("a single processor")
    notes = []
    for width, height, options in ((8192, 1024, ["-g", "4096"]), (2048, 2048, ["-z", "-g", "1024"])):
        bitmaps.write(os.path.join(directory, "pic.bmp"), noise_bitmap(width, height, 3))
        stdout, one = runner.run_measured(directory, "one.html", options, one_processor=True)
        expect_done(stdout, b"", "one processor %s" % options)
        stdout, every = runner.run_measured(directory, "all.html", options, one_processor=False)
        expect_done(stdout, b"", "all processors %s" % options)
        os.remove(os.path.join(directory, "one.html"))
        os.remove(os.path.join(directory, "all.html"))
        if every > one + THREADS_MEMORY_BOUND:
            raise AssertionError("%s: %.1f MiB on all processors, %.1f MiB on one: more than %d MiB over"
                                 % (" ".join(options), every / MIB, one / MIB, THREADS_MEMORY_BOUND // MIB))
        notes.append("%d x %d %s: %.1f / %.1f MiB" % (width, height, " ".join(options), one / MIB, every / MIB))
    return "one / all processors: " + "; ".join(notes)


CASES = [
    ("a limit on the user's threads", thread_limits),
    ("a small address space", address_limits),
    ("peak memory with large tiles", peak_memory),
]


def main():
    return case_runs.main(__doc__, "thread limits", CASES, Runner)


if __name__ == "__main__":
    sys.exit(main())
