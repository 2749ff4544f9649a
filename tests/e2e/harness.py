"""Runs the built program in a scratch directory and knows what its output
looks like on the system it was built for.

FENDO_EXE names the program, FENDO_STYLE says how it behaves: "posix" for
the native build, "windows" for fendo.exe, which then runs under Wine in a
prefix of its own that lives as long as this test run.
"""

import atexit
import os
import random
import re
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))

STYLE = os.environ.get("FENDO_STYLE", "posix")
if STYLE not in ("posix", "windows"):
    raise RuntimeError("FENDO_STYLE must be posix or windows, not %r" % STYLE)
WINDOWS = STYLE == "windows"

# Without FENDO_EXE, the program that the test command built for its tests:
# the binaryDir of CMakePresets.json's ci preset, or of win32's.
DEFAULT_BUILD = os.path.join(_HERE, "..", "..", "build", "win32" if WINDOWS else "ci")
EXE = os.path.abspath(os.environ.get(
    "FENDO_EXE", os.path.join(DEFAULT_BUILD, "fendo.exe" if WINDOWS else "fendo")))

# What the program writes and expects.
EOL = b"\r\n" if WINDOWS else b"\n"
# How an operator ends an answer on this system's console.
ANSWER_END = b"\r\n" if WINDOWS else b"\n"
SEP = "\\" if WINDOWS else "/"
DISK_FULL = 112 if WINDOWS else 28

# The name a fragment is written under before it takes its own.
TEMPORARY = "FENDO000.TMP"


def size_of(name):
    """The size of the file at name, or None where there is none (a
    temporary file may take its fragment's name at any moment)."""
    try:
        return os.path.getsize(name)
    except FileNotFoundError:
        return None

# A run that waits longer than this is taken to hang (an endless prompt).
TIMEOUT = 120



def _from_cmake_lists(pattern):
    """What the top CMakeLists.txt sets, for a run that the build did not start."""
    with open(os.path.join(_HERE, "..", "..", "CMakeLists.txt")) as f:
        found = re.search(pattern, f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt has no match for %r" % pattern)
    return found.group(1)


# The build's project(VERSION) and FENDO_CONTACT, which the ctest entries
# pass; else the ones CMakeLists.txt sets.
VERSION_NUMBER = os.environ.get("FENDO_VERSION") or _from_cmake_lists(
    r"(?s)\bproject\(\s*Fendo\b[^)]*?\bVERSION\s+([0-9.]+)")
CONTACT = os.environ.get("FENDO_CONTACT") or _from_cmake_lists(
    r'(?m)^set\(FENDO_CONTACT\s+"([^"]*)"')

# A sanitizer's shadow memory would count as the program's own.
SANITIZED = os.environ.get("FENDO_SANITIZED") == "1"


def posix_only(reason):
    return unittest.skipIf(WINDOWS, reason)


# --- Wine -----------------------------------------------------------------

_wine_env = None


def _shut_wine(env, top):
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    shutil.rmtree(top, ignore_errors=True)


def wine_prefix():
    """The prefix every run of this test process shares; made on first use."""
    return environment()["WINEPREFIX"]


def environment():
    global _wine_env
    if not WINDOWS:
        return None
    if _wine_env is None:
        # The prefix and the server's socket directory (which the server
        # makes in TMPDIR and leaves behind) in one directory, removed at the
        # end.
        top = tempfile.mkdtemp(prefix="fendo-wine-")
        prefix = os.path.join(top, "prefix")
        os.mkdir(prefix)
        os.mkdir(os.path.join(top, "tmp"))
        env = dict(os.environ, WINEPREFIX=prefix, TMPDIR=os.path.join(top, "tmp"),
                   WINEDEBUG="-all",
                   # No Mono or Gecko installer dialogs while the prefix is made.
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)
        # One server for the whole run: starting one per call costs seconds.
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        atexit.register(_shut_wine, env, top)
        subprocess.run(["wine", "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
        _wine_env = env
    return _wine_env


def command(args, exe=None):
    if WINDOWS:
        return ["wine", exe or EXE, *args]
    return [exe or EXE, *args]


# --- Another user ---------------------------------------------------------

# The user that runs the program where a test needs one without root's
# rights: nobody.
NOBODY = 65534

# Where a copy of the program for every user may go, first fit first: the
# build may be out of that user's reach (a clone in root's home, 0700), and
# so may TMPDIR (the test command's own is a mkdtemp directory, 0700).
_SHARED_PLACES = ("/tmp", "/var/tmp", "/dev/shm")
_shared_copy = None


def reachable_by_anyone(where):
    """Every directory from the root down to where lets others search it,
    and programs may run from where's file system."""
    where = os.path.abspath(where)
    if os.statvfs(where).f_flag & os.ST_NOEXEC:
        return False
    while True:
        if not os.stat(where).st_mode & 0o001:
            return False
        if where == os.path.dirname(where):
            return True
        where = os.path.dirname(where)


def shared_program():
    """A copy of the program that any user can reach and run, in a directory
    of its own that is removed when the test process ends."""
    global _shared_copy
    if _shared_copy is None:
        places = [place for place in _SHARED_PLACES if os.path.isdir(place) and
                  reachable_by_anyone(place)]
        if not places:
            raise RuntimeError("no directory that every user reaches and may run programs "
                               "from among %s" % ", ".join(_SHARED_PLACES))
        folder = tempfile.mkdtemp(prefix="fendo-shared-", dir=places[0])
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(EXE))
        shutil.copyfile(EXE, copy)
        os.chmod(copy, 0o755)
        _shared_copy = copy
    return _shared_copy


def as_nobody():
    """run()'s keywords that run the program as user nobody,
    from a copy that user can reach. The caller's cwd and the names the test
    gives must be open to that user; their parents need not be."""
    return {"exe": shared_program(), "user": NOBODY, "group": NOBODY, "extra_groups": []}


# --- Running --------------------------------------------------------------

class Result:
    def __init__(self, status, out, err):
        self.status = status
        self.out = out
        self.err = err

    def __repr__(self):
        return "Result(status=%r, out=%r, err=%r)" % (self.status, self.out, self.err)


def run(args, stdin=b"", cwd=None, timeout=TIMEOUT, exe=None, **popen):
    """Runs the program (or the copy exe of it) with args to its end; stdin
    is fed and then closed."""
    done = subprocess.run(command(args, exe), input=stdin,
                          stdout=popen.pop("stdout", subprocess.PIPE), stderr=subprocess.PIPE,
                          cwd=cwd, env=environment(), timeout=timeout, **popen)
    return Result(done.returncode, done.stdout if done.stdout is not None else b"", done.stderr)


# Measures one child for run_measured. Linux keeps the largest resident
# set a process had before its exec, so the program must be forked by a
# process that is small itself: this one, not the test process.
_MEASURE = r"""
import os, sys
report = int(sys.argv[1])
pid = os.fork()
if pid == 0:
    os.close(report)
    try:
        os.execv(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
os.write(report, b"%d %d" % (os.waitstatus_to_exitcode(status), usage.ru_maxrss))
"""


def run_measured(args, cwd=None, **popen):
    """Like run, with the child's peak resident set size in KiB (what the
    small process that forks it had counts too: a few MiB)."""
    if WINDOWS:
        raise unittest.SkipTest("the resident set of a Wine process is Wine's")
    read_end, write_end = os.pipe()
    try:
        proc = subprocess.Popen([sys.executable, "-I", "-S", "-c", _MEASURE, str(write_end),
                                 *command(args)], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=cwd, pass_fds=(write_end,), **popen)
    finally:
        os.close(write_end)
    out, err = proc.communicate(timeout=TIMEOUT)
    with os.fdopen(read_end, "rb") as report:
        status, peak = map(int, report.read().split())
    return Result(status, out, err), peak


class Session:
    """The program at work while the test answers its questions one by one."""

    def __init__(self, args, cwd=None):
        self.proc = subprocess.Popen(command(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                     env=environment())
        self.out = b""

    def expect(self, text, timeout=60):
        """Reads exactly as many bytes as text holds and returns them."""
        got = b""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while len(got) < len(text):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                break
            chunk = os.read(fd, len(text) - len(got))
            if not chunk:
                break
            got += chunk
        self.out += got
        return got

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def finish(self, timeout=TIMEOUT):
        """Ends the input and waits; returns the rest of the output."""
        try:
            # communicate closes the input first.
            rest, err = self.proc.communicate(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        self.out += rest
        return Result(self.proc.returncode, rest, err)

    def kill(self):
        """Ends a session that a failed test left behind."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                pipe.close()
            except OSError:
                pass


class FifoWriter(threading.Thread):
    """Feeds a FIFO in small, slow pieces, so that the reader gets short
    reads; with hold, keeps it open after the data until released, as a
    producer that has more to say later."""

    def __init__(self, name, data, piece=333, pause=0.002, hold=False):
        super().__init__(daemon=True)
        self.name, self.data, self.piece, self.pause = name, data, piece, pause
        self.done = threading.Event()
        if not hold:
            self.done.set()

    def run(self):
        try:
            with open(self.name, "wb", buffering=0) as fifo:
                for at in range(0, len(self.data), self.piece):
                    fifo.write(self.data[at:at + self.piece])
                    time.sleep(self.pause)
                self.done.wait()
        except BrokenPipeError:
            pass

    def release(self):
        self.done.set()
        # A reader that never came leaves the writer blocked in its open.
        if self.is_alive():
            try:
                os.close(os.open(self.name, os.O_RDONLY | os.O_NONBLOCK))
            except OSError:
                pass
        self.join(10)


def windows_program(case, where=None):
    """The process that runs the Windows program in where (the cwd where
    none is given): Wine runs a 32-bit one in the process it was started as,
    a 64-bit one in one of its own that start.exe waits for."""
    where = where or os.getcwd()
    deadline = time.monotonic() + 30
    while True:
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read()
                here = os.readlink("/proc/%s/cwd" % entry) == where
            except (OSError, ValueError):
                continue
            if here and b"fendo.exe" in command and b"start.exe" not in command:
                found.append(int(entry))
        if len(found) == 1 or time.monotonic() > deadline:
            case.assertEqual(len(found), 1, found)
            return found[0]
        time.sleep(0.05)


# --- Expected texts -------------------------------------------------------

def b(text):
    return text if isinstance(text, bytes) else text.encode()


def lines(*texts):
    """Each text as one output line."""
    return b"".join(b(t) + EOL for t in texts)


def error_line(message):
    return lines(b"[Fendo] error: " + b(message))


def path(*parts):
    """A name as the program writes it: parts joined by its separator."""
    return SEP.join(parts)


def question(serial):
    return b"(c)ontinue with, (s)kip fragment %d or (a)bort?" % serial


def exists_question(name):
    return b(name) + b" already exists. (o)verwrite, (a)bort, (s)kip?"


def writing(count, name):
    return b"writing %d bytes to " % count + b(name) + b"..."


VERSION = lines("Fendo %s" % VERSION_NUMBER, "", "Report bugs to %s." % CONTACT)


# Written out in full rather than built from the rows, so that a fault in
# the column arithmetic cannot hide behind the same arithmetic here.
USAGE = VERSION + lines(
    "Call with: Fendo [options] <filename>",
    "Options:",
    "-a          detect available size automagically",
    "-h          show this help",
    "-i          interactive mode (useful with -a)",
    "-k          set <filename>s date and time to fragments",
    '-m <mask>   mask for output files; "?" is replaced with serial number',
    "-n <number> start numbering with <number> instead of 0",
    "-o <path>   use <path> for fragments",
    "-s <size>   default fragment size (default 1474560)",
    "-v          enable verbose mode",
    "-V          show version",
    "-# <size>   # is a decimal number and sets size for fragment 0, 1, 2, ...",
)


# --- Test case base -------------------------------------------------------

class FendoCase(unittest.TestCase):
    """Each test in a fresh scratch directory, which is also the cwd."""

    maxDiff = 4000

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fendo-e2e-")
        old = os.getcwd()
        os.chdir(self.dir)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.addCleanup(os.chdir, old)

    def fresh(self, name):
        """A new empty directory under the scratch one, made the cwd."""
        where = os.path.join(self.dir, name)
        os.mkdir(where)
        os.chdir(where)
        return where

    # Files.

    def write(self, name, data):
        with open(name, "wb") as f:
            f.write(data)
        return data

    def read(self, name):
        with open(name, "rb") as f:
            return f.read()

    def files(self, where="."):
        return sorted(os.listdir(where))

    def random_bytes(self, count, seed=1):
        return random.Random(seed).randbytes(count)

    # Runs.

    def fendo(self, *args, stdin=b"", out=None, status=None, **kw):
        """Runs the program; stderr must stay empty, out and status match when given."""
        result = run(list(args), stdin=stdin, **kw)
        self.assertEqual(result.err, b"", "standard error was written")
        if out is not None:
            self.assertEqual(result.out, out)
        if status is not None:
            self.assertEqual(result.status, status, result.out)
        return result

    def assertNext(self, session, text, timeout=60):
        """The session's next output is exactly text."""
        self.assertEqual(session.expect(text, timeout), text)

    def assertFragments(self, expected, where=".", unread=()):
        """expected maps every file that must be in where, fragments and
        others alike, to its bytes; no other file may be there but the
        unread ones (FIFOs, links to devices)."""
        self.assertEqual(self.files(where), sorted([*expected, *unread]))
        for name, data in expected.items():
            got = self.read(os.path.join(where, name))
            self.assertEqual(len(got), len(data), name)
            self.assertEqual(got, data, name)


def device_node(case, device):
    """What a test's link to device leads to: as root, a node of the same
    device in a directory of the test's own, so that a program gone wrong
    (a mutated one, say) that replaced what the link leads to replaces that
    node and not the system's; as any other user the device itself, which
    such a program cannot replace."""
    if os.geteuid() != 0:
        return device
    nodes = tempfile.mkdtemp(prefix="fendo-nodes-")
    case.addCleanup(shutil.rmtree, nodes, ignore_errors=True)
    node = os.path.join(nodes, os.path.basename(device))
    described = os.stat(device)
    os.mknod(node, stat.S_IFMT(described.st_mode) | 0o666, described.st_rdev)
    return node


def free_bytes(where):
    st = os.statvfs(where)
    return st.f_bavail * st.f_frsize


def diskette(case, where, size=1474560):
    """A small volume of its own for the test: (the -o argument, the
    directory prefix that fragment names get, the mount point)."""
    mount = mount_tmpfs(case, where, size)
    if not WINDOWS:
        return where, where + SEP, mount
    return map_drive(case, "a", mount), "A:\\", mount


def map_drive(case, letter, target):
    """Makes a drive of the Wine prefix show target for the test's lifetime;
    returns its name ("A:")."""
    link = os.path.join(wine_prefix(), "dosdevices", letter.lower() + ":")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(target, link)

    def unmap():
        if os.path.lexists(link):
            os.remove(link)

    case.addCleanup(unmap)
    return letter.upper() + ":"


def mount_tmpfs(case, where, size):
    """Mounts a tmpfs of size bytes on where for the test's lifetime, or skips."""
    # Absolute: the cwd may have changed by the time it is unmounted.
    where = os.path.abspath(where)
    os.makedirs(where, exist_ok=True)
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting a tmpfs needs root")
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0777" % size, "tmpfs",
                           where], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise unittest.SkipTest("cannot mount a tmpfs here: " + done.stdout.decode(errors="replace"))

    def unmount():
        if subprocess.run(["umount", where], stderr=subprocess.DEVNULL).returncode != 0:
            subprocess.run(["umount", "-l", where], stderr=subprocess.DEVNULL)

    case.addCleanup(unmount)
    return where
