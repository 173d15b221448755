#!/usr/bin/env python3
"""Runs of the real binary in which one allocation fails, each of them in turn
(tests/support/failing_allocations.cc, preloaded).

For a picture and its options, on one processor and on four (`taskset`: the
reader and the writer use as many threads as the process may run on), a
first run counts the large allocations (a mebibyte or more) the run makes;
then a run is made for each k from 1 to that count in which the k-th of them
fails. Each must end as the run ends: with "done..." and the page of the run
without a failure (an allocation whose failure the run works around, such as
a further thread's buffers), or with its message ("failed to write html
output!" or "bitmap too large to load!") and status 1, the earlier page
kept, no temporary page left, and never by a signal.

The work a run shares out to its threads (the load's digests, the index of
run-length codes made in pieces) is walked closer: allocations from 64 KiB
on, those of one thread at a time, the first thread and each one it starts.
A thread that fails while the others still work must wait for them before
its work goes.

    allocation_failures_test.py --binary build/quorvendaliska [--fast-clock LIB]
        [--failing-allocations LIB]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402

RUN_TIMEOUT = 60  # seconds; only guards against a run that hangs
ENDINGS = (b"done...\n", b"failed to write html output!\n", b"bitmap too large to load!\n")
CPUS = ("0", "0-3")


def noise(width, height, seed):
    data = random.Random(seed).randbytes(bitmaps.stride(width, 24) * height)
    return bitmaps.assemble(width, height, 24, data)


def long_codes(width, rows, moves_a_row):
    """An RLE8 picture whose rows begin with many moves of nothing (a move of
    0 pixels and 0 rows) before their runs, within the 4 bytes a pixel and a
    row that codes may take: codes of many mebibytes, walked in pieces and
    digested on several threads, for a small page."""
    assert 4 * moves_a_row + 2 * (width // 255 + 2) <= 4 * (width + 1)
    out = bytearray()
    for y in range(rows):
        out += bitmaps.delta(0, 0) * moves_a_row
        for x in range(0, width, 255):
            out += bitmaps.run(min(255, width - x), (y + x) % 7)
        out += bitmaps.END_OF_BITMAP if y == rows - 1 else bitmaps.END_OF_LINE
    return bitmaps.assemble(width, rows, 8, bytes(out), compression=bitmaps.BI_RLE8,
                            palette=[0x102030 * k for k in range(7)])


# (label, picture, options, through a FIFO); the picture's bands and the
# writer's stretch buffers are large allocations, and so are a FIFO's held
# bytes.
CASES = [
    ("table page", "noise", [], False),
    ("table page with block compression", "noise", ["-z"], False),
    ("CSS page", "noise", ["-c"], False),
    ("table page of a picture through a FIFO", "noise", [], True),
]

# The same, each allocation from SMALLEST bytes on failing, of one thread at
# a time.
SMALLEST = 64 << 10
THREAD_CASES = [
    ("table page of 8 MiB of run-length codes", "long codes", [], False),
]

PICTURES = {
    "noise": lambda: noise(8192, 256, 7),
    "long codes": lambda: long_codes(2048, 1024, 2040),
}


def run(binary, directory, args, env, cpus):
    return subprocess.run(["taskset", "-c", cpus, binary] + args, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_TIMEOUT)


def check_case(binary, preload, picture, options, fifo, cpus, by_thread=False):
    directory = tempfile.mkdtemp(prefix="qv-alloc-")
    try:
        with open(os.path.join(directory, "pic.bmp"), "wb") as f:
            f.write(picture)
        source = "pic.bmp"
        if fifo:
            source = "piped.bmp"
            os.mkfifo(os.path.join(directory, source))
        args = ["-f", source, "-n", "page.html"] + options
        count_file = os.path.join(directory, "count")
        env = dict(os.environ, LD_PRELOAD=preload, QV_ALLOCATION_COUNT_FILE=count_file)
        if by_thread:
            env["QV_ALLOCATION_FROM"] = str(SMALLEST)
            env["QV_ALLOCATION_THREAD"] = "0"

        def one_run(failing):
            env["QV_FAILING_ALLOCATION"] = str(failing)
            feeder = None
            if fifo:
                feeder = subprocess.Popen("exec cat pic.bmp > piped.bmp", shell=True, cwd=directory,
                                          stderr=subprocess.DEVNULL)
            try:
                return run(binary, directory, args, env, cpus)
            finally:
                if feeder is not None:
                    feeder.kill()
                    feeder.wait()

        def counted_run():
            """The run without a failure: its page, the allocations counted
            and the threads asked for."""
            counted = one_run(0)
            if counted.returncode != 1 or not counted.stdout.endswith(b"done...\n"):
                raise AssertionError("the run without a failure: %d %r" % (counted.returncode, counted.stdout[-200:]))
            with open(os.path.join(directory, "page.html"), "rb") as f:
                page = f.read()
            with open(count_file) as f:
                total, threads = (int(field) for field in f.read().split())
            return page, total, threads

        page, total, threads = counted_run()
        if total == 0:
            raise AssertionError("no allocation was counted")
        endings = {}
        walked = 0
        for thread in range(threads + 1 if by_thread else 1):
            if thread > 0:
                env["QV_ALLOCATION_THREAD"] = str(thread)
                # How its work falls to the threads varies from run to run:
                # a k past this run's count fails nothing, and ends as it.
                _, total, _ = counted_run()
            where = " of thread %d" % thread if by_thread else ""
            for k in range(1, total + 1):
                with open(os.path.join(directory, "page.html"), "wb") as f:
                    f.write(b"earlier page")
                result = one_run(k)
                ending = next((e for e in ENDINGS if result.stdout.endswith(e)), None)
                if result.returncode != 1 or ending is None:
                    raise AssertionError("allocation %d of %d%s failing: status %d, %r"
                                         % (k, total, where, result.returncode, result.stdout[-300:]))
                with open(os.path.join(directory, "page.html"), "rb") as f:
                    now = f.read()
                if now != (page if ending == ENDINGS[0] else b"earlier page"):
                    raise AssertionError("allocation %d of %d%s failing: the page is neither the picture's nor the "
                                         "earlier" % (k, total, where))
                left = sorted(set(os.listdir(directory)) - {"pic.bmp", "piped.bmp", "page.html", "count"})
                if left:
                    raise AssertionError("allocation %d of %d%s failing left %s" % (k, total, where, left))
                endings[ending] = endings.get(ending, 0) + 1
            walked += total
        return "%d allocations%s: %s" % (walked, " over %d threads" % (threads + 1) if by_thread else "",
                                         ", ".join("%d %s" % (n, e.decode().strip()) for e, n in endings.items()))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fast-clock", required=True)
    parser.add_argument("--failing-allocations", required=True)
    args = parser.parse_args()
    with open(args.binary, "rb") as f:
        if b"__asan_init" in f.read():
            print("skip  a sanitized binary brings an allocator of its own")
            return 0
    preload = "%s:%s" % (os.path.abspath(args.failing_allocations), os.path.abspath(args.fast_clock))
    pictures = {}
    failures = 0
    cases = [case + (False,) for case in CASES] + [case + (True,) for case in THREAD_CASES]
    for label, picture, options, fifo, by_thread in cases:
        if picture not in pictures:
            pictures[picture] = PICTURES[picture]()
        for cpus in CPUS:
            name = "%s%s, processors %s" % (label, ", by thread from %d KiB" % (SMALLEST >> 10) if by_thread else "",
                                            cpus)
            try:
                print("ok    %s (%s)" % (name, check_case(os.path.abspath(args.binary), preload, pictures[picture],
                                                           options, fifo, cpus, by_thread)))
            except AssertionError as failure:
                failures += 1
                print("FAIL  %s\n%s" % (name, failure))
            sys.stdout.flush()
    print("allocation failures: %d of %d passed" % (len(cases) * len(CPUS) - failures, len(cases) * len(CPUS)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
