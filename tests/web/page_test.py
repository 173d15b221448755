#!/usr/bin/env python3
"""The converter page in real browsers, used as a person uses it.

    page_test.py --page quorvendaliska.html --native BINARY [--engine NAME]... [--only TEXT]
                 [--keep] [--screenshot PNG]
    page_test.py --page quorvendaliska.html --requests [--engine NAME]...

Each engine opens the real page from file:// and is driven over WebDriver:
Chromium by chromedriver, Firefox over Marionette and WebKit by
WebKitWebDriver (the windows of tests/browser/render_test.py). For each case
the test chooses the file in the file picker, sets the options in the form,
presses Convert, waits for the end and takes the download: the page must be
byte for byte the native program's for "-f NAME" and the same options, and
the messages shown the console's. A page up to the preview limit is
previewed in the sandboxed frame, and the frame's screenshot must show the
picture's every pixel (table pages; CSS cells carry a faint dot). Files
that end with a message (a PNG renamed .bmp, a cut file, a bitmap above the
size limit) must show the console's message and leave the page usable for
the next file, which is converted after them. A name outside printable ASCII
is converted under the name the console takes, which the page shows. A
file dropped on the page (the drop event made in the page, since WebDriver
cannot drag from the desktop) is converted as a chosen one. A copy
of the page whose worker cannot keep the page past its first 200 kB (as
when the browser's memory is spent) must end with the console's failed
write, a note that says so and no download. A bitmap whose tiles need
more memory than the converter's can grow to (the core's own allocation
fails) must end with the console's failed write and no download. A long
conversion shows its progress, leaves the page answering, and stops on
Cancel without a download. A file written over or deleted after it was
chosen is converted as it was chosen; one that no longer reads when its
bytes are needed again, after a Cancel, is said so. Where the browser has
a save-file picker (Chromium), "Convert and save as" writes the console's
page into the chosen file (the test's picker gives a file of the origin's
private file system: a headless browser shows no dialog to answer); where
it has none, the button is not offered.

With --requests the page is served from a local server that logs every
request: after the page has loaded and converted a file, none may have
been made but the page's own.

With --screenshot the converter page, after converting a PNG with
transparency in Chromium, is saved as PNG (the README's picture,
docs/converter-png.png).

An engine that is not installed is skipped (exit code 77); with CI set in the
environment it fails.
"""

import argparse
import base64
import functools
import hashlib
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "browser"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import bitmaps  # noqa: E402
import render_test as rt  # noqa: E402

SKIP = 77
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
RUN_TIMEOUT = 120  # seconds a conversion may take in the page; only guards against a hang


# ---------------------------------------------------------------- a person at the page

class Person:
    """What a person does at a page, over either kind of window: find a
    control, click it, type into it, hand a file to a file picker."""

    def __init__(self, window):
        self.window = window
        self.marionette = isinstance(window, rt.FirefoxWindow)

    def _w3c(self, method, path, body=None):
        return self.window.request(method, self.window.session + path, body)

    def open(self, url):
        if self.marionette:
            self.window.call("WebDriver:Navigate", {"url": url})
        else:
            self._w3c("POST", "/url", {"url": url})

    def script(self, text, *args):
        if self.marionette:
            return self.window.call("WebDriver:ExecuteScript", {"script": text, "args": list(args)}).get("value")
        return self._w3c("POST", "/execute/sync", {"script": text, "args": list(args)})

    def find(self, css):
        if self.marionette:
            found = self.window.call("WebDriver:FindElement", {"using": "css selector", "value": css})["value"]
        else:
            found = self._w3c("POST", "/element", {"using": "css selector", "value": css})
        return found[ELEMENT]

    def click(self, css):
        element = self.find(css)
        if self.marionette:
            self.window.call("WebDriver:ElementClick", {"id": element})
        else:
            self._w3c("POST", "/element/%s/click" % element, {})

    def type(self, css, text):
        element = self.find(css)
        if self.marionette:
            self.window.call("WebDriver:ElementClear", {"id": element})
            self.window.call("WebDriver:ElementSendKeys", {"id": element, "text": text})
        else:
            self._w3c("POST", "/element/%s/clear" % element, {})
            self._w3c("POST", "/element/%s/value" % element, {"text": text})

    def choose_file(self, path):
        element = self.find("#file")
        if self.marionette:
            self.window.call("WebDriver:ElementSendKeys", {"id": element, "text": path})
        else:
            self._w3c("POST", "/element/%s/value" % element, {"text": path})

    def drop_file(self, name, data):
        """A file dropped on the drop area: WebDriver has no drag from the
        desktop, so the drop event a browser sends is made in the page."""
        self.script("""
            const bytes = Uint8Array.from(atob(arguments[1]), c => c.charCodeAt(0));
            const moved = new DataTransfer();
            moved.items.add(new File([bytes], arguments[0], {type: 'image/bmp'}));
            const area = document.getElementById('drop');
            area.dispatchEvent(new DragEvent('dragover', {dataTransfer: moved, bubbles: true, cancelable: true}));
            area.dispatchEvent(new DragEvent('drop', {dataTransfer: moved, bubbles: true, cancelable: true}));
            """, name, base64.b64encode(data).decode())

    def screenshot(self, png):
        if self.marionette:
            data = self.window.call("WebDriver:TakeScreenshot", {"full": True, "hash": False})["value"]
        else:
            data = self._w3c("GET", "/screenshot")
        with open(png, "wb") as f:
            f.write(base64.b64decode(data))

    def element_screenshot(self, css, png):
        element = self.find(css)
        if self.marionette:
            data = self.window.call("WebDriver:TakeScreenshot", {"id": element, "full": False, "hash": False})["value"]
        else:
            data = self._w3c("GET", "/element/%s/screenshot" % element)
        with open(png, "wb") as f:
            f.write(base64.b64decode(data))

    def wait_for(self, condition, timeout, what):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = self.script("return " + condition + ";")
            if value:
                return value
            time.sleep(0.1)
        raise RuntimeError("%s: not within %d s" % (what, timeout))


# ---------------------------------------------------------------- engines

class ChromiumDriven(rt.Chromium):
    """Headless Chromium steered by chromedriver, W3C WebDriver over HTTP,
    its downloads going to a folder of the test's."""

    def __init__(self, ratio=1):
        super().__init__(ratio)
        self.driver = rt.program("CHROMEDRIVER", "chromedriver")

    def missing(self):
        return super().missing() + ([] if self.driver else ["chromedriver (chromium-driver)"])

    def open_in(self, downloads):
        args = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=1200,1400",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium", dir=self.scratch)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        capabilities = {"goog:chromeOptions": {"binary": self.binary, "args": args, "prefs": {
            "download.default_directory": downloads, "download.prompt_for_download": False}}}
        return rt.WebKitWindow(self.driver, None, dict(os.environ), capabilities=capabilities, label="Chromium")


class FirefoxDriven(rt.Firefox):
    def open_in(self, downloads):
        prefs = {"browser.download.dir": downloads, "browser.download.folderList": 2,
                 "browser.download.useDownloadDir": True, "browser.download.always_ask_before_handling_new_types": False,
                 "browser.helperApps.neverAsk.saveToDisk": "text/html", "browser.download.panel.shown": True,
                 "browser.download.manager.showWhenStarting": False}
        window = rt.FirefoxWindow(self.binary, self.scratch, prefs=prefs)
        self.version = self.version or window.version
        return window


class WebKitDriven(rt.WebKit):
    """MiniBrowser saves a download in its home folder: the test's folder here."""

    def open_in(self, downloads):
        window = rt.WebKitWindow(self.driver, self.browser, dict(self.env, HOME=downloads), self.ratio)
        self.version = self.version or window.version
        return window


ENGINES = {"chromium": ChromiumDriven, "firefox": FirefoxDriven, "webkit": WebKitDriven}


# ---------------------------------------------------------------- cases

class Case:
    """A bitmap under a name, the form's settings (control id -> value; True
    for a ticked box) and the console's options they stand for."""

    def __init__(self, name, filename, data, form, options, ends_with="done...\n", preview=False, scale=1,
                 dropped=False, page_name=None, command=None, note=None, then_written=None):
        """preview: the page is previewed, and drawn there exactly (table
        output; CSS output's cells carry a faint dot, a known limit); scale:
        the page's pixels per picture pixel. page_name: the page's name where
        the console's run of the options writes the same page under another
        name (a name typed in the form that holds an option letter, which the
        console would read as that option); command: the command line the
        page shows, where it is not "-f NAME" and the options. then_written:
        bytes written over the file once it is chosen, before Convert, or
        DELETED (the page is of the file as it was chosen)."""
        self.then_written = then_written
        self.name = name
        self.page_name = page_name
        self.command = command
        self.note = note  # what the note under the buttons must say
        self.scale = scale
        self.dropped = dropped  # dropped on the page rather than chosen in the file picker
        self.filename = filename
        self.data = data
        self.form = form
        self.options = options
        self.ends_with = ends_with
        self.preview = preview


def photo_bitmap(width, height):
    path = tempfile.mktemp(suffix=".bmp")
    bitmaps.write_rows(path, width, height, 24, bitmaps.photo_rows(width, height, 7))
    with open(path, "rb") as f:
        data = f.read()
    os.unlink(path)
    return data


def rle8_bitmap():
    palette = [0xFFFFFF, 0xFF0000, 0x00AA00, 0x0000FF, 0x222222, 0xFFCC00]
    return bitmaps.bitmap(40, 30, 8, lambda x, y: (x // 7 + y // 5) % 6 if y > 4 else 0, palette=palette,
                          compression=bitmaps.BI_RLE8)


def pixel_art_bitmap():
    colours = [0xFFFFFF, 0x1D2B53, 0x7E2553, 0x008751, 0xFF004D, 0xFFEC27]
    return bitmaps.bitmap(24, 24, 24, lambda x, y: colours[((x // 3) * 5 + (y // 4) * 3) % 6])


PNG_HEAD = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x10\x00\x00\x00\x10\x08\x02\x00\x00\x00\x90\x91h6"


def cases():
    photo = photo_bitmap(160, 120)
    return [
        Case("photo, table", "photo.bmp", photo, {"opt-z": True}, ["-z"], preview=True),
        Case("pixel art, scaled, compressed", "sprite.bmp", pixel_art_bitmap(),
             {"opt-x": "4", "opt-z": True, "opt-d": True, "opt-g": "16"}, ["-x", "4", "-g", "16", "-z", "-d"],
             preview=True, scale=4),
        Case("RLE8", "runs.bmp", rle8_bitmap(), {"opt-k": True, "opt-b": "ffffff"}, ["-b", "ffffff", "-k"],
             preview=True),
        Case("photo, strict CSS", "photo.bmp", photo, {"opt-c": True, "opt-s": True, "opt-t": True},
             ["-c", "-s", "-t"]),
        # Errors, each followed by a good file in the same page.
        Case("a PNG renamed .bmp", "picture.bmp", PNG_HEAD + bytes(64), {}, [], ends_with="failed to load bitmap!\n"),
        Case("a cut file", "cut.bmp", pixel_art_bitmap()[:20], {}, [], ends_with="failed to load bitmap!\n"),
        Case("above the size limit", "huge.bmp",
             bitmaps.bitmap(1, 1, 24, overrides={"width": 100000, "height": 100000}), {}, [],
             ends_with="bitmap too large to load!\n"),
        Case("a name outside printable ASCII", "Café Photo.BMP", pixel_art_bitmap(), {"opt-z": True}, ["-z"]),
        Case("a file dropped on the page", "dropped.bmp", rle8_bitmap(), {"opt-c": True}, ["-c"], dropped=True),
        Case("a file changed after it was chosen", "changed.bmp", rle8_bitmap(), {}, [],
             then_written=pixel_art_bitmap()),
        Case("a page name in a missing folder", "pic.bmp", pixel_art_bitmap(), {"opt-n": "nowhere/page.html"},
             ["-n", "nowhere/page.html"], ends_with="processing...\n", note="holds a folder"),
        Case("an empty file", "empty.bmp", b"", {}, [], ends_with="failed to load bitmap!\n"),
        # The console would read "-c" out of "-n page-c.html" and write CSS;
        # the form's page name is only the page's name: a table page.
        Case("a page name holding an option letter", "art.bmp", pixel_art_bitmap(), {"opt-n": "page-c.html"},
             [], page_name="page-c.html", command="quorvendaliska -f art.bmp -n page-c.html"),
    ]


def size_text(size):
    """A file's size as the page shows it: bytes, kB, MB, GB of 1000, 10^6, 10^9 bytes."""
    if size < 1000:
        return "1 byte" if size == 1 else "%d bytes" % size
    unit, name = max((u for u in ((1e3, "kB"), (1e6, "MB"), (1e9, "GB")) if size >= u[0]), key=lambda u: u[0])
    value = size / unit
    return ("%.1f" % (int(value * 10) / 10) if value < 10 else "%d" % int(value)) + " " + name


DELETED = "deleted"  # then_written: the file is deleted once chosen


def write_case_file(path, case):
    """The case's file: its bytes, or what its writer (a callable taking the
    path) writes there."""
    if callable(case.data):
        case.data(path)
    else:
        with open(path, "wb") as f:
            f.write(case.data)


def console_name(filename):
    """The name the console takes for the test's file names (the page's own
    rule is tested in src/web/browser_names_test.cc)."""
    return filename.replace("é", "_").replace(".BMP", ".bmp")


def native_run(native, case, scratch):
    """The console's transcript and page for the case: "-f NAME" and the options."""
    folder = tempfile.mkdtemp(prefix="native", dir=scratch)
    name = console_name(case.filename)
    write_case_file(os.path.join(folder, name), case)
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    result = subprocess.run([native, "-f", name] + case.options, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=60, start_new_session=True)
    pages = [n for n in os.listdir(folder) if n != name]
    page = None
    if pages:
        with open(os.path.join(folder, pages[0]), "rb") as f:
            page = f.read()
    shutil.rmtree(folder, ignore_errors=True)
    return result.stdout.decode("latin-1"), (pages[0] if pages else None), page


# ---------------------------------------------------------------- one case in the page

def wait_download(folder, name, timeout=60):
    """The downloaded page's bytes, once the browser is done with it: no
    partial file beside it, and its size, never 0 for a page, the same at two
    looks in a row (WebKit may make the file before its partial one shows)."""
    path = os.path.join(folder, name)
    deadline = time.time() + timeout
    last_size = None
    while time.time() < deadline:
        partial = [n for n in os.listdir(folder) if n.endswith((".crdownload", ".part", ".wkdownload"))]
        size = os.path.getsize(path) if os.path.exists(path) else None
        if size and not partial and size == last_size:
            with open(path, "rb") as f:
                data = f.read()
            os.unlink(path)
            return data
        last_size = None if partial else size
        time.sleep(0.1)
    return None


def choose(person, filename, action, timeout=30):
    """Does the action that gives the page a file and waits until the
    converter has named that file and Convert is ready. The names line is
    emptied first, so that the wait sees this file's names and not the last
    file's, which may have the same name."""
    person.script("document.getElementById('names').textContent = '';")
    action()
    person.wait_for("document.getElementById('names').textContent.startsWith(%r)" % ("Bitmap: " + filename),
                    timeout, "the file named by the converter")
    person.wait_for("!document.getElementById('convert').disabled", timeout, "Convert ready")


def choose_path(person, path, timeout=30):
    choose(person, os.path.basename(path), lambda: person.choose_file(path), timeout)


def downloads_offered(person):
    """The downloads the page offers now: the page's, the bitmap's."""
    return [what for what in ("download", "bitmap-download")
            if person.script("return document.getElementById(%r) !== null;" % what)]


def convert_chosen(person, path):
    """Chooses the file at path, presses Convert with the form as it stands and waits for the end."""
    choose_path(person, path)
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the conversion")


def set_form(person, form):
    """Sets every control of the form: the case's values, the others back to the page's defaults."""
    person.script("document.getElementById('options').reset();")
    time.sleep(0.05)
    for control, value in form.items():
        if value is True:
            person.click("#" + control)
        else:
            person.type("#" + control, value)


def run_case(person, case, native, scratch, downloads):
    """What differed, as a list of lines."""
    faults = []
    path = os.path.join(scratch, "files", case.filename)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_case_file(path, case)
    chosen_size = os.path.getsize(path)
    if case.dropped:
        choose(person, case.filename, lambda: person.drop_file(case.filename, case.data))
    else:
        choose(person, case.filename, lambda: person.choose_file(path))
    if case.then_written is DELETED:
        os.unlink(path)
    elif case.then_written is not None:
        with open(path, "wb") as f:
            f.write(case.then_written)
    set_form(person, case.form)
    shown = person.script("return document.getElementById('command').textContent;")
    expected_command = case.command or " ".join(["quorvendaliska", "-f", console_name(case.filename)] + case.options)
    if shown.replace("'", "") != expected_command:
        faults.append("command line shown %r, not %r" % (shown, expected_command))
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the conversion")
    transcript, page_name, page = native_run(native, case, scratch)
    if case.page_name and page_name:
        transcript = transcript.replace("html output name: %s\n" % page_name, "html output name: %s\n" % case.page_name)
        page_name = case.page_name
    messages = person.script("return document.getElementById('messages').textContent;")
    if messages != transcript:
        faults.append("messages %r, the console printed %r" % (messages, transcript))
    if not messages.endswith(case.ends_with):
        faults.append("the messages end %r, not %r" % (messages[-60:], case.ends_with))
    names = person.script("return document.getElementById('names').textContent;")
    if console_name(case.filename) not in names or (page_name and page_name not in names):
        faults.append("names shown %r" % names)
    if "(%s)" % size_text(chosen_size) not in names:
        faults.append("names shown %r, without the file's size %s" % (names, size_text(chosen_size)))
    if case.note:
        note = person.script("return document.getElementById('note').textContent;")
        if case.note not in note:
            faults.append("the note says %r, not %r" % (note, case.note))
    if page is None:
        if person.script("return document.getElementById('download') !== null;"):
            faults.append("a download is offered where the console wrote no page")
        return faults
    link = person.script("const a = document.getElementById('download'); return a ? a.download : null;")
    if link != page_name:
        faults.append("the download is named %r, not %r" % (link, page_name))
        return faults
    estimate = person.script("return document.getElementById('size').dataset.bytes;")
    if estimate is None or int(estimate) < len(page):
        faults.append("the page size shown before Convert, %s bytes, is less than the page's %d" % (estimate, len(page)))
    person.click("#download")
    downloaded = wait_download(downloads, page_name)
    if downloaded is None:
        faults.append("no download %s in %s: %r" % (page_name, downloads, os.listdir(downloads)))
    elif downloaded != page:
        at = next((i for i, (a, b) in enumerate(zip(downloaded, page)) if a != b), min(len(downloaded), len(page)))
        faults.append("the downloaded page differs at byte %d (%d bytes, native %d): %r / %r"
                      % (at, len(downloaded), len(page), downloaded[at:at + 40], page[at:at + 40]))
    shown = person.script("const f = document.getElementById('preview'); return !f.hidden && !!f.src;")
    if shown != (len(page) <= PREVIEW_LIMIT):
        faults.append("preview shown: %s, for a page of %d bytes" % (shown, len(page)))
    if case.preview and shown:
        faults += preview_faults(person, case, scratch)
    return faults


PREVIEW_LIMIT = 4 << 20  # as src/web/page.html says


def preview_faults(person, case, scratch):
    """The preview frame drawn as the picture: at the top left of the frame's
    body or, for a picture of more than one tile (whose outer table is
    centred), near the top middle, every pixel of the picture, scaled, must
    stand as it is."""
    # The frame's page may still be loading or painting on a busy machine:
    # a few tries, half a second apart.
    for _ in range(6):
        time.sleep(0.5)
        found = preview_shows(person, case, scratch)
        if found is None:
            return []
    return [found]


def preview_shows(person, case, scratch):
    """None when the preview shows the picture, else what it shows."""
    png = os.path.join(scratch, "preview.png")
    person.element_screenshot("#preview", png)
    width, height, raw = rt.read_png(png)
    bmp = os.path.join(scratch, "picture.bmp")
    with open(bmp, "wb") as f:
        f.write(case.data)
    picture = rt.Picture.from_file(bmp)
    s = case.scale
    pw, ph = picture.width * s, picture.height * s

    def shot(x, y):
        i = (y * width + x) * 3
        return int.from_bytes(raw[i:i + 3], "big")

    centre = (width - pw) // 2
    for oy in range(rt.BODY_MARGIN - 2, rt.BODY_MARGIN + 4):
        for ox in list(range(centre - 4, centre + 5)) + list(range(rt.BODY_MARGIN - 2, rt.BODY_MARGIN + 4)):
            if ox < 0 or oy < 0 or ox + pw > width or oy + ph > height:
                continue
            if all(shot(ox + x, oy + y) == picture.at(x // s, y // s) for y in range(ph) for x in range(pw)):
                return None
    return ("the preview (%dx%d) does not show the picture of %dx%d at scale %d near (%d, %d)"
            % (width, height, picture.width, picture.height, s, centre, rt.BODY_MARGIN))


# ---------------------------------------------------------------- memory

# Where the worker keeps a part of the page; in the test's copy of the page a
# part past the first 200 kB fails as an allocation fails in a browser whose
# memory is spent.
KEEP_PART = "const part = bytes.slice();"
SPENT = "if (page.size + bytes.length > 200000) throw new RangeError('Array buffer allocation failed'); "


def memory_case(person, page, scratch):
    """A page the browser cannot hold: the console's failed write, a clear
    note, no download; the next file converts."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    if text.count(KEEP_PART) != 1:
        return ["the page keeps its parts otherwise: %r is not there once" % KEEP_PART]
    spent = os.path.join(scratch, "spent", "quorvendaliska.html")
    os.makedirs(os.path.dirname(spent), exist_ok=True)
    with open(spent, "w", encoding="utf-8") as f:
        f.write(text.replace(KEEP_PART, SPENT + KEEP_PART))
    person.open("file://" + spent)
    faults = []
    path = os.path.join(scratch, "files", "large.bmp")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(photo_bitmap(200, 150))
    convert_chosen(person, path)
    messages = person.script("return document.getElementById('messages').textContent;")
    note = person.script("return document.getElementById('note').textContent;")
    if not messages.endswith("processing...\nfailed to write html output!\n"):
        faults.append("the messages end %r" % messages[-80:])
    if "ran out of memory" not in note or "no page was made" not in note:
        faults.append("the note says %r" % note)
    if person.script("return document.getElementById('download') !== null;"):
        faults.append("a download is offered for a page the browser could not hold")
    small = os.path.join(scratch, "files", "small.bmp")
    with open(small, "wb") as f:
        f.write(pixel_art_bitmap())
    choose_path(person, small)
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the next conversion")
    if not person.script("return document.getElementById('download') !== null;"):
        faults.append("the next file, after the failed one, gave no download")
    return faults


def spent_core_bitmap():
    """A bitmap of 32768 x 32768 pixels in 62 bytes (its run-length codes end
    at once): with tiles of 16384 the core's band of rows needs 2 GiB, more
    than the converter's memory can grow to."""
    return bitmaps.bitmap(1, 1, 8, lambda x, y: 0, palette=[0xFFFFFF], compression=bitmaps.BI_RLE8,
                          overrides={"width": 32768, "height": 32768})


def core_memory_case(person, scratch):
    """The core's own allocation fails (a C++ exception in the WebAssembly,
    caught as the console catches it): the console's failed write, no
    download; the next file converts in the same page."""
    faults = []
    path = os.path.join(scratch, "files", "vast.bmp")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(spent_core_bitmap())
    choose_path(person, path)
    set_form(person, {"opt-g": "16384"})
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the conversion")
    messages = person.script("return document.getElementById('messages').textContent;")
    if not messages.endswith("processing...\nfailed to write html output!\n"):
        faults.append("the messages end %r; the note says %r"
                      % (messages[-80:], person.script("return document.getElementById('note').textContent;")))
    if person.script("return document.getElementById('download') !== null;"):
        faults.append("a download is offered for a page the core could not make")
    small = os.path.join(scratch, "files", "small.bmp")
    with open(small, "wb") as f:
        f.write(pixel_art_bitmap())
    choose_path(person, small)
    set_form(person, {})
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the next conversion")
    if not person.script("return document.getElementById('download') !== null;"):
        faults.append("the next file, after the failed one, gave no download")
    return faults


# ---------------------------------------------------------------- cancel

def cancel_case(person, scratch):
    """A long conversion (an 8192 x 8192 photo's table page, 2.4 GB, two
    seconds and more: the progress shows after the first) leaves the page
    answering at once, shows its progress, and stops on Cancel without a
    download; the next file converts. The file is removed once chosen: it is
    converted as it was chosen, and after the Cancel the page says that it
    no longer reads. Cancel is clicked by the page's own script as the
    progress first shows: a driver's click waits behind the parts of the
    page that the main thread is taking in, and would come after the end."""
    faults = []
    path = os.path.join(scratch, "files", "long.bmp")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    bitmaps.write_rows(path, 8192, 8192, 24, bitmaps.photo_rows(8192, 8192, 5))
    choose_path(person, path, 60)
    os.unlink(path)
    set_form(person, {})
    person.script("""
        window.qvCancelled = null;
        const share = document.getElementById('share');
        new MutationObserver((changes, observer) => {
          if (!share.textContent.endsWith('% of the rows written')) return;
          observer.disconnect();
          window.qvCancelled = share.textContent;
          document.getElementById('cancel').click();
        }).observe(share, { childList: true, characterData: true, subtree: true });""")
    person.click("#convert")
    start = time.monotonic()
    person.script("return document.getElementById('messages').textContent;")
    if time.monotonic() - start > 2:
        faults.append("the page took %.1f s to answer while converting" % (time.monotonic() - start))
    status = person.wait_for("document.getElementById('result').dataset.status", 60, "the end after Cancel")
    if not person.script("return window.qvCancelled;"):
        faults.append("no progress shown; the note says %r"
                      % person.script("return document.getElementById('note').textContent;"))
    if status != "cancelled":
        faults.append("the conversion ended with status %r, not cancelled (it ended before Cancel?)" % status)
    if person.script("return document.getElementById('download') !== null;"):
        faults.append("a download is offered after Cancel")
    person.wait_for("!document.getElementById('convert').disabled", 30, "Convert ready after Cancel")
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", 30, "the end of the removed file's Convert")
    note = person.script("return document.getElementById('note').textContent;")
    if "could not be read" not in note or person.script("return document.getElementById('download') !== null;"):
        faults.append("the removed file, converted again after Cancel: the note says %r" % note)
    small = os.path.join(scratch, "files", "after.bmp")
    with open(small, "wb") as f:
        f.write(pixel_art_bitmap())
    choose_path(person, small)
    person.script("document.getElementById('options').reset();")
    person.click("#convert")
    person.wait_for("document.getElementById('download') !== null", RUN_TIMEOUT, "the next file's download")
    return faults


# ---------------------------------------------------------------- other pictures

CONVERT = "/usr/bin/convert"
PICTURE_SIZE = (48, 40)


def rgb_picture(x, y, seed=3):
    """A photo's kind of pixel: gradients across and down, and noise."""
    noise = (x * 7919 + y * 104729 + seed * 31) % 23
    return ((x * 5 + noise) & 255, (y * 6 + 2 * noise) & 255, ((x + y) * 3 + 40 + noise) & 255)


def write_pam(path, alpha=None, maxval=255):
    """The test's picture as a netpbm file: PPM (P6) without alpha, PAM with
    alpha(x, y) in 0-255 as a fourth channel; at maxval 65535 each sample
    gets a low byte of its own, so that a 16-bit file's two bytes differ."""
    width, height = PICTURE_SIZE
    wide = maxval > 255
    samples = bytearray()
    for y in range(height):
        for x in range(width):
            values = list(rgb_picture(x, y)) + ([alpha(x, y)] if alpha else [])
            for i, v in enumerate(values):
                if wide:
                    v = v * 257 + ((x * 13 + y * 7 + i * 5) % 200) - 100 if 0 < v < 255 else v * 257
                    samples += struct.pack(">H", v)
                else:
                    samples.append(v)
    with open(path, "wb") as f:
        if alpha:
            f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height, maxval))
        else:
            f.write(b"P6\n%d %d\n%d\n" % (width, height, maxval))
        f.write(samples)


def soft_alpha(x, y):
    """Every level of transparency, fully opaque and fully clear included."""
    return 255 if x < 8 else (0 if x >= 40 else (x * 37 + y * 11) % 256)


def hard_alpha(x, y):
    return 0 if (x // 6 + y // 5) % 3 == 0 else 255


def made(*steps):
    """A writer of a picture: the commands, one after the other, each a list
    of words in which "{src}" is the test's netpbm picture and "{out}" the
    picture made so far; a command ending with ">" writes the next one on its
    standard output."""
    def write(out, source):
        for step in steps:
            words = [w.format(src=source, out=out) for w in step if w != ">"]
            if step[-1] == ">":
                with open(out + ".next", "wb") as f:
                    subprocess.run(words, stdout=f, stderr=subprocess.DEVNULL, check=True)
                os.replace(out + ".next", out)
            else:
                subprocess.run(words, check=True, capture_output=True)
    return write


def exif_orientation(turn):
    """A writer step that gives a JPEG an EXIF block whose orientation tag
    is turn (6: the stored picture is to be turned a quarter clockwise)."""
    def write(out, source):
        with open(out, "rb") as f:
            data = f.read()
        ifd = struct.pack(">H HHI HH I", 1, 0x0112, 3, 1, turn, 0, 0)
        exif = b"Exif\0\0" + b"MM\0*" + struct.pack(">I", 8) + ifd
        with open(out, "wb") as f:
            f.write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + data[2:])
    return write


def steps(*writers):
    def write(out, source):
        for writer in writers:
            writer(out, source)
    return write


class PictureCase:
    """A picture the browser decodes, made by ImageMagick or netpbm from
    the test's pixels. png: the PNG's bit depth and colour type, checked in
    the file so that the case is the kind it is named; tolerance: the most
    any channel may differ from ImageMagick's decoding (composited onto the
    same background); source: "rgb", "rgb16" or an alpha function."""

    def __init__(self, name, filename, write, source="rgb", png=None, tolerance=0, form=None, options=(),
                 background="ffffff", composited=False, format_name=None, size=PICTURE_SIZE):
        self.name = name
        self.size = size  # the picture's as shown, its orientation applied
        self.filename = filename
        self.write = write
        self.source = source
        self.png = png
        self.tolerance = tolerance
        self.form = form or {}
        self.options = list(options)
        self.background = background
        self.composited = composited
        self.format_name = format_name or {"png": "PNG", "gif": "GIF", "webp": "WebP", "jpg": "JPEG"}[
            filename.rsplit(".", 1)[1]]


SCREENSHOT_CASE = "PNG with alpha"  # the README's picture of the page
ON_BLUE = {"opt-b": "3366cc", "opt-k": True}
ON_BLUE_OPTIONS = ["-b", "3366cc", "-k"]


def picture_cases():
    magick = lambda *args: made([CONVERT, "{src}"] + list(args))  # noqa: E731
    return [
        PictureCase("PNG, 1-bit palette", "two.png",
                    magick("-colors", "2", "-define", "png:bit-depth=1", "-define", "png:color-type=3", "PNG8:{out}"),
                    png=(1, 3)),
        PictureCase("PNG, 2-bit palette", "four.png",
                    magick("-colors", "4", "-define", "png:bit-depth=2", "-define", "png:color-type=3", "PNG8:{out}"),
                    png=(2, 3)),
        PictureCase("PNG, 4-bit palette", "sixteen.png",
                    magick("-colors", "16", "-define", "png:bit-depth=4", "-define", "png:color-type=3", "PNG8:{out}"),
                    png=(4, 3)),
        PictureCase("PNG, 8-bit palette", "many.png",
                    magick("-colors", "200", "-define", "png:bit-depth=8", "-define", "png:color-type=3", "PNG8:{out}"),
                    png=(8, 3), form={"opt-z": True}, options=["-z"]),
        PictureCase("PNG, 8-bit grey (netpbm)", "grey.png",
                    made(["ppmtopgm", "{src}", ">"], ["pnmtopng", "{out}", ">"]), png=(8, 0)),
        PictureCase("PNG, 1-bit grey (netpbm)", "line art.png",
                    made(["ppmtopgm", "{src}", ">"], ["pamthreshold", "-simple", "{out}", ">"], ["pnmtopng", "{out}", ">"]),
                    png=(1, 0)),
        PictureCase("PNG, 24-bit", "photo.png", magick("PNG24:{out}"), png=(8, 2),
                    form={"opt-c": True}, options=["-c"]),
        PictureCase("PNG, 48-bit", "deep.png", magick("PNG48:{out}"), source="rgb16", png=(16, 2), tolerance=1),
        PictureCase("GIF", "icon.gif", magick("-colors", "64", "{out}")),
        PictureCase("WebP, lossless", "lossless.webp", magick("-define", "webp:lossless=true", "{out}")),
        PictureCase("PNG with alpha", "soft.png", magick("PNG32:{out}"), source=soft_alpha, png=(8, 6), tolerance=1,
                    form=dict(ON_BLUE, **{"opt-x": "4"}), options=["-x", "4"] + ON_BLUE_OPTIONS, background="3366cc",
                    composited=True),
        PictureCase("PNG with alpha, on white", "soft white.png", magick("PNG32:{out}"), source=soft_alpha, png=(8, 6),
                    tolerance=1, composited=True),
        PictureCase("GIF with a transparent index", "clear.gif", magick("-colors", "32", "{out}"), source=hard_alpha,
                    tolerance=1, form=ON_BLUE, options=ON_BLUE_OPTIONS, background="3366cc", composited=True),
        PictureCase("WebP with alpha", "soft.webp", magick("-define", "webp:lossless=true", "{out}"), source=soft_alpha,
                    tolerance=1, form=ON_BLUE, options=ON_BLUE_OPTIONS, background="3366cc", composited=True),
        PictureCase("JPEG", "photo.jpg", magick("-quality", "92", "{out}"), tolerance=3),
        PictureCase("JPEG turned by its orientation tag", "turned.jpg",
                    steps(magick("-quality", "92", "{out}"), exif_orientation(6)), tolerance=3,
                    size=(PICTURE_SIZE[1], PICTURE_SIZE[0])),
        PictureCase("GIF, animated: the first frame", "moving.gif",
                    made([CONVERT, "-delay", "20", "{src}", "(", "{src}", "-negate", ")", "-loop", "0", "{out}"])),
    ]


def png_kind(path):
    """(bit depth, colour type) of a PNG file."""
    with open(path, "rb") as f:
        head = f.read(26)
    return head[24], head[25]


def decoded_by_magick(path, background, size):
    """ImageMagick's pixels of the picture's first frame, oriented and
    composited onto the background, as rows of (r, g, b) from the top."""
    out = subprocess.run([CONVERT, path + "[0]", "-auto-orient", "-background", "#" + background, "-alpha", "remove",
                          "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    width, height = size
    assert len(out) == width * height * 3, "ImageMagick's decoding is not %d x %d" % size
    return [[tuple(out[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def bitmap_pixels(data):
    """The rows of a 24-bit bottom-up bitmap with a 40-byte header, from the
    top, and what is wrong with its header (None when it is as made)."""
    offset, header, width, height, planes, depth, compression = struct.unpack("<I I i i H H I", data[10:34])
    wrong = None
    if data[:2] != b"BM" or offset != 54 or header != 40 or planes != 1 or depth != 24 or compression != 0 or height <= 0:
        wrong = "header: offset %d, size %d, %d x %d, %d bits, compression %d" % (offset, header, width, height, depth,
                                                                                 compression)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        at = offset + (abs(height) - 1 - y) * stride
        rows.append([(data[at + 3 * x + 2], data[at + 3 * x + 1], data[at + 3 * x]) for x in range(width)])
    return rows, wrong


def picture_case(person, case, native, scratch, downloads):
    """Chooses the picture, converts it, takes both downloads: the bitmap is
    ImageMagick's decoding within the case's tolerance, and the page is the
    console's for that bitmap."""
    folder = os.path.join(scratch, "pictures")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "source.pam" if callable(case.source) else "source.ppm")
    write_pam(source, alpha=case.source if callable(case.source) else None,
              maxval=65535 if case.source == "rgb16" else 255)
    path = os.path.join(folder, case.filename)
    case.write(path, source)
    faults = []
    if case.png and png_kind(path) != case.png:
        return ["the test's picture is a PNG of depth and colour type %r, not %r" % (png_kind(path), case.png)]
    bitmap_name = case.filename.rsplit(".", 1)[0] + ".bmp"
    choose(person, case.filename, lambda: person.choose_file(path))
    set_form(person, case.form)
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the conversion")
    note = person.script("return document.getElementById('note').textContent;")
    if note:
        return ["the note says %r" % note]
    said = person.script("return document.getElementById('picture').textContent;")
    width, height = case.size
    for part in (case.format_name + " picture", "%d \u00d7 %d pixels" % (width, height), bitmap_name):
        if part not in said:
            faults.append("the page says %r, without %r" % (said, part))
    composited = person.script("return document.getElementById('picture').dataset.composited;")
    if composited != str(case.composited).lower():
        faults.append("composited: %r, not %r" % (composited, case.composited))
    link = person.script("const a = document.getElementById('bitmap-download'); return a ? a.download : null;")
    if link != bitmap_name:
        return faults + ["the bitmap's download is named %r, not %r" % (link, bitmap_name)]
    person.click("#bitmap-download")
    bitmap = wait_download(downloads, bitmap_name)
    if bitmap is None:
        return faults + ["no bitmap download %s: %r" % (bitmap_name, os.listdir(downloads))]
    rows, wrong = bitmap_pixels(bitmap)
    if wrong:
        faults.append("the bitmap's " + wrong)
    expected = decoded_by_magick(path, case.background, case.size)
    if len(rows) != height or any(len(r) != width for r in rows):
        return faults + ["the bitmap is %d x %d, not %d x %d" % (len(rows[0]) if rows else 0, len(rows), width, height)]
    worst = max(((abs(a - b), x, y) for y in range(height) for x in range(width)
                 for a, b in zip(rows[y][x], expected[y][x])), default=(0, 0, 0))
    if worst[0] > case.tolerance:
        x, y = worst[1], worst[2]
        faults.append("pixel (%d, %d) is %r, ImageMagick's %r: %d levels apart, more than %d"
                      % (x, y, rows[y][x], expected[y][x], worst[0], case.tolerance))
    # The page: the console's for the downloaded bitmap and the same options.
    transcript, page_name, page = native_run(native, Case(case.name, bitmap_name, bitmap, {}, case.options), scratch)
    messages = person.script("return document.getElementById('messages').textContent;")
    if messages != transcript:
        faults.append("messages %r, the console printed %r" % (messages, transcript))
    link = person.script("const a = document.getElementById('download'); return a ? a.download : null;")
    if page is None or link != page_name:
        return faults + ["the page's download is %r, the console wrote %r" % (link, page_name)]
    estimate = person.script("return document.getElementById('size').dataset.bytes;")
    if estimate is None or int(estimate) < len(page):
        faults.append("the page size shown before Convert, %s bytes, is less than the page's %d" % (estimate, len(page)))
    person.click("#download")
    downloaded = wait_download(downloads, page_name)
    if downloaded != page:
        faults.append("the downloaded page is not the console's for the downloaded bitmap (%s bytes, console %d)"
                      % (len(downloaded) if downloaded else None, len(page)))
    return faults


def png_stating(width, height):
    """A PNG whose header states width x height pixels, with one row of data."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" + bytes(3 * width))) + chunk(b"IEND", b""))


def too_large_case(person, scratch):
    """A picture beyond what a browser decodes (40000 x 40000 pixels, more
    than any engine's limit and the reader's): a message that says so, no
    page, no bitmap, and the page still converts the next file."""
    folder = os.path.join(scratch, "pictures")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "vast.png")
    with open(path, "wb") as f:
        f.write(png_stating(40000, 40000))
    convert_chosen(person, path)
    faults = []
    note = person.script("return document.getElementById('note').textContent;")
    if "40000 \u00d7 40000" not in note or "larger than the browser decodes" not in note:
        faults.append("the note says %r" % note)
    for what in downloads_offered(person):
        faults.append("a %s is offered for a picture that did not decode" % what)
    after = os.path.join(folder, "after.bmp")
    with open(after, "wb") as f:
        f.write(pixel_art_bitmap())
    convert_chosen(person, after)
    if not person.script("return document.getElementById('download') !== null;"):
        faults.append("the next file gave no page")
    return faults


def form_notes_case(person, scratch):
    """What the form says as it is filled in: a background colour turns
    transparency on (the -k box says so); names holding option letters are
    named beside the command line; a new file clears the last one's
    messages."""
    folder = os.path.join(scratch, "files")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "my-zoo-cat.bmp")
    with open(path, "wb") as f:
        f.write(pixel_art_bitmap())
    choose_path(person, path)
    set_form(person, {"opt-b": "ff0000"})
    text = lambda id: person.script("return document.getElementById(%r).textContent;" % id)  # noqa: E731
    faults = []
    if "on" not in text("k-note"):
        faults.append("with a background colour typed, the -k box says %r" % text("k-note"))
    if "-z" not in text("command-note") or "-c" not in text("command-note"):
        faults.append("for my-zoo-cat.bmp the command line's note says %r" % text("command-note"))
    person.click("#opt-k")
    if text("k-note"):
        faults.append("with -k ticked its note says %r" % text("k-note"))
    set_form(person, {"opt-n": "plain.html"})
    person.click("#convert")
    person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the conversion")
    if not text("messages").endswith("done...\n"):
        faults.append("the messages end %r" % text("messages")[-60:])
    other = os.path.join(folder, "plain.bmp")
    with open(other, "wb") as f:
        f.write(rle8_bitmap())
    choose_path(person, other)
    if text("messages"):
        faults.append("a new file leaves the last one's messages: %r" % text("messages")[-60:])
    if text("command-note"):
        faults.append("for plain.bmp the command line's note says %r" % text("command-note"))
    return faults


LISTEN_FOR_VIOLATIONS = """
    window.violations = [];
    document.addEventListener('securitypolicyviolation',
        (e) => window.violations.push(e.violatedDirective + ' ' + e.blockedURI));
"""


def policy_case(person, page):
    """The page's Content-Security-Policy allows its one script by its hash,
    WebAssembly and the worker, and nothing else; nothing the page did since
    it was opened was refused by it."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    script = re.search(r"<script>(.*?)</script>", text, re.S).group(1)
    digest = base64.b64encode(hashlib.sha256(script.encode("utf-8")).digest()).decode()
    expected = ("default-src 'none'; script-src 'sha256-%s' 'wasm-unsafe-eval'; worker-src blob:; "
                "style-src 'unsafe-inline'; frame-src blob:" % digest)
    faults = []
    shown = person.script("const m = document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]');"
                          " return m ? m.content : null;")
    if shown != expected:
        faults.append("the policy is %r, not %r" % (shown, expected))
    violations = person.script("return window.violations;")
    if violations:
        faults.append("refused by the policy: %r" % violations)
    return faults


def altered_pixels_case(engine, page, scratch):
    """Firefox with resistFingerprinting, which alters the pixels a canvas
    hands scripts: a PNG ends with the page's message and no page; a bitmap,
    read without a canvas, still converts."""
    downloads = tempfile.mkdtemp(prefix="downloads", dir=scratch)
    prefs = {"privacy.resistFingerprinting": True, "browser.download.dir": downloads, "browser.download.folderList": 2}
    window = rt.FirefoxWindow(engine.binary, scratch, prefs=prefs)
    try:
        person = Person(window)
        person.open("file://" + page)
        folder = os.path.join(scratch, "pictures")
        os.makedirs(folder, exist_ok=True)
        source = os.path.join(folder, "source.ppm")
        write_pam(source)
        path = os.path.join(folder, "guarded.png")
        made([CONVERT, "{src}", "PNG24:{out}"])(path, source)
        convert_chosen(person, path)
        faults = []
        note = person.script("return document.getElementById('note').textContent;")
        if "exact pixels" not in note or "not converted" not in note:
            faults.append("the note says %r" % note)
        for what in downloads_offered(person):
            faults.append("a %s is offered for pixels the browser altered" % what)
        if person.script("return document.getElementById('messages').textContent;"):
            faults.append("the converter ran")
        bitmap = os.path.join(folder, "plain.bmp")
        with open(bitmap, "wb") as f:
            f.write(pixel_art_bitmap())
        convert_chosen(person, bitmap)
        if not person.script("return document.getElementById('download') !== null;"):
            faults.append("a bitmap gave no page in this browser")
        return faults
    finally:
        window.close()


# ---------------------------------------------------------------- a file given up

def gap_bitmap(path, gap, width=32, height=24):
    """A small photo whose pixels stand after a sparse gap of gap bytes: a
    file that a browser takes a second or more to read."""
    pixels = photo_bitmap(width, height)[bitmaps.FILE_HEADER_SIZE + bitmaps.INFO_HEADER_SIZE:]
    start = bitmaps.FILE_HEADER_SIZE + bitmaps.INFO_HEADER_SIZE + gap
    head = bitmaps.prefix(width, height, 24, len(pixels), overrides={"offset": start, "file_size": start + len(pixels)})
    with open(path, "wb") as f:
        f.write(head)
        f.seek(start)
        f.write(pixels)


def cancelled_read_case(person, native, scratch, downloads):
    """Another file chosen while a large one is still being read (its bytes
    are read when it is chosen), then Convert: the page is the other file's,
    under its name, and the read of the first, ending while the other is
    read or after it, changes nothing. How long this browser takes to read
    the file is measured first (under another name, so that choosing it
    again is a new choice), so that the test waits for the read's end."""
    path = os.path.join(scratch, "files", "slow.bmp")
    again = os.path.join(scratch, "files", "slow-again.bmp")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    gap_bitmap(path, 1 << 30)
    os.link(path, again)
    try:
        choose_path(person, path, 60)
        set_form(person, {})
        person.script("window.readTime = null; const started = performance.now();"
                      " document.getElementById('file').files[0].arrayBuffer().then("
                      " () => { window.readTime = performance.now() - started; }, (e) => { window.readTime = -1; });")
        read_seconds = person.wait_for("window.readTime", 60, "the slow file read once") / 1000
        person.script("document.getElementById('names').textContent = '';")
        person.choose_file(again)
        started = time.monotonic()
        person.wait_for("document.getElementById('names').textContent.startsWith('Bitmap: slow-again.bmp')", 30,
                        "the slow file named")
        faults = []
        if time.monotonic() - started < read_seconds and person.script(
                "return !document.getElementById('convert').disabled;"):
            faults.append("Convert is ready before the chosen file is read")
        after = Case("the next file", "next.bmp", lambda at: gap_bitmap(at, 1 << 30, 40, 30), {"opt-z": True}, ["-z"])
        faults += run_case(person, after, native, scratch, downloads)
        shown = person.script("const a = document.getElementById('download'); return a ? a.href : null;")
        time.sleep(max(0.0, 2 * read_seconds + 1 - (time.monotonic() - started)))
        if person.script("const a = document.getElementById('download'); return a ? a.href : null;") != shown:
            faults.append("the download changed after the first file's read ended (read in %.1f s)" % read_seconds)
        messages = person.script("return document.getElementById('messages').textContent;")
        if messages.count("filename:") != 1:
            faults.append("another conversion ran after the next file's: %r" % messages)
        return faults
    finally:
        os.unlink(path)
        os.unlink(again)


def deleted_file_case(person, native, scratch, downloads):
    """A file deleted after it was chosen is converted as it was chosen (its
    bytes were read then); the next file converts. A file that no longer
    reads when its bytes are needed again, after a Cancel, is the Cancel
    case's."""
    return run_case(person, Case("a deleted file", "gone.bmp", pixel_art_bitmap(), {}, [], then_written=DELETED),
                    native, scratch, downloads) + \
        run_case(person, Case("the next file", "after.bmp", rle8_bitmap(), {}, []), native, scratch, downloads)


# ---------------------------------------------------------------- saved in a chosen file

# A headless browser shows no save-file picker to answer: the test's picker
# gives a file of the origin's private file system, which is written
# through the same kind of writable file stream as a file on the desktop.
CHOSEN_FILE = """
window.showSaveFilePicker = async function (settings) {
  window.suggestedName = settings.suggestedName;
  const folder = await navigator.storage.getDirectory();
  try { await folder.removeEntry('chosen.html'); } catch (e) {}
  return folder.getFileHandle('chosen.html', { create: true });
};
"""
CHOSEN_BYTES = """
const done = arguments[arguments.length - 1];
navigator.storage.getDirectory().then(f => f.getFileHandle('chosen.html')).then(h => h.getFile())
  .then(file => { const r = new FileReader(); r.onload = () => done(r.result.split(',')[1] || ''); r.readAsDataURL(file); },
        e => done(null));
"""


def save_as_case(person, engine, page, native, scratch):
    """Convert and save as: where the browser has a save-file picker
    (Chromium), the page written into the chosen file is the console's; where
    it has none, the button is not offered. The private file system needs a
    secure origin, which file:// is not to Chromium: the page is served."""
    offered = not person.script("return document.getElementById('save-as').hidden;")
    if engine.name != "chromium":
        return ["Convert and save as is offered where the browser has no save-file picker"] if offered else []
    if not offered:
        return ["Convert and save as is not offered, though the browser has a save-file picker"]
    handler = type("Handler", (LoggingHandler,), {"log": []})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=os.path.dirname(page)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    faults = []
    try:
        person.open("http://127.0.0.1:%d/%s" % (server.server_port, os.path.basename(page)))
        person.wait_for("document.readyState === 'complete'", 30, "the page loaded")
        person.script(CHOSEN_FILE)
        case = Case("saved", "saved.bmp", photo_bitmap(160, 120), {"opt-z": True}, ["-z"])
        path = os.path.join(scratch, "files", case.filename)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_case_file(path, case)
        choose_path(person, path)
        set_form(person, case.form)
        person.click("#save-as")
        person.wait_for("document.getElementById('result').dataset.status", RUN_TIMEOUT, "the end of the conversion")
        transcript, page_name, expected = native_run(native, case, scratch)
        messages = person.script("return document.getElementById('messages').textContent;")
        if messages != transcript:
            faults.append("messages %r, the console printed %r" % (messages, transcript))
        if person.script("return window.suggestedName;") != page_name:
            faults.append("the picker was offered the name %r, not %r" % (person.script("return window.suggestedName;"),
                                                                        page_name))
        if person.script("return document.getElementById('result').dataset.saved;") != "yes":
            faults.append("not saved; the note says %r" % person.script("return document.getElementById('note').textContent;"))
        window = person.window
        saved = window.request("POST", window.session + "/execute/async", {"script": CHOSEN_BYTES, "args": []})
        saved = base64.b64decode(saved) if saved is not None else None
        if saved != expected:
            faults.append("the saved file (%s bytes) is not the console's page (%d bytes)"
                          % (None if saved is None else len(saved), len(expected)))
        if person.script("return document.getElementById('download') !== null;"):
            faults.append("a download is offered beside the saved file")
    finally:
        person.open("file://" + page)
        server.shutdown()
        server.server_close()
    return faults


# ---------------------------------------------------------------- requests

class LoggingHandler(http.server.SimpleHTTPRequestHandler):
    log = None  # the list every request path goes to

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.log.append(self.path)
        super().do_GET()

    def do_POST(self):
        self.log.append("POST " + self.path)
        self.send_error(405)


def requests_case(person, page, scratch):
    """Serves the page's folder, loads the page, converts a file: the requests made."""
    log = []
    handler = type("Handler", (LoggingHandler,), {"log": log})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=os.path.dirname(page)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        person.open("http://127.0.0.1:%d/%s" % (server.server_port, os.path.basename(page)))
        person.wait_for("document.readyState === 'complete'", 30, "the page loaded")
        time.sleep(0.5)
        loaded = list(log)
        path = os.path.join(scratch, "files", "photo.bmp")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(photo_bitmap(64, 48))
        convert_chosen(person, path)
        person.wait_for("!document.getElementById('preview').hidden", 10, "the preview")
        time.sleep(1)
    finally:
        server.shutdown()
        server.server_close()
    later = log[len(loaded):]
    faults = []
    if loaded != ["/" + os.path.basename(page)] and [p for p in loaded if p != "/favicon.ico"] != \
            ["/" + os.path.basename(page)]:
        faults.append("requests while loading: %r" % loaded)
    if later:
        faults.append("requests after the page had loaded: %r" % later)
    return faults


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, help="the converter page, quorvendaliska.html")
    parser.add_argument("--native", help="this machine's build of the program")
    parser.add_argument("--engine", action="append", choices=sorted(ENGINES))
    parser.add_argument("--only", default="", help="only the cases whose name holds this text")
    parser.add_argument("--requests", action="store_true", help="the requests of a served page instead")
    parser.add_argument("--screenshot", help="save the page after a PNG's conversion as this PNG (Chromium)")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    strict = bool(os.environ.get("CI"))
    names = args.engine or sorted(ENGINES)
    engines = [ENGINES[n]() for n in names]
    present = []
    for engine in engines:
        lacking = engine.missing()
        if lacking:
            print("%s %s: %s not found%s" % ("FAIL" if strict else "skipped", engine.name, " and ".join(lacking),
                                            " (CI is set: every engine must run)" if strict else ""))
        else:
            present.append(engine)
    if not present:
        return 1 if strict else SKIP
    if not os.path.exists(args.page):
        # The page is built by emscripten, which may be missing here.
        absent = not strict and shutil.which("emcc") is None
        print("%s no page at %s (cmake --build --preset web)" % ("skipped:" if absent else "FAIL", args.page))
        return SKIP if absent else 1
    if not args.requests and not args.native:
        parser.error("--native is needed")
    page = os.path.abspath(args.page)
    scratch = tempfile.mkdtemp(prefix="page_test")
    failed = 0
    try:
        for engine in present:
            downloads = tempfile.mkdtemp(prefix="downloads", dir=scratch)
            engine.start(scratch)
            window = None
            try:
                window = engine.open_in(downloads)
                person = Person(window)
                label = window.version if hasattr(window, "version") else engine.name
                if args.requests:
                    faults = requests_case(person, page, scratch)
                    failed += bool(faults)
                    print("%s %-8s no request after load%s" % ("FAIL" if faults else "ok  ", engine.name,
                                                              "".join("\n    " + f for f in faults)))
                    continue
                person.open("file://" + page)
                person.script(LISTEN_FOR_VIOLATIONS)
                for case in cases():
                    if args.only not in case.name:
                        continue
                    try:
                        faults = run_case(person, case, os.path.abspath(args.native), scratch, downloads)
                    except Exception as e:  # a driver error fails the case, the others still run
                        faults = ["%s: %s" % (type(e).__name__, e)]
                    failed += bool(faults)
                    print("%s %-8s %s%s" % ("FAIL" if faults else "ok  ", engine.name, case.name,
                                            "".join("\n    " + f for f in faults)))

                native = os.path.abspath(args.native)
                for case in picture_cases():
                    if args.only not in case.name:
                        continue
                    try:
                        faults = picture_case(person, case, native, scratch, downloads)
                    except Exception as e:  # a driver error fails the case, the others still run
                        faults = ["%s: %s" % (type(e).__name__, e)]
                    if args.screenshot and engine.name == "chromium" and case.name == SCREENSHOT_CASE:
                        person.screenshot(os.path.abspath(args.screenshot))
                    failed += bool(faults)
                    print("%s %-8s %s%s" % ("FAIL" if faults else "ok  ", engine.name, case.name,
                                            "".join("\n    " + f for f in faults)))
                walks = [
                    ("Cancel, with the progress shown", lambda: cancel_case(person, scratch)),
                    ("the form's notes", lambda: form_notes_case(person, scratch)),
                    ("a picture too large to decode", lambda: too_large_case(person, scratch)),
                    ("another file chosen while one is read",
                     lambda: cancelled_read_case(person, native, scratch, downloads)),
                    ("a file deleted after it was chosen", lambda: deleted_file_case(person, native, scratch, downloads)),
                    ("the page's policy, after all the above", lambda: policy_case(person, page)),
                    ("a page the browser cannot hold", lambda: memory_case(person, page, scratch)),
                    ("the core's memory spent", lambda: core_memory_case(person, scratch)),
                    ("Convert and save as", lambda: save_as_case(person, engine, page, native, scratch)),
                ]
                if engine.name == "firefox":
                    walks.append(("pixels altered for privacy", lambda: altered_pixels_case(engine, page, scratch)))
                for walk_name, walk in walks:
                    if args.only not in walk_name:
                        continue
                    try:
                        faults = walk()
                    except Exception as e:
                        faults = ["%s: %s" % (type(e).__name__, e)]
                    failed += bool(faults)
                    print("%s %-8s %s%s" % ("FAIL" if faults else "ok  ", engine.name, walk_name,
                                            "".join("\n    " + f for f in faults)))
                print("%s: %s" % (engine.name, label))
            finally:
                if window is not None:
                    window.close()
                engine.stop()
    finally:
        if args.keep:
            print("kept " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print("page: %s" % ("every case as the console" if not failed else "%d cases FAILED" % failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
