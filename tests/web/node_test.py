#!/usr/bin/env python3
"""The web build of the program, run under node, against this machine's build.

    node_test.py --native BINARY --work DIR [--fast-clock LIB] [--jobs N] [--only TEXT]
    node_test.py --build-only --work DIR [--jobs N]

The script builds the program with emscripten (the toolchain of preset web,
cmake/emscripten.cmake, into DIR/build), then runs
tests/regression/compare_builds.py with BINARY as the old side and the web
build's .js under node as the new: every page byte, file left behind,
standard output, standard error and exit status of the regression matrix and
of every file of the public BMP suite (where it lies beside the checkout)
must be the same. A photo-like picture of 1024 x 768, in table and CSS mode,
is compared too, for pages of megabytes written through many buffers, and
a bitmap whose tiles need more memory than the web build's can grow to must
end with the console's failed write (a C++ exception in the WebAssembly).

With --build-only the script builds the web program and the converter page
(DIR/build/quorvendaliska.html, for tests/web/page_test.py) and compares
nothing.

A missing emcc or node is reported as skipped (exit code 77, which CTest
reports as skipped); with CI set in the environment it fails. Exit status 0
when everything is the same, 1 otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import bitmaps  # noqa: E402
import matrix_runs  # noqa: E402

SKIP = 77
NODE = ["node", "--no-experimental-fetch"]
NODE_PATH = "/usr/share/nodejs"  # where Debian puts the node modules emcc needs


def web_environment():
    env = dict(os.environ)
    env["NODE_PATH"] = ":".join(filter(None, [NODE_PATH, env.get("NODE_PATH")]))
    return env


def build(work, jobs):
    """Builds the web program and the converter page; returns the path of the program's .js."""
    folder = os.path.join(work, "build")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.run(["cmake", "-S", SOURCE, "-B", folder] + generator +
                   ["-DCMAKE_TOOLCHAIN_FILE=%s/cmake/emscripten.cmake" % SOURCE, "-DCMAKE_BUILD_TYPE=Release",
                    "-DQV_BUILD_TESTS=OFF", "-DQV_HARDENING=OFF", "-DQV_WARNINGS_AS_ERRORS=ON"],
                   check=True, stdout=subprocess.DEVNULL, env=web_environment())
    subprocess.run(["cmake", "--build", folder, "--target", "quorvendaliska", "quorvendaliska_page", "-j", str(jobs)],
                   check=True,
                   stdout=subprocess.DEVNULL, env=web_environment())
    return os.path.join(folder, "quorvendaliska.js")


def compare_matrix(native, native_clock, program, jobs, only):
    new_side = ["--new", program, "--new-node", " ".join(NODE)]
    return matrix_runs.compare_with_native(native, native_clock, new_side, jobs, only, "web")


def photo_pages(native, program, scratch):
    """The photo's pages by both builds, in table and CSS mode; what differed."""
    failures = []
    bitmaps.write_rows(os.path.join(scratch, "photo.bmp"), 1024, 768, 24, bitmaps.photo_rows(1024, 768, 3))
    launcher = os.path.join(HERE, "run_under_node.js")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env["QV_FAST_CLOCK"] = "1"
    for options in ([], ["-c"]):
        outcomes = []
        for words in ([native], NODE + [launcher, "quorvendaliska", program]):
            args = words + ["-f", "photo.bmp", "-n", "page.html", "-z"] + options
            result = subprocess.run(args, cwd=scratch, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=120, start_new_session=True)
            with open(os.path.join(scratch, "page.html"), "rb") as f:
                outcomes.append((result.returncode, result.stdout, result.stderr, f.read()))
            os.unlink(os.path.join(scratch, "page.html"))
        what = "photo 1024 x 768 %s" % (" ".join(options) or "(table)")
        print("web: %s: pages of %d and %d bytes" % (what, len(outcomes[0][3]), len(outcomes[1][3])))
        if outcomes[0] != outcomes[1]:
            failures.append("%s: the page or transcript differs" % what)
    return failures


def spent_memory(program, scratch):
    """A bitmap of 32768 x 32768 pixels in 62 bytes (its run-length codes end
    at once), with tiles of 16384: the band of rows needs 2 GiB, more than
    the web build's memory grows to. The allocation's failure is a C++
    exception in the WebAssembly, caught as the console catches it: the
    failed write, and no page. What differed."""
    with open(os.path.join(scratch, "vast.bmp"), "wb") as f:
        f.write(bitmaps.bitmap(1, 1, 8, lambda x, y: 0, palette=[0xFFFFFF], compression=bitmaps.BI_RLE8,
                               overrides={"width": 32768, "height": 32768}))
    launcher = os.path.join(HERE, "run_under_node.js")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env["QV_FAST_CLOCK"] = "1"
    result = subprocess.run(NODE + [launcher, "quorvendaliska", program, "-f", "vast.bmp", "-g", "16384"],
                            cwd=scratch, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                            start_new_session=True)
    left = sorted(set(os.listdir(scratch)) - {"vast.bmp"})
    print("web: the memory spent: exit status %d, %r" % (result.returncode, result.stdout[-60:]))
    if not result.stdout.endswith(b"processing...\nfailed to write html output!\n") or left:
        return ["the memory spent: the run printed %r and %r, and left %r"
                % (result.stdout[-80:], result.stderr[-200:], left)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", help="this machine's build of the program")
    parser.add_argument("--build-only", action="store_true", help="build the web program and page, compare nothing")
    parser.add_argument("--fast-clock", help="this machine's build of tests/support/fast_clock.cc")
    parser.add_argument("--work", required=True, help="folder of the web build")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--only", default="", help="compare only the cases whose name holds this text")
    args = parser.parse_args()

    missing = [tool for tool in ("emcc", "em++", "node") if shutil.which(tool) is None]
    if missing:
        strict = bool(os.environ.get("CI"))
        print("web: %s: %s missing (bash .ci/install-web-deps)%s"
              % ("FAILED" if strict else "skipped", ", ".join(missing),
                 " (CI is set: the web build must run)" if strict else ""))
        return 1 if strict else SKIP

    if args.build_only:
        os.makedirs(args.work, exist_ok=True)
        build(os.path.abspath(args.work), args.jobs)
        print("web: built %s" % os.path.join(os.path.abspath(args.work), "build", "quorvendaliska.html"))
        return 0
    if not args.native:
        parser.error("--native is needed")
    native = os.path.abspath(args.native)
    native_clock = os.path.abspath(args.fast_clock) if args.fast_clock else None
    os.makedirs(args.work, exist_ok=True)
    program = build(os.path.abspath(args.work), args.jobs)
    ok = compare_matrix(native, native_clock, program, args.jobs, args.only)
    if not args.only:
        ok = matrix_runs.checked_in_scratch(args.work, "qv-web-photo.",
                                            lambda scratch: photo_pages(native, program, scratch)) and ok
        ok = matrix_runs.checked_in_scratch(args.work, "qv-web-memory.",
                                            lambda scratch: spent_memory(program, scratch)) and ok
    print("web: %s" % ("the build under node is the same as the native build" if ok
                       else "the build under node DIFFERS from the native build"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
