"""The two ways bytes reach a fragment on Linux: copied inside the kernel
where source and fragment share a file system, through the program's buffer
where the kernel refuses (two mounts). Both must give the same fragments and
report the same errors."""

import os
import re
import shutil
import subprocess
import unittest

from harness import FendoCase, error_line, mount_tmpfs, posix_only, writing


def syscalls(args, cwd, out, answers=b""):
    """How often the program called copy_file_range, and write into a file of
    out (strace -y names each descriptor's file): a sanitizer's run-time
    writes to pipes of its own, and the console is no fragment."""
    report = os.path.join(cwd, "strace.txt")
    # LeakSanitizer cannot run under ptrace; the other suites check leaks.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    done = subprocess.run(["strace", "-f", "-y", "-qq", "-o", report, "-e",
                           "trace=copy_file_range,write", *args], cwd=cwd, env=env,
                          input=answers, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    into = os.path.realpath(out) + os.sep
    counts = {}
    with open(report) as f:
        for line in f:
            call = re.search(r"\b(copy_file_range|write)\((\d+)<([^>]*)>", line)
            if call and (call.group(1) == "copy_file_range" or call.group(3).startswith(into)):
                counts[call.group(1)] = counts.get(call.group(1), 0) + 1
    os.remove(report)
    return done, counts


@posix_only("Windows has no copy inside the system")
@unittest.skipUnless(shutil.which("strace"), "strace shows which path a copy took")
class CopyPaths(FendoCase):
    SIZE = 300000

    def setUp(self):
        super().setUp()
        self.exe = os.environ["FENDO_EXE"]
        self.first = mount_tmpfs(self, "first", 4 * 1024 * 1024)
        self.source = self.write(os.path.join(self.first, "src.bin"),
                                 self.random_bytes(1_000_000, seed=5))

    def split(self, out, *extra, answers=b""):
        os.makedirs(out, exist_ok=True)
        return syscalls([self.exe, *extra, "-s", str(self.SIZE), "-o", out, "-m", "p?",
                         os.path.join(self.first, "src.bin")], cwd=self.dir, out=out,
                        answers=answers)

    def assertStretches(self, out):
        for serial in range(4):
            with open(os.path.join(out, "p%d" % serial), "rb") as f:
                self.assertEqual(f.read(), self.source[serial * self.SIZE:][:self.SIZE])

    def test_same_file_system_copies_inside_the_kernel(self):
        out = os.path.join(self.first, "out")
        done, calls = self.split(out)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertStretches(out)
        self.assertGreaterEqual(calls.get("copy_file_range", 0), 4)
        # Through the buffer the four fragments would take seven writes.
        self.assertEqual(calls.get("write", 0), 0)

    def test_another_mount_takes_the_buffer(self):
        out = mount_tmpfs(self, "second", 4 * 1024 * 1024)
        done, calls = self.split(out)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertStretches(out)
        self.assertGreater(calls.get("write", 0), 4)
        # Refused once, the kernel is not asked again; with -i it is, after
        # each question, for a medium that may be new.
        self.assertEqual(calls.get("copy_file_range", 0), 1)
        for name in os.listdir(out):
            os.remove(os.path.join(out, name))
        done, calls = self.split(out, "-i", answers=b"c\n" * 4)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertStretches(out)
        self.assertEqual(calls.get("copy_file_range", 0), 4)

    def test_a_full_volume_reads_alike_on_both_paths(self):
        # 1.5 MB free beside the 1 MB source: the kernel copy runs out of room.
        for where, size in (("first", None), ("second", 512 * 1024)):
            with self.subTest(where):
                if size is None:
                    filler = os.path.join(self.first, "filler")
                    self.write(filler, b"\0" * (4 * 1024 * 1024 - 1_000_000 - 450_000))
                    out = os.path.join(self.first, "out")
                else:
                    out = mount_tmpfs(self, "second", size)
                done, _ = self.split(out, "-v")
                name = os.path.join(out, "p1")
                self.assertEqual(done.returncode, 28, done.stdout)
                self.assertTrue(done.stdout.endswith(
                    writing(self.SIZE, name) + error_line("cannot create file %s (error 28)" % name)),
                    done.stdout)
                self.assertEqual(self.read(os.path.join(self.first, "src.bin")), self.source)
