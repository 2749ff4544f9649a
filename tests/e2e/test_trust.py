"""Links, standard output, stamps, signals, unreadable answers and a heap that
runs out, on the real system: no run loses data, reports a wrong fragment as
"ok" or ends without its message."""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

import harness
import volumes

from harness import (ANSWER_END, EOL, SANITIZED, TEMPORARY, WINDOWS, FendoCase, FifoWriter,
                     Session, error_line, lines, path, posix_only, question, run, size_of,
                     writing)

SOURCE = "src.bin"
# A stream that stalls this far into its second fragment of 1,000,000
# bytes: after two reads of 256 KiB, which Wine makes whole.
STALLED = 1_000_000 + 2 * 256 * 1024


def ok(count, name):
    return lines(writing(count, name) + b" ok")


def splitting(mask, where=""):
    return lines("Splitting %s with mask %s to %s" % (SOURCE, mask, where))


class EarlierFragments(FendoCase):
    """A fragment whose name leads to the file of any fragment written before
    ends the run before that file is touched."""

    @posix_only("Wine shows Linux links as the files they lead to")
    def test_names_that_lead_to_an_earlier_fragment(self):
        frag = ["src.frag%d.bin" % n for n in range(3)]
        same = error_line("fragment %s is the same file as fragment %s" % (frag[2], frag[0]))
        # (what, the scene made before the run, mask, output)
        cases = [
            ("symbolic link", lambda: os.symlink(frag[0], frag[2]), None,
             ok(1000, frag[0]) + ok(1000, frag[1]) + same),
            ("linked directories", self.linked_directories, path("d?", "part"),
             ok(1000, path("d0", "part")) + ok(1000, path("d1", "part")) + error_line(
                 "fragment %s is the same file as fragment %s" % (path("d2", "part"),
                                                                  path("d0", "part")))),
        ]
        for number, (what, scene, mask, out) in enumerate(cases):
            with self.subTest(what):
                self.fresh("case%d" % number)
                data = self.write(SOURCE, self.random_bytes(3000))
                scene()
                args = ["-v", "-s", "1000", SOURCE]
                if mask:
                    args[-1:-1] = ["-m", mask]
                self.fendo(*args, status=255,
                           out=splitting(mask or "src.frag?.bin") + out)
                first = path("d0", "part") if mask else frag[0]
                self.assertEqual(self.read(first), data[:1000])

    def linked_directories(self):
        os.mkdir("A")
        os.mkdir("B")
        for link, target in (("d0", "A"), ("d1", "B"), ("d2", "A")):
            os.symlink(target, link)

    @posix_only("strace follows Linux calls")
    @unittest.skipUnless(shutil.which("strace"), "strace counts the calls")
    @unittest.skipIf(SANITIZED, "the sanitizer's run-time makes calls of its own")
    def test_older_fragments_cost_no_look_at_the_others(self):
        """A re-run over an older run's fragments looks at no name but the
        source's and each fragment's own, once: no fragment is compared with
        the others."""
        data = self.write(SOURCE, self.random_bytes(20000))
        for n in range(20):
            self.write("p%d" % n, b"older")
            # Older than the run by far.
            os.utime("p%d" % n, (1, 1))
        time.sleep(2.1)  # so that the files' change times are too
        trace = os.path.join(self.dir, "trace")
        done = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=newfstatat,statx,stat,lstat",
                               harness.EXE, "-s", "1000", "-m", "p?", SOURCE],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=harness.TIMEOUT)
        self.assertEqual((done.returncode, done.stdout), (0, b""), done.stderr)
        with open(trace) as f:
            named = [line for line in f if re.search(r'stat\w*\((AT_FDCWD, )?"[^"]', line)]
        looked = [re.search(r'"([^"]*)"', line).group(1) for line in named]
        self.assertEqual(sorted(name for name in looked if name != SOURCE),
                         sorted("p%d" % n for n in range(20)), "".join(named))
        self.assertEqual(b"".join(self.read("p%d" % n) for n in range(20)), data)


@posix_only("Wine cannot tell which file a standard handle leads to: GetFileInformationByHandle "
            "fails on it, and FileIdInfo gives it no volume")
@posix_only("the volume is mounted from Linux and the split run in it")
class SourceInOtherLetters(FendoCase):
    """On exFAT and FAT through FUSE one file has other numbers under other
    spellings of its name: the name of the source in other letter case is
    still the source."""

    def test_fragment_named_as_the_source_in_other_letters(self):
        ran = []
        for kind in ("exfat", "fat32"):
            with self.subTest(kind=kind):
                vol = volumes.volume(self, kind, os.path.join(self.dir, kind))
                ran.append("%s by %s" % (kind, vol.driver))
                data = self.write(os.path.join(vol.point, "Archive.part1.rar"),
                                  self.random_bytes(3_000_000))
                done = run(["-s", "1000000", "-m", "archive.part?.rar", "Archive.part1.rar"],
                           cwd=vol.point)
                self.assertEqual((done.status, done.out, done.err), (255, error_line(
                    "fragment archive.part1.rar is the source file Archive.part1.rar"), b""))
                self.assertEqual(self.read(os.path.join(vol.point, "Archive.part1.rar")), data)
                self.assertEqual(self.read(os.path.join(vol.point, "archive.part0.rar")),
                                 data[:1_000_000])
                vol.remove()
        print("names in other letters: " + ", ".join(ran), file=sys.stderr)


@posix_only("Wine cannot tell which file a standard handle leads to: GetFileInformationByHandle "
            "fails on it, and FileIdInfo gives it no volume")
class StandardOutput(FendoCase):
    @posix_only("a file size limit of a process bounds a run that feeds on its output")
    def test_standard_output_that_is_the_source(self):
        data = self.write(SOURCE, self.random_bytes(100))

        def bounded():
            # A run that fed on its own output would stop growing the source
            # at 64 KiB: some thousand fragments, not gigabytes.
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        with open(SOURCE, "ab") as out:
            result = run(["-v", "-s", "10", "-m", "p?", SOURCE], stdout=out, preexec_fn=bounded,
                         timeout=30)
        # The one message goes to standard error: none of it into the source.
        self.assertEqual((result.status, result.err), (255, error_line(
            "standard output is the source file " + SOURCE)))
        self.assertEqual(self.files(), [SOURCE])
        self.assertEqual(self.read(SOURCE), data)

    def test_standard_output_that_is_a_fragment(self):
        data = self.write(SOURCE, self.random_bytes(3000))
        with open("src.frag1.bin", "wb") as out:
            result = run(["-v", "-s", "1000", SOURCE], stdout=out)
        self.assertEqual((result.status, result.err), (255, b""))
        self.assertEqual(self.read("src.frag1.bin"), splitting("src.frag?.bin") +
                         ok(1000, "src.frag0.bin") +
                         error_line("fragment src.frag1.bin is standard output"))
        self.assertEqual(self.read("src.frag0.bin"), data[:1000])
        self.assertEqual(self.files(), [SOURCE, "src.frag0.bin", "src.frag1.bin"])


@posix_only("strace follows Linux calls")
@unittest.skipUnless(shutil.which("strace"), "strace shows the order of the calls")
class StampsBeforeTheQuestion(FendoCase):
    def test_fragment_is_stamped_once_named_and_flushed(self):
        self.write(SOURCE, self.random_bytes(2500))
        os.utime(SOURCE, (1000000000, 1200000000))
        trace = os.path.join(self.dir, "trace")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        done = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                               "trace=utimensat,fsync,syncfs,close", harness.EXE, "-i", "-k",
                               "-s", "1000", SOURCE], input=b"c\nc\nc\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                              timeout=harness.TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(trace) as f:
            calls = [re.match(r"\d+\s+(\w+)\((\d+)?", line).groups() for line in f
                     if re.match(r"\d+\s+(utimensat|fsync|syncfs|close)\(\d", line)]
        # Per fragment, on one descriptor: the data's flush, the stamps once
        # it has its name, the flush of its name and stamps (the file's own,
        # or its volume's), its close.
        fragments = [call for call in calls if call[0] == "utimensat"]
        self.assertEqual(len(fragments), 3, calls)
        for _, fd in fragments:
            own = [kind for kind, at in calls if at == fd or kind == "syncfs"]
            self.assertTrue(any(own[i:i + 4] in (["fsync", "utimensat", "fsync", "close"],
                                                 ["fsync", "utimensat", "syncfs", "close"])
                                for i in range(len(own))), calls)
        for n in range(3):
            self.assertEqual(os.stat("src.frag%d.bin" % n).st_mtime, 1200000000)


@posix_only("a FIFO source and POSIX signals; Windows is below")
class Interruption(FendoCase):
    """A signal while a fragment is written removes that fragment; the
    process still ends by the signal; finished fragments stay."""

    def stalled_split(self):
        """A pipe that gives a fragment of 1,000,000 bytes and two buffers
        of the next (2 x 256 KiB), and stalls."""
        os.mkfifo("fifo")
        data = self.random_bytes(STALLED)
        writer = FifoWriter("fifo", data, piece=100_000, pause=0, hold=True)
        writer.start()
        self.addCleanup(writer.release)
        proc = subprocess.Popen([harness.EXE, "-v", "-s", "1000000", "-m", "p?", "fifo"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and os.killpg(proc.pid, signal.SIGKILL))
        deadline = time.monotonic() + 30
        # p0 first: its own temporary file had the same name.
        while not (os.path.exists("p0") and size_of(TEMPORARY) == STALLED - 1_000_000):
            self.assertLess(time.monotonic(), deadline, "the second fragment never got its bytes")
            time.sleep(0.01)
        self.assertFalse(os.path.exists("p1"), "the fragment has its name before it is whole")
        return proc, data

    def test_signals_while_a_fragment_is_written(self):
        for number, sig in enumerate((signal.SIGINT, signal.SIGTERM, signal.SIGHUP)):
            with self.subTest(signal=sig.name):
                self.fresh("case%d" % number)
                proc, data = self.stalled_split()
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=30)
                self.assertEqual((proc.returncode, err), (-sig, b""))
                self.assertEqual(out, lines("Splitting fifo with mask p? to ") +
                                 ok(1_000_000, "p0"))
                self.assertFragments({"p0": data[:1_000_000]}, unread=["fifo"])

    def test_signal_at_a_question(self):
        self.write(SOURCE, self.random_bytes(3000))
        session = Session(["-i", "-s", "1000", "-m", "p?", SOURCE])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, question(1))
        session.proc.send_signal(signal.SIGINT)
        result = session.finish()
        self.assertEqual(result.status, -signal.SIGINT)
        self.assertEqual(self.files(), ["p0", SOURCE])


@unittest.skipUnless(WINDOWS, "Ctrl-C of a console program")
class InterruptionOnWindows(FendoCase):
    def test_ctrl_c_while_a_fragment_is_written(self):
        """Wine turns SIGINT into the console's Ctrl-C; a FIFO is no source
        there, so the largest fragment of a sparse file is interrupted,
        some seconds of writing (the bytes written go with it)."""
        with open(SOURCE, "wb") as f:
            f.truncate(9_999_999_999)
        proc = subprocess.Popen(harness.command(["-v", "-s", "9999999999", "-m", "p?", SOURCE]),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=harness.environment())
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + 120
        while (size_of(TEMPORARY) or 0) <= 10_000_000:
            self.assertIsNone(proc.poll(), "the run ended before it was interrupted")
            self.assertLess(time.monotonic(), deadline, "the fragment was never written")
            time.sleep(0.01)
        os.kill(harness.windows_program(self, self.dir), signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0xC000013A & 0xFF, out)  # STATUS_CONTROL_C_EXIT
        self.assertEqual(out, lines("Splitting src.bin with mask p? to ") +
                         writing(9_999_999_999, "p0"))
        self.assertEqual(self.files(), [SOURCE])


class UnreadableAnswers(FendoCase):
    """Only the end of the input is an abort; a read that fails is an error."""

    def setUp(self):
        super().setUp()
        self.write(SOURCE, self.random_bytes(100))

    def answered_from(self, fd):
        done = subprocess.run(harness.command(["-i", "-m", "p?", SOURCE]), stdin=fd,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=harness.environment(), timeout=harness.TIMEOUT)
        return harness.Result(done.returncode, done.stdout, done.stderr)

    def check(self, result, code):
        self.assertEqual((result.status, result.out, result.err), (code, question(0) + error_line(
            "cannot read standard input (error %d)" % code), b""))
        self.assertEqual(self.files(), [SOURCE])

    @posix_only("a directory cannot be standard input on Windows")
    def test_directory_as_standard_input(self):
        here = os.open(".", os.O_RDONLY)
        try:
            self.check(self.answered_from(here), 21)
        finally:
            os.close(here)

    @posix_only("non-blocking pipes are POSIX's")
    def test_empty_non_blocking_pipe(self):
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        try:
            self.check(self.answered_from(read_end), 11)
        finally:
            os.close(read_end)
            os.close(write_end)


@posix_only("an address-space limit of a Linux process")
@unittest.skipIf(SANITIZED, "the sanitizer's shadow memory needs terabytes of address space")
class OutOfMemory(FendoCase):
    """Whatever allocation fails, before the run or in it, the program ends
    with the run-time's heap error, or does not start at all."""

    HEAP_ERROR = lines("Runtime error 203 at 00000000")

    def sweep(self, args, limits, complete):
        ends = {}
        for limit in limits:
            def lower(limit=limit):
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            done = subprocess.run([harness.EXE, *args], preexec_fn=lower, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=harness.TIMEOUT)
            for name in os.listdir("."):
                if name.startswith("src.frag"):
                    os.remove(name)
            if done.returncode == 127 and done.stdout == b"":
                kind = "the loader could not start it"  # before any code of ours
            elif (done.returncode, done.stdout, done.stderr) == (203, self.HEAP_ERROR, b""):
                kind = "heap error"
            else:
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, complete, b""),
                                 "limit %d" % limit)
                kind = "complete"
            ends.setdefault(kind, limit)
        self.assertIn("heap error", ends, ends)
        return ends

    def test_version_with_little_address_space(self):
        self.sweep(["-V"], range(2 << 20, 4 << 20, 8 << 10),
                   harness.VERSION)

    def test_many_arguments_with_little_address_space(self):
        self.write(SOURCE, self.random_bytes(3000))
        args = ["-v"] * 120_000 + ["-s", "1000", SOURCE]
        complete = splitting("src.frag?.bin") + b"".join(
            ok(1000, "src.frag%d.bin" % n) for n in range(3))
        self.sweep(args, range(3 << 20, 24 << 20, 256 << 10), complete)
