"""Bitmaps changed under a run of the real program, for the end-to-end tests.

    import bitmap_changes
    bitmap_changes.CHANGES["emptied"](path)      # what an editor may do to the file
    bitmap_changes.RECORD_CHANGES["deleted"](path)   # what changes no byte of it
    bitmap_changes.stop_mid_page(process, directory, known, pixels)
    bitmap_changes.tmpfs_folder()                # a folder in memory, or None

A change is done to the bitmap's path while the program holds it open.
CHANGES change the picture's bytes: in place (the file emptied, rewritten
with other bytes of the same size, replaced by another picture, appended
to), through a shared mapping of it (an editor holding it mapped), a byte
flipped with its time stamps put back (cp -p, touch -r, rsync -t), the file
cut to its headers and grown back, a change chosen to keep the digests of a
build whose key is known, its times put back. Each flips or drops bytes
near the start of the pixel data, the picture's bottom row, which a page
reads last, so that one made in mid-page is always still ahead of the
writer. A change that needs the picture arranged for it first (the chosen
one) says so: picture_for(change, data) gives the bytes to write.
RECORD_CHANGES change only the file's record or its names, never a byte:
permissions, owner, an attribute, its access time, a second name, a move
away and back, another file saved over its name, its name deleted.
stop_mid_page() stops a run's process group while its page is being written
and tells whether it was caught before its last row was read, so that a
change made then falls in mid-page.
"""

import errno
import mmap
import os
import random
import signal
import tempfile
import time

import bitmaps

GREEN, YELLOW = 0x00FF00, 0xFFFF00


def _same_size_other_bytes(path):
    """The file's bytes from the end of its headers on inverted, in place."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        for i in range(54, len(data)):
            data[i] ^= 0xFF
        f.seek(0)
        f.write(data)


def _emptied(path):
    os.truncate(path, 0)


def _replaced_in_place(path):
    """Another picture, smaller, written over the same file as an editor saving in place does."""
    with open(path, "wb") as f:
        f.write(bitmaps.bitmap(3, 2, 24, lambda x, y: GREEN))


def _appended_to(path):
    with open(path, "ab") as f:
        f.write(b"\0" * 64)


# Where the flipped byte lies: in the bottom row of any picture the tests
# change, past the 54 bytes of the headers.
_FLIPPED_AT = 60


def _written_through_a_mapping(path):
    """One byte changed through a shared writable mapping, as an editor holding the file mapped writes."""
    with open(path, "r+b") as f, mmap.mmap(f.fileno(), 0) as mapped:
        mapped[_FLIPPED_AT] ^= 0xFF
        mapped.flush()


def _times_put_back(path, change):
    before = os.stat(path)
    change()
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


def _flipped_with_times_put_back(path):
    def flip():
        with open(path, "r+b") as f:
            f.seek(_FLIPPED_AT)
            byte = f.read(1)[0]
            f.seek(_FLIPPED_AT)
            f.write(bytes([byte ^ 0x01]))
    _times_put_back(path, flip)


def _cut_and_grown_back(path):
    """Cut to its headers and grown back to its size (zeros where the pixels were), times put back."""
    size = os.stat(path).st_size
    def cut_and_grow():
        os.truncate(path, 54)
        os.truncate(path, size)
    _times_put_back(path, cut_and_grow)


# A key that someone knows: a build whose digests had a fixed key, or whose
# key was shown. The same bytes as the reader's unit test's known key.
KNOWN_KEY = bytes((i * 167 + 13) & 0xFF for i in range(192))
_PIXEL_DATA = 54  # where the pixel data of the tests' 24-bit bitmaps begins
_MOVED = 0x5A5A5A5A << 32


def _word(data, at):
    return int.from_bytes(data[at:at + 8], "little")


def arranged_for_a_chosen_change(data):
    """The bitmap arranged as someone who knows the key arranges a picture
    before handing it over, so that a chosen change keeps its digest: the
    digest takes a block of more than 240 bytes in 64-byte stripes, each
    word xored with its secret word and its halves multiplied, the word
    itself added to the neighbouring lane. Where the low half of word ^
    secret is 0, the product is 0 whatever the high half. So the first words
    of the first two stripes get the low halves of the key's words 0 and 8,
    and the change below moves their high halves by as much up as down.
    A picture with too little pixel data for that is replaced by noise."""
    if len(data) - _PIXEL_DATA < 256:
        data = noise(16, 0)
    data = bytearray(data)
    for stripe in (0, 1):
        at = _PIXEL_DATA + 64 * stripe
        word = (_word(data, at) & ~0xFFFFFFFF) | (_word(KNOWN_KEY, 8 * stripe) & 0xFFFFFFFF)
        data[at:at + 8] = word.to_bytes(8, "little")
    return bytes(data)


def _chosen_to_keep_a_known_keys_digest(path):
    def change():
        with open(path, "r+b") as f:
            data = bytearray(f.read(_PIXEL_DATA + 72))
            first = (_word(data, _PIXEL_DATA) + _MOVED) % 2 ** 64
            second = (_word(data, _PIXEL_DATA + 64) - _MOVED) % 2 ** 64
            f.seek(_PIXEL_DATA)
            f.write(first.to_bytes(8, "little"))
            f.seek(_PIXEL_DATA + 64)
            f.write(second.to_bytes(8, "little"))
    _times_put_back(path, change)


# What may happen to the bitmap's bytes; each takes its path.
CHANGES = {
    "emptied": _emptied,
    "rewritten with other bytes of the same size": _same_size_other_bytes,
    "replaced by another picture written in place": _replaced_in_place,
    "appended to": _appended_to,
    "written through a shared mapping": _written_through_a_mapping,
    "a byte flipped, its times put back": _flipped_with_times_put_back,
    "cut to its headers and grown back": _cut_and_grown_back,
    "changed as chosen to keep a known key's digest, its times put back": _chosen_to_keep_a_known_keys_digest,
}

# The changes that need the picture arranged before the run, and how.
_ARRANGED = {"changed as chosen to keep a known key's digest, its times put back": arranged_for_a_chosen_change}


def picture_for(change, data):
    """The bitmap's bytes to write for a run that `change` is done to."""
    return _ARRANGED.get(change, lambda same: same)(data)


def _made_read_only(path):
    os.chmod(path, 0o444)


def _given_its_own_owner(path):
    about = os.stat(path)
    os.chown(path, about.st_uid, about.st_gid)


def _given_an_attribute(path):
    try:
        os.setxattr(path, "user.comment", b"seen")
    except OSError as error:
        # A file system without user attributes: its record changes anyway.
        if error.errno not in (errno.ENOTSUP, errno.EOPNOTSUPP):
            raise
        os.chmod(path, os.stat(path).st_mode)


def _given_a_new_access_time(path):
    os.utime(path, ns=(time.time_ns(), os.stat(path).st_mtime_ns))


def _given_a_second_name(path):
    """A hard link, as cp -al into a job folder or a snapshot tool makes."""
    os.link(path, path + ".link.bmp")


def _moved_away_and_back(path):
    os.rename(path, path + ".away")
    os.rename(path + ".away", path)


def _renamed_over(path):
    """Another picture written beside it and renamed over its name, as most editors save."""
    other = path + ".new"
    with open(other, "wb") as f:
        f.write(bitmaps.bitmap(3, 2, 24, lambda x, y: YELLOW))
    os.rename(other, path)


def _deleted(path):
    os.remove(path)


# What may happen to the bitmap's record and names while the run holds it
# open, changing none of its bytes; each takes its path.
RECORD_CHANGES = {
    "made read-only": _made_read_only,
    "given its own owner": _given_its_own_owner,
    "given an attribute": _given_an_attribute,
    "given a new access time": _given_a_new_access_time,
    "given a second name": _given_a_second_name,
    "moved away and back": _moved_away_and_back,
    "renamed over": _renamed_over,
    "deleted": _deleted,
}

# The names a record change leaves beside the bitmap's own.
RECORD_CHANGE_NAMES = {"given a second name": [".link.bmp"]}


def tmpfs_folder():
    """A new folder on a file system in memory (/dev/shm), or None where there is none."""
    if not os.path.isdir("/dev/shm") or not os.access("/dev/shm", os.W_OK):
        return None
    return tempfile.mkdtemp(prefix="qv-tmpfs-", dir="/dev/shm")

# The table page of a picture whose neighbouring pixels differ holds at least
# this many bytes a pixel: a cell "<td width=1></td>" and CR LF for each pixel
# (a transparent one; one with its colour is longer).
_LEAST_PAGE_BYTES_A_PIXEL = 19


def noise(side, seed):
    """A 24-bit side x side picture of pixels that differ from their
    neighbours: every pixel a cell of its own."""
    data = random.Random(seed).randbytes(bitmaps.stride(side, 24) * side)
    return bitmaps.assemble(side, side, 24, data)


def stop_mid_page(process, directory, known, pixels, timeout=15.0, in_place=None):
    """Waits until a temporary page appears in `directory` (a file not among
    `known`) and grows, or the page `in_place` grows where it is written in
    place, then stops the run's process group. True when the
    stopped run is in mid-page: its temporary page holds fewer bytes than the
    table page of any picture of `pixels` pixels whose neighbours differ (as
    noise() makes them), so the writer has not read its last row. False when
    the run got past that point first (it is stopped all the same), or ended
    before it could be stopped at all: on a busy machine a page can be
    written whole between two looks at it."""
    def page_size():
        if in_place is None:
            return _temporary_page_size(directory, known)
        try:
            return os.stat(in_place).st_size
        except FileNotFoundError:
            return -1

    deadline = time.monotonic() + timeout
    last = -1
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        size = page_size()
        if last > 0 and size > last:
            break
        last = size
        time.sleep(0.001)
    else:
        raise AssertionError("no temporary page grew")
    os.killpg(process.pid, signal.SIGSTOP)
    # A write under way when the signal came ends before its thread stops.
    _wait_until_stopped(process.pid, deadline)
    size = page_size()
    return 0 < size < pixels * _LEAST_PAGE_BYTES_A_PIXEL


def go_on(process):
    """Lets a run stopped by stop_mid_page go on (nothing for one that ended)."""
    try:
        os.killpg(process.pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


def _wait_until_stopped(pid, deadline):
    """Waits until every thread of the process is stopped."""
    while time.monotonic() < deadline:
        states = []
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            except FileNotFoundError:
                pass
        if all(state in ("T", "t") for state in states):
            return
        time.sleep(0.001)
    raise AssertionError("the run did not stop")


def _temporary_page_size(directory, known):
    size = -1
    for name in os.listdir(directory):
        if name not in known:
            try:
                size = max(size, os.stat(os.path.join(directory, name)).st_size)
            except FileNotFoundError:
                pass
    return size
