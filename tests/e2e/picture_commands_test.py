#!/usr/bin/env python3
"""The command lines that turn a PNG, GIF or JPEG into a bitmap for the
console program, as the README gives them, run on pictures made here:

    convert in.png BMP3:in.bmp                        (ImageMagick)
    convert in.png -background white -flatten BMP3:in.bmp    (transparency)
    pngtopnm in.png | ppmtobmp > in.bmp               (netpbm; giftopnm, jpegtopnm alike)
    pngtopnm -mix -background white in.png | ppmtobmp > in.bmp

Each bitmap must convert ("done...", a page) and hold the pixels that
ImageMagick decodes from the picture (composited onto white where it has
transparency; within 3 levels for a JPEG, which the two decoders may round
apart).

    picture_commands_test.py --binary build/quorvendaliska [--fast-clock LIB]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import case_runs  # noqa: E402

CONVERT = "/usr/bin/convert"
WIDTH, HEIGHT = 40, 30


def write_source(path, alpha):
    """A picture of gradients and noise as netpbm's PAM (with alpha) or PPM."""
    samples = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            noise = (x * 7919 + y * 104729) % 23
            samples += bytes(((x * 6 + noise) & 255, (y * 8 + 2 * noise) & 255, ((x + y) * 3 + noise) & 255))
            if alpha:
                samples.append(255 if x < 10 else (x * 37 + y * 11) % 256)
    with open(path, "wb") as f:
        if alpha:
            f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (WIDTH, HEIGHT))
        else:
            f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        f.write(samples)


def pixels(path):
    """ImageMagick's decoding, composited onto white, as RGB bytes."""
    return subprocess.run([CONVERT, path, "-background", "white", "-flatten", "-alpha", "off", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True).stdout


# (picture, whether it has transparency, the README's command in a shell, tolerance)
CASES = [
    ("in.png", False, "convert in.png BMP3:in.bmp", 0),
    ("in.gif", False, "convert in.gif BMP3:in.bmp", 0),
    ("in.jpg", False, "convert in.jpg BMP3:in.bmp", 0),
    ("in.png", True, "convert in.png -background white -flatten BMP3:in.bmp", 1),
    ("in.png", False, "pngtopnm in.png | ppmtobmp > in.bmp", 0),
    ("in.gif", False, "giftopnm in.gif | ppmtobmp > in.bmp", 0),
    ("in.jpg", False, "jpegtopnm in.jpg | ppmtobmp > in.bmp", 3),
    ("in.png", True, "pngtopnm -mix -background white in.png | ppmtobmp > in.bmp", 1),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fast-clock")
    args = parser.parse_args()
    missing = [p for p in (CONVERT, "pngtopnm", "giftopnm", "jpegtopnm", "ppmtobmp") if not shutil.which(p)]
    if missing:
        print("%s: %s not found" % ("FAIL" if os.environ.get("CI") else "skipped", ", ".join(missing)))
        return 1 if os.environ.get("CI") else 77
    env = case_runs.preloaded_env(args.fast_clock)
    failed = 0
    for picture, alpha, command, tolerance in CASES:
        folder = tempfile.mkdtemp(prefix="picture_commands")
        try:
            source = os.path.join(folder, "source.pam" if alpha else "source.ppm")
            write_source(source, alpha)
            made = {"in.png": "PNG32:in.png" if alpha else "PNG24:in.png", "in.gif": "in.gif"}.get(picture)
            quality = ["-quality", "92"] if picture.endswith(".jpg") else []
            subprocess.run([CONVERT, source] + quality + [made or picture], cwd=folder, check=True, capture_output=True)
            subprocess.run(command, shell=True, cwd=folder, check=True, capture_output=True,
                           env=dict(os.environ, PATH="/usr/bin:/bin"))
            run = subprocess.run([os.path.abspath(args.binary), "-f", "in.bmp"], cwd=folder, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            faults = []
            if not run.stdout.decode("latin-1").endswith("done...\n") or not os.path.exists(os.path.join(folder, "in.html")):
                faults.append("the console printed %r" % run.stdout.decode("latin-1")[-80:])
            got, want = pixels(os.path.join(folder, "in.bmp")), pixels(os.path.join(folder, picture))
            worst = max((abs(a - b) for a, b in zip(got, want)), default=0) if len(got) == len(want) else None
            if worst is None or worst > tolerance:
                faults.append("the bitmap's pixels are %s levels from ImageMagick's decoding of %s" % (worst, picture))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        failed += bool(faults)
        print("%s %s%s" % ("FAIL" if faults else "ok  ", command, "".join("\n    " + f for f in faults)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
