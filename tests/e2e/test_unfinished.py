"""No part of a stretch stays behind: a fragment is written under a
temporary name and takes its own only when whole; whatever signal ends the
run, the temporary file goes, and a removal that fails is told. A file that
is no part of the run (one that turns up at a removed fragment's name, one
put at the temporary name meanwhile) stays."""

import os
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest

import harness
import volumes

from harness import (ANSWER_END, SANITIZED, TEMPORARY, WINDOWS, FendoCase, FifoWriter, Session,
                     error_line, lines, posix_only, question, size_of, writing)
from test_faults import injection_works

SOURCE = "src.bin"
# A stream that stalls this far into its second fragment of 1,000,000
# bytes: after two reads of 256 KiB.
STALLED = 1_000_000 + 2 * 256 * 1024

# What signal(7) gives as the default action of the signals that do not end
# a process (SIGKILL ends it, but no program can catch it).
NOT_ENDING = {signal.SIGCHLD, signal.SIGCONT, signal.SIGSTOP, signal.SIGTSTP, signal.SIGTTIN,
              signal.SIGTTOU, signal.SIGURG, signal.SIGWINCH, signal.SIGKILL}
# Ignored by the program, so that the failed write they come with is reported.
IGNORED = {signal.SIGPIPE, signal.SIGXFSZ}
# The leak check of a sanitized build cannot run under strace.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
# What the program itself would cause: memory may be corrupt then.
FAULTS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGTRAP,
          signal.SIGSYS, signal.SIGABRT]
# Every signal whose default action ends the process: the classic ones and
# the real-time ones that the C library leaves to programs.
ENDING = [n for n in sorted(signal.valid_signals())
          if (n < 32 or n >= signal.SIGRTMIN) and n not in NOT_ENDING | IGNORED]


def ok(count, name):
    return lines(writing(count, name) + b" ok")


def name_of(sig):
    if signal.SIGRTMIN < sig < signal.SIGRTMAX:
        return "SIGRTMIN+%d" % (sig - signal.SIGRTMIN)
    return signal.Signals(sig).name


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@posix_only("POSIX signals and a FIFO source; Windows is below")
class EverySignal(FendoCase):
    """Any signal that would end the run removes the fragment being written
    first, and the process still ends by that signal."""

    def stalled_split(self, ignored=None):
        """A pipe that gives p0 and two buffers of p1, and stalls; the writer
        and the running program. p1 is written under its temporary name."""
        os.mkfifo("fifo")
        data = self.random_bytes(STALLED)
        writer = FifoWriter("fifo", data, piece=100_000, pause=0, hold=True)
        writer.start()
        self.addCleanup(writer.release)

        def prepare():
            no_core()
            if ignored is not None:
                signal.signal(ignored, signal.SIG_IGN)  # as nohup does

        proc = subprocess.Popen([harness.EXE, "-v", "-s", "1000000", "-m", "p?", "fifo"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, preexec_fn=prepare)
        self.addCleanup(lambda: proc.poll() is None and os.killpg(proc.pid, signal.SIGKILL))
        deadline = time.monotonic() + 30
        # p0 first: its own temporary file had the same name.
        while not (os.path.exists("p0") and size_of(TEMPORARY) == STALLED - 1_000_000):
            self.assertLess(time.monotonic(), deadline, "the second fragment never got its bytes")
            time.sleep(0.005)
        return proc, data, writer

    def test_every_signal_that_ends_a_process(self):
        self.assertIn(signal.SIGRTMAX, ENDING)
        for number, sig in enumerate(ENDING):
            with self.subTest(signal=name_of(sig)):
                self.fresh("case%d" % number)
                proc, data, _ = self.stalled_split()
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=10)
                self.assertEqual((proc.returncode, err), (-sig, b""))
                self.assertEqual(out, lines("Splitting fifo with mask p? to ") +
                                 ok(1_000_000, "p0"))
                self.assertFragments({"p0": data[:1_000_000]}, unread=["fifo"])

    def test_signals_remove_only_the_open_fragments_file(self):
        """The temporary name counts only where it still leads to the file
        being written (after a fault memory may be corrupt; a fragment may
        have taken its name a moment before): here someone put a file of
        their own there."""
        for number, sig in enumerate(FAULTS + [signal.SIGTERM, signal.SIGINT]):
            with self.subTest(signal=sig.name):
                self.fresh("case%d" % number)
                proc, data, _ = self.stalled_split()
                os.rename(TEMPORARY, "p1.moved")
                self.write(TEMPORARY, b"someone else's")
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=10)
                self.assertEqual((proc.returncode, err), (-sig, b""))
                self.assertFragments({"p0": data[:1_000_000], TEMPORARY: b"someone else's",
                                      "p1.moved": data[1_000_000:]}, unread=["fifo"])

    def test_ignored_signals_stay_ignored(self):
        """Those the caller ignored, SIGPIPE and SIGXFSZ in any case, and
        those that end no process: the run goes on to its end."""
        harmless = [signal.SIGCHLD, signal.SIGCONT, signal.SIGURG, signal.SIGWINCH]
        # A sanitizer's run-time takes these before the program starts,
        # whatever the caller set.
        taken = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE} if SANITIZED else set()
        cases = ([(sig, sig) for sig in ENDING if sig not in taken] +
                 [(sig, None) for sig in sorted(IGNORED) + harmless])
        for number, (sig, ignored) in enumerate(cases):
            with self.subTest(signal=name_of(sig), by_the_caller=ignored is not None):
                self.fresh("case%d" % number)
                proc, data, writer = self.stalled_split(ignored)
                proc.send_signal(sig)
                writer.release()
                out, err = proc.communicate(timeout=10)
                self.assertEqual((proc.returncode, err), (0, b""))
                self.assertEqual(out, lines("Splitting fifo with mask p? to ") +
                                 ok(1_000_000, "p0") + ok(STALLED - 1_000_000, "p1"))
                self.assertFragments({"p0": data[:1_000_000], "p1": data[1_000_000:]},
                                     unread=["fifo"])

    @unittest.skipUnless(shutil.which("strace"), "strace sends the signal")
    def test_signal_while_the_fragment_is_created(self):
        """The signal comes as the new file is made: the creation follows it
        up once it knows the file, which goes then."""
        refused = injection_works()
        if refused:
            self.skipTest("strace cannot inject here: " + refused)
        for number, sig in enumerate((signal.SIGINT, signal.SIGUSR1)):
            with self.subTest(signal=sig.name):
                self.fresh("case%d" % number)
                data = self.write(SOURCE, self.random_bytes(3000))
                # The second fragment's temporary file, p0's the first.
                done = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-P", TEMPORARY,
                                       "-e", "inject=openat:signal=%s:when=2" % sig.name[3:],
                                       harness.EXE,
                                       "-v", "-s", "1000", "-m", "p?", SOURCE],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=TRACED_ENV, preexec_fn=no_core,
                                      timeout=harness.TIMEOUT)
                self.assertEqual((done.returncode, done.stderr), (-sig, b""))
                self.assertEqual(done.stdout, lines("Splitting src.bin with mask p? to ") +
                                 ok(1000, "p0"))
                self.assertFragments({SOURCE: data, "p0": data[:1000]})


class TheQuestionAfterwards(FendoCase):
    """At a question no fragment is unfinished: an interruption there leaves
    what is on the medium, also a file that turned up at the name of a
    fragment removed before."""

    def interrupt(self, session):
        if WINDOWS:
            # Wine makes the console's Ctrl-C of SIGINT.
            os.kill(harness.windows_program(self), signal.SIGINT)
            status = 0xC000013A & 0xFF  # STATUS_CONTROL_C_EXIT
        else:
            session.proc.send_signal(signal.SIGINT)
            status = -signal.SIGINT
        # With its input open: its end would be an abort.
        session.proc.wait(timeout=60)
        self.assertEqual(session.finish().status, status)

    def test_a_file_that_turns_up_at_a_removed_fragments_name(self):
        arg, prefix, mount = harness.diskette(self, "vol", 100_000)
        self.write(SOURCE, self.random_bytes(300_000))
        name = prefix + "p0"
        session = Session(["-i", "-s", "200000", "-o", arg, "-m", "p?", SOURCE])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, error_line("cannot create file %s (error %d)" %
                                            (name, harness.DISK_FULL)) + question(0))
        self.assertEqual(os.listdir(mount), [])
        # The operator's own file, on the medium put in meanwhile.
        self.write(os.path.join(mount, "p0"), b"the operator's")
        self.interrupt(session)
        self.assertFragments({"p0": b"the operator's"}, mount)

    @unittest.skipUnless(WINDOWS, "the POSIX case is test_trust's test_signal_at_a_question")
    def test_ctrl_c_at_a_question_after_a_finished_fragment(self):
        data = self.write(SOURCE, self.random_bytes(3000))
        session = Session(["-i", "-s", "1000", "-m", "p?", SOURCE])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, question(1))
        self.interrupt(session)
        self.assertFragments({SOURCE: data, "p0": data[:1000]})


@posix_only("Wine shows a Linux link as the file it leads to")
class FragmentBehindALink(FendoCase):
    """A symbolic link at a fragment's name leads the fragment to the file it
    names: the temporary file is made beside that file, which goes before
    it; a failure or an interruption removes the temporary file, and the link
    stays."""

    def test_a_full_volume_behind_the_link(self):
        # (what, what small/p0 held before, options, output)
        failed = error_line("cannot create file out/p0 (error 28)")
        cases = [
            ("an older file", b"older", [], failed),
            ("a missing file", None, [], failed),
            ("-v", b"older", ["-v"], lines("Splitting src.bin with mask p? to out") +
             writing(2_000_000, "out/p0") + failed),
        ]
        for number, (what, before, options, out) in enumerate(cases):
            with self.subTest(what):
                self.fresh("case%d" % number)
                self.write(SOURCE, self.random_bytes(2_500_000))
                harness.mount_tmpfs(self, "small", 1 << 20)
                os.mkdir("out")
                if before is not None:
                    self.write(os.path.join("small", "p0"), before)
                os.symlink(os.path.join("..", "small", "p0"), os.path.join("out", "p0"))
                self.fendo(*options, "-s", "2000000", "-o", "out", "-m", "p?", SOURCE,
                           status=28, out=out)
                self.assertEqual(self.files("out"), ["p0"])
                self.assertTrue(os.path.islink(os.path.join("out", "p0")))
                self.assertEqual(self.files("small"), [])

    def test_a_link_to_a_finished_fragment_before_a_failure(self):
        """The file behind p0's link is a finished fragment: the failure of a
        later fragment leaves it."""
        data = self.write(SOURCE, self.random_bytes(2_000_000))
        harness.mount_tmpfs(self, "out", 1 << 20)
        os.mkdir("elsewhere")
        os.symlink(os.path.join(self.dir, "elsewhere", "p0"), os.path.join("out", "p0"))
        self.fendo("-s", "600000", "-o", "out", "-m", "p?", SOURCE, status=28,
                   out=error_line("cannot create file out/p2 (error 28)"))
        self.assertFragments({"p0": data[:600_000]}, "elsewhere")
        self.assertFragments({"p1": data[600_000:1_200_000]}, "out", unread=["p0"])

    def test_a_link_into_a_directory_the_user_may_not_write(self):
        """The fragment goes where the link leads: a directory the user may
        not write refuses its temporary file, as it would refuse the
        fragment, and the link's own directory is left alone."""
        if os.geteuid() != 0:
            self.skipTest("runs the program as user nobody")
        data = self.write(SOURCE, self.random_bytes(3000))
        os.mkdir("out")
        os.mkdir("locked")
        os.chmod("locked", 0o555)
        self.addCleanup(os.chmod, os.path.join(self.dir, "locked"), 0o755)
        os.symlink(os.path.join("..", "locked", "p0"), os.path.join("out", "p0"))
        os.chmod("out", 0o777)
        os.chmod(self.dir, 0o777)
        self.fendo("-s", "3000", "-o", "out", "-m", "p?", SOURCE, status=13,
                   out=error_line("cannot create file out/p0 (error 13)"),
                   **harness.as_nobody())
        self.assertEqual(self.files("out"), ["p0"])
        self.assertEqual(self.files("locked"), [])
        self.assertEqual(self.read(SOURCE), data)

    def test_an_interruption_behind_the_link(self):
        os.mkfifo("fifo")
        os.mkdir("elsewhere")
        self.write(os.path.join("elsewhere", "p1"), b"older")
        os.symlink(os.path.join("elsewhere", "p1"), "p1")
        data = self.random_bytes(STALLED)
        writer = FifoWriter("fifo", data, piece=100_000, pause=0, hold=True)
        writer.start()
        self.addCleanup(writer.release)
        proc = subprocess.Popen([harness.EXE, "-s", "1000000", "-m", "p?", "fifo"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and os.killpg(proc.pid, signal.SIGKILL))
        deadline = time.monotonic() + 30
        beside = os.path.join("elsewhere", TEMPORARY)
        while not (os.path.exists("p0") and size_of(beside) == STALLED - 1_000_000):
            self.assertLess(time.monotonic(), deadline, "the second fragment never got its bytes")
            time.sleep(0.005)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=30)
        self.assertEqual((proc.returncode, out, err), (-signal.SIGTERM, b"", b""))
        self.assertFragments({"p0": data[:1_000_000]}, unread=["fifo", "elsewhere", "p1"])
        self.assertEqual(self.files("elsewhere"), [])


@posix_only("the volume is mounted from Linux and the split run in it")
class OnAFuseVolume(FendoCase):
    def test_a_removed_fragment_leaves_no_hidden_file(self):
        """A FUSE driver keeps a file removed while open under a hidden name
        until it is closed: the fragment is closed first, so that the
        question after the trouble finds the medium empty."""
        vol = volumes.volume(self, "fat12", os.path.join(self.dir, "vol"))
        if not vol.driver.startswith("fuse"):
            self.skipTest("the kernel mounts FAT here, not a FUSE driver")
        self.write(SOURCE, self.random_bytes(2_000_000))
        session = Session(["-i", "-s", "2000000", "-o", vol.point, "-m", "p?", SOURCE])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        session.send(b"c" + ANSWER_END)
        # fusefat tells a full volume by error 1, exfat-fuse by 28.
        said = b""
        while not said.endswith(question(0)):
            byte = session.expect(b"?")
            self.assertTrue(byte, said)
            said += byte
        self.assertRegex(said, rb"^\[Fendo\] error: cannot create file %s \(error (\d+)\)\n" %
                         re.escape(os.path.join(vol.point, "p0").encode()))
        self.assertEqual(vol.entries(), set())
        session.send(b"a" + ANSWER_END)
        code = int(re.search(rb"error (\d+)", said).group(1))
        self.assertEqual(session.finish().status, code)


@posix_only("POSIX permissions and strace")
class FailedRemoval(FendoCase):
    """A fragment that cannot be removed is named in a line of its own, after
    the failure's; the status stays the failure's."""

    def test_a_directory_that_takes_no_change(self):
        """A fragment that was there, in a directory that lets nobody remove
        it, fails before anything is written (no fragment is written in
        place); with a file size limit the new fragment would not have been
        whole either."""
        if os.geteuid() != 0:
            self.skipTest("runs the program as user nobody")
        data = self.write(SOURCE, self.random_bytes(5000))
        os.mkdir("locked")
        self.write(os.path.join("locked", "p0"), b"older" * 1000)
        os.chmod(os.path.join("locked", "p0"), 0o666)
        os.chmod("locked", 0o555)
        os.chmod(self.dir, 0o777)

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

        self.fendo("-s", "4000", "-o", "locked", "-m", "p?", SOURCE, status=13,
                   out=error_line("cannot create file locked/p0 (error 13)"),
                   preexec_fn=limited, **harness.as_nobody())
        self.assertFragments({"p0": b"older" * 1000}, "locked")
        self.assertEqual(self.read(SOURCE), data)

    @unittest.skipUnless(shutil.which("strace"), "strace fails the removal")
    def test_a_medium_that_fails_the_removal_too(self):
        """A full medium whose removal fails as well (strace fails it, EIO):
        under -i the operator is told, and asked again."""
        refused = injection_works()
        if refused:
            self.skipTest("strace cannot inject here: " + refused)
        harness.mount_tmpfs(self, "vol", 100_000)
        self.write(SOURCE, self.random_bytes(300_000))
        done = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-P",
                               "vol/" + TEMPORARY, "-e",
                               "inject=unlink:error=EIO", harness.EXE, "-i", "-s", "200000",
                               "-o", "vol", "-m", "p?", SOURCE], input=b"c\na\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=TRACED_ENV,
                              timeout=harness.TIMEOUT)
        self.assertEqual((done.returncode, done.stderr), (28, b""))
        self.assertEqual(done.stdout, question(0) +
                         error_line("cannot create file vol/p0 (error 28)") +
                         error_line("cannot remove file vol/%s (error 5)" % TEMPORARY) +
                         question(0))
        self.assertEqual(self.files("vol"), [TEMPORARY])
