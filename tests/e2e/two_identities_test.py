#!/usr/bin/env python3
"""Runs of the real binary where one file has two identities, so that only
its bytes show that the page would be the bitmap.

- A FAT image through FUSE (fusefat): names are case-blind, but each spelling
  gets a file number of its own. `-f pic.htm.bmp -n pic.htm.BMP` names the
  bitmap twice.
- An exFAT image through FUSE (exfat-fuse): the same.
- An overlay: the bitmap read through the merged folder, the page a link to
  the same file's path in the lower layer, which has another device; and the
  other way round, the bitmap read from the lower layer, the page a link to
  its path in the merged folder. A copy of the bitmap on a file system that is
  none of the overlay's layers is another file, and the page replaces it.

Each run that names the bitmap twice must end with "html output would
overwrite the bitmap!", status 1, the bitmap's bytes untouched and nothing
else left. The file systems are made and mounted by the test itself, which
needs root and /dev/fuse; where they cannot be had, a case is skipped with
the reason.

    two_identities_test.py --binary build/quorvendaliska [--fast-clock LIB]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402
import case_runs  # noqa: E402
from folders import read_file, write_file  # noqa: E402

REFUSED = b"processing...\nhtml output would overwrite the bitmap!\n"
PICTURE = bitmaps.bitmap(4, 3, 24, lambda x, y: 0xFF0000 if x < 2 else 0x0000FF)


def need(*programs):
    if os.geteuid() != 0:
        raise case_runs.Skipped("mounting a file system needs root")
    for program in programs:
        if shutil.which(program) is None:
            raise case_runs.Skipped("%s is not installed (.ci/install-deps installs it)" % program)


def check_refused(status, stdout, bitmap, folder, names):
    if status != 1 or not stdout.endswith(REFUSED):
        raise AssertionError("status %d, %r" % (status, stdout[-200:]))
    if read_file(bitmap) != PICTURE:
        raise AssertionError("the bitmap's bytes changed: %r" % read_file(bitmap)[:40])
    left = sorted(os.listdir(folder))
    if left != sorted(names):
        raise AssertionError("files in %s: %s, expected %s" % (folder, left, sorted(names)))


def through_fuse(runner, directory, make, mount, block_device=False):
    if not os.path.exists("/dev/fuse"):
        raise case_runs.Skipped("no /dev/fuse here")
    image = os.path.join(directory, "volume.img")
    point = os.path.join(directory, "mounted")
    os.mkdir(point)
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(make + [image], check=True, capture_output=True)
    device = image
    if block_device:
        # exfat-fuse run by root mounts a block device only: the image on a loop device.
        looped = subprocess.run(["losetup", "--find", "--show", image], capture_output=True, text=True)
        if looped.returncode != 0:
            raise case_runs.Skipped("no loop device here: %r" % looped.stderr[-200:])
        device = looped.stdout.strip()
    mounted = subprocess.run(mount + [device, point], capture_output=True)
    if mounted.returncode != 0:
        if block_device:
            subprocess.run(["losetup", "-d", device], capture_output=True)
        raise case_runs.Skipped("cannot mount through FUSE here: %r" % mounted.stderr[-200:])
    try:
        bitmap = os.path.join(point, "pic.htm.bmp")
        write_file(bitmap, PICTURE)
        if not os.path.exists(os.path.join(point, "pic.htm.BMP")):
            raise AssertionError("the volume's names are not case-blind")
        status, stdout = runner.run(point, ["-f", "pic.htm.bmp", "-n", "pic.htm.BMP"])
        check_refused(status, stdout, bitmap, point, ["pic.htm.bmp"])
    finally:
        subprocess.run(["fusermount", "-u", point], capture_output=True)
        if block_device:
            subprocess.run(["losetup", "-d", device], capture_output=True)


def fat_through_fuse(runner, directory):
    need("mkfs.vfat", "fusefat", "fusermount")
    through_fuse(runner, directory, ["mkfs.vfat"], ["fusefat", "-o", "rw+"])


def exfat_through_fuse(runner, directory):
    need("mkfs.exfat", "mount.exfat-fuse", "fusermount", "losetup")
    through_fuse(runner, directory, ["mkfs.exfat"], ["mount.exfat-fuse"], block_device=True)


def overlay_mounted(directory, run):
    """Runs run(layers) with the bitmap in the lower layer of an overlay
    mounted at layers["merged"]."""
    need("mount", "umount")
    layers = {name: os.path.join(directory, name) for name in ("lower", "upper", "work", "merged")}
    for path in layers.values():
        os.mkdir(path)
    write_file(os.path.join(layers["lower"], "pic.bmp"), PICTURE)
    options = "lowerdir=%(lower)s,upperdir=%(upper)s,workdir=%(work)s" % layers
    mounted = subprocess.run(["mount", "-t", "overlay", "overlay", "-o", options, layers["merged"]],
                             capture_output=True)
    if mounted.returncode != 0:
        raise case_runs.Skipped("cannot mount an overlay here: %r" % mounted.stderr[-200:])
    try:
        lower = os.path.join(layers["lower"], "pic.bmp")
        merged = os.path.join(layers["merged"], "pic.bmp")
        if os.stat(lower).st_dev == os.stat(merged).st_dev:
            raise case_runs.Skipped("the overlay gives its files the lower layer's device here")
        run(layers, lower, merged)
    finally:
        subprocess.run(["umount", layers["merged"]], capture_output=True)


def overlay(runner, directory):
    def run(layers, lower, _):
        os.symlink(lower, os.path.join(layers["merged"], "page.html"))
        status, stdout = runner.run(layers["merged"], ["-f", "pic.bmp", "-n", "page.html"])
        check_refused(status, stdout, lower, layers["lower"], ["pic.bmp"])
        if not os.path.islink(os.path.join(layers["merged"], "page.html")):
            raise AssertionError("the link to the lower layer was replaced")
    overlay_mounted(directory, run)


def overlay_from_below(runner, directory):
    def run(layers, lower, merged):
        os.symlink(merged, os.path.join(layers["lower"], "page.html"))
        status, stdout = runner.run(layers["lower"], ["-f", "pic.bmp", "-n", "page.html"])
        check_refused(status, stdout, lower, layers["lower"], ["pic.bmp", "page.html"])
        if not os.path.islink(os.path.join(layers["lower"], "page.html")):
            raise AssertionError("the link to the merged folder was replaced")
    overlay_mounted(directory, run)


def overlay_and_elsewhere(runner, directory):
    def run(layers, _, __):
        # A copy of the bitmap on tmpfs, which is no layer of the overlay: another file, so it is replaced.
        elsewhere = tempfile.mkdtemp(prefix="qv-copy-", dir="/dev/shm")
        try:
            copy = os.path.join(elsewhere, "copy.html")
            write_file(copy, PICTURE)
            if os.stat(copy).st_dev == os.stat(layers["lower"]).st_dev:
                raise case_runs.Skipped("/dev/shm is the lower layer's file system here")
            os.symlink(copy, os.path.join(layers["merged"], "page.html"))
            status, stdout = runner.run(layers["merged"], ["-f", "pic.bmp", "-n", "page.html"])
            if status != 1 or not stdout.endswith(b"processing...\ndone...\n"):
                raise AssertionError("status %d, %r" % (status, stdout[-200:]))
            if not read_file(copy).startswith(b"<html>"):
                raise AssertionError("the copy elsewhere was not replaced by the page")
        finally:
            shutil.rmtree(elsewhere, ignore_errors=True)
    overlay_mounted(directory, run)


def cases():
    return [
        ("a FAT volume through FUSE: the page named as the bitmap in other case", fat_through_fuse),
        ("an exFAT volume through FUSE: the page named as the bitmap in other case", exfat_through_fuse),
        ("an overlay: the page a link to the bitmap's lower-layer path", overlay),
        ("an overlay: the bitmap read from its lower layer, the page a link to its merged path",
         overlay_from_below),
        ("an overlay: a copy of the bitmap on a file system that is none of its layers is replaced",
         overlay_and_elsewhere),
    ]


def main():
    return case_runs.main(__doc__, "two identities", cases(), case_runs.Runner)


if __name__ == "__main__":
    sys.exit(main())
