"""The regression matrix and the BMP suite run by this machine's build against
another build of the program (another architecture under qemu-user, the web
build under node), through tests/regression/compare_builds.py.

    import matrix_runs
    ok = matrix_runs.compare_with_native(native, native_clock,
                                         ["--new", binary, "--new-qemu", "qemu-s390x ..."], jobs, only, "cross")
"""

import os
import shutil
import subprocess
import sys
import tempfile

from folders import bmp_suite

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def compare_with_native(native, native_clock, new_side, jobs, only, label):
    """True when every run of the other build (new_side: the --new options of
    compare_builds.py) is the same as the native build's; label starts the
    notice printed where the BMP suite is missing."""
    command = [sys.executable, os.path.join(SOURCE, "tests", "regression", "compare_builds.py"), "--old", native,
               *new_side, "--jobs", str(jobs), "--only", only]
    if native_clock:
        command += ["--fast-clock", native_clock]
    suite = bmp_suite(SOURCE)
    if suite:
        command += ["--bmp-suite", suite]
    else:
        print("%s: no BMP suite beside the checkout; the regression matrix alone" % label)
    return subprocess.run(command).returncode == 0


def checked_in_scratch(work, prefix, check):
    """True when check(scratch), run in a scratch folder of its own under
    work (removed after), finds nothing; each line it returns is printed as
    a difference."""
    scratch = tempfile.mkdtemp(prefix=prefix, dir=os.path.abspath(work))
    try:
        failures = check(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for line in failures:
        print("DIFFER " + line)
    return not failures
