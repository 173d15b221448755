"""Folders and files of the test scripts: a file's bytes read or written
whole, what a run left in a folder, and where the public BMP suite lies."""
import os


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def bmp_suite(source_dir):
    """The public BMP suite (g/ good, q/ questionable, b/ bad files), read in
    place from shared/bmpsuite beside the checkout at source_dir; None where
    it is absent, as on a user's machine."""
    folder = os.path.normpath(os.path.join(source_dir, "..", "shared", "bmpsuite"))
    return folder if os.path.isdir(os.path.join(folder, "g")) else None


def bmp_suite_files(folder):
    """Every .bmp of the suite's g/, q/ and b/, by its path relative to folder."""
    found = []
    for kind in ("g", "q", "b"):
        names = sorted(n for n in os.listdir(os.path.join(folder, kind)) if n.endswith(".bmp"))
        found += [kind + "/" + n for n in names]
    return found


def files_in(directory):
    """Every file below directory, by its path relative to it, with its bytes."""
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found
