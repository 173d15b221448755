#!/usr/bin/env python3
"""The program built for another architecture, run under qemu-user, against this machine's build.

    cross_test.py --arch ARCH --native BINARY --work DIR [--fast-clock LIB] [--jobs N]
                  [--big-files] [--only TEXT]

ARCH is s390x (64-bit, big-endian), arm64, armhf or i386 (both 32-bit). The
script builds the program for ARCH with Debian's cross compiler (the
toolchain file cmake/TRIPLET.cmake, into DIR/ARCH), and the preloaded clock
for it, then runs tests/regression/compare_builds.py with BINARY as the old
side and the cross build under qemu-user as the new: every page byte, file
left behind, standard output, standard error and exit status of the
regression matrix and of every file of the public BMP suite (where it lies
beside the checkout) must be the same.

With --big-files, on a 32-bit ARCH: a page above 2 GiB (a photo-like picture
of 6144 x 5120 in CSS mode, about 2.3 GB) is written by both builds and
compared by its size and SHA-256, read as it streams, one page on the disk at
a time; and a bitmap whose pixels lie past 2 GiB (a sparse file, its header
pointing there) is converted by both and the pages compared. On i386 both
also run on this machine's kernel without qemu (see on_this_kernel()).

On a 32-bit ARCH also two 78-byte 1-bit bitmaps whose band of pixel words
is more than such a target can address (536870912 x 2 with the default
options, 30000 x 20000 with -g 30000): each must end with "failed to write
html output!", status 1 and no temporary page, never by a signal.

A missing cross compiler or qemu-user is reported as skipped (exit code 77,
which CTest reports as skipped); with CI set in the environment it fails.
Exit status 0 when everything is the same, 1 otherwise.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import bitmaps  # noqa: E402
import matrix_runs  # noqa: E402

SKIP = 77

# Debian's name of each target, the qemu-user program that runs it, and
# whether its pointers are 32-bit.
TARGETS = {
    "s390x": ("s390x-linux-gnu", "qemu-s390x", False),
    "arm64": ("aarch64-linux-gnu", "qemu-aarch64", False),
    "armhf": ("arm-linux-gnueabihf", "qemu-arm", True),
    "i386": ("i686-linux-gnu", "qemu-i386", True),
}

BIG_RUN_TIMEOUT = 600  # seconds; only guards against a run that hangs
BIG_PAGE_SIZE = (6144, 5120)
TWO_GIB = 1 << 31


def qemu_command(triplet, qemu):
    """The qemu-user words that run a binary of the target with its own C library.

    -L alone is not enough on i386: qemu then takes the dynamic loader from
    the cross sysroot, but the loader looks its libraries up in this
    machine's /etc/ld.so.cache, which names /lib32/libc.so.6 of libc6-i386
    (pulled in here by clang's runtime package). That path is missing from the
    sysroot, so qemu hands over the host's file: a C library of another build
    than the loader. The two share the loader's private state, whose layout
    moved between the builds (the list of cached thread stacks lies 4 bytes
    further on in one), and the first pthread_create walks that list for
    ever: a run with more than one processor never ends, one with a single
    processor (no threads) does. Neither the program's threads nor qemu's
    emulation is at fault: without qemu, on this kernel, the cross loader
    with --library-path /usr/lib32 hangs in the same way, while under qemu
    with the library path below (or with this machine's own loader and
    libc) the binary runs with every processor and writes the right page.
    The library path keeps loader and libraries from the same sysroot on
    every target.
    """
    sysroot = "/usr/" + triplet
    return [qemu, "-L", sysroot, "-E", "LD_LIBRARY_PATH=%s/lib" % sysroot]


def missing_tools(triplet, qemu):
    return [tool for tool in (triplet + "-g++", qemu) if shutil.which(tool) is None]


def build(arch, work, jobs):
    """Builds the program and the clock for arch; returns (binary, clock)."""
    triplet, _, is32 = TARGETS[arch]
    folder = os.path.join(work, arch)
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.run(["cmake", "-S", SOURCE, "-B", folder] + generator +
                   ["-DCMAKE_TOOLCHAIN_FILE=%s/cmake/%s.cmake" % (SOURCE, triplet), "-DCMAKE_BUILD_TYPE=Release",
                    "-DQV_BUILD_TESTS=OFF", "-DQV_WARNINGS_AS_ERRORS=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", "quorvendaliska", "-j", str(jobs)], check=True,
                   stdout=subprocess.DEVNULL)
    clock = os.path.join(folder, "fast_clock.so")
    # The same 64-bit offsets and time as the program, so that the clock
    # stands in for the calls the program makes.
    widths = ["-D_FILE_OFFSET_BITS=64", "-D_TIME_BITS=64"] if is32 else []
    subprocess.run([triplet + "-g++", "-std=c++20", "-O2", "-shared", "-fPIC"] + widths +
                   ["-o", clock, os.path.join(SOURCE, "tests", "support", "fast_clock.cc"), "-ldl"], check=True)
    return os.path.join(folder, "quorvendaliska"), clock


def compare_matrix(native, native_clock, binary, clock, qemu, jobs, only):
    new_side = ["--new", binary, "--new-qemu", " ".join(qemu), "--new-fast-clock", clock]
    return matrix_runs.compare_with_native(native, native_clock, new_side, jobs, only, "cross")


# ---------------------------------------------------------------- big files


def free_bytes(folder):
    about = os.statvfs(folder)
    return about.f_bavail * about.f_frsize


def run_big(command, directory, env):
    return subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=BIG_RUN_TIMEOUT, start_new_session=True)


def page_digest(path):
    """Size and SHA-256 of a file, read a mebibyte at a time."""
    digest = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            size += len(block)
            digest.update(block)
    return size, digest.hexdigest()


def written_page(name, command, directory, env):
    """Runs command in directory, then the size and digest of page.html and
    what the run printed; the page is removed at once."""
    page = os.path.join(directory, "page.html")
    result = run_big(command, directory, env)
    try:
        found = page_digest(page) if os.path.exists(page) else (None, None)
    finally:
        if os.path.exists(page):
            os.unlink(page)
    print("cross: %s: status %d, page of %s bytes" % (name, result.returncode, found[0]))
    return found, result.returncode, result.stdout, result.stderr


def sparse_bitmap(path):
    """A small picture whose pixel data starts past 2 GiB; the hole before it
    takes no room on the disk."""
    width, height = 7, 5
    data = bitmaps.pixel_data(width, height, 24, lambda x, y: (x * 0x2A1B0C + y * 0x0C2A1B) & 0xFFFFFF)
    offset = TWO_GIB + 4096
    head = bitmaps.prefix(width, height, 24, len(data), overrides={"offset": offset, "file_size": offset + len(data)})
    with open(path, "wb") as f:
        f.write(head)
        f.seek(offset)
        f.write(data)


def on_this_kernel(triplet):
    """How an i386 binary runs on this machine's own kernel, without qemu:
    through the cross sysroot's dynamic loader with its library path. Only
    there do the 32-bit system calls meet a real kernel, which refuses to open
    a file above 2 GiB without 64-bit offsets (qemu opens every file with
    them). None on other targets and machines."""
    loader = "/usr/%s/lib/ld-linux.so.2" % triplet
    if triplet != "i686-linux-gnu" or os.uname().machine != "x86_64" or not os.path.exists(loader):
        return None
    return [loader, "--library-path", "/usr/%s/lib" % triplet]


def big_files(native, binary, qemu, direct, scratch):
    """The two checks above 2 GiB; the list of what differed."""
    failures = []
    native_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    sides = {"native": [native], "cross under qemu": qemu + [binary]}
    if direct:
        sides["cross on this kernel"] = direct + [binary]

    width, height = BIG_PAGE_SIZE
    needed = width * height * 80 + (256 << 20)  # the page in CSS mode, the bitmap and room to spare
    if free_bytes(scratch) < needed:
        return ["only %d MB free in %s, %d MB needed for the page above 2 GiB"
                % (free_bytes(scratch) >> 20, scratch, needed >> 20)]
    picture = os.path.join(scratch, "photo.bmp")
    bitmaps.write_rows(picture, width, height, 24, bitmaps.photo_rows(width, height, 5))
    outcomes = {side: written_page("page above 2 GiB, " + side, words + ["-f", "photo.bmp", "-n", "page.html", "-c"],
                                   scratch, native_env)
                for side, words in sides.items()}
    os.unlink(picture)
    native_page, *native_rest = outcomes["native"]
    if native_page[0] is None or native_page[0] <= TWO_GIB:
        failures.append("the native page above 2 GiB is %s bytes" % native_page[0])
    for side, (page, *rest) in outcomes.items():
        if page != native_page or rest != native_rest:
            failures.append("page above 2 GiB, %s: %s where the native build wrote %s; status %d, output %r"
                            % (side, page, native_page, rest[0], rest[1][-200:]))

    sparse = os.path.join(scratch, "far.bmp")
    sparse_bitmap(sparse)
    pages = {}
    for side, words in sides.items():
        result = run_big(words + ["-f", "far.bmp", "-n", "page.html"], scratch, native_env)
        page = os.path.join(scratch, "page.html")
        written = None
        if os.path.exists(page):
            with open(page, "rb") as f:
                written = f.read()
            os.unlink(page)
        pages[side] = (written, result.stdout, result.stderr)
        print("cross: bitmap above 2 GiB, %s: status %d" % (side, result.returncode))
    os.unlink(sparse)
    if pages["native"][0] is None:
        failures.append("the native build wrote no page from the bitmap above 2 GiB: %r" % pages["native"][1])
    for side, outcome in pages.items():
        if outcome != pages["native"]:
            failures.append("bitmap above 2 GiB, %s: the page or transcript differs; it printed %r"
                            % (side, outcome[1]))
    return failures


# ---------------------------------------------------------------- main


def beyond_address_space(binary, qemu, scratch):
    """The 32-bit target's runs on two bitmaps whose bands it cannot address;
    the list of what went wrong."""
    failures = []
    cases = [("536870912 x 2", 536870912, 2, []), ("30000 x 20000 at -g 30000", 30000, 20000, ["-g", "30000"])]
    for label, width, height, options in cases:
        folder = tempfile.mkdtemp(prefix="qv-cross-wide.", dir=scratch)
        picture = bitmaps.assemble(width, height, 1, bytes(16), palette=[0x000000, 0xFFFFFF])
        with open(os.path.join(folder, "pic.bmp"), "wb") as f:
            f.write(picture)
        result = run_big(qemu + [binary, "-f", "pic.bmp", "-n", "page.html"] + options, folder, None)
        left = sorted(os.listdir(folder))
        print("cross: beyond the address space, %s (%d bytes): status %d" % (label, len(picture), result.returncode))
        if result.returncode != 1 or not result.stdout.endswith(b"failed to write html output!\n"):
            failures.append("beyond the address space, %s: status %d, output %r"
                            % (label, result.returncode, result.stdout[-200:]))
        if left != ["pic.bmp"]:
            failures.append("beyond the address space, %s: files left %s" % (label, left))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", required=True, choices=sorted(TARGETS))
    parser.add_argument("--native", required=True, help="this machine's build of the program")
    parser.add_argument("--fast-clock", help="this machine's build of tests/support/fast_clock.cc")
    parser.add_argument("--work", required=True, help="folder of the cross builds")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--big-files", action="store_true", help="on a 32-bit target, the files above 2 GiB too")
    parser.add_argument("--only", default="", help="compare only the cases whose name holds this text")
    args = parser.parse_args()

    triplet, qemu_program, is32 = TARGETS[args.arch]
    missing = missing_tools(triplet, qemu_program)
    if missing:
        strict = bool(os.environ.get("CI"))
        print("cross: %s %s: %s missing (bash .ci/install-cross-deps)%s"
              % ("FAILED" if strict else "skipped", args.arch, ", ".join(missing),
                 " (CI is set: every architecture must run)" if strict else ""))
        return 1 if strict else SKIP

    native = os.path.abspath(args.native)
    native_clock = os.path.abspath(args.fast_clock) if args.fast_clock else None
    os.makedirs(args.work, exist_ok=True)
    binary, clock = build(args.arch, os.path.abspath(args.work), args.jobs)
    qemu = qemu_command(triplet, qemu_program)
    ok = compare_matrix(native, native_clock, binary, clock, qemu, args.jobs, args.only)
    if is32:
        ok = matrix_runs.checked_in_scratch(args.work, "qv-cross-wide.",
                                            lambda scratch: beyond_address_space(binary, qemu, scratch)) and ok
    if args.big_files and is32:
        ok = matrix_runs.checked_in_scratch(
            args.work, "qv-cross-big.",
            lambda scratch: big_files(native, binary, qemu, on_this_kernel(triplet), scratch)) and ok
    print("cross: %s %s" % (args.arch, "same as the native build" if ok else "DIFFERS from the native build"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
