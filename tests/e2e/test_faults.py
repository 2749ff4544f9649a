"""The fault run: the real system fails each call of a few command lines in
turn (strace injects the error), and the program must still tell the truth:
a non-zero status and one error line, the source untouched, and no fragment
reported ok that does not hold its whole stretch. Two of the command lines
end at a guard (a fragment name that leads to the source, or to the fragment
before), so that a fault which slips past a guard shows.

Each command line runs once without a fault under strace, which lists its
calls; then once for every call of the kinds in FAULTS, with that one call
failing. Calls the dynamic loader makes before the program runs are not
the program's and are left alone."""

import concurrent.futures
import ctypes
import errno
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest
from dataclasses import dataclass, field

from harness import EOL, EXE, SANITIZED, WINDOWS, FendoCase, mount_tmpfs

# The error each kind of call fails with: one the system really gives there.
# glibc's stat and fstat are newfstatat, its statvfs is statfs; statx tells
# the mount that holds a file too.
FAULTS = {
    "read": errno.EIO,
    "write": errno.ENOSPC,
    "copy_file_range": errno.ENOSPC,
    "openat": errno.EACCES,
    "newfstatat": errno.EIO,
    "statx": errno.EIO,
    "ftruncate": errno.EIO,
    "close": errno.EIO,
    "fsync": errno.EIO,
    "syncfs": errno.EIO,
    "statfs": errno.EIO,
    "utimensat": errno.EPERM,
    "unlink": errno.EPERM,
    "lseek": errno.EIO,
    # A full FAT directory refuses the new entry a rename makes.
    "renameat2": errno.ENOSPC,
    "flock": errno.ENOLCK,
    "getdents64": errno.EIO,
}

SOURCE = "s.bin"
SOURCE_SIZE = 5000
STDIN, STDOUT, STDERR = "<stdin>", "<stdout>", "<stderr>"
ERROR = b"[Fendo] error: "
# A run that takes longer than this is taken to hang.
RUN_TIMEOUT = 30


@dataclass
class Command:
    label: str
    args: list
    size: int  # of every fragment but the last
    before: dict = field(default_factory=dict)  # files in out/ before the run
    links: dict = field(default_factory=dict)  # symbolic links in out/: name, target
    answers: bytes = b""
    skipped: tuple = ()  # serials the answers skip
    # The serial whose name a guard refuses, and the status the run ends with.
    refused: int = None
    status: int = 0
    # out/ on a mount of its own, where the kernel refuses to copy and the
    # bytes go through the program's buffer: reads and writes of its own.
    other_mount: bool = False


def split(*options, size=1500):
    return [*options, *(["-s", str(size)] if size else []), "-o", "out", "-m", "p?", SOURCE]


COMMANDS = [
    # p2 exists and is longer than its stretch: it is replaced.
    Command("plain", split(), 1500, before={"p2": b"x" * 3000}),
    Command("-v", split("-v"), 1500),
    Command("-v through the buffer", split("-v"), 1500, other_mount=True),
    Command("-i -v", split("-i", "-v"), 1500, before={"p1": b"old"},
            answers=b"c\no\ns\nc\n", skipped=(2,)),
    # Far more free space than the source: one fragment of all of it.
    Command("-a -v", split("-a", "-v", size=None), SOURCE_SIZE),
    Command("-k", split("-k"), 1500),
    Command("-v, p2 is the source", split("-v"), 1500, links={"p2": "../" + SOURCE}, refused=2,
            status=255),
    Command("p3 is p2", split(), 1500, links={"p3": "p2"}, refused=3, status=255),
]


@dataclass
class Call:
    kind: str
    target: str  # the file it concerns: a name as given, or STDIN, STDOUT, STDERR
    named: bool  # the call names the file (else it gives a descriptor)
    ordinal: int  # 1 for the program's first call of its kind
    earlier: int  # the program's earlier calls of its kind on the same target, named alike
    injected: bool
    line: str


def read_trace(path):
    """The program's own calls of the kinds in FAULTS, in order, and how many
    of each kind the dynamic loader made before them."""
    with open(path) as f:
        lines = f.read().splitlines()
    calls, ordinals, earlier = [], {}, {}
    fds = {0: STDIN, 1: STDOUT, 2: STDERR}
    cache_fd = cache_map = None
    loader = None
    for line in lines:
        m = re.match(r"\d+\s+(\w+)\((.*)\)\s+= (\S+)(.*)$", line)
        if not m:
            continue
        kind, args, result, rest = m.groups()
        if loader is None:
            # The loader's last act is to unmap the library cache that it mapped.
            if kind == "openat" and '"/etc/ld.so.cache"' in args:
                cache_fd = result
            elif kind == "mmap" and cache_fd and args.split(", ")[4] == cache_fd:
                cache_map, cache_fd = result, None
            elif kind == "munmap" and cache_map and args.startswith(cache_map + ","):
                loader = dict(ordinals)
                ordinals = {}
                continue
        target, named = target_of(kind, args, fds)
        if kind == "openat" and result.isdigit():
            fds[int(result)] = target
        ordinals[kind] = ordinals.get(kind, 0) + 1
        if loader is None or kind not in FAULTS:
            continue
        seen = earlier.get((kind, target, named), 0)
        earlier[(kind, target, named)] = seen + 1
        calls.append(Call(kind, target, named, ordinals[kind], seen, "(INJECTED)" in rest, line))
    if loader is None:
        raise AssertionError("the trace shows no end of the dynamic loader's calls: " + path)
    return calls, loader


def target_of(kind, args, fds):
    """The file a call concerns, and whether the call names it."""
    fd = [fds.get(int(arg), "fd " + arg) if arg.isdigit() else arg for arg in args.split(", ")]
    name = re.search(r'"((?:[^"\\]|\\.)*)"', args)
    # fstat is newfstatat or statx with an empty name.
    if (kind in ("openat", "newfstatat", "statx", "utimensat", "unlink", "statfs", "renameat2")
            and name and name.group(1)):
        return name.group(1), True
    if kind == "copy_file_range":
        return "%s to %s" % (fd[0], fd[2]), False
    return fd[0], False


# --- What each failed call may lead to ---------------------------------

def is_time_capture(call, command):
    # -k reads the source's times by name once the existence check is past.
    return (call.kind == "newfstatat" and call.target == SOURCE and call.named
            and call.earlier > 0 and "-k" in command.args)


# Calls whose failure cannot matter: the run may also end as if nothing had
# failed, with status 0 and the fault-free run's output and fragments.
# A look at a fragment's name (stat) is none of them: taken for "no such
# file" or "not the same file", a failed one lets the run overwrite what it
# must not.
HARMLESS = [
    (lambda call, command: call.kind == "copy_file_range",
     "a kernel copy that fails hands its stretch over to the buffer, which copies it anew"),
    (lambda call, command: call.kind == "close" and call.target == SOURCE,
     "the source was only read: its close cannot lose data"),
    (lambda call, command: call.kind == "lseek" and call.target == SOURCE,
     "a skip may pass over the stretch by reading it"),
    (lambda call, command: call.kind in ("newfstatat", "statx") and call.target == STDOUT,
     "a standard output that cannot be described is taken for no file (it is a pipe here): "
     "the fragments cannot be it"),
    (lambda call, command: call.target == "/proc/self/mountinfo",
     "a mount table that cannot be read leaves a disk's volume to the type statfs tells and "
     "any other unknown, as without /proc: no more trust than the table gives"),
    (lambda call, command: call.target.startswith("/sys/"),
     "a disk whose entry in sysfs cannot be read is taken for one that is not carried: only "
     "flushes depend on it"),
    (lambda call, command: (call.target == "out/" and call.kind not in ("fsync", "syncfs"))
     or call.kind in ("flock", "getdents64"),
     "a directory that cannot be held or listed is not cleaned of left-overs, and one whose "
     "volume cannot be told is taken for an unknown one: making the fragment there tells any "
     "real fault"),
    (lambda call, command: call.kind == "utimensat",
     "a fragment that cannot be stamped keeps its own times: -k is no promise"),
    (is_time_capture,
     "a source whose times cannot be read leaves the fragments with their own"),
    (lambda call, command: command.refused is not None
     and call.target == "out/p%d" % command.refused,
     "where the fragment that a guard refuses cannot be opened or described, the guard's "
     "error still tells the truer reason"),
]


def harmless(call, command):
    for applies, reason in HARMLESS:
        if applies(call, command):
            return reason
    return None


def exit_status(code):
    return code & 0xFF or 255


# --- Running -----------------------------------------------------------

@dataclass
class Outcome:
    status: int  # None: the run hung and was killed
    out: bytes
    err: bytes
    source: bytes
    # Every file in out/ after the run, by the name the program uses: its
    # bytes, or ("link", target) for a symbolic link.
    files: dict
    calls: list
    loader: dict
    trace_tail: str


def keep_mount_table():
    """Gives the test process a mount namespace of its own, private, so that
    the mount table that its runs read changes with no other test's mounts:
    the table takes a read for each page of it, and a fault planned by the
    count of reads must hit the same call in every run. Its mounts go with
    the process. Nothing where it cannot be made (not root)."""
    if os.geteuid() != 0:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, ms_rec, ms_private = 0x00020000, 0x4000, 1 << 18
    if libc.unshare(clone_newns) == 0:
        libc.mount(None, b"/", None, ms_rec | ms_private, None)


def run_traced(where, command, inject=None):
    trace = os.path.join(where, "..", os.path.basename(where) + ".trace")
    strace = ["strace", "-f", "-qq", "-o", trace]
    if inject:
        strace += ["-e", "inject=%s:error=%s:when=%d" % inject]
    stdin = subprocess.DEVNULL
    if command.answers:
        stdin = open(os.path.join(where, "..", os.path.basename(where) + ".answers"), "rb")
    try:
        proc = subprocess.Popen([*strace, EXE, *command.args], cwd=where, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            out, err = proc.communicate(timeout=RUN_TIMEOUT)
            status = proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            status = None
    finally:
        if stdin is not subprocess.DEVNULL:
            stdin.close()
    calls, loader = read_trace(trace)
    with open(trace) as f:
        tail = f.read().splitlines()
    injected = [i for i, line in enumerate(tail) if "(INJECTED)" in line]
    tail = "\n".join(tail[injected[0] if injected else -15:][:25])
    out_dir = os.path.join(where, "out")
    files = {}
    for name in os.listdir(out_dir):
        entry = os.path.join(out_dir, name)
        if os.path.islink(entry):
            files["out/" + name] = ("link", os.readlink(entry))
            continue
        with open(entry, "rb") as f:
            files["out/" + name] = f.read()
    with open(os.path.join(where, SOURCE), "rb") as f:
        source = f.read()
    return Outcome(status, out, err, source, files, calls, loader, tail)


def injection_works():
    """Whether strace may trace here and make a call return what it says."""
    probe = "import os, sys; sys.exit(os.getppid() != 4242)"
    try:
        done = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e",
                               "inject=getppid:retval=4242", sys.executable, "-c", probe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    return None if done.returncode == 0 else done.stderr.decode(errors="replace").strip()


@unittest.skipIf(WINDOWS, "strace sees Wine's calls, not the program's")
@unittest.skipIf(SANITIZED, "the sanitizer's run-time makes reads, opens and writes of its own "
                            "(its maps, its reports), which would fail in place of the program's")
@unittest.skipUnless(shutil.which("strace"), "strace is missing: it injects the faults")
class FaultRun(FendoCase):
    @classmethod
    def setUpClass(cls):
        refused = injection_works()
        if refused is not None:
            raise unittest.SkipTest("strace cannot inject faults here: " + refused)

    def setUp(self):
        super().setUp()
        self.data = self.random_bytes(SOURCE_SIZE, seed=8)
        self.other = None
        self.serial = 0

    def stretch(self, command, serial):
        return self.data[serial * command.size:(serial + 1) * command.size]

    def expected_files(self, command):
        serials = range(command.refused if command.refused is not None
                        else (SOURCE_SIZE + command.size - 1) // command.size)
        files = {"out/p%d" % n: self.stretch(command, n) for n in serials
                 if n not in command.skipped}
        for name, data in command.before.items():
            files.setdefault("out/" + name, data)
        for name, target in command.links.items():
            files["out/" + name] = ("link", target)
        return files

    def prepare(self, command):
        """A directory of its own for one run of command."""
        self.serial += 1
        where = os.path.join(self.dir, "run%d" % self.serial)
        os.mkdir(where)
        self.write(os.path.join(where, SOURCE), self.data)
        out = os.path.join(where, "out")
        if command.other_mount:
            out = os.path.join(self.other, "run%d" % self.serial)
            os.symlink(out, os.path.join(where, "out"))
        os.mkdir(out)
        for name, data in command.before.items():
            self.write(os.path.join(out, name), data)
            # A second name makes the guard compare the file with the
            # fragments before it however old it is: a file made shortly
            # before the run counts as recent, and how shortly depends on
            # the machine's load, which would change the calls from run to run.
            os.link(os.path.join(out, name), os.path.join(where, name + ".other"))
        for name, target in command.links.items():
            os.symlink(target, os.path.join(out, name))
        if command.answers:
            self.write(where + ".answers", command.answers)
        return where

    def test_every_call_fails_in_turn(self):
        keep_mount_table()
        commands = []
        for command in COMMANDS:
            if command.other_mount and self.other is None:
                try:
                    self.other = mount_tmpfs(self, os.path.join(self.dir, "other"), 64 << 20)
                except unittest.SkipTest as e:
                    with self.subTest(command=command.label):
                        self.skipTest(str(e))
                    continue
            commands.append(command)

        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
            references = [pool.submit(run_traced, self.prepare(command), command)
                          for command in commands]
            references = [future.result() for future in references]
            runs = []
            for command, reference in zip(commands, references):
                for call in reference.calls:
                    code = FAULTS[call.kind]
                    inject = (call.kind, errno.errorcode[code],
                              reference.loader.get(call.kind, 0) + call.ordinal)
                    where = self.prepare(command)
                    runs.append((command, reference, call, code,
                                 pool.submit(run_traced, where, command, inject)))

            for command, reference in zip(commands, references):
                with self.subTest(command=command.label, call="none"):
                    self.assertEqual((reference.status, reference.err, reference.out.count(ERROR)),
                                     (command.status, b"", int(command.status != 0)),
                                     reference.out)
                    self.assertEqual(reference.files, self.expected_files(command))
                    self.assertEqual(reference.source, self.data)
            for command, reference, call, code, future in runs:
                with self.subTest(command=command.label, call=call.kind, n=call.ordinal,
                                  target=call.target):
                    self.check(command, reference, call, code, future.result())

    def check(self, command, reference, call, code, got):
        context = "status %r, output:\n%s\ntrace from the injection on:\n%s" % (
            got.status, got.out.decode(errors="replace"), got.trace_tail)
        self.assertIsNotNone(got.status, "the run hung\n" + context)
        injected = [c for c in got.calls if c.injected]
        self.assertEqual([(c.kind, c.target, c.ordinal) for c in injected],
                         [(call.kind, call.target, call.ordinal)],
                         "the fault hit another call than the one planned\n" + context)
        self.assertEqual(got.err, b"", "standard error was written\n" + context)
        self.assertEqual(got.source, self.data, "the source changed\n" + context)
        self.assertOkHolds(command, got, context)
        self.assertNoPart(command, got, context)

        errors = got.out.count(ERROR)
        if call.kind == "write" and call.target == STDOUT:
            # Only the console failed: the split goes on to its end, and the
            # status tells that the output is incomplete, where no error
            # told it already.
            lost = int('"%s' % ERROR.decode() in call.line)
            self.assertEqual((errors, got.status),
                             (reference.out.count(ERROR) - lost,
                              command.status or exit_status(code)), context)
            self.assertEqual(got.files, self.expected_files(command), context)
            return
        trouble = re.search(rb"\[Fendo\] error: cannot create file out/p(\d+) \(error (\d+)\)" +
                            re.escape(EOL) + rb"(.*)", got.out, re.S)
        if "-i" in command.args and trouble and trouble.group(3):
            # Under -i a fragment that its medium failed to take is asked for
            # again; what the answers that follow make of the run is theirs,
            # but an abort right at that question ends with the failure.
            self.assertEqual((got.out.count(ERROR), int(trouble.group(2))), (1, code), context)
            # The same question: about the file still there, where it is.
            serial = trouble.group(1)
            self.assertTrue(trouble.group(3).startswith(
                b"(c)ontinue with, (s)kip fragment %s or (a)bort?" % serial) or
                trouble.group(3).startswith(b"out/p%s already exists." % serial), context)
            self.assertIn(got.status, (0, 253, exit_status(code)), context)
            return
        reason = harmless(call, command)
        if reason is not None and (got.status, got.out) == (reference.status, reference.out):
            self.assertEqual(got.files, self.expected_files(command), reason + "\n" + context)
            return
        self.assertNotEqual(got.status, 0, context)
        self.assertNotEqual((got.status, got.out), (reference.status, reference.out),
                            "the failure went unnoticed\n" + context)
        self.assertEqual(errors, 1, "not one error line\n" + context)
        message = got.out[got.out.index(ERROR):]

        self.assertTrue(message.endswith(EOL) and message.count(EOL) == 1,
                        "the error line is not the last one\n" + context)
        shown = re.search(rb"\(error (\d+)\)", message)
        if shown:
            self.assertEqual((int(shown.group(1)), got.status), (code, exit_status(code)),
                             context)

    def assertNoPart(self, command, got, context):
        """No fragment file holds only a part of its stretch: it would pass
        for a short last fragment."""
        for name, held in got.files.items():
            serial = re.fullmatch(r"out/p(\d+)", name)
            if serial is None or isinstance(held, tuple):
                continue
            allowed = [self.stretch(command, int(serial.group(1))),
                       command.before.get(name[len("out/"):])]
            self.assertIn(held, allowed, "%s holds %d bytes\n%s" % (name, len(held), context))

    def assertOkHolds(self, command, got, context):
        """Every fragment that -v reported ok holds its count and its stretch."""
        for piece in got.out.split(b"writing ")[1:]:
            claim = re.match(rb"(\d+) bytes to ([^\n]*?)\.\.\. ok", piece)
            if not claim:
                continue
            name = claim.group(2).decode()
            serial = re.fullmatch(r"out/p(\d+)", name)
            self.assertIsNotNone(serial, "ok for a name of no fragment\n" + context)
            serial = int(serial.group(1))
            held = got.files.get(name, b"")
            self.assertEqual((len(held), held == self.stretch(command, serial)),
                             (int(claim.group(1)), True),
                             "%s reported ok with %d bytes\n%s" % (name, len(held), context))
