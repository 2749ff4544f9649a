"""Hostile input and a faulty system, as only the real system shows them:
closed standard handles, endless answer lines, a file size limit, a source
that changes while it is split, fragment names that collide, a standard
output that fails, names with control characters, a volume that claims
more than 8 EiB free, a pipe that stalls after a failed write, a default
size of 0 far from any size of its own, and the fragments' permissions."""

import os
import platform
import re
import resource
import shutil
import stat
import struct
import subprocess
import unittest

import harness

from harness import (ANSWER_END, DISK_FULL, WINDOWS, FendoCase, FifoWriter, Session, diskette,
                     error_line, exists_question, lines, path, posix_only, question, run,
                     run_measured, writing)


def answers(*letters):
    return b"".join(letter.encode() + ANSWER_END for letter in letters)


def ok(count, name):
    return lines(writing(count, name) + b" ok")


def closing(*fds):
    """A preexec_fn that starts the program with the descriptors fds closed."""
    def close():
        for fd in fds:
            os.close(fd)
    return close


class ClosedStandardHandles(FendoCase):
    """No file the program opens takes the place of a closed standard handle."""

    # A closed standard output fails every console write: EBADF, or
    # ERROR_INVALID_HANDLE for a missing handle on Windows.
    BAD_HANDLE = 6 if WINDOWS else 9

    def test_closed_handles(self):
        # Every line of this source is an answer, should it be read as the input.
        text = answers("c") * 3000
        data = self.random_bytes(5000)
        progress = lines("Splitting s.bin with mask p? to .") + b"".join(
            ok(1000, path(".", "p%d" % n)) for n in range(5))
        stretches = {"p%d" % n: data[1000 * n:1000 * n + 1000] for n in range(5)}
        # (closed descriptors, source, options, output where standard output is open,
        # status, fragments)
        cases = [
            ((0,), "text.src", ["-i", "-s", "5000"],
             lines("Splitting text.src with mask p? to .") + question(0), 253, {}),
            ((1,), "s.bin", ["-s", "1000"], None, self.BAD_HANDLE, stretches),
            ((0, 1), "s.bin", ["-s", "1000"], None, self.BAD_HANDLE, stretches),
            ((2,), "s.bin", ["-s", "1000"], progress, 0, stretches),
            ((0, 1, 2), "s.bin", ["-s", "1000"], None, self.BAD_HANDLE, stretches),
            ((0, 2), "text.src", ["-i", "-s", "5000"],
             lines("Splitting text.src with mask p? to .") + question(0), 253, {}),
        ]
        if WINDOWS:
            # Wine itself cannot start a program whose descriptors 0 and 1
            # are both closed ("Protocol error: partial recvmsg").
            cases = [case for case in cases if not {0, 1} <= set(case[0])]
        for number, (fds, source, options, out, status, fragments) in enumerate(cases):
            with self.subTest(closed=fds, options=options):
                self.fresh("case%d" % number)
                self.write("text.src", text)
                self.write("s.bin", data)
                result = run(["-v", *options, "-o", ".", "-m", "p?", source],
                             preexec_fn=closing(*fds))
                self.assertEqual(result.status, status, result)
                if out is not None:
                    self.assertEqual(result.out, out)
                if 2 not in fds:
                    self.assertEqual(result.err, b"")
                self.assertFragments({"text.src": text, "s.bin": data, **fragments})


class LongAnswerLines(FendoCase):
    LIMIT_KIB = 16 * 1024

    def test_line_of_any_length_is_no_answer(self):
        # Under Wine (and a sanitizer) the memory is not the program's own:
        # there the line is shorter and only the questions are checked.
        measured = not (WINDOWS or harness.SANITIZED)
        length = 100_000_000 if measured else 1_000_000
        data = self.write("s.bin", self.random_bytes(1500))
        with open("answers", "wb") as f:
            # It begins with a letter that would be an answer on its own.
            f.write(b"c" + b"x" * length + ANSWER_END + answers("c", "c"))
        args = ["-i", "-s", "1000", "-m", "p?", "s.bin"]
        with open("answers", "rb") as stdin:
            if measured:
                result, peak = run_measured(args, stdin=stdin)
                self.assertLess(peak, self.LIMIT_KIB, "peak resident set %d KiB" % peak)
            else:
                result = run(args, stdin=stdin.read())
        self.assertEqual((result.status, result.out, result.err),
                         (0, question(0) + question(0) + question(1), b""))
        self.assertEqual(self.read("p0") + self.read("p1"), data)


@posix_only("Windows has no file size limit of a process")
class FileSizeLimit(FendoCase):
    LIMIT = 1500 * 1024

    def test_limit_is_a_failed_write(self):
        data = self.write("m.bin", self.random_bytes(3_000_000))

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.LIMIT, self.LIMIT))

        result = run(["-v", "-s", "2000000", "-o", ".", "-m", "x?", "m.bin"], preexec_fn=limit)
        self.assertGreaterEqual(result.status, 0, "killed by signal %d" % -result.status)
        self.assertEqual((result.status, result.out, result.err), (27, lines(
            "Splitting m.bin with mask x? to .") + writing(2000000, "./x0") + error_line(
                "cannot create file ./x0 (error 27)"), b""))
        # What the limit let through would pass for a short last fragment.
        self.assertEqual(self.files(), ["m.bin"])


class ChangingSource(FendoCase):
    """The source is cut shorter or grows while a question waits; the
    program reads to its real end and never reports a count it did not
    deliver."""

    SPLIT = lines("Splitting s.bin with mask p? to ")
    CHANGED = error_line("file s.bin changed while it was split")

    def split_changing(self, options, length, at, new_length, out):
        """Splits a source of length bytes at -i -s 1000, answering "c" to
        every question; while question at waits, the source gets new_length
        bytes. Returns its bytes then, the whole output and the status; out
        is the output expected."""
        data = self.random_bytes(max(length, new_length))
        self.write("s.bin", data[:length])
        session = Session([*options, "-i", "-s", "1000", "-m", "p?", "s.bin"])
        self.addCleanup(session.kill)
        for serial in range(at + 1):
            if serial > 0:
                session.send(answers("c"))
            waiting = out.index(question(serial)) + len(question(serial))
            self.assertNext(session, out[len(session.out):waiting])
        if new_length < length:
            os.truncate("s.bin", new_length)
        else:
            with open("s.bin", "ab") as f:
                f.write(data[length:])
        session.send(answers("c") * (4 - at))
        result = session.finish()
        self.assertEqual(result.err, b"")
        return data[:new_length], session.out, result.status

    def test_source_changes_while_a_question_waits(self):
        q = question
        # (options, length, question at which it changes, new length, output, status,
        # fragments as (start, end) of the changed source)
        cases = [
            # Cut below the count already shown: no " ok", an error naming the source.
            (["-v"], 3000, 1, 1500,
             self.SPLIT + q(0) + ok(1000, "p0") + q(1) + writing(1000, "p1") + self.CHANGED,
             255, [(0, 1000), (1000, 1500)]),
            # Cut where the known size makes the next fragment the last: its
            # count is taken anew and is exact.
            (["-v"], 3000, 2, 2500,
             self.SPLIT + q(0) + ok(1000, "p0") + q(1) + ok(1000, "p1") + q(2) + ok(500, "p2"),
             0, [(0, 1000), (1000, 2000), (2000, 2500)]),
            # Without -v no count was shown: the fragment holds what was there.
            ([], 3000, 1, 1500, q(0) + q(1), 0, [(0, 1000), (1000, 1500)]),
            # Grown while the question of what was the last fragment waits.
            (["-v"], 2500, 2, 3500,
             self.SPLIT + q(0) + ok(1000, "p0") + q(1) + ok(1000, "p1") + q(2) +
             ok(1000, "p2") + q(3) + ok(500, "p3"),
             0, [(0, 1000), (1000, 2000), (2000, 3000), (3000, 3500)]),
            # Grown before the first fragment.
            (["-v"], 2500, 0, 3500,
             self.SPLIT + q(0) + ok(1000, "p0") + q(1) + ok(1000, "p1") + q(2) +
             ok(1000, "p2") + q(3) + ok(500, "p3"),
             0, [(0, 1000), (1000, 2000), (2000, 3000), (3000, 3500)]),
        ]
        for number, (options, length, at, new_length, out, status, stretches) in enumerate(cases):
            with self.subTest(options=options, length=length, at=at, new_length=new_length):
                self.fresh("case%d" % number)
                data, got, code = self.split_changing(options, length, at, new_length, out)
                self.assertEqual(got, out)
                self.assertEqual(code, status, got)
                fragments = {"p%d" % n: data[start:end]
                             for n, (start, end) in enumerate(stretches)}
                self.assertFragments({"s.bin": data, **fragments})

    @posix_only("sysfs is Linux's")
    def test_pseudo_file_that_claims_more_than_it_holds(self):
        source = "/sys/class/net/lo/address"
        try:
            claimed = os.stat(source).st_size
            with open(source, "rb") as f:
                content = f.read()
        except OSError:
            self.skipTest("no " + source + " here")
        if claimed <= len(content):
            self.skipTest("%s claims %d bytes and holds %d" % (source, claimed, len(content)))
        self.fendo("-v", "-o", ".", "-m", "lo?", source, status=255, out=(
            lines("Splitting %s with mask lo? to ." % source) + writing(claimed, "./lo0") +
            error_line("file %s changed while it was split" % source)))
        self.fresh("quiet")
        self.fendo("-o", ".", "-m", "lo?", source, status=0, out=b"")
        self.assertFragments({"lo0": content})


class CollidingNames(FendoCase):
    """A fragment that resolves to the file of the fragment before it ends
    the run before that file is touched."""

    def test_fragment_is_the_file_of_the_one_before(self):
        mask = path("sub", "?", "..", "x")
        first, second = path("sub", "0", "..", "x"), path("sub", "1", "..", "x")
        same = error_line("fragment %s is the same file as fragment %s" % (second, first))
        # (options, mask, input, output, the file both names lead to)
        cases = [
            (["-v"], mask, b"",
             lines("Splitting s.bin with mask %s to " % mask) + ok(1000, first) + same,
             os.path.join("sub", "x")),
            # Before the question for a file that exists.
            (["-i"], mask, answers("c", "o", "c"), question(0) + same, os.path.join("sub", "x")),
        ]
        for number, (options, mask, stdin, out, target) in enumerate(cases):
            with self.subTest(options=options, mask=mask):
                self.fresh("case%d" % number)
                data = self.write("s.bin", self.random_bytes(2500))
                for serial in range(3):
                    os.makedirs(os.path.join("sub", str(serial)))
                self.write("l0", b"old")
                os.link("l0", "l1")
                self.fendo(*options, "-s", "1000", "-m", mask, "s.bin", stdin=stdin, out=out,
                           status=255)
                self.assertEqual(self.read(target), data[:1000])

    def test_an_old_fragments_other_name_keeps_its_bytes(self):
        """A fragment replaces the file at its name: a second name of that
        file keeps what it held, whether it is a fragment's name or not."""
        data = self.write("s.bin", self.random_bytes(2500))
        self.write("l0", b"old")
        os.link("l0", "l1")
        os.link("l0", "kept")
        self.fendo("-s", "1000", "-m", "l?", "s.bin", status=0, out=b"")
        self.assertFragments({"s.bin": data, "l0": data[:1000], "l1": data[1000:2000],
                              "l2": data[2000:], "kept": b"old"})


class FailedStandardOutput(FendoCase):
    """A standard output that fails is not blamed on a fragment, does not
    stop the split, and is never followed by status 0."""

    def setUp(self):
        super().setUp()
        self.data = self.write("s100.bin", self.random_bytes(100000))
        os.mkdir("o")

    def stretches(self, count):
        return {"s100.frag%d.bin" % n: self.data[1000 * n:1000 * n + 1000] for n in range(count)}

    def run_into(self, target, args, stdin=b""):
        if target == "full":
            with open("/dev/full", "wb") as full:
                return run(args, stdin=stdin, stdout=full)
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            return run(args, stdin=stdin, stdout=write_end)
        finally:
            os.close(write_end)

    def test_failed_output(self):
        split = ["-v", "-s", "1000", "-o", "o", "s100.bin"]
        # Broken pipe, no data, pipe not connected: Wine reports one of them.
        gone = (109, 232, 233) if WINDOWS else (32,)
        directory = 5 if WINDOWS else 21  # access denied; EISDIR
        blocked = "s100.frag42.bin"
        # (where standard output goes, arguments, input, statuses, fragments,
        # a directory in the place of fragment 42)
        cases = [
            ("full", split, b"", (DISK_FULL,), self.stretches(100), False),
            ("gone", split, b"", gone, self.stretches(100), False),
            ("full", ["-V"], b"", (DISK_FULL,), {}, False),
            ("full", ["-h"], b"", (DISK_FULL,), {}, False),
            # An abort or a real error keeps its own status.
            ("full", ["-i", *split], answers("c"), (253,), self.stretches(1), False),
            ("gone", ["-i", *split], answers("c"), (253,), self.stretches(1), False),
            ("full", split, b"", (directory,), self.stretches(42), True),
        ]
        for target, args, stdin, statuses, fragments, block in cases:
            with self.subTest(target=target, args=args, blocked=block):
                shutil.rmtree("o")
                os.mkdir("o")
                if block:
                    os.mkdir(os.path.join("o", blocked))
                result = self.run_into(target, args, stdin)
                self.assertEqual(result.err, b"")
                self.assertIn(result.status, statuses)
                self.assertFragments(fragments, "o", unread=[blocked] if block else [])


@posix_only("on Windows control characters separate arguments")
class ControlCharacters(FendoCase):
    """Bytes below 0x20 and 0x7F are shown as "?", higher bytes as they
    are; every message stays one line, the files keep their real names."""

    CASES = [
        ([b"no\nsuch"], b"file no?such does not exist", 254),
        ([b"\x1b]0;owned\x07"], b"file ?]0;owned? does not exist", 254),
        ([b"tab\there\rdel\x7f"], b"file tab?here?del? does not exist", 254),
        # Printable UTF-8 stays; a C1 control (raw, as 8-bit terminals take
        # CSI, or in UTF-8), the bidirectional overrides and isolates and
        # bytes that are no UTF-8 do not.
        ([b"caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80"],
         b"file caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80 does not exist", 254),
        ([b"a\x9b2Jb\xc2\x9b2Jc"], b"file a?2Jb?2Jc does not exist", 254),
        ([b"txt.\xe2\x80\xaeexe.sh"], b"file txt.?exe.sh does not exist", 254),
        ([b"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8"
          b"\xe2\x81\xa9x"], b"file ????????x does not exist", 254),
        ([b"\xff\xfe\x80\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82"],
         b"file ?????????????? does not exist", 254),
        ([b"-o", b"out\x1b[2Jdir", b"big.zip"], b"directory out?[2Jdir does not exist", 254),
        ([b"-s", b"5\r", b"big.zip"], b"5? is no valid number", 255),
        ([b"-3\x1f", b"100", b"big.zip"], b"3? is no valid number", 255),
        ([b"-\x01", b"big.zip"], b"unknown option: -? (try -h for help)", 255),
        ([b"big.zip", b"-m\x7f"], b"option -m? needs an argument", 255),
        ([b"-m", b"d\n?", b"big.zip"], b"cannot create file d?0 (error 21)", 21),
        ([b"-m", b"s\x02?", b"s\x020"], b"fragment s?0 is the source file s?0", 255),
    ]

    def test_messages(self):
        self.write("big.zip", b"y" * 100)
        self.write(b"s\x020", b"z" * 100)
        os.mkdir(b"d\n0")
        before = sorted(os.listdir(b"."))
        for args, message, status in self.CASES:
            with self.subTest(args=args):
                self.fendo(*args, out=error_line(message), status=status)
                self.assertEqual(sorted(os.listdir(b".")), before)

    def test_progress_and_questions(self):
        source = b"a\x1b[31m\n\x7f\xc3\xa9.bin"
        shown = b"a?[31m??\xc3\xa9"
        data = self.write(source, self.random_bytes(25))
        real = [b"a\x1b[31m\n\x7f\xc3\xa9.frag%d.bin" % n for n in range(3)]
        self.write(real[1], b"old")
        name = [shown + b".frag%d.bin" % n for n in range(3)]
        self.fendo("-v", "-i", "-s", "10", source, stdin=answers("c", "o", "c"), status=0, out=(
            lines(b"Splitting " + shown + b".bin with mask " + shown + b".frag?.bin to ") +
            question(0) + ok(10, name[0]) + exists_question(name[1]) + ok(10, name[1]) +
            question(2) + ok(5, name[2])))
        self.assertEqual(sorted(os.listdir(b".")), sorted([source, *real]))
        self.assertEqual(b"".join(self.read(fragment) for fragment in real), data)


def statfs_result(available, fragment_size, free=None):
    """What statfs returns on x86_64 for a volume with this many free units
    for everyone (and free ones in all, root's reserve among them)."""
    # f_type, f_bsize, f_blocks, f_bfree, f_bavail, f_files, f_ffree,
    # f_fsid (two ints), f_namelen, f_frsize
    free = available if free is None else free
    return struct.pack("<qqQQQQQiiqq", 0x01021994, 4096, max(available, free), free, available,
                       1000, 1000, 0, 0, 255, fragment_size)


@posix_only("the free space is injected into a Linux system call")
@unittest.skipUnless(shutil.which("strace"), "strace injects the free space")
@unittest.skipUnless(platform.machine() == "x86_64", "the statfs layout is x86_64's")
class InjectedFreeSpace(FendoCase):
    def test_free_space_as_the_volume_reports_it(self):
        data = self.write("s.bin", self.random_bytes(2500))
        os.mkdir("o")
        # LeakSanitizer cannot run under ptrace; the other suites check leaks.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        # (free units for everyone, unit size, free units in all, the fragments):
        # beyond 8 EiB (2^74, just 2^63, all 64 bits of f_bavail); and free
        # space that is root's reserve for the most part, which nobody else
        # may write and root leaves alone.
        cases = [
            (1 << 62, 4096, None, [2500]),
            (1 << 51, 4096, None, [2500]),
            ((1 << 64) - 1, 1, None, [2500]),
            (1000, 1, 1 << 40, [1000, 1000, 500]),
        ]
        for available, unit, free, sizes in cases:
            with self.subTest(available=available, unit=unit, free=free):
                poke = "inject=statfs:poke_exit=@arg2=" + statfs_result(
                    available, unit, free).hex()
                done = subprocess.run(
                    ["strace", "-o", os.devnull, "-e", "trace=statfs", "-e", poke, harness.EXE,
                     "-v", "-a", "-o", "o", "-m", "p?", "s.bin"],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                    timeout=harness.TIMEOUT)
                if done.returncode != 0 and b"ptrace" in done.stderr:
                    self.skipTest("strace cannot trace here: " + done.stderr.decode())
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, lines(
                    "Splitting s.bin with mask p? to o", *(
                        writing(size, "o/p%d" % n) + b" ok" for n, size in enumerate(sizes))),
                    b""))
                starts = [sum(sizes[:n]) for n in range(len(sizes))]
                self.assertFragments({"p%d" % n: data[start:start + size]
                                      for n, (start, size) in enumerate(zip(starts, sizes))}, "o")
                shutil.rmtree("o")
                os.mkdir("o")


@posix_only("FIFOs are POSIX objects")
class StalledPipe(FendoCase):
    def test_failed_write_does_not_wait_for_the_producer(self):
        target, prefix, mount = diskette(self, "disk", 65536)
        os.mkfifo("fifo")
        data = self.random_bytes(200000)
        writer = FifoWriter("fifo", data, piece=len(data), pause=0, hold=True)
        writer.start()
        self.addCleanup(writer.release)
        try:
            result = run(["-v", "-o", target, "-m", "p?", "fifo"], timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the run waits for the producer after its failed write")
        name = prefix + "p0"
        match = re.search(rb"writing (\d+) bytes", result.out)
        self.assertIsNotNone(match, result.out)
        count = int(match.group(1))
        self.assertEqual((result.status, result.out, result.err), (DISK_FULL, lines(
            "Splitting fifo with mask p? to " + target) + writing(count, name) + error_line(
                "cannot create file %s (error %d)" % (name, DISK_FULL)), b""))
        self.assertGreater(count, 0)
        # The part that the full volume took is no fragment.
        self.assertEqual(os.listdir(mount), [])


class EndlessZeroSize(FendoCase):
    def test_default_size_of_0_far_from_a_size_of_its_own(self):
        self.write("s.bin", self.random_bytes(20))
        os.mkdir("z")
        try:
            self.fendo("-s", "0", "-2147483647", "5", "-o", "z", "-m", "p?", "s.bin",
                       timeout=20, status=255,
                       out=error_line("fragment size 0 never gets through s.bin"))
        except subprocess.TimeoutExpired:
            self.fail("still writing empty fragments after 20 s: %d of them"
                      % len(os.listdir("z")))
        self.assertEqual(self.files("z"), [])


@posix_only("Windows keeps the permissions a new file inherits")
class FragmentPermissions(FendoCase):
    """A new fragment gets the source's permission bits, less the umask; a
    fragment that existed keeps its own."""

    # (source mode or None for a pipe, umask, mode of a new fragment)
    CASES = [
        (0o600, 0o022, 0o600),
        (0o640, 0o027, 0o640),
        (0o777, 0o022, 0o755),
        (0o444, 0o000, 0o444),
        # No setuid, setgid or sticky bit.
        (0o7755, 0o022, 0o755),
        (None, 0o022, 0o644),
        (None, 0o077, 0o600),
    ]

    def test_modes(self):
        data = self.random_bytes(2500)
        for number, (mode, umask, expected) in enumerate(self.CASES):
            with self.subTest(mode=oct(mode) if mode else "pipe", umask=oct(umask)):
                self.fresh("case%d" % number)
                self.write("p1", b"old")
                os.chmod("p1", 0o604)
                if mode is None:
                    self.fendo("-s", "1000", "-o", ".", "-m", "p?", "/dev/stdin", stdin=data,
                               umask=umask, status=0, out=b"")
                    fragments = {}
                else:
                    self.write("s.bin", data)
                    os.chmod("s.bin", mode)
                    self.fendo("-s", "1000", "-m", "p?", "s.bin", umask=umask, status=0, out=b"")
                    fragments = {"s.bin": data}
                    self.assertEqual(stat.S_IMODE(os.stat("s.bin").st_mode), mode)
                fragments.update({"p%d" % n: data[1000 * n:1000 * n + 1000] for n in range(3)})
                self.assertFragments(fragments)
                self.assertEqual({name: oct(stat.S_IMODE(os.stat(name).st_mode))
                                  for name in ("p0", "p1", "p2")},
                                 {"p0": oct(expected), "p1": oct(0o604), "p2": oct(expected)})
