"""The zip's README.txt, tried as its reader would: every cmd example that
needs no drive of its own (A:, a stick), no answers and no PowerShell is
typed into Wine's cmd, line by line as the text gives it, and must show
what the text shows below it and leave what it says.

An example is a block of lines that begins with a prompt (C:\\data>); the
lines below a command are what it shows (copy's count of the files it
copied is left out, as the text says). Each block runs in a folder of its
own with the zip's fendo.exe, or, where it names the zip's folder, with the
zip unpacked there as Explorer's "Extract all" unpacks it. The sources it
splits are those that its -v lines name ("Splitting big.zip ..."), of
random bytes, as many as its "writing N bytes" lines add up to; each
fragment those lines name must hold its stretch of the source. The blocks
of JOINING run where the fragments of all blocks before them are and their
sources are not, and must leave each source they make as it was.

README.md's cmd lines, too, are typed into Wine's cmd as they stand, in a
Wine prefix of their own (they change the registry and the PATH): every
one must leave errorlevel 0, and a join the parts it names joined. Every
block of code there says its shell, so that no cmd line goes untried."""

import os
import random
import re
import select
import shutil
import signal
import subprocess
import time
import unittest
import zipfile

from build import EMULATOR, PACKAGE_FILE, SOURCE_DIR, package, scratch

# A prompt of the text, and what follows it.
PROMPT = re.compile(r"^(?P<prompt>(?:PS )?[A-Z]:\\[^>]*>) (?P<command>.*)$")
# PowerShell's prompt for the rest of a statement.
CONTINUED = re.compile(r"^>> ")
# The prompt this test gives cmd, so that it can tell where an output ends.
READY = "fendo-readme-ready>"
# How long one command may take under Wine.
COMMAND_TIMEOUT = 120

SPLITTING = re.compile(r"^Splitting (?P<source>.*) with mask .* to(?: .*)?$")
WRITTEN = re.compile(r"^writing (?P<count>\d+) bytes to (?P<name>.*)\.\.\. ok$")
HEADING = re.compile(r"^[A-Z][A-Z ]*$")


# The folder that the zips hold and that "Extract all" makes, of each.
ZIP_FOLDER = re.compile(r"\bfendo-[0-9.]+-win(32|64)\b")


def extract_all(packed, where):
    """Unpacks the zip as Explorer's "Extract all" does: into a new folder of
    the zip's name, which then holds the zip's own top folder."""
    with zipfile.ZipFile(packed) as opened:
        opened.extractall(os.path.join(where, os.path.splitext(os.path.basename(packed))[0]))


class Command:
    def __init__(self, prompt, text):
        self.prompt, self.text, self.shown = prompt, text, []

    def powershell(self):
        return self.prompt.startswith("PS ")


class Block:
    """Example lines that stand together in the text."""

    def __init__(self, section):
        self.section, self.commands = section, []

    def name(self):
        return "%s: %s" % (self.section, self.commands[0].text)

    def names_zip_folder(self):
        return any(PACKAGE_FILE in command.text for command in self.commands)

    def why_not_run(self):
        """What the block needs that this test cannot give, or None."""
        for command in self.commands:
            if command.powershell():
                return ("PowerShell is not installed here: its lines are checked by reading, "
                        "for their quotes")
            drive = re.search(r"(?<![\w\\])[A-Za-z]:", command.text)
            if drive:
                return "needs drive %s (a diskette or a stick)" % drive.group(0).upper()
            if re.search(r"(^|\s)-i(\s|$)", command.text):
                return "needs an operator's answers (-i)"
        return None


def examples(readme):
    """The blocks of the text, in order."""
    blocks, block, section = [], None, ""
    for line in readme.splitlines():
        if HEADING.match(line):
            section = line
        text = line.strip()
        found = PROMPT.match(text)
        if found:
            if block is None:
                block = Block(section)
                blocks.append(block)
            block.commands.append(Command(found.group("prompt"), found.group("command")))
        elif block is not None and text and not CONTINUED.match(text):
            block.commands[-1].shown.append(text)
        elif not text:
            block = None
    return blocks


def source_bytes(name, size):
    return random.Random(name).randbytes(size)


class Cmd:
    """Wine's cmd in a folder, typed at line by line: its own cmd takes only
    the first of the lines that reach it at once."""

    def __init__(self, case, folder, env=None):
        self.proc = subprocess.Popen([*EMULATOR, "cmd"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=folder,
                                     start_new_session=True, env=env)
        case.addCleanup(self.close)
        self.buffer = b""
        self.until_ready("\\%s>" % os.path.basename(folder))
        self.type("prompt %s" % READY.replace(">", "$G"))

    def until_ready(self, prompt=READY):
        """What cmd shows until its prompt."""
        deadline = time.monotonic() + COMMAND_TIMEOUT
        mark = prompt.encode()
        while not self.buffer.endswith(mark):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            chunk = os.read(self.proc.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                raise AssertionError("cmd gave no prompt within %d s; it showed:\n%s" % (
                    COMMAND_TIMEOUT, self.buffer.decode("latin-1")))
            self.buffer += chunk
        shown = self.buffer[:-len(mark)]
        self.buffer = b""
        # cmd puts a line end of its own before the prompt.
        return shown.removesuffix(b"\r\n").decode("latin-1")

    def type(self, line):
        self.proc.stdin.write(line.encode() + b"\r\n")
        self.proc.stdin.flush()
        return self.until_ready()

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"exit\r\n")
                self.proc.stdin.flush()
                self.proc.wait(30)
            except (OSError, subprocess.TimeoutExpired):
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        for pipe in (self.proc.stdin, self.proc.stdout):
            pipe.close()


def lines_of(text):
    """The lines of an output, without the blanks at their ends."""
    text = text.removesuffix("\r\n")
    return [line.rstrip() for line in text.split("\r\n")] if text else []


class CmdExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        where, made = package(cls, "ZIP")
        cls.zip = os.path.join(where, made[0])
        unpacked = scratch(cls, "fendo-readme-")
        with zipfile.ZipFile(cls.zip) as packed:
            packed.extractall(unpacked)
        cls.exe = os.path.join(unpacked, PACKAGE_FILE, "fendo.exe")
        with open(os.path.join(unpacked, PACKAGE_FILE, "README.txt"), "rb") as f:
            cls.readme = f.read().decode("ascii").replace("\r\n", "\n")

    def folder(self, name, block):
        """The block's folder: the zip as Extract all leaves it where the
        block names the zip's folder, else fendo.exe alone."""
        where = os.path.join(scratch(self, "fendo-example-"), name)
        os.mkdir(where)
        if block.names_zip_folder():
            extract_all(self.zip, where)
        else:
            shutil.copy(self.exe, where)
        return where

    def test_the_text_has_examples_of_each_kind(self):
        blocks = examples(self.readme)
        kinds = {(block.section, block.why_not_run() is None) for block in blocks}
        # Splits and joins that this test runs, and some it cannot.
        self.assertLessEqual({("EXAMPLES", True), ("JOINING", True), ("EXAMPLES", False),
                              ("JOINING", False)}, kinds)
        # The zip's folder on the PATH, which runs from the zip as unpacked.
        self.assertTrue(any(block.names_zip_folder() and block.why_not_run() is None
                            for block in blocks))

    def test_cmd_examples_do_what_the_text_shows(self):
        sources = {}    # name: bytes, as the blocks split them
        fragments = {}  # path in the folder: bytes, of every block before
        for block in examples(self.readme):
            with self.subTest(block=block.name()):
                why = block.why_not_run()
                if why:
                    self.skipTest(why)
                joining = block.section == "JOINING"
                folder = self.folder("join" if joining else "data", block)
                if joining:
                    self.assertTrue(fragments, "JOINING comes before any fragment was made")
                    for name, data in fragments.items():
                        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                        with open(os.path.join(folder, name), "wb") as f:
                            f.write(data)
                else:
                    self.give_sources(block, folder, sources)
                cmd = Cmd(self, folder)
                for command in block.commands:
                    shown = lines_of(cmd.type(command.text))
                    if not re.match(r"copy\b", command.text, re.I):
                        self.assertEqual(shown, command.shown, command.text)
                    fragments.update(self.check_fragments(command, folder, sources))
                if joining:
                    made = [name for name in sources if os.path.exists(os.path.join(folder, name))]
                    self.assertNotEqual(made, [], "the join made no source")
                    for name in made:
                        with open(os.path.join(folder, name), "rb") as f:
                            self.assertSameBytes(f.read(), sources[name], name)

    def give_sources(self, block, folder, sources):
        """Makes the sources the block's -v lines name, as large as they show."""
        for command in block.commands:
            if not command.shown or not SPLITTING.match(command.shown[0]):
                continue
            name = SPLITTING.match(command.shown[0]).group("source")
            size = sum(int(WRITTEN.match(line).group("count")) for line in command.shown[1:]
                       if WRITTEN.match(line))
            data = source_bytes(name, size)
            self.assertEqual(len(sources.setdefault(name, data)), size,
                             "the examples give %s two sizes" % name)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)

    def check_fragments(self, command, folder, sources):
        """The fragments a command's -v lines name hold the source's
        stretches in order; returns them."""
        if not command.shown or not SPLITTING.match(command.shown[0]):
            return {}
        source = SPLITTING.match(command.shown[0]).group("source")
        made, joined = {}, b""
        for line in command.shown[1:]:
            written = WRITTEN.match(line)
            self.assertTrue(written, line)
            name = written.group("name").replace("\\", os.sep)
            with open(os.path.join(folder, name), "rb") as f:
                made[name] = f.read()
            self.assertEqual(len(made[name]), int(written.group("count")), name)
            joined += made[name]
        self.assertSameBytes(joined, sources[source], "the fragments of %s" % source)
        return made

    def assertSameBytes(self, got, source, what):
        at = next((n for n, (a, b) in enumerate(zip(got, source)) if a != b),
                  min(len(got), len(source)))
        self.assertTrue(got == source, "%s: %d bytes, the source %d, first difference at %d" % (
            what, len(got), len(source), at))

    def test_cmd_lines_have_no_single_quotes(self):
        # cmd keeps them as part of the name: -m 'x.???' makes 'x.000'.
        quoted = [command.text for block in examples(self.readme) for command in block.commands
                  if not command.powershell() and "'" in command.text]
        self.assertEqual(quoted, [])


# The shells that README.md's blocks of code may say they are for.
SHELLS = ("sh", "cmd", "powershell", "text")


def markdown_code(text):
    """README.md's fenced blocks of code, as (shell, lines); and its lines
    indented as code outside them, which would say no shell."""
    blocks, indented, block = [], [], None
    for number, line in enumerate(text.splitlines(), 1):
        if block is None:
            fence = re.match(r"^```(.*)$", line)
            if fence:
                block = (fence.group(1).strip(), [])
                blocks.append(block)
            elif re.match(r"^( {4}|\t)\S", line):
                indented.append("%d: %s" % (number, line))
        elif line == "```":
            block = None
        else:
            block[1].append(line)
    return blocks, indented


class MarkdownCmdLines(unittest.TestCase):
    """README.md's cmd lines, typed into Wine's cmd as a reader pastes them."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            cls.blocks, cls.indented = markdown_code(f.read())
        where, made = package(cls, "ZIP")
        cls.zip = os.path.join(where, made[0])
        # A prefix of their own: the lines change its registry.
        prefix = scratch(cls, "fendo-wine-readme-")
        # The server's socket directory, which it makes in TMPDIR and leaves
        # behind, goes with the prefix.
        server = scratch(cls, "fendo-wine-server-")
        cls.env = dict(os.environ, WINEPREFIX=prefix, TMPDIR=server, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        cls.env.pop("DISPLAY", None)
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=cls.env,
                            stderr=subprocess.DEVNULL)

    def test_every_block_says_its_shell(self):
        self.assertEqual([shell for shell, _ in self.blocks if shell not in SHELLS], [])
        self.assertEqual(self.indented, [])
        self.assertIn("cmd", [shell for shell, _ in self.blocks])

    def test_cmd_lines_run_as_they_stand(self):
        for _, lines in (block for block in self.blocks if block[0] == "cmd"):
            with self.subTest(block=lines[0]):
                folder = scratch(self, "fendo-markdown-")
                self.give_zip_folder(lines, folder)
                joins = self.give_parts(lines, folder)
                cmd = Cmd(self, folder, self.env)
                for line in lines:
                    shown = cmd.type(line)
                    self.assertEqual(cmd.type("echo %ERRORLEVEL%"), "0\r\n", (line, shown))
                for target, parts in joins.items():
                    with open(os.path.join(folder, target), "rb") as f:
                        self.assertTrue(f.read() == b"".join(parts.values()),
                                        "%s is not %s joined" % (target, " + ".join(parts)))

    def give_zip_folder(self, lines, folder):
        """Where the lines name a zip's folder, that zip as Extract all
        leaves it; the other bits' zip is the other build's to try."""
        named = {found.group(0) for line in lines for found in ZIP_FOLDER.finditer(line)}
        for name in named:
            other = re.sub(r"win(32|64)$", lambda bits: "win" + {"32": "64", "64": "32"}[
                bits.group(1)], PACKAGE_FILE)
            self.assertIn(name, (PACKAGE_FILE, other), "no build makes %s" % name)
            if name != PACKAGE_FILE:
                self.skipTest("names %s, which the other Windows build tries" % name)
            extract_all(self.zip, folder)

    def give_parts(self, lines, folder):
        """The parts that the lines' joins (copy /b a + b c) name, of random
        bytes; returns {target: {part: its bytes}, in order}."""
        joins = {}
        for line in lines:
            join = re.match(r"(?i)^copy /b (\S+(?: \+ \S+)*) (\S+)$", line)
            if not join:
                continue
            parts = joins[join.group(2)] = {}
            for part in join.group(1).split(" + "):
                parts[part] = source_bytes(part, 1000 + len(part))
                with open(os.path.join(folder, part), "wb") as f:
                    f.write(parts[part])
        return joins


if __name__ == "__main__":
    unittest.main()
