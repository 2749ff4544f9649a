"""A file appears under a fragment's name only when it holds its whole
stretch, whatever ends the run: a fragment is written under a temporary
name (FENDO000.TMP) in its own directory and takes its own name when whole.
A kill that no program can catch leaves the temporary file at most, which
the next run in that directory removes; the rename replaces no file that
turned up meanwhile, and where a file system knows no such rename, a look
and a plain rename do its work."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

import harness
import volumes

from harness import (ANSWER_END, SANITIZED, TEMPORARY, WINDOWS, FendoCase, FifoWriter,
                     error_line, lines, posix_only, question, writing)
from test_faults import injection_works

SOURCE = "src.bin"
FRAGMENT = 100_000
# Instants of the kills, in seconds after the start: a source that comes
# slowly is cut anywhere in its fragments, between them, at their renames.
INSTANTS = [0.02, 0.05, 0.11, 0.17, 0.23, 0.31, 0.38, 0.46, 0.55, 0.7]


def ok(count, name):
    return lines(writing(count, name) + b" ok")


class WholeOrNothing(FendoCase):
    """Checks what a run left in a directory."""

    def assertWholeOrNothing(self, where, data, size=FRAGMENT, others=()):
        """Every file of a fragment's name holds its whole stretch; nothing
        else is there but a temporary file and the files named in others."""
        for name in os.listdir(where):
            serial = re.fullmatch(r"p(\d+)", name)
            if serial:
                n = int(serial.group(1))
                self.assertEqual(self.read(os.path.join(where, name)),
                                 data[n * size:(n + 1) * size], "%s is not whole" % name)
            else:
                self.assertIn(name, (TEMPORARY, *others))

    def rerun_removes_what_is_left(self, where, data, options=()):
        """A run in the same directory takes the temporary file away, says so
        under -v, and then splits as any."""
        left = os.path.exists(os.path.join(where, TEMPORARY))
        said = lines("removed left-over file " + where + harness.SEP + TEMPORARY) if left else b""
        result = harness.run(["-v", *options, "-s", str(FRAGMENT), "-o", where, "-m", "p?",
                              SOURCE])
        self.assertEqual(result.status, 0, result.out)
        self.assertTrue(result.out.startswith(
            lines("Splitting %s with mask p? to %s" % (SOURCE, where)) + said), result.out)
        self.assertWholeOrNothing(where, data)
        self.assertNotIn(TEMPORARY, os.listdir(where))
        return left


@posix_only("a FIFO source and SIGKILL; Windows is below")
class Kills(WholeOrNothing):
    """SIGKILL at many instants, with and without -i, on the kernel's tmpfs
    and ext4 and on exFAT through FUSE."""

    def killed_runs(self, where, options, answers=b""):
        data = self.random_bytes(10 * FRAGMENT + 1234)
        self.write(SOURCE, data)
        lefts = 0
        for number, instant in enumerate(INSTANTS):
            with self.subTest(instant=instant, options=options):
                out = os.path.join(where, "k%d" % number)
                os.mkdir(out)
                os.mkfifo("fifo")
                writer = FifoWriter("fifo", data, piece=20_000, pause=0.01)
                writer.start()
                stdin = subprocess.PIPE if answers else subprocess.DEVNULL
                proc = subprocess.Popen([harness.EXE, *options, "-s", str(FRAGMENT), "-o", out,
                                         "-m", "p?", "fifo"], stdin=stdin,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if answers:
                    proc.stdin.write(answers)
                    proc.stdin.flush()
                time.sleep(instant)
                proc.kill()
                proc.wait(timeout=30)
                writer.release()
                os.remove("fifo")
                self.assertWholeOrNothing(out, data)
                # Now from the source itself, into what the kill left.
                lefts += self.rerun_removes_what_is_left(out, data)
        # Some instants cut a fragment while it was written.
        self.assertGreater(lefts, 0)

    def test_kills_on_the_kernels_volumes(self):
        for kind in ("tmpfs", "ext4"):
            with self.subTest(kind=kind):
                vol = volumes.volume(self, kind, os.path.join(self.dir, "m-" + kind), 32 * 1024)
                self.killed_runs(vol.point, [])
                vol.remove()

    def test_kills_with_questions(self):
        self.killed_runs(self.dir, ["-i"], answers=(b"c" + ANSWER_END) * 20)

    def test_kills_on_exfat_through_fuse(self):
        vol = volumes.volume(self, "exfat", os.path.join(self.dir, "m-exfat"))
        if not vol.driver.startswith("exfat-fuse"):
            self.skipTest("the kernel mounts exFAT here: " + vol.driver)
        self.killed_runs(vol.point, [])

    def test_a_kill_while_a_pipe_waits(self):
        """The source stalls in the second fragment: its part is in the
        temporary file, none under its name; the kill leaves that."""
        os.mkfifo("fifo")
        data = self.random_bytes(FRAGMENT + 30_000)
        writer = FifoWriter("fifo", data, piece=10_000, pause=0, hold=True)
        writer.start()
        self.addCleanup(writer.release)
        proc = subprocess.Popen([harness.EXE, "-s", str(FRAGMENT), "-m", "p?", "fifo"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + 30
        while not (os.path.exists("p0") and harness.size_of(TEMPORARY) == 30_000):
            self.assertLess(time.monotonic(), deadline, "the second fragment never got its bytes")
            time.sleep(0.005)
        proc.kill()
        proc.wait(timeout=30)
        self.assertFragments({"p0": data[:FRAGMENT], TEMPORARY: data[FRAGMENT:]},
                             unread=["fifo"])


@posix_only("strace makes the rename fail")
@unittest.skipUnless(shutil.which("strace"), "strace makes the rename fail")
@unittest.skipIf(SANITIZED, "the sanitizer's run-time makes calls of its own")
class Renames(WholeOrNothing):
    @classmethod
    def setUpClass(cls):
        refused = injection_works()
        if refused:
            raise unittest.SkipTest("strace cannot inject here: " + refused)

    def traced(self, inject, where="."):
        trace = self.dir + ".trace"
        self.addCleanup(lambda: os.path.exists(trace) and os.remove(trace))
        injected = ["-e", "inject=" + inject] if inject else []
        done = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                               "trace=renameat2,rename,newfstatat,fsync", *injected,
                               harness.EXE, "-v", "-s", str(FRAGMENT), "-o", where, "-m", "p?",
                               SOURCE],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=harness.TIMEOUT)
        with open(trace) as f:
            return done, f.read()

    def test_the_system_refuses_the_rename(self):
        """ENOSPC: a full FAT directory refuses the new entry. The line stands
        before the error, and nothing stays behind."""
        data = self.write(SOURCE, self.random_bytes(2 * FRAGMENT))
        done, _ = self.traced("renameat2:error=ENOSPC:when=2")
        self.assertEqual((done.returncode, done.stderr), (28, b""))
        self.assertEqual(done.stdout, lines("Splitting src.bin with mask p? to .") +
                         ok(FRAGMENT, "./p0") + writing(FRAGMENT, "./p1") +
                         error_line("cannot create file ./p1 (error 28)"))
        self.assertFragments({SOURCE: data, "p0": data[:FRAGMENT]})

    def test_a_name_taken_meanwhile(self):
        """EEXIST: the name is looked at again (nothing there now) and the
        rename tried again."""
        data = self.write(SOURCE, self.random_bytes(2 * FRAGMENT))
        done, trace = self.traced("renameat2:error=EEXIST:when=1")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout, lines("Splitting src.bin with mask p? to .") +
                         ok(FRAGMENT, "./p0") + ok(FRAGMENT, "./p1"))
        self.assertFragments({SOURCE: data, "p0": data[:FRAGMENT], "p1": data[FRAGMENT:]})
        self.assertEqual(len(re.findall(r'renameat2\(.*"\./p0"', trace)), 2, trace)

    def test_a_file_system_without_such_a_rename(self):
        """EINVAL (FUSE drivers without RENAME2, 9p, NFS): a look at the name,
        then a plain rename."""
        data = self.write(SOURCE, self.random_bytes(2 * FRAGMENT))
        done, trace = self.traced("renameat2:error=EINVAL")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertFragments({SOURCE: data, "p0": data[:FRAGMENT], "p1": data[FRAGMENT:]})
        self.assertEqual(len(re.findall(r'^\d+ +rename\("\./FENDO000\.TMP", "\./p\d"\) += 0',
                                        trace, re.M)), 2, trace)

    def test_fuse_drivers_take_a_plain_rename(self):
        """exfat-fuse and fusefat answer EINVAL themselves."""
        ran = []
        for kind in ("exfat", "fat32"):
            with self.subTest(kind=kind):
                vol = volumes.volume(self, kind, os.path.join(self.dir, "m-" + kind))
                if vol.driver.startswith("kernel"):
                    continue
                ran.append(vol.driver)
                data = self.write(SOURCE, self.random_bytes(2 * FRAGMENT))
                done, trace = self.traced(None, where=vol.point)
                self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
                self.assertIn("EINVAL", trace)
                self.assertWholeOrNothing(vol.point, data)
                self.assertEqual(sorted(os.listdir(vol.point)), ["p0", "p1"])
                vol.remove()
        if not ran:
            self.skipTest("no FUSE driver mounts exFAT or FAT here")
        print("renamed through: " + ", ".join(ran), file=sys.stderr)


    def test_a_name_that_does_not_reach_the_medium(self):
        """Through FUSE a name reaches an exFAT stick by a flush of the file
        and one of its directory after the data's: where either fails, the
        fragment is not whole on the stick and goes."""
        vol = volumes.volume(self, "exfat", os.path.join(self.dir, "m"))
        if vol.driver.startswith("kernel"):
            self.skipTest("exFAT is mounted by the %s here" % vol.driver)
        data = self.write(SOURCE, self.random_bytes(2 * FRAGMENT))
        for failing, what in ((2, "the file"), (3, "the directory")):
            with self.subTest(failing=what):
                done, _ = self.traced("fsync:error=EIO:when=%d" % failing, where=vol.point)
                self.assertEqual((done.returncode, done.stderr), (5, b""), done.stdout)
                self.assertEqual(done.stdout, lines(
                    "Splitting src.bin with mask p? to " + vol.point) + writing(
                    FRAGMENT, vol.point + "/p0") + error_line(
                    "cannot create file %s/p0 (error 5)" % vol.point))
                self.assertEqual(vol.entries(), set())


class LeftOvers(WholeOrNothing):
    """What the next run takes away: temporary files no running run holds,
    and no other file."""

    def test_a_left_over_goes_and_nothing_else(self):
        data = self.write(SOURCE, self.random_bytes(2 * FRAGMENT))
        os.mkdir("out")
        self.write(os.path.join("out", TEMPORARY), b"part of a stretch")
        self.write(os.path.join("out", "FENDO0ZZ.TMP"), b"another")
        kept = {"FENDO00.TMP": b"no name of the form", "FENDO000.TMPX": b"neither",
                "notes.txt": b"the user's"}
        for name, held in kept.items():
            self.write(os.path.join("out", name), held)
        result = harness.run(["-v", "-s", str(FRAGMENT), "-o", "out", "-m", "p?", SOURCE])
        prefix = "out" + harness.SEP
        self.assertEqual((result.status, result.err), (0, b""), result.out)
        said = result.out.split(harness.EOL)
        # In the order the directory lists them.
        self.assertEqual((said[0], sorted(said[1:3]), harness.EOL.join(said[3:])), (
            b"Splitting src.bin with mask p? to out",
            sorted(b"removed left-over file %sFENDO%s.TMP" % (prefix.encode(), n)
                   for n in (b"000", b"0ZZ")),
            ok(FRAGMENT, prefix + "p0") + ok(FRAGMENT, prefix + "p1")))
        self.assertFragments({"p0": data[:FRAGMENT], "p1": data[FRAGMENT:], **kept}, "out")

    @posix_only("the volume is made and mounted from Linux")
    def test_a_left_over_that_shares_a_fragments_clusters_stays(self):
        """After a power cut in a rename on FAT both names may lead to one
        chain of clusters: removing the temporary one would free the
        fragment's clusters for the next fragments to overwrite."""
        vol = volumes.volume(self, "fat16", os.path.join(self.dir, "m"))
        old = self.write(os.path.join(vol.point, "p0"), self.random_bytes(3 * FRAGMENT))
        vol.unmount()
        volumes.cross_link(vol.image, b"FENDO000TMP")
        vol = volumes.Volume(self, "fat16", vol.image, vol.point)
        left = next(name for name in vol.entries() if name.upper() == TEMPORARY)
        data = self.write(SOURCE, self.random_bytes(3 * FRAGMENT))
        result = volumes.run_bounded(self, ["-v", "-s", str(FRAGMENT), "-o", vol.point, "-m",
                                            "q?", SOURCE], 60, volume=vol)
        self.assertEqual((result.status, result.err), (0, b""), result.out)
        self.assertIn(lines("kept left-over file %s/%s: it holds what %s/p0 holds and may share "
                            "its clusters (check the volume)" % (vol.point, left, vol.point)),
                      result.out)
        self.assertEqual(self.read(os.path.join(vol.point, "p0")), old)
        self.assertEqual(self.read(os.path.join(vol.point, left)), old)
        for n in range(3):
            self.assertEqual(self.read(os.path.join(vol.point, "q%d" % n)),
                             data[n * FRAGMENT:(n + 1) * FRAGMENT])

    def test_the_source_stays(self):
        """The source of the temporary form is no left-over."""
        data = self.write(TEMPORARY, self.random_bytes(2 * FRAGMENT))
        result = harness.run(["-v", "-s", str(FRAGMENT), "-m", "p?", TEMPORARY])
        self.assertEqual((result.status, result.err), (0, b""), result.out)
        self.assertNotIn(b"removed", result.out)
        self.assertFragments({TEMPORARY: data, "p0": data[:FRAGMENT], "p1": data[FRAGMENT:]})

    @posix_only("a FIFO source")
    def test_a_running_runs_file_stays(self):
        """The temporary file that another run writes there at the time is
        no left-over: the second run takes the next name."""
        data = self.write(SOURCE, self.random_bytes(2 * FRAGMENT))
        os.mkfifo("fifo")
        writer = FifoWriter("fifo", data[:FRAGMENT + 10], piece=10_000, pause=0, hold=True)
        writer.start()
        self.addCleanup(writer.release)
        first = subprocess.Popen([harness.EXE, "-s", str(FRAGMENT), "-m", "q?", "fifo"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: first.poll() is None and first.kill())
        deadline = time.monotonic() + 30
        while not (os.path.exists("q0") and harness.size_of(TEMPORARY) == 10):
            self.assertLess(time.monotonic(), deadline, "the first run never got its bytes")
            time.sleep(0.005)
        result = harness.run(["-v", "-s", str(FRAGMENT), "-m", "p?", SOURCE])
        self.assertEqual((result.status, result.err), (0, b""), result.out)
        self.assertNotIn(b"removed", result.out)
        self.assertEqual(self.read(TEMPORARY), data[FRAGMENT:FRAGMENT + 10])
        writer.release()
        self.assertEqual(first.wait(timeout=30), 0)
        self.assertFragments({SOURCE: data, "p0": data[:FRAGMENT], "p1": data[FRAGMENT:],
                              "q0": data[:FRAGMENT], "q1": data[FRAGMENT:FRAGMENT + 10]},
                             unread=["fifo"])

    def test_a_mask_of_the_temporary_form(self):
        """Fragments named like temporary files are fragments: split, split
        again over them, never taken for left-overs."""
        data = self.write(SOURCE, self.random_bytes(3 * FRAGMENT))
        fragments = {"FENDO%03d.TMP" % n: data[n * FRAGMENT:(n + 1) * FRAGMENT]
                     for n in range(3)}
        for run in range(2):
            with self.subTest(run=run):
                result = harness.run(["-v", "-s", str(FRAGMENT), "-m", "FENDO???.TMP", SOURCE])
                self.assertEqual((result.status, result.err), (0, b""), result.out)
                self.assertNotIn(b"removed", result.out)
                self.assertFragments({SOURCE: data, **fragments})


@unittest.skipUnless(WINDOWS, "a killed fendo.exe; POSIX is above")
class KillsOnWindows(WholeOrNothing):
    """Wine's process killed while the second fragment of a sparse file is
    written: the first whole under its name, the second's part under the
    temporary name only, which the next run takes away."""

    def test_a_killed_run(self):
        size = 200 << 20
        with open(SOURCE, "wb") as f:
            f.truncate(3 * size)
        proc = subprocess.Popen(harness.command(["-s", str(size), "-m", "p?", SOURCE]),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=harness.environment())
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + 120
        while not (os.path.exists("p0") and (harness.size_of(TEMPORARY) or 0) > 1_000_000):
            self.assertIsNone(proc.poll(), "the run ended before it was killed")
            self.assertLess(time.monotonic(), deadline, "the second fragment was never written")
            time.sleep(0.01)
        os.kill(harness.windows_program(self, self.dir), signal.SIGKILL)
        proc.wait(timeout=60)
        zeros = bytes(3 * size)
        self.assertWholeOrNothing(".", zeros, size, others=[SOURCE])
        self.assertEqual(sorted(os.listdir(".")), sorted(["p0", TEMPORARY, SOURCE]))
        self.assertLess(os.path.getsize(TEMPORARY), size)
        result = harness.run(["-v", "-s", str(size), "-m", "p?", SOURCE])
        self.assertEqual(result.status, 0, result.out)
        self.assertTrue(result.out.startswith(lines("Splitting src.bin with mask p? to ",
                                                    "removed left-over file " + TEMPORARY)))
        self.assertWholeOrNothing(".", zeros, size, others=[SOURCE])
        self.assertEqual(sorted(os.listdir(".")), sorted(["p0", "p1", "p2", SOURCE]))


@posix_only("FUSE and overlay mounts of Linux")
class NothingWrittenInPlace(WholeOrNothing):
    """No file at a fragment's name is opened for writing: a re-run over old
    fragments on fusefat, which cannot take a write into a file that holds
    bytes, works and leaves the volume clean; a run that a guard refuses on
    an overlay copies nothing up."""

    def test_a_rerun_on_fusefat(self):
        vol = volumes.volume(self, "fat32", os.path.join(self.dir, "m"))
        if vol.driver != "fusefat":
            self.skipTest("FAT32 is mounted by the %s here" % vol.driver)
        data = self.write(SOURCE, self.random_bytes(3 * FRAGMENT + 10))
        for run in range(3):
            with self.subTest(run=run):
                result = volumes.run_bounded(self, ["-s", str(FRAGMENT), "-o", vol.point, "-m",
                                                    "r3.frag?.bin", SOURCE], 60, volume=vol)
                self.assertEqual((result.status, result.out, result.err), (0, b"", b""))
                self.assertEqual(vol.entries(), {"r3.frag%d.bin" % n for n in range(4)})
        vol.unmount()
        if shutil.which("fsck.vfat"):
            checked = subprocess.run(["fsck.vfat", "-n", vol.image], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
            self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_a_refused_run_copies_nothing_up(self):
        over = volumes.Overlay(self, "ov")
        data = self.write(os.path.join(over.lower, "p0"), self.random_bytes(3000))
        result = volumes.run_bounded(self, ["-s", "1000", "-o", over.merged, "-m", "p?",
                                            os.path.join(over.lower, "p0")], 60)
        self.assertEqual((result.status, result.err), (255, b""), result.out)
        self.assertEqual(result.out, error_line("fragment %s/p0 is the source file %s/p0" %
                                                (over.merged, over.lower)))
        self.assertEqual(os.listdir(over.upper), [])
        self.assertEqual(self.read(os.path.join(over.lower, "p0")), data)
