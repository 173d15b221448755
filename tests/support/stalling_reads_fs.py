#!/usr/bin/python3
"""A FUSE file system of the tests whose reads never return.

It shows the files of a backing folder and takes every change a page file
makes there: new files, writes, a rename over an existing name, unlinks,
permissions, times, cuts. A read() of any file waits forever instead, as on a
network mount whose server has gone away: a process that reads a file here
sleeps in the kernel, and no SIGINT or SIGTERM ends it.

    /usr/bin/python3 stalling_reads_fs.py BACKING MOUNT_POINT

It runs in the foreground until it is unmounted or killed. It needs
python3-fuse (Debian), which only the system's own python3 imports.
"""

import errno
import os
import sys
import threading

import fuse

fuse.fuse_python_api = (0, 2)

# Nothing ever sets it: a read waits on it for good.
NEVER = threading.Event()


class StallingReads(fuse.Fuse):
    def __init__(self, backing, *args, **kw):
        super().__init__(*args, **kw)
        self.backing = backing

    def _real(self, path):
        return self.backing + path

    def getattr(self, path):
        return os.lstat(self._real(path))

    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(self._real(path)):
            yield fuse.Direntry(name)

    def readlink(self, path):
        return os.readlink(self._real(path))

    def statfs(self):
        return os.statvfs(self.backing)

    def access(self, path, mode):
        if not os.access(self._real(path), mode):
            return -errno.EACCES
        return 0

    def mknod(self, path, mode, dev):
        os.mknod(self._real(path), mode, dev)

    def mkdir(self, path, mode):
        os.mkdir(self._real(path), mode)

    def unlink(self, path):
        os.unlink(self._real(path))

    def rmdir(self, path):
        os.rmdir(self._real(path))

    def symlink(self, target, path):
        os.symlink(target, self._real(path))

    def rename(self, path, new_path):
        os.rename(self._real(path), self._real(new_path))

    def link(self, path, new_path):
        os.link(self._real(path), self._real(new_path))

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)

    def chown(self, path, user, group):
        os.chown(self._real(path), user, group)

    def truncate(self, path, size):
        os.truncate(self._real(path), size)

    def utimens(self, path, accessed, modified):
        os.utime(self._real(path), ns=(accessed.tv_sec * 10**9 + accessed.tv_nsec,
                                       modified.tv_sec * 10**9 + modified.tv_nsec))

    def main(self, *args, **kw):
        backing = self.backing

        class OpenFile:
            """An open file: writes go to the backing file, reads never end."""

            def __init__(self, path, flags, *mode):
                self.fd = os.open(backing + path, flags, *mode)

            def read(self, size, offset):
                NEVER.wait()
                return -errno.EIO

            def write(self, data, offset):
                return os.pwrite(self.fd, data, offset)

            def fgetattr(self):
                return os.fstat(self.fd)

            def ftruncate(self, size):
                os.ftruncate(self.fd, size)

            def flush(self):
                return 0

            def fsync(self, datasync):
                os.fsync(self.fd)

            def release(self, flags):
                os.close(self.fd)

        self.file_class = OpenFile
        return super().main(*args, **kw)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    backing, point = os.path.abspath(sys.argv[1]), sys.argv[2]
    server = StallingReads(backing, usage=__doc__)
    # Every request on a thread of its own: a read that waits holds only its own.
    server.multithreaded = True
    server.parse([point, "-f", "-o", "allow_other"], errex=1)
    server.main()


if __name__ == "__main__":
    main()
