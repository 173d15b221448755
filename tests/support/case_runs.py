"""What the end-to-end drivers that run the real binary share: the
environment that preloads the fast clock, and the loop that runs a table of
cases, each in a scratch folder of its own, and reports them.

    def main():
        return case_runs.main(__doc__, "changing inputs", cases(), Runner)

A case is (name, check); check(runner, directory) returns a note or None,
raises AssertionError for a fault, or Skipped when it cannot run here.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import traceback


class Skipped(Exception):
    """A case that cannot run on this machine; the message says why."""


def preloaded_env(fast_clock, asan_options=()):
    """The environment of a run with tests/support's clock preloaded, so that
    the closing pauses end at once; a sanitized binary is told that the
    preloaded library comes first."""
    env = dict(os.environ)
    if fast_clock:
        env["LD_PRELOAD"] = fast_clock
    options = [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0" if fast_clock else None, *asan_options]
    joined = ":".join(o for o in options if o)
    if joined:
        env["ASAN_OPTIONS"] = joined
    return env


class Runner:
    """Runs the binary with the fast clock preloaded, no standard input, and
    a timeout that only guards against a run that hangs; gives its status
    and standard output."""

    timeout = 60  # seconds

    def __init__(self, binary, fast_clock):
        self.binary = binary
        self.env = preloaded_env(fast_clock)

    def run(self, directory, args):
        done = subprocess.run([self.binary] + args, cwd=directory, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=self.timeout)
        return done.returncode, done.stdout


def main(doc, title, cases, make_runner):
    """Parses --binary and --fast-clock, runs every case with a runner of its
    own (make_runner(binary, fast_clock)); the exit status is 1 when any
    failed."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fast-clock", help="tests/support's preloaded clock (libqv_fast_clock.so)")
    args = parser.parse_args()
    fast_clock = os.path.abspath(args.fast_clock) if args.fast_clock else None
    failures = skipped = 0
    for name, check in cases:
        runner = make_runner(os.path.abspath(args.binary), fast_clock)
        directory = tempfile.mkdtemp(prefix="qv-case-")
        try:
            note = check(runner, directory)
            print("ok    %s%s" % (name, " (%s)" % note if note else ""))
        except Skipped as notice:
            skipped += 1
            print("skip  %s: %s" % (name, notice))
        except Exception as error:  # a failed check, or a run that could not be made
            failures += 1
            detail = str(error) if isinstance(error, AssertionError) else traceback.format_exc()
            print("FAIL  %s\n%s" % (name, detail))
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    print("%s: %d of %d passed%s" % (title, len(cases) - failures - skipped, len(cases),
                                     ", %d skipped" % skipped if skipped else ""))
    return 1 if failures else 0
