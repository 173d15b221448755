#!/usr/bin/env python3
"""Runs two builds of the program on the same matrix and compares what they do.

    compare_builds.py --old OLD --new NEW [--fast-clock LIB] [--jobs N] [--only TEXT] [--keep]
                      [--new-qemu COMMAND [--new-fast-clock LIB]] [--new-node COMMAND]
                      [--bmp-suite DIR]

Every case runs once with each binary, each run in a fresh directory of its
own with the same relative names, standard input from /dev/null and no
controlling terminal, argument 0 "quorvendaliska" (or what the case names).
What is compared: the page's bytes, every other file left in the directory,
standard output, standard error and the exit status. One line is printed per
difference, then "compare-builds: N runs, N differ"; the exit status is 1 when
anything differs. With --fast-clock the library is preloaded so that the
closing pauses end at once (it changes no output byte).

With --new-qemu the new binary is one of another architecture, run by that
qemu-user command (its program and options, e.g. "qemu-s390x -L
/usr/s390x-linux-gnu"; argument 0 is passed with -0), and --new-fast-clock
names the clock library built for that architecture, handed to the program
alone. With --new-node the new binary is the web build's .js, run by that
node command (e.g. "node --no-experimental-fetch") through
tests/web/run_under_node.js, which passes argument 0 and makes the pauses
end at once. With --bmp-suite every file of the public BMP suite in DIR (g/, q/
and b/) is also converted with each option set.

The cases are a matrix of pictures (every depth and encoding the reader
knows, top-down, tiled, 1 x 1, 0 x 0, flat areas that compression merges,
two of many stretches that the page writer's threads share) by
option sets, and runs that end with a message before or instead of a page.
tests/regression/compare-builds builds the binaries and calls this.
"""

import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import bitmaps  # noqa: E402
from folders import bmp_suite_files as files_in_suite  # noqa: E402
from folders import files_in  # noqa: E402

RUN_TIMEOUT = 60  # seconds; only guards against a run that hangs
NODE_LAUNCHER = os.path.join(HERE, "..", "web", "run_under_node.js")

# ---------------------------------------------------------------- pictures

WHITE, RED, GREEN, BLUE, GOLD, TEAL = 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFCC00, 0x008080
PALETTE = [WHITE, RED, GREEN, BLUE, 0x000000, GOLD, TEAL, 0x7E2553, 0x1D2B53, 0xAB5236, 0x5F574F, 0xC2C3C7,
           0xFF004D, 0x29ADFF, 0x00E436, 0xFFEC27]


def scene(x, y):
    """A palette index: white ground, a red block, a blue band, a one-pixel
    dot, and a corner where every pixel differs from its neighbours."""
    if 2 <= x <= 9 and 1 <= y <= 6:
        return 1
    if 15 <= x <= 16:
        return 3
    if (x, y) == (20, 9):
        return 2
    if y >= 12 and x <= 12:
        return (x * 7 + y * 3) % 16
    return 0


def colour(x, y):
    """scene() in full colour, with a gradient in the corner of many colours."""
    index = scene(x, y)
    if y >= 12 and x <= 12:
        return (PALETTE[index] ^ (x * 0x0A1418 + y * 0x180C04)) & 0xFFFFFF
    return PALETTE[index]


def flat_areas(x, y):
    """Big rectangles of one colour across tile borders: long runs and blocks."""
    if x < 40 and y < 30:
        return GOLD
    if x >= 40 and y < 50:
        return TEAL
    return WHITE if (x // 20 + y // 20) % 2 else BLUE


def palette_scene(depth):
    count = 1 << depth
    return lambda x, y: scene(x, y) % count, PALETTE[:count]


def pictures():
    """name -> file bytes."""
    pal1, colours1 = palette_scene(1)
    pal4, colours4 = palette_scene(4)
    pal8, colours8 = scene, PALETTE
    made = {
        "pal1": bitmaps.bitmap(23, 17, 1, pal1, palette=colours1),
        "pal4": bitmaps.bitmap(23, 17, 4, pal4, palette=colours4),
        "pal8": bitmaps.bitmap(23, 17, 8, pal8, palette=colours8 + [0x123456] * 20),
        "pal8-all-colours": bitmaps.bitmap(23, 17, 8, pal8, palette=colours8 + [0x654321] * 240, colours_used=0),
        "rgb16": bitmaps.bitmap(23, 17, 16, colour),
        "rgb16-565": bitmaps.bitmap(23, 17, 16, colour, masks=bitmaps.MASKS_565),
        "rgb24": bitmaps.bitmap(23, 17, 24, colour),
        "rgb32": bitmaps.bitmap(23, 17, 32, colour, fourth=0x0A),
        "rgb32-bitfields": bitmaps.bitmap(23, 17, 32, colour, masks=(0xFF00, 0xFF0000, 0xFF000000)),
        "rle8": bitmaps.bitmap(23, 17, 8, pal8, palette=colours8, compression=bitmaps.BI_RLE8),
        "rle4": bitmaps.bitmap(23, 17, 4, pal4, palette=colours4, compression=bitmaps.BI_RLE4),
        "topdown": bitmaps.bitmap(23, 17, 24, colour, top_down=True),
        # Bigger than one tile of 56 pixels each way, and no multiple of it.
        "tiled": bitmaps.bitmap(130, 75, 24, lambda x, y: colour(x % 23, y % 17) if x < 100 else flat_areas(x, y)),
        "flat-areas": bitmaps.bitmap(90, 70, 24, flat_areas),
        # Several bands and a few dozen stretches of page, and pixels enough
        # that the page is written on as many threads as there are processors
        # (up to four: one for each 256K pixels).
        "stretches": bitmaps.bitmap(1440, 960, 24, lambda x, y: colour(x % 23, y % 17) if x % 200 < 120 else
                                    flat_areas(x % 90, y % 70)),
        "stretches-rle8": bitmaps.bitmap(1440, 960, 8, lambda x, y: scene(x % 23, y % 17), palette=colours8,
                                         compression=bitmaps.BI_RLE8),
        "one-pixel": bitmaps.bitmap(1, 1, 24, lambda x, y: 0x336699),
        "empty": bitmaps.bitmap(0, 0, 24),
    }
    return made


OPTION_SETS = [
    [],
    ["-z", "-d"],
    ["-c"],
    ["-c", "-s", "-t"],
    ["-x", "3", "-g", "7", "-k"],
    ["-a", "-v", "000000", "-w", "2"],
]

# ---------------------------------------------------------------- cases


class Case:
    """One run: the files put in its directory, argument 0, the arguments,
    and what standard input holds (None: /dev/null)."""

    def __init__(self, name, files, args, argv0="quorvendaliska", stdin=None):
        self.name = name
        self.files = files
        self.args = args
        self.argv0 = argv0
        self.stdin = stdin


def suite_cases(folder):
    """Every file of the BMP suite at folder with each option set, as pic.bmp
    (the suite's names hold hyphens, and option letters count anywhere)."""
    table = []
    for name in files_in_suite(folder):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        for options in OPTION_SETS:
            table.append(Case("suite %s %s" % (name, " ".join(options) or "(no options)"), {"pic.bmp": data},
                              ["-f", "pic.bmp", "-n", "page.html"] + options))
    return table


def cases():
    made = pictures()
    table = []
    for picture, data in made.items():
        for options in OPTION_SETS:
            table.append(Case("%s %s" % (picture, " ".join(options) or "(no options)"), {"pic.bmp": data},
                              ["-f", "pic.bmp", "-n", "page.html"] + options))
    pic = {"pic.bmp": made["rgb24"]}
    table += [
        Case("end: no arguments", pic, []),
        Case("end: no arguments under a name with .exe, input ended", pic, [], argv0="quorvendaliska.exe"),
        Case("end: no arguments under a name with .exe, no console for keys", pic, [], argv0="quorvendaliska.exe",
             stdin=b"pic.bmp\n"),
        Case("end: one argument, no terminal", pic, ["pic.bmp"]),
        Case("end: a missing file", pic, ["-f", "gone.bmp", "-n", "page.html"]),
        Case("end: a file that is not a bitmap", {"text.bmp": b"hello, this is no picture\n"},
             ["-f", "text.bmp", "-n", "page.html"]),
        Case("end: a bitmap cut short", {"cut.bmp": made["rgb24"][:200]}, ["-f", "cut.bmp", "-n", "page.html"]),
        Case("end: a header of 100000 x 100000 in a tiny file",
             {"huge.bmp": bitmaps.bitmap(1, 1, 24, overrides={"width": 100000, "height": 100000})},
             ["-f", "huge.bmp", "-n", "page.html"]),
        Case("end: -n without .htm", pic, ["-f", "pic.bmp", "-n", "page.txt"]),
        Case("end: an upper-case .BMP", pic, ["-f", "pic.BMP", "-z"]),
        Case("end: no -f", pic, ["-z", "-d"]),
        Case("end: output in a missing folder", pic, ["-f", "pic.bmp", "-n", "nowhere/page.html"]),
        Case("end: the output names the input", {"p.htm.bmp": made["rgb24"]}, ["-f", "p.htm.bmp", "-n", "p.htm.bmp"]),
        Case("page over an earlier page, name from the bitmap", dict(pic, **{"pic.html": b"an earlier page\r\n"}),
             ["-f", "pic.bmp", "-z", "-d"]),
        Case("a bad colour, then a page", pic, ["-f", "pic.bmp", "-n", "page.htm", "-b", "12345", "-v", "xyz"]),
        # No pixels, and yet a tile row of 772 tiles cut into two stretches.
        Case("a picture of no rows at -g 1", {"pic.bmp": bitmaps.bitmap(772, 0, 24)},
             ["-f", "pic.bmp", "-n", "page.html", "-g", "1"]),
    ]
    return table


# ---------------------------------------------------------------- running


class Outcome:
    def __init__(self, status, stdout, stderr, files):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.files = files  # name -> bytes of every file left, the bitmaps included


class Program:
    """One side of the comparison: the binary, the environment it runs in,
    and for a binary of another architecture the qemu-user command words."""

    def __init__(self, binary, env, qemu=None, node=None):
        self.binary = binary
        self.env = env
        self.qemu = qemu
        self.node = node

    def command(self, case):
        """The arguments of the run, and the file to execute (None: the first argument)."""
        if self.qemu:
            return self.qemu + ["-0", case.argv0, self.binary] + case.args, None
        if self.node:
            return self.node + [NODE_LAUNCHER, case.argv0, self.binary] + case.args, None
        return [case.argv0] + case.args, self.binary


def run(program, case, directory):
    os.makedirs(directory)
    for name, data in case.files.items():
        bitmaps.write(os.path.join(directory, name), data)
    stdin = subprocess.DEVNULL
    if case.stdin is not None:
        stdin_path = directory + ".stdin"
        bitmaps.write(stdin_path, case.stdin)
        stdin = open(stdin_path, "rb")
    try:
        # A session of its own: no controlling terminal for key reads.
        args, executable = program.command(case)
        proc = subprocess.run(args, executable=executable, cwd=directory, env=program.env, stdin=stdin,
                              capture_output=True, timeout=RUN_TIMEOUT, start_new_session=True)
    finally:
        if stdin is not subprocess.DEVNULL:
            stdin.close()
    return Outcome(proc.returncode, proc.stdout, proc.stderr, files_in(directory))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def show(data, at):
    return repr(data[max(0, at - 30):at + 30])


def differences(case, old, new):
    found = []

    def compare_bytes(what, a, b):
        if a != b:
            at = first_difference(a, b)
            found.append("%s: %s differs at byte %d (old %d bytes, new %d): old %s, new %s"
                         % (case.name, what, at, len(a), len(b), show(a, at), show(b, at)))

    if old.status != new.status:
        found.append("%s: exit status old %s, new %s" % (case.name, old.status, new.status))
    compare_bytes("standard output", old.stdout, new.stdout)
    compare_bytes("standard error", old.stderr, new.stderr)
    if sorted(old.files) != sorted(new.files):
        found.append("%s: files left: old %s, new %s" % (case.name, sorted(old.files), sorted(new.files)))
    for name in sorted(set(old.files) & set(new.files)):
        compare_bytes(name, old.files[name], new.files[name])
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", required=True, help="the reference binary")
    parser.add_argument("--new", required=True, help="the binary under test")
    parser.add_argument("--fast-clock", help="library preloaded so that pauses end at once")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--only", default="", help="run only the cases whose name holds this text")
    parser.add_argument("--keep", action="store_true", help="keep the run directories")
    parser.add_argument("--new-qemu", help="qemu-user command that runs the new binary, built for another machine")
    parser.add_argument("--new-fast-clock", help="the clock library built for the new binary's machine")
    parser.add_argument("--new-node", help="node command that runs the new binary, the web build's .js")
    parser.add_argument("--bmp-suite", help="also convert every file of the BMP suite in this folder")
    args = parser.parse_args()

    binaries = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    for side, binary in binaries.items():
        if not os.access(binary, os.R_OK if side == "new" and args.new_node else os.X_OK):
            parser.error("no %s binary at %s" % (side, binary))
    env = dict(os.environ)
    if args.fast_clock:
        env["LD_PRELOAD"] = os.path.abspath(args.fast_clock)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    programs = {"old": Program(binaries["old"], env)}
    if args.new_qemu:
        # qemu itself is a program of this machine: the clock goes to the program it runs.
        qemu = shlex.split(args.new_qemu)
        if args.new_fast_clock:
            qemu += ["-E", "LD_PRELOAD=" + os.path.abspath(args.new_fast_clock)]
        plain = {k: v for k, v in env.items() if k != "LD_PRELOAD"}
        programs["new"] = Program(binaries["new"], plain, qemu)
    elif args.new_node:
        plain = {k: v for k, v in env.items() if k != "LD_PRELOAD"}
        plain["QV_FAST_CLOCK"] = "1"
        programs["new"] = Program(binaries["new"], plain, node=shlex.split(args.new_node))
    else:
        programs["new"] = Program(binaries["new"], env)

    table = cases() + (suite_cases(args.bmp_suite) if args.bmp_suite else [])
    chosen = [c for c in table if args.only in c.name]
    work = tempfile.mkdtemp(prefix="qv-compare.")
    differing = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            futures = []
            for number, case in enumerate(chosen):
                runs = {side: pool.submit(run, program, case, os.path.join(work, side, "%03d" % number))
                        for side, program in programs.items()}
                futures.append((case, runs))
            for case, runs in futures:
                try:
                    found = differences(case, runs["old"].result(), runs["new"].result())
                except subprocess.TimeoutExpired:
                    found = ["%s: a run did not end within %d s" % (case.name, RUN_TIMEOUT)]
                for line in found:
                    print("DIFFER " + line)
                differing += bool(found)
    finally:
        if args.keep:
            print("run directories kept in %s (old/NNN and new/NNN, in the order of the cases)" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("compare-builds: %d runs, %d differ" % (len(chosen), differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
