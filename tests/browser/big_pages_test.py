#!/usr/bin/env python3
"""Pages of six-digit sizes drawn in a real browser.

Pictures of 16384 x 12 and 12 x 8192 pixels of random colours, converted at
scale 8 (pages 131072 pixels wide, or 65536 high) in table and CSS mode, are
drawn by headless Chromium in a window of 800 x 600 with render_test.py's
screenshot helper; the centre of every picture square in view must have the
pixel's colour. A wide page stands at the body's margin; a narrow one is
centred by the outer table or the divisions' automatic margins.

    big_pages_test.py --binary build/quorvendaliska [--fast-clock LIB]

Skipped (exit code 77) without Chromium or ImageMagick's /usr/bin/convert.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import bitmaps  # noqa: E402

SHOOTER = os.path.join(HERE, "render_test.py")
CONVERT = "/usr/bin/convert"  # by full path: an earlier convert on PATH may be a stand-in
SKIP = 77
SCALE = 8
WINDOW = (800, 600)
BODY_MARGIN = 8

# (name, width, height, options)
CASES = [
    ("wide table", 16384, 12, []),
    ("wide css", 16384, 12, ["-c"]),
    ("tall table", 12, 8192, []),
    ("tall css", 12, 8192, ["-c"]),
]


def check(binary, env, scratch, number, name, width, height, options):
    rng = random.Random(number)
    rows = [[rng.randrange(1 << 24) for _ in range(width)] for _ in range(height)]
    where = os.path.join(scratch, "%d" % number)
    os.makedirs(where)
    bitmaps.write(os.path.join(where, "pic.bmp"), bitmaps.bitmap(width, height, 24, rows))
    result = subprocess.run([binary, "-f", "pic.bmp", "-n", "page.html", "-x", str(SCALE)] + options, cwd=where,
                            env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    if not result.stdout.endswith(b"done...\n"):
        return "no page: status %d, %r" % (result.returncode, result.stdout[-200:])
    png = os.path.join(where, "shot.png")
    shot = subprocess.run([sys.executable, SHOOTER, "--screenshot", os.path.join(where, "page.html"), png,
                           "--window-size", "%dx%d" % WINDOW], capture_output=True, text=True, timeout=900)
    if shot.returncode == SKIP:
        return SKIP
    if shot.returncode != 0:
        return "no screenshot: %s%s" % (shot.stdout, shot.stderr[-2000:])
    raw = subprocess.run([CONVERT, png, "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    if len(raw) != WINDOW[0] * WINDOW[1] * 3:
        return "the screenshot is not %d x %d" % WINDOW
    ox = BODY_MARGIN + max(0, (WINDOW[0] - 2 * BODY_MARGIN - width * SCALE) // 2)
    oy = BODY_MARGIN
    checked, wrong = 0, []
    for y in range(height):
        for x in range(width):
            sx, sy = ox + x * SCALE + SCALE // 2, oy + y * SCALE + SCALE // 2
            if sx >= WINDOW[0] or sy >= WINDOW[1]:
                continue
            i = (sy * WINDOW[0] + sx) * 3
            checked += 1
            got = int.from_bytes(raw[i:i + 3], "big")
            if got != rows[y][x]:
                wrong.append("pixel (%d, %d) shows %06x, not %06x" % (x, y, got, rows[y][x]))
    if checked < 100:
        return "only %d squares in view" % checked
    if wrong:
        return "%d of %d squares in view wrong: %s" % (len(wrong), checked, "; ".join(wrong[:5]))
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fast-clock", help="tests/support's preloaded clock, to end the closing pauses at once")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    args = parser.parse_args()
    if not os.access(CONVERT, os.X_OK):
        print("skipped: %s not found" % CONVERT)
        return SKIP
    env = dict(os.environ)
    if args.fast_clock:
        env["LD_PRELOAD"] = os.path.abspath(args.fast_clock)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    binary = os.path.abspath(args.binary)
    scratch = tempfile.mkdtemp(prefix="qv-big-pages")
    faults = skipped = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(len(CASES)) as pool:
            runs = [(case, pool.submit(check, binary, env, scratch, n, *case)) for n, case in enumerate(CASES)]
            for (name, width, height, options), run in runs:
                try:
                    fault = run.result()
                except Exception as error:  # a case that cannot run is a fault of its own
                    fault = "%s: %s" % (type(error).__name__, error)
                label = " ".join(["%s, %d x %d at -x %d" % (name, width, height, SCALE)] + options)
                if fault == SKIP:
                    skipped += 1
                elif fault:
                    faults += 1
                    print("FAIL %s\n%s" % (label, fault))
                else:
                    print("ok   %s" % label)
    finally:
        if args.keep:
            print("scratch kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    if skipped == len(CASES):
        print("skipped: no browser for the screenshots")
        return SKIP
    print("big pages: %d of %d draw their pictures" % (len(CASES) - faults - skipped, len(CASES)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
