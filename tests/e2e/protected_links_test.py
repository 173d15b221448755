#!/usr/bin/env python3
"""Runs of the real binary, as root, whose page name is a symbolic link in a
world-writable sticky folder (as /tmp is), with fs.protected_symlinks=1.

The system then refuses to follow another user's link there, for root too,
unless the link is the folder owner's: a plain open of the page name fails.
The run must do as that open does. A link it refuses, or a loop, ends as a
page that cannot be opened (quietly after "processing...", status 1): the
file the link points to stays as it was, or is not made, and nothing is left
behind. A link it follows (root's own, the folder owner's, another user's in
a folder that is not sticky) gets its target replaced by the page, or made,
and the link stays.

The test sets /proc/sys/fs/protected_symlinks to 1 for each run and puts the
earlier value back after it; it needs root (to own the folder's links under
another user id and to write the setting) and is skipped with the reason
where it cannot.

    protected_links_test.py --binary build/quorvendaliska [--fast-clock LIB]
"""

import contextlib
import os
import pwd
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmaps  # noqa: E402
import case_runs  # noqa: E402
from folders import read_file, write_file  # noqa: E402

SETTING = "/proc/sys/fs/protected_symlinks"
PICTURE = bitmaps.bitmap(6, 3, 24, lambda x, y: 0x0000FF if (x + y) % 2 else 0xFFFF00)
EARLIER = b"earlier page"
DONE = b"processing...\ndone...\n"


def other_user():
    """A user id that is not root's: nobody's, or one of no account."""
    try:
        return pwd.getpwnam("nobody").pw_uid
    except KeyError:
        return 61000 + os.getpid() % 4000


@contextlib.contextmanager
def protected_symlinks():
    """fs.protected_symlinks=1 for the time of a with block, then as it was."""
    if os.geteuid() != 0:
        raise case_runs.Skipped("needs root, to run over another user's link and to set %s" % SETTING)
    try:
        earlier = read_file(SETTING)
        write_file(SETTING, b"1")
    except OSError as error:
        raise case_runs.Skipped("cannot set %s here: %s" % (SETTING, error))
    try:
        yield
    finally:
        write_file(SETTING, earlier)


# Each case: the folder's mode and owner ("root" or "other"), the links in
# it (name, where it points, owner), whether the page's target exists, and
# whether the system follows the links (the page replaces or makes the
# target) or refuses them (a page that cannot be opened).
CASES = [
    ("another user's link to a page, in a sticky folder: refused",
     0o1777, "root", [("page.html", "../pages/target.html", "other")], True, False),
    ("another user's link to a page not yet made, in a sticky folder: refused",
     0o1777, "root", [("page.html", "../pages/target.html", "other")], False, False),
    ("another user's link to root's own link, in a sticky folder: refused",
     0o1777, "root", [("page.html", "own.html", "other"), ("own.html", "../pages/target.html", "root")],
     True, False),
    ("root's own link to a page, in a sticky folder: followed",
     0o1777, "root", [("page.html", "../pages/target.html", "root")], True, True),
    ("root's own link to a page not yet made, in a sticky folder: followed",
     0o1777, "root", [("page.html", "../pages/target.html", "root")], False, True),
    ("the folder owner's link to a page, in a sticky folder: followed",
     0o1777, "other", [("page.html", "../pages/target.html", "other")], True, True),
    ("another user's link to a page, in a folder that is not sticky: followed",
     0o755, "root", [("page.html", "../pages/target.html", "other")], True, True),
    ("a loop of root's own links, in a sticky folder: refused",
     0o1777, "root", [("page.html", "second.html", "root"), ("second.html", "page.html", "root")], False, False),
]


def make_case(mode, folder_owner, links, target_exists, followed):
    def check(runner, directory):
        uid = other_user()
        owners = {"root": 0, "other": uid}
        write_file(os.path.join(directory, "pic.bmp"), PICTURE)
        status, stdout = runner.run(directory, ["-f", "pic.bmp", "-n", "reference.html"])
        if status != 1 or not stdout.endswith(DONE):
            raise AssertionError("the run without links: status %d, %r" % (status, stdout[-200:]))
        expected = read_file(os.path.join(directory, "reference.html"))
        pages, folder = os.path.join(directory, "pages"), os.path.join(directory, "folder")
        os.mkdir(pages)
        os.mkdir(folder)
        os.chown(folder, owners[folder_owner], owners[folder_owner])
        os.chmod(folder, mode)
        os.chmod(directory, 0o755)
        target = os.path.join(pages, "target.html")
        if target_exists:
            write_file(target, EARLIER)
        for name, to, owner in links:
            os.symlink(to, os.path.join(folder, name))
            os.lchown(os.path.join(folder, name), owners[owner], owners[owner])
        with protected_symlinks():
            # What a plain open for writing does with the page name here, as root.
            try:
                os.close(os.open(os.path.join(folder, "page.html"), os.O_WRONLY | os.O_CREAT, 0o644))
                opened = True
            except OSError:
                opened = False
            if opened != followed:
                raise case_runs.Skipped("a plain open %s the link here" % ("follows" if opened else "refuses"))
            if opened and not target_exists:
                os.unlink(target)  # the plain open made it
            status, stdout = runner.run(directory, ["-f", "pic.bmp", "-n", "folder/page.html"])
        if status != 1:
            raise AssertionError("status %d, %r" % (status, stdout[-200:]))
        if followed:
            if not stdout.endswith(DONE):
                raise AssertionError("no page: %r" % stdout[-200:])
            if read_file(target) != expected:
                raise AssertionError("the link's target does not hold the page")
        else:
            if not stdout.endswith(b"processing...\n"):
                raise AssertionError("not the end of a page that cannot be opened: %r" % stdout[-200:])
            if target_exists and read_file(target) != EARLIER:
                raise AssertionError("the refused link's target was changed: %r" % read_file(target)[:40])
        left = sorted(os.listdir(pages))
        if left != (["target.html"] if target_exists or followed else []):
            raise AssertionError("files in the pages' folder: %s" % left)
        left = sorted(os.listdir(folder))
        if left != sorted(name for name, _, _ in links):
            raise AssertionError("files in the link's folder: %s" % left)
        for name, to, _ in links:
            if os.readlink(os.path.join(folder, name)) != to:
                raise AssertionError("the link %s was changed" % name)
        return None
    return check


def main():
    cases = [(label, make_case(*rest)) for label, *rest in CASES]
    return case_runs.main(__doc__, "protected links", cases, case_runs.Runner)


if __name__ == "__main__":
    sys.exit(main())
