#!/usr/bin/env python3
"""Every command line of the user's documents, run as they stand, and checked
against what the document says it does: README.md, the Windows zip's
README.txt (packaging/README.txt.in) and the manual page's examples.

README.md: every line of an indented code block is a command line, run by
bash in the folder below; each block has a fresh folder, its lines run in
turn. A shell comment at the end of a line says what the line does, in
clauses parted by ";":

    writes [the table page|the CSS page] PATH[, PATH...]
        the pages the line makes, new, and no other page
    prints "TEXT"[, "TEXT"...]
        texts in what the line prints (both streams)
    keys K K...
        keys typed on a terminal, one at each "y/n ?"; the line then runs on
        a pseudo-terminal (without keys it has no terminal)

A line without "writes" must write no page, and a line with a command
that is not found (status 127) fails. A block after an HTML comment
"<!-- not run ...: REASON -->" is not run, and neither is a line that begins
with sudo (it needs root); of those, the presets that their cmake commands
name must exist. In a block that runs, cmake is a stand-in that checks the
preset it is given and builds nothing: the program is this build's. A command
line in a code span of the prose (one that begins with "quorvendaliska ")
fails the test: it is to stand in a block, where it is checked. The README's
test command must be the one .ci/run runs.

README.txt: its commands are typed at a Windows prompt and begin with
"C:\\>"; any indented line that begins with a command of its own
(quorvendaliska.exe, ren, copy, mkdir, cd) must carry the prompt. They run
under Wine with --windows-exe (tests/windows/run-wine-tests does so): each
run of prompted lines is a batch file run by Wine's cmd in C:\\, and the first
sentence of the paragraph after it says what it does: 'prints "A" and "B"',
'ends with "A"', 'writes the page PATH' or 'The page is PATH' (no page
otherwise). Without --windows-exe they are only counted.

The manual page: each example of EXAMPLES (".TP", then ".B COMMAND") runs
as a README line does; the page names in bold in its text (ending in .htm or
.html) are the pages it writes, its texts in \\(dq quotes are printed, "A CSS
page" and "A table page" say which page, and a comment '.\\" keys: n y'
gives its keys.

The folder each block starts in holds cat.bmp and other.bmp (the sample),
pics/cat.bmp, jean-claude/cat.bmp, MYPICT~1/cat.bmp, Café.BMP,
samples/sample.bmp, in.png, in.gif and in.jpg (the sample converted), and
build/quorvendaliska (this build's program). quorvendaliska on PATH is this
build's program too, and every run has the fast clock preloaded.

    command_lines_test.py --binary build/quorvendaliska --fast-clock LIB
    command_lines_test.py --binary build/quorvendaliska --windows-exe build-windows/quorvendaliska.exe
"""

import json
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import case_runs  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CONVERT = "/usr/bin/convert"  # ImageMagick itself, whatever stands first on PATH
LINE_SECONDS = 60
NOT_RUN = re.compile(r"^<!--\s*not run[^:]*:\s*(.*?)\s*-->\s*$")
PAGE_HEAD = (b"<html>", b"<!DOCTYPE")


class Line:
    """One command line and what its document says it does."""

    def __init__(self, command, writes=(), prints=(), keys=(), kind=None):
        self.command = command
        self.writes = list(writes)
        self.prints = list(prints)
        self.keys = list(keys)
        self.kind = kind  # "table", "CSS" or None

    def __repr__(self):
        return self.command


def parse_comment(comment, where):
    """The clauses of a line's closing comment (see above)."""
    line = Line("")
    for clause in (c.strip() for c in comment.split(";")):
        if clause.startswith("writes "):
            rest = clause[len("writes "):]
            found = re.match(r"the (table|CSS) page (.*)$", rest)
            if found:
                line.kind, rest = found.group(1), found.group(2)
            line.writes += [p.strip() for p in rest.split(",") if p.strip()]
        elif clause.startswith("prints "):
            line.prints += re.findall(r'"([^"]*)"', clause)
        elif clause.startswith("keys"):
            line.keys += clause.split()[1:]
        elif clause:
            raise AssertionError("%s: a comment clause this test does not read: %r" % (where, clause))
    return line


def split_comment(text):
    """A shell line and its closing comment: the first # outside quotes that
    begins a word."""
    quote = None
    for i, ch in enumerate(text):
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch == "#" and (i == 0 or text[i - 1].isspace()):
            return text[:i].rstrip(), text[i + 1:].strip()
    return text.rstrip(), ""


def readme_blocks(path):
    """README.md's indented code blocks: (first line number, lines, the reason
    it is not run or None), each line a (number, text), a line that ends in a
    backslash joined with the next."""
    with open(path, encoding="utf-8") as f:
        rows = f.read().split("\n")
    blocks, current, pending, previous = [], None, None, ""
    for number, row in enumerate(rows, 1):
        text = row.strip()
        opens = not previous.strip() or previous.strip().startswith("<!--")
        if row.startswith("    ") and text and (current is not None or opens):
            if current is None:
                current = (number, [], pending)
                blocks.append(current)
                pending = None
            if current[1] and current[1][-1][1].endswith("\\"):
                first, joined = current[1][-1]
                current[1][-1] = (first, joined[:-1].rstrip() + " " + text)
            else:
                current[1].append((number, text))
        elif text:
            current = None
            found = NOT_RUN.match(text)
            pending = found.group(1) if found else None
        previous = row
    return blocks


def prose_command_spans(path):
    """Code spans of the prose (a span may go on over a line's end) that hold a
    command line of the program."""
    with open(path, encoding="utf-8") as f:
        rows = f.read().split("\n")
    prose = "\n".join("" if row.startswith("    ") else row for row in rows)
    found = []
    for match in re.finditer(r"`([^`]+)`", prose):
        span = " ".join(match.group(1).split())
        if re.search(r"(?:^|[\s/])quorvendaliska(?:\.exe)? +\S", span):
            found.append((prose.count("\n", 0, match.start()) + 1, span))
    return found


def readme_lines(block, where, run):
    """The block's lines; the comments of a block that is not run are only
    words for the reader."""
    lines = []
    for number, text in block:
        command, comment = split_comment(text)
        line = parse_comment(comment, "%s:%d" % (where, number)) if run else Line("")
        line.command = command
        lines.append((number, line))
    return lines


def presets():
    with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
        data = json.load(f)
    return {kind: {p["name"] for p in data.get(kind + "Presets", [])}
            for kind in ("configure", "build", "test", "workflow")}


def check_cmake_words(words):
    """The preset that one cmake command names exists, of its kind."""
    known = presets()
    if "--preset" not in words:
        return
    name = words[words.index("--preset") + 1]
    kind = "workflow" if "--workflow" in words else "build" if "--build" in words else "configure"
    if name not in known[kind]:
        raise AssertionError("cmake names a %s preset %r that CMakePresets.json lacks" % (kind, name))


def check_presets_of(command):
    for part in re.split(r"&&|\|\||;|\||\(|\)", command):
        words = shlex.split(part) if part.strip() else []
        if words and words[0] == "sudo":
            words = words[1:]
        if words and words[0] == "cmake":
            check_cmake_words(words)


def man_examples(path):
    """The manual page's examples: (line number, Line)."""
    with open(path, encoding="utf-8") as f:
        rows = f.read().split("\n")
    start = rows.index(".SH EXAMPLES")
    examples = []
    i = start + 1
    while i < len(rows) and not rows[i].startswith(".SH"):
        if rows[i] == ".TP" and rows[i + 1].startswith(".B "):
            number, command = i + 2, unroff(rows[i + 1][3:])
            text = []
            i += 2
            while i < len(rows) and rows[i] != ".TP" and not rows[i].startswith(".SH"):
                text.append(rows[i])
                i += 1
            examples.append((number, man_line(command, text)))
        else:
            i += 1
    return examples


def unroff(text):
    return text.replace("\\-", "-").replace("\\(dq", '"').replace("\\e", "\\")


def man_line(command, text):
    line = Line(command)
    for row in text:
        if row.startswith('.\\" keys:'):
            line.keys += row.split(":", 1)[1].split()
            continue
        if re.match(r"^\.BR? ", row):
            name = unroff(row.split()[1])
            if re.search(r"\.html?$", name):
                line.writes.append(name)
        line.prints += re.findall(r'\\\(dq\s*"?([^"\\]+?)"?\s*\\\(dq', row)
    prose = " ".join(text)
    line.kind = "CSS" if "A CSS page" in prose else "table" if "A table page" in prose else None
    return line


def readme_txt_commands(path):
    """README.txt's command lines, each with whether it carries the prompt."""
    with open(path, encoding="utf-8") as f:
        rows = f.read().split("\n")
    found = []
    for number, row in enumerate(rows, 1):
        stripped = row.strip()
        if not row.startswith("  "):
            continue
        prompted = stripped.startswith("C:\\>")
        word = stripped[4:].strip() if prompted else stripped
        if prompted or re.match(r"^(quorvendaliska\.exe|ren|copy|mkdir|cd)( |$)", word):
            found.append((number, word, prompted))
    return found


def first_sentence(text):
    """The text up to its first full stop or colon outside quotes that ends a
    sentence."""
    quoted = False
    for i, ch in enumerate(text):
        if ch == '"':
            quoted = not quoted
        elif ch in ".:" and not quoted and (i + 1 == len(text) or text[i + 1].isspace()):
            return text[:i]
    return text


def readme_txt_blocks(path):
    """README.txt's runs of prompted lines: (first line number, commands,
    Line of what the next paragraph says: "prints "A" and "B"", "ends with
    "A"", "writes the page PATH", "The page is PATH"; its first sentence)."""
    with open(path, encoding="utf-8") as f:
        rows = f.read().split("\n")
    blocks, i = [], 0
    while i < len(rows):
        if not rows[i].strip().startswith("C:\\>"):
            i += 1
            continue
        first, commands = i + 1, []
        while i < len(rows) and rows[i].strip().startswith("C:\\>"):
            commands.append(rows[i].strip()[4:].strip())
            i += 1
        while i < len(rows) and not rows[i].strip():
            i += 1
        paragraph = []
        while i < len(rows) and rows[i].strip() and not rows[i].strip().startswith("C:\\>"):
            paragraph.append(rows[i].strip())
            i += 1
        sentence = first_sentence(" ".join(paragraph))
        said = Line("")
        if re.match(r"^(prints|ends with|writes|the page is)\b", sentence, re.I):
            said.prints = re.findall(r'"([^"]*)"', sentence)
            said.writes = re.findall(r"(?:writes the page|the page is) (\S+)", sentence, re.I)
        blocks.append((first, commands, said))
    return blocks


class WineRunner:
    """README.txt's blocks under Wine: a batch file of the block's lines run by
    Wine's cmd in C:\\, with quorvendaliska.exe on its PATH. The folders the text
    speaks of are made afresh for each block: C:\\Pictures\\HOLIDAY.BMP and
    cat.bmp, and under C:\\Users\\Ann the folders Pictures\\Café (the text,
    plain ASCII, writes it Cafe and says that its e has its accent) with
    cat.bmp and HOLIDAY.BMP, and MYPICT~1 with cat.bmp."""

    FIXTURE = ("Pictures/HOLIDAY.BMP", "Pictures/cat.bmp", "users/Ann/Pictures/Café/cat.bmp",
               "users/Ann/Pictures/Café/HOLIDAY.BMP", "users/Ann/MYPICT~1/cat.bmp")

    def __init__(self, exe, work):
        self.env = dict(os.environ, WINEDEBUG="-all")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.setdefault("WINEPREFIX", os.path.join(work, "wineprefix"))
        self.drive = os.path.join(self.env["WINEPREFIX"], "drive_c")
        if not os.path.isdir(os.path.join(self.drive, "windows")):
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300, check=True)
        shutil.copyfile(exe, os.path.join(self.drive, "windows", "quorvendaliska.exe"))

    def fresh_folders(self):
        for top in ("Pictures", "users/Ann"):
            shutil.rmtree(os.path.join(self.drive, top), ignore_errors=True)
        sample = os.path.join(SOURCE, "samples", "sample.bmp")
        for name in self.FIXTURE:
            os.makedirs(os.path.dirname(os.path.join(self.drive, name)), exist_ok=True)
            shutil.copyfile(sample, os.path.join(self.drive, name))

    def pages(self):
        found = {}
        for top in ("Pictures", "users/Ann"):
            for root, _, names in os.walk(os.path.join(self.drive, top)):
                for name in names:
                    if re.search(r"\.html?$", name, re.I):
                        path = os.path.join(root, name)
                        key = "C:\\" + os.path.relpath(path, self.drive).replace("/", "\\")
                        found[key.lower()] = os.stat(path).st_mtime_ns
        return found

    def run(self, commands):
        batch = "@echo off\r\n" + "".join(c.replace("\\Cafe", "\\Café") + "\r\n" for c in commands)
        with open(os.path.join(self.drive, "block.bat"), "wb") as f:
            f.write(batch.encode("cp437"))
        done = subprocess.run(["wine", "cmd", "/c", "C:\\block.bat"], cwd=self.drive, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=LINE_SECONDS * len(commands))
        return done.stdout.decode("cp437", "replace").replace("\r\n", "\n")


def wine_block_case(wine, first, commands, said):
    def check(runner, directory):
        wine.fresh_folders()
        before = wine.pages()
        printed = wine.run(commands)
        after = wine.pages()
        written = sorted(p for p, stamp in after.items() if before.get(p) != stamp)
        # A page named without its drive lies below C:\, where the runs start.
        expected = sorted(("" if re.match(r"^[A-Za-z]:\\", p) else "C:\\") + p.rstrip(".,:") for p in said.writes)
        expected = [p.lower() for p in expected]
        shown = "README.txt:%d: %s\n--- it printed:\n%s" % (first, " & ".join(commands), printed)
        if written != expected:
            raise AssertionError("%s\n--- the text says it writes %s; it wrote %s"
                                 % (shown, expected or "no page", written or "no page"))
        for text in said.prints:
            if text not in printed:
                raise AssertionError("%s\n--- the text says it prints %r" % (shown, text))
        return "under Wine"
    return check


class Runner:
    def __init__(self, binary, fast_clock):
        self.binary = binary
        self.fast_clock = fast_clock

    def folder(self, directory):
        """The folder the document's lines start in, and the environment."""
        work = os.path.join(directory, "work")
        tools = os.path.join(directory, "tools")
        os.makedirs(tools)
        sample = os.path.join(SOURCE, "samples", "sample.bmp")
        for name in ("cat.bmp", "other.bmp", "pics/cat.bmp", "jean-claude/cat.bmp", "MYPICT~1/cat.bmp",
                     "Café.BMP", "samples/sample.bmp"):
            os.makedirs(os.path.dirname(os.path.join(work, name)) or work, exist_ok=True)
            shutil.copyfile(sample, os.path.join(work, name))
        for picture in ("in.png", "in.gif", "in.jpg"):
            subprocess.run([CONVERT, sample, os.path.join(work, picture)], check=True)
        os.makedirs(os.path.join(work, "build"))
        os.symlink(self.binary, os.path.join(work, "build", "quorvendaliska"))
        os.symlink(self.binary, os.path.join(tools, "quorvendaliska"))
        with open(os.path.join(tools, "cmake"), "w") as f:
            f.write("#!/bin/sh\nexec %s %s --check-cmake \"$@\"\n" % (shlex.quote(sys.executable),
                                                                     shlex.quote(os.path.abspath(__file__))))
        os.chmod(os.path.join(tools, "cmake"), 0o755)
        env = case_runs.preloaded_env(self.fast_clock)
        env["PATH"] = tools + ":/usr/bin:/bin"
        env["LC_ALL"] = "C.UTF-8"
        env.pop("CI", None)
        return work, env

    def run(self, line, work, env):
        """Runs one line; what it printed, and its exit status."""
        if line.keys:
            return run_on_terminal(line, work, env)
        done = subprocess.run(["bash", "-c", line.command], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=LINE_SECONDS,
                              start_new_session=True)
        return done.stdout.decode("utf-8", "replace"), done.returncode


def run_on_terminal(line, work, env):
    """The line on a pseudo-terminal of its own: one key at each "y/n ?"."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(work)
            os.execve("/bin/bash", ["bash", "-c", line.command], env)
        finally:
            os._exit(127)
    output, keys, asked, deadline = b"", list(line.keys), 0, time.monotonic() + LINE_SECONDS
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                output += chunk
            if keys and output.count(b"y/n ?") > asked:
                asked += 1
                os.write(fd, keys.pop(0).encode())
        else:
            os.kill(pid, signal.SIGKILL)
            raise AssertionError("%s: still running after %d s" % (line, LINE_SECONDS))
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    if keys:
        raise AssertionError("%s: was never asked for the keys %s" % (line, " ".join(keys)))
    return output.decode("utf-8", "replace").replace("\r\n", "\n"), os.waitstatus_to_exitcode(status)


def pages_in(folder):
    """Every .html/.htm file below folder, by its path, with its time stamp."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if re.search(r"\.html?$", name):
                path = os.path.join(root, name)
                found[os.path.relpath(path, folder)] = os.stat(path).st_mtime_ns
    return found


def check_line(runner, line, work, env, where):
    before = pages_in(work)
    printed, status = runner.run(line, work, env)
    after = pages_in(work)
    written = sorted(p for p, stamp in after.items() if before.get(p) != stamp)
    expected = sorted(os.path.normpath(p) for p in line.writes)
    shown = "%s: %s\n--- it printed:\n%s" % (where, line.command, printed)
    if status in (126, 127):
        raise AssertionError("%s\n--- a command of it was not found or cannot run (status %d)" % (shown, status))
    if written != expected:
        raise AssertionError("%s\n--- the document says it writes %s; it wrote %s"
                             % (shown, expected or "no page", written or "no page"))
    for page in expected:
        with open(os.path.join(work, page), "rb") as f:
            data = f.read()
        if not data.startswith(PAGE_HEAD) or not data.endswith(b"</html>"):
            raise AssertionError("%s\n--- %s is no whole page" % (shown, page))
        css = b'<div style="float:left' in data
        if line.kind and css != (line.kind == "CSS"):
            raise AssertionError("%s\n--- %s is no %s page" % (shown, page, line.kind))
    for text in line.prints:
        if text not in printed:
            raise AssertionError("%s\n--- the document says it prints %r" % (shown, text))


def block_case(lines, where):
    def check(runner, directory):
        work, env = runner.folder(directory)
        for number, line in lines:
            check_line(runner, line, work, env, "%s:%d" % (where, number))
        return None
    return check


def not_run_case(lines, reason, where):
    def check(runner, directory):
        for number, line in lines:
            try:
                check_presets_of(line.command)
            except AssertionError as error:
                raise AssertionError("%s:%d: %s" % (where, number, error))
        return "not run: %s" % reason
    return check


def failing_case(message):
    def check(runner, directory):
        raise AssertionError(message)
    return check


def readme_cases():
    path = os.path.join(SOURCE, "README.md")
    cases = []
    for first, block, reason in readme_blocks(path):
        try:
            lines = readme_lines(block, "README.md", run=not reason)
        except AssertionError as error:
            cases.append(("README.md:%d" % first, failing_case(str(error))))
            continue
        if all(not l.command for _, l in lines):
            continue
        name = "README.md:%d %s" % (first, lines[0][1].command[:60])
        sudo = [l for l in lines if l[1].command.startswith("sudo ")]
        if reason:
            cases.append((name, not_run_case(lines, reason, "README.md")))
        elif sudo and len(sudo) == len(lines):
            cases.append((name, not_run_case(lines, "needs root", "README.md")))
        else:
            runnable = [l for l in lines if not l[1].command.startswith("sudo ")]
            cases.append((name, block_case(runnable, "README.md")))
    return cases


def readme_test_command_case():
    def check(runner, directory):
        command = "bash .ci/install-deps && cmake --workflow --preset test"
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        with open(os.path.join(SOURCE, ".ci", "run"), encoding="utf-8") as f:
            ci = f.read()
        if "\n    %s\n" % command not in readme:
            raise AssertionError("README.md no longer shows the test command %r" % command)
        if "\n%s\n" % command not in ci:
            raise AssertionError(".ci/run no longer runs the README's test command %r" % command)
        return None
    return check


def prose_case():
    def check(runner, directory):
        spans = prose_command_spans(os.path.join(SOURCE, "README.md"))
        if spans:
            raise AssertionError("command lines in the prose, where no test runs them: %s"
                                 % "; ".join("README.md:%d `%s`" % s for s in spans))
        return None
    return check


def readme_txt_case():
    def check(runner, directory):
        commands = readme_txt_commands(os.path.join(SOURCE, "packaging", "README.txt.in"))
        bare = [(n, w) for n, w, prompted in commands if not prompted]
        if bare:
            raise AssertionError("README.txt commands without the C:\\> prompt: %s"
                                 % "; ".join("line %d: %s" % b for b in bare))
        if not commands:
            raise AssertionError("README.txt shows no command at all")
        return "%d commands at a Windows prompt, run under Wine by tests/windows/run-wine-tests" % len(commands)
    return check


def man_cases():
    path = os.path.join(SOURCE, "docs", "quorvendaliska.1")
    return [("quorvendaliska.1:%d %s" % (number, line.command[:60]),
             block_case([(number, line)], "docs/quorvendaliska.1"))
            for number, line in man_examples(path)]


def cases():
    return (readme_cases() + man_cases()
            + [("README.md: the test command is .ci/run's", readme_test_command_case()),
               ("README.md: no command line outside a block", prose_case()),
               ("README.txt: every command at a Windows prompt", readme_txt_case())])


def wine_cases(exe, work):
    wine = WineRunner(exe, work)
    blocks = readme_txt_blocks(os.path.join(SOURCE, "packaging", "README.txt.in"))
    return [("README.txt:%d %s" % (first, commands[0][:60]), wine_block_case(wine, first, commands, said))
            for first, commands, said in blocks]


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--check-cmake":
        try:
            check_cmake_words(["cmake"] + sys.argv[2:])
        except AssertionError as error:
            print("cmake stand-in: %s" % error)
            return 2
        return 0
    if "--windows-exe" in sys.argv:
        at = sys.argv.index("--windows-exe")
        exe = os.path.abspath(sys.argv[at + 1])
        del sys.argv[at:at + 2]
        work = tempfile.mkdtemp(prefix="qv-docs-wine-")
        try:
            return case_runs.main(__doc__, "README.txt's commands under Wine", wine_cases(exe, work), Runner)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return case_runs.main(__doc__, "the documents' command lines", cases(), Runner)


if __name__ == "__main__":
    sys.exit(main())
