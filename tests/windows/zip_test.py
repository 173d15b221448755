#!/usr/bin/env python3
"""The Windows release zip, made by CPack, unpacked and run under Wine.

    zip_test.py --build build-windows --posix build/quorvendaliska [--wine wine]

Makes the zip from the Windows build's CPack configuration into a scratch
folder and checks what a Windows user gets from it:
  - one folder holding quorvendaliska.exe, README.txt and LICENSE.txt, and
    nothing else;
  - the zip and its folder named without a hyphen before an option letter,
    which a path through the folder would turn into that option;
  - README.txt and LICENSE.txt with CR LF line ends throughout, LICENSE.txt
    the repository's LICENSE, README.txt naming every option of the
    program's usage text;
  - the .exe importing only what a plain Windows has;
  - the .exe, as unpacked, converting a bitmap dropped on it (one argument,
    the dialogue answered on Wine's console), one given with options, and
    one given by its full path in the unpacked folder, each page byte for
    byte the POSIX build's.

The last line is "zip: N passed, N failed"; the exit status is 0 only when
nothing failed.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
import wine_test  # noqa: E402

PLAIN_WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll"}


def make_zip(build, out):
    subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out], check=True,
                   stdout=subprocess.DEVNULL)
    made = glob.glob(os.path.join(out, "*.zip"))
    if len(made) != 1:
        raise AssertionError("cpack made %s, not one zip" % made)
    return made[0]


def check_contents(archive):
    """One folder of the three files; returns (folder name, {file: bytes})."""
    with zipfile.ZipFile(archive) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        folders = {n.split("/")[0] for n in names}
        if len(folders) != 1 or any(n.count("/") != 1 for n in names):
            raise AssertionError("the zip is not one folder of files: %s" % names)
        folder = folders.pop()
        files = {n.split("/")[1]: z.read(n) for n in names}
    if sorted(files) != ["LICENSE.txt", "README.txt", "quorvendaliska.exe"]:
        raise AssertionError("the zip holds %s" % sorted(files))
    return folder, files


def check_names(archive, folder):
    for what, name in (("the zip", os.path.basename(archive)), ("its folder", folder)):
        if wine_test.OPTION_IN_PATH.search(name):
            raise AssertionError("%s is named %s, which a path through it makes the option %s"
                                 % (what, name, wine_test.OPTION_IN_PATH.search(name).group()))


def check_texts(files, posix):
    for name in ("README.txt", "LICENSE.txt"):
        text = files[name]
        bare = text.replace(b"\r\n", b"").count(b"\n") + text.replace(b"\r\n", b"").count(b"\r")
        if bare or not text.endswith(b"\r\n"):
            raise AssertionError("%s has %d line ends that are not CR LF" % (name, bare))
    with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
        licence = f.read()
    if files["LICENSE.txt"] != licence.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"):
        raise AssertionError("LICENSE.txt is not the repository's LICENSE")
    readme = files["README.txt"].decode("ascii")
    usage = subprocess.run([posix], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False).stdout.decode()
    letters = re.findall(r"^-([a-z]) = ", usage, re.M)
    if len(letters) < 10:
        raise AssertionError("no usage text from %s: %r" % (posix, usage))
    missing = [l for l in letters if not re.search(r"^  -%s\b" % l, readme, re.M)]
    if missing:
        raise AssertionError("README.txt does not list the options %s" % ", ".join("-" + l for l in missing))
    for words in ("drop", "y/n", "Known limits"):
        if words not in readme:
            raise AssertionError("README.txt does not mention %r" % words)


def check_imports(exe):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], stdout=subprocess.PIPE, check=True).stdout
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump.decode())}
    if not dlls or not dlls <= PLAIN_WINDOWS_DLLS:
        raise AssertionError("the zipped .exe imports %s" % sorted(dlls))


def check_runs(tools):
    """The unpacked .exe: a dropped bitmap through the dialogue, and a
    command-line run, against the POSIX build."""
    wine_test.compare_dialogue(tools, "full", [("choose further options", ("key", b"n")),
                                               ("go for it", ("key", b"y"))], "pic.html")
    wine_test.compare_command_line(tools, "sample.bmp", ["-f", "sample.bmp", "-z", "-d", "-x", "2"], "sample.html")


def check_run_in_folder(tools, folder):
    """-f with the full Windows path of a bitmap in the unpacked folder, run
    from elsewhere: the same messages and page (apart from its title, the -f
    text) as a POSIX run given the bare name, so no part of the folder's name
    was read as an option."""
    tools.put(folder, "sample.bmp")
    picture = wine_test.windows_path(os.path.join(folder, "sample.bmp"))
    win = wine_test.run_plain(tools, "win", ["-f", picture, "-z", "-d"], tools.fresh_dir("win-elsewhere"))
    posix_dir = tools.fresh_dir("posix-in-folder")
    tools.put(posix_dir, "sample.bmp")
    posix = wine_test.run_plain(tools, "posix", ["-f", "sample.bmp", "-z", "-d"], posix_dir)
    wine_test.assert_same_bytes("console transcript", win.transcript(), posix.transcript())
    with open(os.path.join(folder, "sample.html"), "rb") as f:
        win_page = f.read()
    with open(os.path.join(posix_dir, "sample.html"), "rb") as f:
        posix_page = f.read()
    wine_test.assert_same_bytes("page apart from its title", wine_test.with_title(win_page, "TITLE"),
                                wine_test.with_title(posix_page, "TITLE"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the Windows build folder (its CPackConfig.cmake)")
    parser.add_argument("--posix", required=True, help="quorvendaliska of the POSIX build")
    parser.add_argument("--wine", default=shutil.which("wine") or "wine")
    parser.add_argument("--sample", default=os.path.join(SOURCE, "samples", "sample.bmp"))
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qvzip.")
    if wine_test.OPTION_IN_PATH.search(work):
        parser.error("the temporary directory %s holds an option's hyphen and letter; set TMPDIR" % work)
    passed = failed = 0

    def step(name, check, *args):
        nonlocal passed, failed
        try:
            result = check(*args)
            passed += 1
            print("PASS %s" % name, flush=True)
            return result
        except Exception as error:  # a failed check or a broken run
            failed += 1
            print("FAIL %s\n%s" % (name, "".join(traceback.format_exception_only(error)).rstrip()), flush=True)
            return None

    tools = None
    try:
        archive = step("cpack makes the zip", make_zip, os.path.abspath(options.build), os.path.join(work, "out"))
        contents = archive and step("the zip holds the .exe, README.txt and LICENSE.txt", check_contents, archive)
        if contents:
            folder, files = contents
            step("the zip and its folder hold no option in their names", check_names, archive, folder)
            step("README.txt and LICENSE.txt", check_texts, files, os.path.abspath(options.posix))
            unpacked = os.path.join(work, "unpacked")
            with zipfile.ZipFile(archive) as z:
                z.extractall(unpacked)
            exe = os.path.join(unpacked, folder, "quorvendaliska.exe")
            step("the zipped .exe needs only a plain Windows", check_imports, exe)
            with open(options.sample, "rb") as f:
                sample = f.read()
            # The dialogue runs of wine_test drop a picture called pic.bmp.
            pictures = {"sample.bmp": sample, "pic.bmp": sample}
            runs = os.path.join(work, "runs")
            os.makedirs(runs)
            tools = wine_test.Tools(exe, os.path.abspath(options.posix), options.wine, runs, pictures, False)
            wine_test.start_wine(tools)
            step("the unpacked .exe converts a dropped bitmap and one given with options", check_runs, tools)
            step("the unpacked .exe converts a bitmap given by its path in the unpacked folder",
                 check_run_in_folder, tools, os.path.join(unpacked, folder))
    finally:
        if tools:
            try:
                subprocess.run(["wineserver", "-w"], env=tools.env, timeout=60, check=False)
            except subprocess.TimeoutExpired:
                print("wineserver still running after 60 s")
        shutil.rmtree(work, ignore_errors=True)
    print("zip: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
