"""Names that lead to no file a fragment may go into: a FIFO would block the
run or feed its reader, a disk would be overwritten, a Windows device (NUL,
COM1, AUX) would take the bytes away while the run says "ok". Each ends the
run with one error line before anything is written to it; a character
device on Linux (a link to /dev/null) is written through. A new name costs
three calls."""

import os
import re
import pty
import shutil
import socket
import stat
import subprocess
import threading
import tty
import unittest

import harness
import volumes

from harness import (SANITIZED, WINDOWS, FendoCase, error_line, lines, posix_only, writing)

SOURCE = "src.bin"


def ok(count, name):
    return lines(writing(count, name) + b" ok")


class Reader:
    """Holds a FIFO open for reading; what a writer put in stays in the
    FIFO's buffer (far more than a fragment of 1000 bytes) until read."""

    def __init__(self, name):
        self.fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK)

    def got(self):
        try:
            return os.read(self.fd, 65536)
        finally:
            os.close(self.fd)


@posix_only("FIFOs and device nodes at a fragment's name are POSIX names")
class NoFileAtTheName(FendoCase):
    def loop_device(self):
        """A loop device of 64 KiB of zeros for the test's lifetime."""
        if os.geteuid() != 0:
            self.skipTest("a block device needs root")
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(64 << 10)
        done = subprocess.run(["losetup", "--find", "--show", image], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            self.skipTest("no loop device: " + done.stdout.decode(errors="replace"))
        device = done.stdout.decode().strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device], stderr=subprocess.DEVNULL)
        return device

    def disk_holds(self, device):
        with open(device, "rb") as f:
            return f.read()

    def test_fifos_and_disks_are_refused_before_anything_is_written(self):
        refused = lambda what: error_line("fragment p1 is a " + what)
        # (what, the scene, what it says after p0, the status)
        cases = [
            ("FIFO", lambda: os.mkfifo("p1"), refused("FIFO"), 255),
            ("FIFO with a reader", self.fifo_with_reader, refused("FIFO"), 255),
            ("link to a FIFO", lambda: (os.mkfifo("f"), os.symlink("f", "p1")), refused("FIFO"),
             255),
            ("block device", self.planted_disk, refused("block device"), 255),
            ("link to a block device", self.linked_disk, refused("block device"), 255),
            # It refuses a writer as a FIFO without a reader does: a failed create.
            ("socket", self.socket, error_line("cannot create file p1 (error 6)"), 6),
        ]
        for number, (what, scene, says, status) in enumerate(cases):
            with self.subTest(what):
                self.fresh("case%d" % number)
                data = self.write(SOURCE, self.random_bytes(3000))
                self.device = self.reader = None
                scene()
                # A FIFO without a reader would block the run in its open.
                done = volumes.run_bounded(self, ["-v", "-s", "1000", "-m", "p?", SOURCE], 20)
                self.assertEqual((done.status, done.err), (status, b""))
                self.assertEqual(done.out, lines("Splitting src.bin with mask p? to ") +
                                 ok(1000, "p0") + says)
                self.assertEqual(self.read("p0"), data[:1000])
                self.assertFalse(os.path.exists("p2"))
                if self.reader:
                    self.assertEqual(self.reader.got(), b"")
                if self.device:
                    self.assertEqual(self.disk_holds(self.device), bytes(64 << 10))
                elif what != "socket":
                    self.assertTrue(stat.S_ISFIFO(os.stat("p1").st_mode))

    def fifo_with_reader(self):
        os.mkfifo("p1")
        self.reader = Reader("p1")

    def socket(self):
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind("p1")

    def planted_disk(self):
        self.device = self.loop_device()
        os.mknod("p1", stat.S_IFBLK | 0o600, os.stat(self.device).st_rdev)

    def linked_disk(self):
        self.device = self.loop_device()
        os.symlink(harness.device_node(self, self.device), "p1")

    def test_a_character_device_is_written_through(self):
        data = self.write(SOURCE, self.random_bytes(3000))
        os.symlink(harness.device_node(self, "/dev/null"), "p1")
        self.fendo("-v", "-s", "1000", "-m", "p?", SOURCE, status=0,
                   out=lines("Splitting src.bin with mask p? to ") +
                   b"".join(ok(1000, "p%d" % n) for n in range(3)))
        self.assertEqual(self.read("p2"), data[2000:])
        self.assertTrue(os.path.islink("p1"))

    def test_a_terminal_is_written_as_fast_as_it_takes_the_bytes(self):
        """A terminal takes a few KiB at a time: the fragment waits for it,
        as a writer does, instead of failing (EAGAIN)."""
        data = self.write(SOURCE, self.random_bytes(300_000))
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        tty.setraw(slave)  # the bytes as they are
        os.symlink(os.ttyname(slave), "p1")
        got = []

        def read():
            total = 0
            while total < 100_000:
                chunk = os.read(master, 65536)
                got.append(chunk)
                total += len(chunk)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        self.fendo("-v", "-s", "100000", "-m", "p?", SOURCE, status=0,
                   out=lines("Splitting src.bin with mask p? to ") +
                   b"".join(ok(100_000, "p%d" % n) for n in range(3)))
        reader.join(10)
        self.assertEqual(b"".join(got), data[100_000:200_000])

    @unittest.skipUnless(shutil.which("strace"), "strace counts the calls")
    @unittest.skipIf(SANITIZED, "the sanitizer's run-time makes calls of its own")
    def test_a_new_fragment_costs_a_look_open_copy_rename_close(self):
        """Twenty fragments more cost twenty of each of those calls, and no
        other call: the look at the name, the temporary file's creation, the
        copy, the rename to the fragment's name and the close."""
        counts = []
        for fragments in (20, 40):
            where = self.fresh("f%d" % fragments)
            self.write(SOURCE, self.random_bytes(100 * fragments))
            report = os.path.join(where, "calls")
            done = subprocess.run(["strace", "-f", "-c", "-U", "name,calls", "-o", report,
                                   harness.EXE, "-s", "100", "-m", "p??", SOURCE],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=harness.TIMEOUT)
            self.assertEqual((done.returncode, done.stdout), (0, b""), done.stderr)
            with open(report) as f:
                counts.append(dict((m.group(1), int(m.group(2))) for m in
                                   (re.match(r"\s*([a-z_0-9]+)\s+(\d+)\s*$", line) for line in f)
                                   if m and m.group(1) != "total"))
        more = {call: counts[1].get(call, 0) - counts[0].get(call, 0)
                for call in set(counts[0]) | set(counts[1])}
        # The mount table is read whole once a run, in as many reads as its
        # length needs, and other tests mount volumes meanwhile: a call that
        # grows by less than one per two fragments is not the fragments' own.
        self.assertEqual({call: n for call, n in more.items() if abs(n) >= 10},
                         {"statx": 20, "openat": 20, "copy_file_range": 20,
                          "renameat2": 20, "close": 20})


@unittest.skipUnless(WINDOWS, "Windows device names")
class WindowsDevices(FendoCase):
    """Names that Windows opens as devices, in any letter case."""

    def test_device_names_are_refused_before_anything_is_written(self):
        # (mask, the serial refused)
        cases = [("NUL.?", 0), ("nul.?", 0), ("AUX.?", 0), ("aUx.?", 0), ("com?.bin", 1),
                 ("COM?.BIN", 1)]
        com1 = os.path.join(harness.wine_prefix(), "dosdevices", "com1")
        for number, (mask, serial) in enumerate(cases):
            if mask.lower().startswith("com") and not os.path.exists(com1):
                continue  # Wine opens COM1 only where its serial port is there
            with self.subTest(mask=mask):
                self.fresh("case%d" % number)
                data = self.write(SOURCE, self.random_bytes(3000))
                names = [mask.replace("?", str(n)) for n in range(serial + 1)]
                self.fendo("-v", "-s", "1000", "-m", mask, SOURCE, status=255,
                           out=lines("Splitting src.bin with mask %s to " % mask) +
                           b"".join(ok(1000, name) for name in names[:-1]) +
                           error_line("fragment %s is a device" % names[-1]))
                self.assertFragments({SOURCE: data, **{name: data[:1000] for name in
                                                        names[:-1]}})
