#!/usr/bin/env python3
"""The console dialogue of the real program, driven on a real pseudo-terminal.

Every case starts the binary in a session of its own. In most cases a fresh
pseudo-terminal is its controlling terminal and its standard output, so the
yes/no keys it reads from /dev/tty are written to the terminal's master side,
one key at a time, once the program has switched the terminal out of canonical
mode for that key. Words and numbers come either from a file given as standard
input or are typed on the terminal itself, where the terminal echoes them; the
expected transcripts include that echo. Some cases run with no controlling
terminal at all.

After every run on a terminal the terminal's settings must be exactly what they
were before the run, whatever way the run ended (a normal end, an error end, a
signal).

    dialogue_test.py --binary build/quorvendaliska [--only TEXT] [--keep]

Exit status 0 when every case passes, 1 otherwise.
"""

import argparse
import concurrent.futures
import contextlib
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bitmap_changes  # noqa: E402
import bitmaps  # noqa: E402
from folders import read_file  # noqa: E402

# Only guards against a program that hangs; no case relies on these times.
STEP_TIMEOUT = 10.0  # for one expected piece of output, or one key read to begin
END_TIMEOUT = 15.0  # for the end of the run after the last step (pauses are at most 6 s)
# An end that must come at once (no terminal, end of input) may take at most
# this long after the point where the program would otherwise wait.
PROMPT_END_LIMIT = 2.0

# Starts the program as the leader of a new session whose controlling terminal
# is the pseudo-terminal on the descriptor given (or none for -1), with the
# signals that the Python interpreter changes at start-up put back to default
# and no core file for a run ended by SIGQUIT; with "closed" standard input is
# closed before the program starts.
LAUNCHER = r"""
import fcntl, os, resource, signal, sys, termios
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
for name in ("SIGPIPE", "SIGXFSZ", "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"):
    signal.signal(getattr(signal, name), signal.SIG_DFL)
tty = int(sys.argv[1])
if tty >= 0:
    fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
    os.close(tty)
if sys.argv[2] == "closed":
    os.close(0)
os.execv(sys.argv[3], sys.argv[4:])
"""

# Where the program's terminal and standard input come from.
CONTROLLING = "the pseudo-terminal is the controlling terminal and standard output"
DETACHED = "no controlling terminal; standard output on a pseudo-terminal"
NO_TERMINAL = "no controlling terminal; standard output a pipe"
TERMINAL_INPUT = "standard input is the pseudo-terminal"
NULL_INPUT = "standard input is /dev/null"
CLOSED_INPUT = "standard input is closed"

# ---------------------------------------------------------------- pictures

WHITE, RED, BLUE, MAGENTA = 0xFFFFFF, 0xFF0000, 0x0000FF, 0xFF00FF

# Five by four, top row first: a red and a white rectangle over three rows, a
# blue last column, and a last row with a magenta pixel among white ones.
PICTURE = [
    [RED, RED, WHITE, WHITE, BLUE],
    [RED, RED, WHITE, WHITE, BLUE],
    [RED, RED, WHITE, WHITE, BLUE],
    [WHITE, MAGENTA, WHITE, WHITE, BLUE],
]


# The page of PICTURE titled pic.bmp with the defaults of an interactive run:
# block compression, the DOCTYPE fix and transparency on, background ffffff,
# scale 1, line feeds kept. Every line ends in CR LF except the last.
DEFAULT_PAGE = "\r\n".join([
    "<html>",
    "<head><title>pic.bmp</title></head>",
    "<body>",
    "<table width=5 height=4 bgcolor=#ffffff cellpadding=0 cellspacing=0>",
    "<tr width=5 height=1>",
    "<td width=2 colspan=2 rowspan=3 bgcolor=#ff0000></td>",
    "<td width=2 colspan=2 rowspan=3></td>",
    "<td width=1 bgcolor=#0000ff></td>",
    "</tr>",
    "<tr width=5 height=1>",
    "<td width=1 bgcolor=#0000ff></td>",
    "</tr>",
    "<tr width=5 height=1>",
    "<td width=1 bgcolor=#0000ff></td>",
    "</tr>",
    "<tr width=5 height=1>",
    "<td width=1></td>",
    "<td width=1 bgcolor=#ff00ff></td>",
    "<td width=1></td>",
    "<td width=1></td>",
    "<td width=1 bgcolor=#0000ff></td>",
    "</tr>",
    "</table>",
    "</body>",
    "</html>",
]).encode()

# ---------------------------------------------------------------- transcripts

NOTICE = "\x00notice\x00"  # the banner's notice line: its text is free, its frame is not
ANY = "\x00any\x00"  # any text within one line

BANNER = (
    " ------------------------------------------- \n"
    "|                                           |\n"
    "|    Quorvendaliska HTML layout generator   |\n"
    "|                 v1.0.0.1                  |\n"
    "|                                           |\n"
    + NOTICE + "\n"
    "|                                           |\n"
    " ------------------------------------------- \n"
)

USAGE = (
    "Quorvendaliska HTML layout generator v1.0.0.1\n"
    "usage:\n"
    "-f = input filename [string]\n"
    "-n = output filename [string] (optional)\n"
    "-x = scale [int] (optional)\n"
    "-g = table block size [int] (width and height = single param)(optional)\n"
    "-b = background colour [string] (optional)\n"
    "-r = raw output? (optional)(not functional in c version)\n"
    "-k = process transparency (optional)(when no bgcolor specified)\n"
    "-z = use block compression (optional)\n"
    "-w = minimum compression block size [int] (optional)\n"
    "-v = filter colour [string] (optional with block compresion)\n"
    "-d = fix DOCTYPE error (optional with block compresion)\n"
    "-a = full header (optional)\n"
    "-h = html (default)(no parameter)\n"
    "-c = css (optional)\n"
    "-s = strict css (optional with css)(use full property names)\n"
    "-t = don't generate return characters (optional)\n"
)

ASK_FILE = "enter filename : "
ASK_OPTIONS = "choose further options y/n ?\n"
DEFAULT_OPTIONS = "using default options!\n"
SELECT = "select output options...\n"
ASK_COMPRESSION = "block compression :  y/n ?\n"
COMPRESSION_ON = "using block compression...\n"
COMPRESSION_OFF = "no block compression!\n"
ASK_COLOUR = "specify background color (default: ffffff) :  y/n ?\n"
DEFAULT_COLOUR = "using default background color!\n"
ENTER_COLOUR = "enter background color (hex format) : "
BAD_COLOUR = "invalid background color!\n"
ENTER_SCALE = "enter scale : "
NOT_A_NUMBER = "entry not a number...\nusing default scale (x1)!\n"
ASK_RETURNS = "omit return characters :  y/n ?\n"
RETURNS_OMITTED = "omitting return characters...\n"
RETURNS_KEPT = "including return characters!\n"
ASK_GO = "go for it... y/n ?\n"
FINISHED = "processing...\ndone...\n"
BYE = "bye...\n"
BAD_NAME = "invalid filename!\n"
NO_CONSOLE = "no console to read keys from!\n"
INPUT_ENDED = "standard input ended!\n"
CHANGED = "bitmap changed while the page was written!\n"


def loaded(name="pic.bmp", page="pic.html"):
    """What follows the banner up to the first question once the bitmap is read."""
    return f"filename: {name}\nbitmap loaded...\nhtml output name: {page}\n"


def transcript_pattern(expected):
    parts = re.split("(\x00[a-z]+\x00)", expected)
    pattern = ""
    for part in parts:
        if part == NOTICE:
            pattern += r"\|[ -~]{43}\|"
        elif part == ANY:
            pattern += r"[^\n]*"
        else:
            pattern += re.escape(part)
    return re.compile(pattern, re.DOTALL)


def check_transcript(actual, expected):
    if not transcript_pattern(expected).fullmatch(actual):
        shown = expected.replace(NOTICE, "|<43 characters of notice>|").replace(ANY, "<any>")
        raise AssertionError(f"transcript differs\n--- expected\n{shown!r}\n--- actual\n{actual!r}")


# ---------------------------------------------------------------- driving a run

def terminal_settings(fd):
    return termios.tcgetattr(fd)


def in_canonical_mode(fd):
    return bool(terminal_settings(fd)[3] & termios.ICANON)


class Output:
    """Collects what a descriptor delivers, in a thread of its own, until its end."""

    def __init__(self, fd, terminal):
        self.fd = fd
        self.terminal = terminal  # a terminal shows each line feed written as CR LF
        self.data = bytearray()
        self.ended = False
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # EIO on the master once no descriptor of the slave is open
                chunk = b""
            with self.changed:
                if chunk:
                    self.data += chunk
                else:
                    self.ended = True
                self.changed.notify_all()
            if not chunk:
                return

    def wait_for(self, text, start, process):
        """The position just past the first `text` at or after `start`."""
        wanted = text.encode()
        if self.terminal:
            wanted = wanted.replace(b"\n", b"\r\n")
        deadline = time.monotonic() + STEP_TIMEOUT
        ended_at = None
        with self.changed:
            while True:
                found = self.data.find(wanted, start)
                if found >= 0:
                    return found + len(wanted)
                now = time.monotonic()
                if process.poll() is not None and ended_at is None:
                    ended_at = now  # what the program wrote may still be on its way
                if now > deadline or self.ended or (ended_at is not None and now - ended_at > 0.5):
                    raise AssertionError(f"output never showed {text!r}")
                self.changed.wait(0.05)

    def wait_end(self):
        self.thread.join(5.0)
        if self.thread.is_alive():
            raise AssertionError("the output did not end after the run")


class Result:
    def __init__(self, status, transcript, last_prompt_to_end, settings_before, settings_after):
        self.status = status
        self.transcript = transcript
        self.last_prompt_to_end = last_prompt_to_end
        self.settings_before = settings_before
        self.settings_after = settings_after


def key(prompt, data, before=None):
    """A yes/no key, pressed once the program reads keys after `prompt`;
    `before`, a function without arguments, is called just before it is."""
    return ("key", prompt, data, before)


def typed(prompt, data):
    """Text typed on the terminal (standard input) once `prompt` shows."""
    return ("type", prompt, data, None)


def awaited(prompt):
    """Only waits for `prompt`; the run is expected to end right after it."""
    return ("wait", prompt, b"", None)


def run_program(binary, argv, steps=(), *, cwd, stdin=TERMINAL_INPUT, terminal=CONTROLLING, signal_after=None):
    """Runs `binary` with the argument vector `argv` (argv[0] included).

    `stdin` is TERMINAL_INPUT, NULL_INPUT, CLOSED_INPUT or the bytes of a
    file given as standard input. `signal_after`, a function of (process, master, slave), is
    called after the last step instead of waiting for a normal end.
    """
    master, slave = os.openpty()
    stdin_file = None
    output_fd = master
    pipe_write = None
    process = None
    try:
        before = terminal_settings(slave)
        if stdin == TERMINAL_INPUT:
            stdin_arg = slave
        elif stdin in (NULL_INPUT, CLOSED_INPUT):
            stdin_arg = subprocess.DEVNULL  # the launcher closes it for CLOSED_INPUT
        else:
            path = os.path.join(cwd, "..", os.path.basename(cwd) + ".stdin")
            with open(path, "wb") as f:
                f.write(stdin)
            stdin_file = open(path, "rb")
            stdin_arg = stdin_file
        if terminal == NO_TERMINAL:
            output_fd, pipe_write = os.pipe()
            out_arg = pipe_write
        else:
            out_arg = slave
        output = Output(output_fd, terminal != NO_TERMINAL)
        controlling = os.dup(slave) if terminal == CONTROLLING else -1
        pass_fds = (controlling,) if controlling >= 0 else ()
        process = subprocess.Popen(
            [sys.executable, "-c", LAUNCHER, str(controlling), "closed" if stdin == CLOSED_INPUT else "open",
             binary, *argv],
            stdin=stdin_arg, stdout=out_arg, stderr=out_arg, cwd=cwd,
            pass_fds=pass_fds, start_new_session=True)
        if controlling >= 0:
            os.close(controlling)
        if pipe_write is not None:
            os.close(pipe_write)
            pipe_write = None

        position = 0
        last_prompt = time.monotonic()
        for kind, prompt, data, action in steps:
            position = output.wait_for(prompt, position, process)
            last_prompt = time.monotonic()
            if kind == "key":
                wait_for_key_read(process, slave)
            if action is not None:
                action()
            if data:
                os.write(master, data)
        if signal_after is not None:
            signal_after(process, master, slave)
        try:
            status = process.wait(END_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the run did not end") from None
        ended = time.monotonic()
        after = terminal_settings(slave)
        os.close(slave)
        slave = None
        output.wait_end()
        text = bytes(output.data)
        if terminal != NO_TERMINAL:
            text = text.replace(b"\r\n", b"\n")  # the terminal's own output processing
        return Result(status, text.decode("latin-1"), ended - last_prompt, before, after)
    except AssertionError as failure:
        shown = bytes(output.data).decode("latin-1") if "output" in locals() else ""
        raise AssertionError(f"{failure}\n--- output so far\n{shown!r}") from None
    finally:
        if process is not None and process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        for fd in (slave, pipe_write):
            if fd is not None:
                os.close(fd)
        if stdin_file is not None:
            stdin_file.close()
        if output_fd != master:
            os.close(output_fd)
        os.close(master)


def wait_for_key_read(process, slave):
    """Waits until the program has left canonical mode to read a key."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while in_canonical_mode(slave):
        if process.poll() is not None:
            raise AssertionError("the run ended where a key should be read")
        if time.monotonic() > deadline:
            raise AssertionError("the program never began to read a key")
        time.sleep(0.002)


# ---------------------------------------------------------------- checks

def check_end(result, expected, *, settings_kept=True):
    if result.status != 1:
        raise AssertionError(f"exit status {result.status}, expected 1\n{result.transcript!r}")
    check_transcript(result.transcript, expected)
    if settings_kept:
        check_settings_kept(result)


def check_settings_kept(result):
    if result.settings_after != result.settings_before:
        raise AssertionError(f"terminal settings changed by the run:\nbefore {result.settings_before}\n"
                             f"after  {result.settings_after}")


def check_prompt_end(result):
    if result.last_prompt_to_end > PROMPT_END_LIMIT:
        raise AssertionError(f"the run ended {result.last_prompt_to_end:.2f} s after the point where it "
                             f"would wait, more than {PROMPT_END_LIMIT} s")


def check_files(directory, expected_names):
    names = sorted(os.listdir(directory))
    if names != sorted(expected_names):
        raise AssertionError(f"files in {directory}: {names}, expected {sorted(expected_names)}")


def check_page(path, expected):
    actual = read_file(path)
    if actual != expected:
        raise AssertionError(f"page {path} differs\n--- expected\n{expected!r}\n--- actual\n{actual!r}")


def same_page_as_options(binary, directory, page, options):
    """The page must equal the one that a command-line run with `options` writes."""
    reference = "options.html"
    run = subprocess.run([binary, "-f", "pic.bmp", "-n", reference, *options], cwd=directory,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=END_TIMEOUT,
                         start_new_session=True)
    if not run.stdout.endswith(b"done...\n"):
        raise AssertionError(f"the command-line run with {options} failed: {run.stdout!r}")
    expected = read_file(os.path.join(directory, reference))
    os.remove(os.path.join(directory, reference))
    check_page(os.path.join(directory, page), expected)


# ---------------------------------------------------------------- the cases

CASES = []


def case(name, *rows):
    """Registers a case; with rows, one case per row, the row given as arguments."""
    def register(function):
        if rows:
            for row in rows:
                CASES.append((f"{name}: {row[0]}", function, row[1:]))
        else:
            CASES.append((name, function, ()))
        return function
    return register


class Place:
    """A temporary directory of one case: the bitmap in pics/, runs started in work/."""

    def __init__(self, root):
        self.root = root
        self.pics = os.path.join(root, "pics")
        self.work = os.path.join(root, "work")
        os.mkdir(self.pics)
        os.mkdir(self.work)
        self.bitmap = os.path.join(self.pics, "pic.bmp")
        with open(self.bitmap, "wb") as f:
            f.write(bitmaps.bitmap(len(PICTURE[0]), len(PICTURE), 24, PICTURE))

    def link(self, name):
        """A symbolic link to the binary, in the work directory, by name."""
        path = os.path.join(self.work, name)
        os.symlink(BINARY, path)
        return path

    def bitmap_in_work(self, name="pic.bmp"):
        shutil.copy(self.bitmap, os.path.join(self.work, name))


def one_argument(place, steps, **options):
    return run_program(BINARY, [BINARY, place.bitmap], steps, cwd=place.work, **options)


def no_argument(place, steps, argv0_name="quorvendaliska.exe", **options):
    program = place.link(argv0_name)
    return run_program(program, [program], steps, cwd=place.work, **options)


@case("one-argument run, each first answer that is no, then the confirmation",
      # (label, key at the first question, key at the confirmation, confirmed)
      ("n then y", b"n", b"y", True),
      ("upper-case Y is no", b"Y", b"y", True),
      ("Enter is no", b"\r", b"y", True),
      ("Escape alone is no", b"\x1b", b"y", True),
      ("a cursor key is read whole and is no", b"\x1b[A", b"y", True),
      ("a function key is read whole and is no", b"\x1b[15~", b"y", True),
      ("n refuses the confirmation", b"n", b"n", False),
      ("Y refuses the confirmation", b"n", b"Y", False),
      ("a cursor key refuses the confirmation", b"n", b"\x1b[B", False),
      ("a zero code before y is passed over", b"n", b"\x00y", True),
      ("code 0xe0 (negative) before y is passed over", b"n", b"\xe0y", True),
      ("code 0xff (negative) before y is passed over", b"n", b"\xffy", True))
def keys_and_confirmation(place, first, confirmation, confirmed):
    result = one_argument(place, [key(ASK_OPTIONS, first), key(ASK_GO, confirmation)])
    end = FINISHED if confirmed else BYE
    check_end(result, BANNER + loaded() + ASK_OPTIONS + DEFAULT_OPTIONS + ASK_GO + end)
    if confirmed:
        check_page(os.path.join(place.pics, "pic.html"), DEFAULT_PAGE)
        check_files(place.pics, ["pic.bmp", "pic.html"])
    else:
        check_files(place.pics, ["pic.bmp"])
    check_files(place.work, [])


@case("full options path typed on the terminal: no compression, upper-case colour, scale 12abc, omit returns")
def full_options_path(place):
    result = one_argument(place, [
        key(ASK_OPTIONS, b"y"),
        key(ASK_COMPRESSION, b"n"),
        key(ASK_COLOUR, b"y"),
        typed(ENTER_COLOUR, b"FF00FF\n"),
        typed(ENTER_SCALE, b"12abc\n"),
        key(ASK_RETURNS, b"y"),
        key(ASK_GO, b"y"),
    ])
    check_end(result, BANNER + loaded() + ASK_OPTIONS + SELECT + ASK_COMPRESSION + COMPRESSION_OFF
              + ASK_COLOUR + ENTER_COLOUR + "FF00FF\n" + "background color : FF00FF\n"
              + ENTER_SCALE + "12abc\n" + "scale x12\n"
              + ASK_RETURNS + RETURNS_OMITTED + ASK_GO + FINISHED)
    # Transparency and the DOCTYPE fix stay on in an interactive run.
    same_page_as_options(BINARY, place.pics, "pic.html", ["-b", "FF00FF", "-x", "12", "-t", "-d"])
    check_files(place.pics, ["pic.bmp", "pic.html"])


@case("scale entry from redirected input, with block compression and the default colour",
      # (label, standard input, message, scale of the page)
      ("abc is not a number", b"abc\n", NOT_A_NUMBER, 1),
      ("0 is shown and the page uses 1", b"0\n", "scale x0\n", 1),
      ("-2 is shown and the page uses 1", b"-2\n", "scale x-2\n", 1),
      ("+4 is 4", b"+4\n", "scale x4\n", 4),
      ("blank lines before the number are skipped", b"\n  \n\t7\n", "scale x7\n", 7),
      ("a number below the 32-bit range saturates", b"-99999999999\n", "scale x-2147483648\n", 1),
      ("a number above the 32-bit range saturates", b"99999999999\n", "scale x2147483647\n", 2147483647))
def scale_entry(place, text, message, page_scale):
    result = one_argument(place, [
        key(ASK_OPTIONS, b"y"),
        key(ASK_COMPRESSION, b"y"),
        key(ASK_COLOUR, b"n"),
        key(ASK_RETURNS, b"n"),
        key(ASK_GO, b"y"),
    ], stdin=text)
    check_end(result, BANNER + loaded() + ASK_OPTIONS + SELECT + ASK_COMPRESSION + COMPRESSION_ON
              + ASK_COLOUR + DEFAULT_COLOUR + ENTER_SCALE + message
              + ASK_RETURNS + RETURNS_KEPT + ASK_GO + FINISHED)
    same_page_as_options(BINARY, place.pics, "pic.html", ["-z", "-d", "-k", "-x", str(page_scale)])


@case("colour entry that fails its test ends the run",
      # (label, standard input, the entry as shown)
      ("a leading number sign", b"#ffffff\n", "#ffffff"),
      ("three digits", b"fff\n", "fff"),
      ("seven digits", b"fffffff\n", "fffffff"),
      ("not hexadecimal", b"gggggg\n", "gggggg"),
      ("a blank inside: only the first word is read", b"ff ff ff\n", "ff"),
      ("longer than its 32-byte buffer", b"a" * 40 + b"\n", "a" * 40))
def bad_colour(place, text, shown):
    result = one_argument(place, [
        key(ASK_OPTIONS, b"y"),
        key(ASK_COMPRESSION, b"n"),
        key(ASK_COLOUR, b"y"),
    ], stdin=text)
    check_end(result, BANNER + loaded() + ASK_OPTIONS + SELECT + ASK_COMPRESSION + COMPRESSION_OFF
              + ASK_COLOUR + ENTER_COLOUR + f"background color : {shown}\n" + BAD_COLOUR)
    check_files(place.pics, ["pic.bmp"])


@case("no-argument run through a name with .exe, file name typed on the terminal",
      # (label, typed text, its echo, name shown, bitmap found)
      ("a name after blank lines", b"\n  \n\tpic.bmp\n", "\n  \n\tpic.bmp\n", "pic.bmp", True),
      ("a name with a blank gives the first word only", b"my pic.bmp\n", "my pic.bmp\n", "my", False),
      ("a name longer than its buffer", b"a" * 300 + b".bmp\n", "a" * 300 + ".bmp\n", ANY, False))
def typed_file_name(place, text, echo, shown, found):
    place.bitmap_in_work("pic.bmp")
    place.bitmap_in_work("my pic.bmp")  # exists, yet the name read is "my"
    steps = [typed(ASK_FILE, text)]
    if found:
        steps += [key(ASK_OPTIONS, b"n"), key(ASK_GO, b"y")]
    result = no_argument(place, steps)
    if found:
        expected = (BANNER + ASK_FILE + echo + loaded(shown) + ASK_OPTIONS + DEFAULT_OPTIONS + ASK_GO
                    + FINISHED)
    else:
        expected = BANNER + ASK_FILE + echo + f"filename: {shown}\n" + BAD_NAME
    check_end(result, expected)
    links = ["quorvendaliska.exe", "pic.bmp", "my pic.bmp"]
    if found:
        check_page(os.path.join(place.work, "pic.html"), DEFAULT_PAGE)
        links.append("pic.html")
    check_files(place.work, links)


@case("no-argument run under a name without .exe shows the usage and asks nothing",
      # (label, name of the link started, argument 0 as passed)
      ("the bare program name", "quorvendaliska", None),
      ("an upper-case .EXE", "quorvendaliska.EXE", None),
      ("a name that begins with .exe", "quorvendaliska", ".exe"))
def usage_without_exe(place, link_name, argv0):
    program = place.link(link_name)
    result = run_program(program, [argv0 or program], cwd=place.work)
    check_end(result, USAGE)


@case("no-argument run with name, colour and scale redirected from a file, keys from the terminal")
def redirected_input(place):
    place.bitmap_in_work("pic.bmp")
    result = no_argument(place, [
        key(ASK_OPTIONS, b"y"),
        key(ASK_COMPRESSION, b"y"),
        key(ASK_COLOUR, b"y"),
        key(ASK_RETURNS, b"n"),
        key(ASK_GO, b"y"),
    ], stdin=b"pic.bmp FF00FF\n\n 3\n")
    check_end(result, BANNER + ASK_FILE + loaded() + ASK_OPTIONS + SELECT + ASK_COMPRESSION + COMPRESSION_ON
              + ASK_COLOUR + ENTER_COLOUR + "background color : FF00FF\n" + ENTER_SCALE + "scale x3\n"
              + ASK_RETURNS + RETURNS_KEPT + ASK_GO + FINISHED)
    same_page_as_options(BINARY, place.work, "pic.html", ["-z", "-d", "-b", "FF00FF", "-x", "3"])


@case("no terminal to read keys from ends the run at the first key",
      # (label, way of running, standard input, terminal)
      ("one-argument run, output to a pipe", "one", NULL_INPUT, NO_TERMINAL),
      ("no-argument run, output to a terminal that is not its own", "none", b"pic.bmp\n", DETACHED))
def no_terminal(place, way, stdin, terminal):
    steps = [awaited(ASK_OPTIONS)]
    if way == "one":
        result = one_argument(place, steps, stdin=stdin, terminal=terminal)
        expected = BANNER + loaded() + ASK_OPTIONS + NO_CONSOLE
    else:
        place.bitmap_in_work("pic.bmp")
        result = no_argument(place, steps, stdin=stdin, terminal=terminal)
        expected = BANNER + ASK_FILE + loaded() + ASK_OPTIONS + NO_CONSOLE
    check_end(result, expected)
    check_prompt_end(result)
    check_files(place.pics, ["pic.bmp"])


@case("standard input that ends where a word or number is read ends the run",
      # (label, way of running, keys and typed text up to the read, standard input, transcript after the banner)
      ("file name, empty input", "none", [], NULL_INPUT, ASK_FILE),
      ("file name, only blank lines", "none", [], b"\n \n\t\n", ASK_FILE),
      ("file name, end of file typed on the terminal", "none", [typed(ASK_FILE, b"\x04")], TERMINAL_INPUT,
       ASK_FILE),
      ("colour", "one", [key(ASK_OPTIONS, b"y"), key(ASK_COMPRESSION, b"n"), key(ASK_COLOUR, b"y")], b"",
       loaded() + ASK_OPTIONS + SELECT + ASK_COMPRESSION + COMPRESSION_OFF + ASK_COLOUR + ENTER_COLOUR),
      ("scale, after blanks", "one", [key(ASK_OPTIONS, b"y"), key(ASK_COMPRESSION, b"n"), key(ASK_COLOUR, b"n")],
       b"  \n\n", loaded() + ASK_OPTIONS + SELECT + ASK_COMPRESSION + COMPRESSION_OFF + ASK_COLOUR
       + DEFAULT_COLOUR + ENTER_SCALE))
def input_ends(place, way, steps, stdin, before_end):
    last_prompt = before_end[before_end.rfind("\n") + 1:]
    if not steps or steps[-1][1] != last_prompt:
        steps = steps + [awaited(last_prompt)]
    if way == "one":
        result = one_argument(place, steps, stdin=stdin)
    else:
        result = no_argument(place, steps, stdin=stdin)
    check_end(result, BANNER + before_end + INPUT_ENDED)
    check_prompt_end(result)
    check_files(place.pics, ["pic.bmp"])


@case("closed standard input is no input: the colour question reads no file of the run")
def closed_input(place):
    # Larger than the reader's first read, so that a bitmap that took
    # descriptor 0 would still have bytes there to give as the answer.
    with open(place.bitmap, "wb") as f:
        f.write(bitmaps.bitmap(160, 160, 24, lambda x, y: 0x66F0F0))
    result = one_argument(place, [key(ASK_OPTIONS, b"y"), key(ASK_COMPRESSION, b"n"), key(ASK_COLOUR, b"y"),
                                  awaited(ENTER_COLOUR)], stdin=CLOSED_INPUT)
    check_end(result, BANNER + loaded() + ASK_OPTIONS + SELECT + ASK_COMPRESSION + COMPRESSION_OFF + ASK_COLOUR
              + ENTER_COLOUR + INPUT_ENDED)
    check_prompt_end(result)
    check_files(place.pics, ["pic.bmp"])


def control_character(index):
    """Types the terminal's own character for `index` (VINTR, VQUIT)."""
    return lambda process, master, slave: os.write(master, terminal_settings(slave)[6][index])


def signal_to_group(number):
    return lambda process, master, slave: os.killpg(process.pid, number)


@case("a signal while a key is read ends the run and puts the terminal back",
      # (label, how the signal is sent, the signal)
      ("the interrupt character (Ctrl-C) typed", control_character(termios.VINTR), signal.SIGINT),
      ("the quit character (Ctrl-\\) typed", control_character(termios.VQUIT), signal.SIGQUIT),
      ("SIGINT to the process group", signal_to_group(signal.SIGINT), signal.SIGINT),
      ("SIGTERM", signal_to_group(signal.SIGTERM), signal.SIGTERM),
      ("SIGHUP", signal_to_group(signal.SIGHUP), signal.SIGHUP),
      ("SIGUSR1", signal_to_group(signal.SIGUSR1), signal.SIGUSR1),
      ("SIGALRM", signal_to_group(signal.SIGALRM), signal.SIGALRM),
      ("SIGXCPU (a CPU time limit)", signal_to_group(signal.SIGXCPU), signal.SIGXCPU),
      # The signals of a crash, sent from outside: the terminal is put back all the same.
      ("SIGSEGV", signal_to_group(signal.SIGSEGV), signal.SIGSEGV),
      ("SIGBUS", signal_to_group(signal.SIGBUS), signal.SIGBUS),
      ("SIGFPE", signal_to_group(signal.SIGFPE), signal.SIGFPE),
      ("SIGILL", signal_to_group(signal.SIGILL), signal.SIGILL),
      ("SIGABRT", signal_to_group(signal.SIGABRT), signal.SIGABRT))
def signal_during_key(place, send, number):
    result = one_argument(place, [key(ASK_OPTIONS, b"")], signal_after=send)
    if result.status != -number:
        raise AssertionError(f"exit status {result.status}, expected death by signal {number}")
    check_transcript(result.transcript, BANNER + loaded() + ASK_OPTIONS)
    check_settings_kept(result)
    local_modes = result.settings_after[3]
    if not (local_modes & termios.ECHO and local_modes & termios.ICANON):
        raise AssertionError("echo and canonical mode are not back on")
    check_files(place.pics, ["pic.bmp"])


MID_PAGE_SIDE = 3000  # a page of about 330 MB, written for a tenth of a second or more
MID_PAGE_ATTEMPTS = 8


def caught_mid_page(place, act, change=None):
    """Runs the one-argument dialogue on big.bmp, answered n and y, over an
    earlier big.html, and stops the run once its temporary page grows, while
    it is still in mid-page; act(process) is done to the stopped run before it
    goes on. A run that got past its last row before it was stopped proves
    nothing and is made again, with other noise. Gives the run's result and
    the names of the files that were there before it. change, where given,
    names the change act does, for a picture arranged for it."""
    big = os.path.join(place.pics, "big.bmp")
    earlier = os.path.join(place.pics, "big.html")
    known = {"pic.bmp", "big.bmp", "big.html"}
    caught = []

    def stop_and_act(process, master, slave):
        caught.append(bitmap_changes.stop_mid_page(process, place.pics, known, MID_PAGE_SIDE ** 2))
        if caught[-1]:
            act(process)
        bitmap_changes.go_on(process)

    for attempt in range(MID_PAGE_ATTEMPTS):
        with open(big, "wb") as f:
            f.write(bitmap_changes.picture_for(change, bitmap_changes.noise(MID_PAGE_SIDE, attempt)))
        with open(earlier, "wb") as f:
            f.write(b"earlier page")
        result = run_program(BINARY, [BINARY, big],
                             [key(ASK_OPTIONS, b"n"), key(ASK_GO, b"y"), awaited("processing...\n")],
                             cwd=place.work, signal_after=stop_and_act)
        if caught[-1]:
            return result, known
    raise AssertionError(f"no run of {MID_PAGE_ATTEMPTS} was caught in mid-page")


@case("a signal while the page is written removes the temporary page; the earlier page and the terminal stay",
      ("SIGINT", signal.SIGINT),
      ("SIGTERM", signal.SIGTERM),
      ("SIGHUP", signal.SIGHUP),
      ("SIGQUIT", signal.SIGQUIT),
      ("SIGABRT, as an abort ends it", signal.SIGABRT),
      ("SIGSEGV, as a fault ends it", signal.SIGSEGV))
def signal_during_page(place, number):
    # The run is stopped first, so that on a busy machine the page cannot be
    # finished between seeing it grow and sending the signal; the signal
    # waits until the run goes on.
    result, known = caught_mid_page(place, lambda process: os.killpg(process.pid, number))
    if result.status != -number:
        raise AssertionError(f"exit status {result.status}, expected death by signal {number}")
    # The progress line may stand after "processing...".
    check_transcript(result.transcript, BANNER + loaded("big.bmp", "big.html") + ASK_OPTIONS + DEFAULT_OPTIONS
                     + ASK_GO + "processing...\n" + ANY)
    check_settings_kept(result)
    check_files(place.pics, sorted(known))
    check_page(os.path.join(place.pics, "big.html"), b"earlier page")


@contextlib.contextmanager
def placed(place, where):
    """The case's place on the disk, or a place of its own on a file system in memory."""
    if where == "disk":
        yield place
        return
    root = bitmap_changes.tmpfs_folder()
    if root is None:
        raise AssertionError("no file system in memory at /dev/shm")
    try:
        yield Place(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


FOLDERS = ("disk", "tmpfs")


@case("the bitmap's bytes changed while the confirmation waits: no page, an earlier page stays",
      *[(f"{name}, on {where}", name, where) for name in bitmap_changes.CHANGES for where in FOLDERS])
def changed_at_last_question(place, change, where):
    with placed(place, where) as place:
        earlier = os.path.join(place.pics, "pic.html")
        with open(earlier, "wb") as f:
            f.write(b"earlier page")
        with open(place.bitmap, "rb") as f:
            picture = bitmap_changes.picture_for(change, f.read())
        with open(place.bitmap, "wb") as f:
            f.write(picture)
        result = one_argument(place, [key(ASK_OPTIONS, b"n"),
                                      key(ASK_GO, b"y", before=lambda: bitmap_changes.CHANGES[change](place.bitmap))])
        check_end(result, BANNER + loaded() + ASK_OPTIONS + DEFAULT_OPTIONS + ASK_GO + "processing...\n" + CHANGED)
        check_page(earlier, b"earlier page")
        check_files(place.pics, ["pic.bmp", "pic.html"])


@case("the bitmap's record or names changed while the confirmation waits, no byte: the page of the picture",
      *[(f"{name}, on {where}", name, where) for name in bitmap_changes.RECORD_CHANGES for where in FOLDERS])
def record_changed_at_last_question(place, change, where):
    with placed(place, where) as place:
        result = one_argument(place, [key(ASK_OPTIONS, b"n"),
                                      key(ASK_GO, b"y",
                                          before=lambda: bitmap_changes.RECORD_CHANGES[change](place.bitmap))])
        check_end(result, BANNER + loaded() + ASK_OPTIONS + DEFAULT_OPTIONS + ASK_GO + FINISHED)
        check_page(os.path.join(place.pics, "pic.html"), DEFAULT_PAGE)
        left = [] if change == "deleted" else ["pic.bmp"]
        left += ["pic.bmp" + extra for extra in bitmap_changes.RECORD_CHANGE_NAMES.get(change, [])]
        check_files(place.pics, left + ["pic.html"])


@case("the bitmap's bytes changed while the page is written: no page, no temporary page, an earlier page stays",
      *[(f"{name}, on disk", name, "disk") for name in bitmap_changes.CHANGES],
      *[(f"{name}, on tmpfs", name, "tmpfs") for name in ("written through a shared mapping",
                                                          "a byte flipped, its times put back")])
def changed_mid_page(place, change, where):
    with placed(place, where) as place:
        big = os.path.join(place.pics, "big.bmp")
        result, known = caught_mid_page(place, lambda process: bitmap_changes.CHANGES[change](big), change)
        # The progress line may stand after "processing...".
        check_end(result, BANNER + loaded("big.bmp", "big.html") + ASK_OPTIONS + DEFAULT_OPTIONS + ASK_GO
                  + "processing...\n" + ANY + CHANGED)
        check_page(os.path.join(place.pics, "big.html"), b"earlier page")
        check_files(place.pics, sorted(known))


# ---------------------------------------------------------------- main

def run_case(name, function, row, keep):
    root = tempfile.mkdtemp(prefix="qv-pty-")
    started = time.monotonic()
    try:
        function(Place(root), *row)
        return name, None, time.monotonic() - started
    except AssertionError as failure:
        return name, str(failure), time.monotonic() - started
    except Exception:  # a fault of the driver itself
        return name, traceback.format_exc(), time.monotonic() - started
    finally:
        if keep:
            print(f"kept {root} for {name}")
        else:
            shutil.rmtree(root, ignore_errors=True)


def main():
    global BINARY
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only", default="", help="run only the cases whose name contains this text")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directories")
    args = parser.parse_args()
    BINARY = os.path.abspath(args.binary)
    chosen = [c for c in CASES if args.only in c[0]]
    started = time.monotonic()
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
        futures = [pool.submit(run_case, name, function, row, args.keep) for name, function, row in chosen]
        for future in futures:
            name, failure, seconds = future.result()
            if failure is None:
                print(f"ok    {name} ({seconds:.1f} s)")
            else:
                failures += 1
                print(f"FAIL  {name} ({seconds:.1f} s)\n{failure}\n")
    print(f"{len(chosen) - failures} of {len(chosen)} passed in {time.monotonic() - started:.1f} s")
    return 1 if failures else 0


BINARY = None

if __name__ == "__main__":
    sys.exit(main())
