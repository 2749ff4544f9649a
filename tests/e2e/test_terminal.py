"""-v on a terminal (a pseudo-terminal here; under Wine its console): a long
fragment shows its share behind its line while it is written and erases it
before the line goes on, so that the finished screen, as a terminal renders
it (pyte), is the screen of the same run into a pipe. The copy is slowed
down: strace delays its calls."""

import fcntl
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

from harness import WINDOWS, FendoCase, command, environment, posix_only, run

# Debian's python3-pyte, for whichever interpreter has it: the tests may run
# under another Python than Debian's.
_RENDER = r"""
import json, sys, pyte
screen = pyte.Screen(int(sys.argv[1]), 100)
pyte.ByteStream(screen).feed(sys.stdin.buffer.read())
rows = [row.rstrip() for row in screen.display]
while rows and not rows[-1]:
    rows.pop()
print(json.dumps({"rows": rows, "cursor": [screen.cursor.y, screen.cursor.x]}))
"""


def _pyte_python():
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import pyte"], stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


PYTE = _pyte_python()


def render(out, columns):
    """The screen a terminal of that many columns shows after out."""
    done = subprocess.run([PYTE, "-c", _RENDER, str(columns)], input=out,
                          stdout=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def plain_screen(out, columns):
    # The terminal's line discipline turns LF into CR LF.
    return render(out.replace(b"\n", b"\r\n"), columns)["rows"]


class TerminalRun:
    """The program on a pseudo-terminal of that many columns, its
    controlling terminal, so that a typed Ctrl-C reaches it."""

    def __init__(self, args, columns, prefix=(), env=None):
        master, slave = os.openpty()
        # A terminal of no width tells no height either (0x0).
        fcntl.ioctl(slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 24 if columns else 0, columns, 0, 0))

        def controlling():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.master = master
        self.proc = subprocess.Popen([*prefix, *command(args)], stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, env=env or environment(),
                                     start_new_session=True, preexec_fn=controlling)
        os.close(slave)
        self.out = b""

    def read(self, until=None, timeout=120):
        """Reads until the terminal closes, or until the output matches."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if until is not None and re.search(until, self.out):
                return True
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every writer is gone
                break
            if not chunk:
                break
            self.out += chunk
        return until is None or re.search(until, self.out) is not None

    def finish(self):
        self.read()
        status = self.proc.wait(60)
        err = self.proc.stderr.read()
        self.proc.stderr.close()
        os.close(self.master)
        return status, err


@unittest.skipUnless(PYTE, "pyte renders the screen (Debian package python3-pyte)")
class Progress(FendoCase):
    LONG = "a-long-fragment-name-that-wraps-here.part?"

    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.skipTest("strace slows the copy down")
        # A 1 MiB slice takes some 0.3 s: the kernel's copy waits 0.3 s, a
        # read of 256 KiB 75 ms where the copy goes through the buffer
        # (always under Wine, whose reads of the source alone wait: the
        # wineserver's must not).
        self.size = 12 * 1024 * 1024
        self.out_dir = "out"
        os.mkdir(self.out_dir)
        self.write("src.bin", self.random_bytes(self.size))
        delays = ["-e", "inject=read:delay_exit=75000"]
        if WINDOWS:
            delays = ["-P", os.path.abspath("src.bin"), "-e", "trace=read", *delays]
        else:
            delays += ["-e", "inject=copy_file_range:delay_exit=300000"]
        self.prefix = ("strace", "-f", "-o", "/dev/null", *delays)
        # LeakSanitizer cannot run under ptrace.
        self.env = dict(environment() or os.environ, ASAN_OPTIONS="detect_leaks=0")

    def args(self, mask, *extra):
        return [*extra, "-s", str(self.size), "-o", self.out_dir, "-m", mask, "src.bin"]

    def clean(self):
        for name in os.listdir(self.out_dir):
            os.remove(os.path.join(self.out_dir, name))

    def test_share_refreshes_and_the_screen_is_the_plain_one(self):
        for columns, mask in ((80, "p?"), (40, self.LONG)):
            with self.subTest(columns=columns):
                self.clean()
                term = TerminalRun(self.args(mask, "-v"), columns, self.prefix, self.env)
                status, err = term.finish()
                self.assertEqual((status, err), (0, b""), term.out)
                shares = set(re.findall(rb" (\d+)%", term.out))
                self.assertGreaterEqual(len(shares), 2, term.out)
                self.clean()
                plain = run(self.args(mask, "-v"))
                self.assertEqual(plain.status, 0)
                self.assertEqual(render(term.out, columns)["rows"],
                                 plain_screen(plain.out, columns))

    def test_without_v_the_terminal_gets_nothing(self):
        term = TerminalRun(self.args("p?"), 80, self.prefix, self.env)
        status, err = term.finish()
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(render(term.out, 80)["rows"], [])
        self.assertNotIn(b"%", term.out)

    @posix_only("Windows' console always tells its width: fendo.exe reads no COLUMNS")
    def test_a_terminal_of_no_width_takes_its_width_from_columns(self):
        # The line "writing 12582912 bytes to out/abcd0..." ends in column 38
        # of 40 or 80, where a share fits in 80 columns only.
        mask = "abcd?"
        for columns, variable, shown in ((0, None, False), (0, "80", True), (0, "40", False),
                                         (0, "80x", False), (80, "40", True)):
            with self.subTest(columns=columns, COLUMNS=variable):
                self.clean()
                env = dict(self.env)
                env.pop("COLUMNS", None)
                if variable is not None:
                    env["COLUMNS"] = variable
                term = TerminalRun(self.args(mask, "-v"), columns, self.prefix, env)
                status, err = term.finish()
                self.assertEqual((status, err), (0, b""), term.out)
                shares = set(re.findall(rb" (\d+)%", term.out))
                if not shown:
                    self.assertEqual(shares, set(), term.out)
                    continue
                self.assertGreaterEqual(len(shares), 2, term.out)
                self.clean()
                plain = run(self.args(mask, "-v"))
                self.assertEqual(render(term.out, 80)["rows"], plain_screen(plain.out, 80))

    def test_after_ctrl_c_the_next_line_starts_clean(self):
        term = TerminalRun(self.args("p?", "-v"), 80, self.prefix, self.env)
        try:
            self.assertTrue(term.read(until=rb" \d+%", timeout=120), term.out)
            os.write(term.master, b"\x03")
        finally:
            status, _ = term.finish()
        self.assertNotEqual(status, 0)
        screen = render(term.out, 80)
        line = screen["rows"][-1]
        self.assertTrue(line.startswith("writing %d bytes to " % self.size), screen)
        self.assertTrue(line.endswith("p0..."), screen)
        # The cursor at the start of the row below.
        self.assertEqual(screen["cursor"], [len(screen["rows"]), 0])
        self.assertEqual(os.listdir(self.out_dir), [])


if __name__ == "__main__":
    unittest.main()
