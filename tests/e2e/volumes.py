"""Small file-system images, loop-mounted for one test (root only): with
the kernel's own driver where it has one, else with a FUSE driver (fusefat,
exfat-fuse, ntfs-3g); what a volume holds and has free, as the program sees it; runs
that are killed with their whole process group when they outlast their time.

Every image, loop device, mount and FUSE daemon that a test makes here is
gone when the test ends, whether it passed or not.
"""

import atexit
import functools
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import harness

KIB = 1 << 10
MIB = 1 << 20
GIB = 1 << 30

# How each kind of volume is made: the file system type the kernel knows it
# by, the FUSE driver for it where the kernel lacks it, the image's default
# size in KiB, the mkfs command, which gets the image's name last (and its
# size in KiB after that where it makes the file itself, with -C), and
# mkfs's options unless the test gives its own.
KINDS = {
    # XFS takes no smaller volume than 300 MB.
    "xfs": ("xfs", None, 300 * KIB, ["mkfs.xfs", "-q", "-f"], []),
    # 1 KiB blocks: many indirect or extent blocks per megabyte of file.
    "ext2": ("ext2", None, 128 * KIB, ["mkfs.ext2", "-q", "-F", "-b", "1024"], ["-m", "0"]),
    "ext3": ("ext3", None, 128 * KIB, ["mkfs.ext3", "-q", "-F", "-b", "1024"], ["-m", "0"]),
    "ext4": ("ext4", None, 128 * KIB, ["mkfs.ext4", "-q", "-F", "-b", "1024"], ["-m", "0"]),
    "btrfs": ("btrfs", None, 256 * KIB, ["mkfs.btrfs", "-q", "-f"], []),
    # A 1.44 MB diskette, as mkfs.vfat makes it: 512-byte clusters.
    "fat12": ("vfat", "fusefat", 1440, ["mkfs.vfat", "-C"], []),
    # The smallest FAT32 with the 65525 clusters that FAT32 needs, at 1 KiB
    # a cluster.
    "fat32": ("vfat", "fusefat", 72 * KIB, ["mkfs.vfat", "-F", "32", "-C"], ["-s", "2"]),
    # A root directory of 512 entries that never grows; 2 KiB clusters, of
    # which fusefat reports the free ones (of 512-byte ones it reports none).
    "fat16": ("vfat", "fusefat", 32 * KIB, ["mkfs.vfat", "-F", "16", "-C"], ["-s", "4"]),
    "exfat": ("exfat", "exfat-fuse", 100 * KIB, ["mkfs.exfat"], []),
    # As Windows formats a stick: 4 KiB clusters. -f: no zeroing of the image.
    "ntfs": ("ntfs3", "ntfs-3g", 64 * KIB, ["mkntfs", "-q", "-F", "-f"], []),
}

FUSE_PROGRAMS = {"fusefat": "fusefat", "exfat-fuse": "mount.exfat-fuse", "ntfs-3g": "ntfs-3g"}

# The package that brings each tool, for the skip messages.
PACKAGES = {"mkfs.xfs": "xfsprogs", "mkfs.ext2": "e2fsprogs", "mkfs.ext3": "e2fsprogs",
            "mkfs.ext4": "e2fsprogs", "mkfs.btrfs": "btrfs-progs", "mkfs.vfat": "dosfstools",
            "mkfs.exfat": "exfatprogs", "fusefat": "fusefat",
            "mount.exfat-fuse": "exfat-fuse", "mkntfs": "ntfs-3g", "ntfs-3g": "ntfs-3g"}


@functools.cache
def kernel_has(fstype):
    """Whether the running kernel knows fstype, loading its module where it can."""

    def listed():
        with open("/proc/filesystems") as f:
            return any(line.split()[-1:] == [fstype] for line in f)

    if listed():
        return True
    modprobe = shutil.which("modprobe")
    if modprobe:
        subprocess.run([modprobe, "-q", fstype], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return listed()


def driver_for(kind):
    """The driver that mounts kind here: "kernel vfat", "fusefat", ...; or
    None with the reason why none can."""
    fstype, fuse = KINDS[kind][:2]
    if kernel_has(fstype):
        return "kernel " + fstype, None
    if fuse is None:
        return None, "the kernel has no %s driver" % fstype
    if shutil.which(FUSE_PROGRAMS[fuse]) is None:
        return None, "the kernel has no %s driver and %s is not installed" % (fstype, fuse)
    if not os.path.exists("/dev/fuse"):
        return None, "the kernel has no %s driver and there is no /dev/fuse for %s" % (fstype,
                                                                                      fuse)
    return fuse, None


def drivers_report():
    """One line that says which driver mounts each kind here."""
    parts = []
    for kind in KINDS:
        driver, why = driver_for(kind)
        parts.append("%s by %s" % (kind, driver) if driver else "%s: none (%s)" % (kind, why))
    return "volumes: " + ", ".join(parts)


def mount_type(point):
    """The file system type /proc/self/mountinfo shows for the mount at point, or None."""
    found = _mount_line(point)
    return found[found.index("-") + 1] if found else None


def _mount_line(point):
    """The fields of the last line of /proc/self/mountinfo for the mount at
    point, or None; read without a look at the mount itself, which a FUSE
    driver that hangs would never answer."""
    found = None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            # The mount point, with blanks and the like escaped in octal.
            where = fields[4].encode().decode("unicode_escape")
            if where == point:
                found = fields
    return found


def _run_tool(args, what):
    """Runs a tool of the setup; a failure skips the test with its output."""
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if done.returncode != 0:
        raise unittest.SkipTest("%s failed: %s" % (what, done.stdout.decode(errors="replace")))
    return done.stdout.decode().strip()


def make_image(case, kind, name, kib=None, options=None):
    """Makes an image of kind (KINDS) in the test's scratch directory and
    returns its name; it is removed when the test ends."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("loop-mounting images needs root")
    _, _, default_kib, mkfs, default_options = KINDS[kind]
    options = default_options if options is None else options
    if shutil.which(mkfs[0]) is None:
        raise unittest.SkipTest("%s is not installed (%s)" % (mkfs[0], PACKAGES[mkfs[0]]))
    images = os.path.join(case.dir, "images")
    os.makedirs(images, exist_ok=True)
    image = os.path.join(images, name + ".img")
    case.addCleanup(lambda: os.path.exists(image) and os.remove(image))
    kib = kib or default_kib
    if mkfs[-1] == "-C":
        args = [*mkfs[:-1], *options, "-C", image, str(kib)]
    else:
        with open(image, "wb") as f:
            f.truncate(kib * KIB)
        args = [*mkfs, *options, image]
    _run_tool(args, "making a %s image (%s)" % (kind, " ".join(args)))
    return image


class Volume:
    """A mounted image; unmount() undoes the mount, its loop device and its
    FUSE daemon, and is called at the test's end in any case."""

    def __init__(self, case, kind, image, point):
        self.kind, self.image = kind, image
        # As given (the program is told this name), and absolute.
        self.name, self.point = point, os.path.abspath(point)
        self.device = None
        self.daemon = None
        self.driver, why = driver_for(kind)
        if self.driver is None:
            raise unittest.SkipTest("no driver mounts %s here: %s" % (kind, why))
        os.makedirs(self.point, exist_ok=True)
        case.addCleanup(self.unmount)
        if self.driver == "fusefat":
            # rw+: fusefat mounts read-only otherwise.
            self._start_daemon(["fusefat", "-f", "-o", "rw+", image, self.point])
        else:
            self.device = _run_tool(["losetup", "--find", "--show", image],
                                    "attaching %s to a loop device" % image)
            if self.driver == "exfat-fuse":
                # -d keeps the daemon in the foreground (its log goes nowhere).
                self._start_daemon(["mount.exfat-fuse", "-d", self.device, self.point])
            elif self.driver == "ntfs-3g":
                self._start_daemon(["ntfs-3g", "-o", "no_detach", self.device, self.point])
            else:
                _run_tool(["mount", "-t", KINDS[kind][0], self.device, self.point],
                          "mounting %s with the %s" % (kind, self.driver))
        self.fstype = mount_type(self.point)

    def _start_daemon(self, args):
        # A session of its own, so that the daemon can be killed, with
        # whatever it starts, if it outlives its mount.
        self.daemon = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 10
        while mount_type(self.point) is None:
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                raise unittest.SkipTest("%s did not mount %s: %s" % (self.driver, self.kind,
                                                                   " ".join(args)))
            time.sleep(0.02)

    def unmount(self):
        if mount_type(self.point) is not None:
            # Something that still uses the volume (a killed run, a shell)
            # lets go soon after; a lazy unmount at the last.
            for _ in range(50):
                if subprocess.run(["umount", self.point], stderr=subprocess.DEVNULL).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                subprocess.run(["umount", "-l", self.point], stderr=subprocess.DEVNULL)
        if self.daemon is not None:
            try:
                self.daemon.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.daemon.pid, signal.SIGKILL)
                self.daemon.wait()
            self.daemon = None
        if self.device is not None:
            subprocess.run(["losetup", "-d", self.device], stderr=subprocess.DEVNULL)
            self.device = None

    def abort(self):
        """Ends a FUSE driver's connection, so that a program stuck in it in
        uninterruptible sleep (fusefat can keep one there for ever) gets its
        error and can be killed."""
        if self.daemon is None:
            return
        connections = "/sys/fs/fuse/connections"
        if not os.listdir(connections):
            subprocess.run(["mount", "-t", "fusectl", "none", connections],
                           stderr=subprocess.DEVNULL)
        found = _mount_line(self.point)
        if found:
            minor = found[2].split(":")[1]
            try:
                with open(os.path.join(connections, minor, "abort"), "w") as f:
                    f.write("1")
            except OSError:
                pass
        os.killpg(self.daemon.pid, signal.SIGKILL)

    def remove(self):
        """Unmounts the volume and removes its image at once: a test that
        makes many volumes keeps only one at a time."""
        self.unmount()
        if os.path.exists(self.image):
            os.remove(self.image)

    def statvfs(self):
        return os.statvfs(self.point)

    def free(self):
        """What the calling user may write, as statvfs counts it."""
        st = self.statvfs()
        return st.f_bavail * st.f_frsize

    def entries(self):
        return set(os.listdir(self.point))


def volume(case, kind, point, kib=None, options=None):
    """A fresh volume of kind (KINDS, or "tmpfs" of kib KiB) mounted on
    point for the test's lifetime."""
    if kind == "tmpfs":
        return Tmpfs(case, point, kib * KIB)
    name = os.path.basename(os.path.normpath(point))
    return Volume(case, kind, make_image(case, kind, name, kib, options), point)


class Tmpfs(Volume):
    """A tmpfs in the place of an image."""

    def __init__(self, case, point, size):
        self.kind, self.image, self.device, self.daemon = "tmpfs", None, None, None
        self.driver = "kernel tmpfs"
        self.name = point
        self.point = harness.mount_tmpfs(case, point, size)
        self.fstype = mount_type(self.point)

    def unmount(self):
        if mount_type(self.point) is not None:
            subprocess.run(["umount", self.point], stderr=subprocess.DEVNULL)

    def remove(self):
        self.unmount()


class Overlay:
    """An overlay mount on a tmpfs of its own for the test's lifetime:
    lower, upper and merged are its directories (absolute)."""

    def __init__(self, case, where, kib=16 * KIB):
        top = harness.mount_tmpfs(case, where, kib * KIB)
        self.lower, self.upper, work, self.merged = (os.path.join(top, part) for part in
                                                    ("lower", "upper", "work", "merged"))
        for part in (self.lower, self.upper, work, self.merged):
            os.mkdir(part)
        _run_tool(["mount", "-t", "overlay", "overlay", "-o", "lowerdir=%s,upperdir=%s,workdir=%s"
                   % (self.lower, self.upper, work), self.merged], "mounting an overlay")
        case.addCleanup(self._unmount)

    def _unmount(self):
        if mount_type(self.merged) is not None:
            if subprocess.run(["umount", self.merged], stderr=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["umount", "-l", self.merged], stderr=subprocess.DEVNULL)


# --- What the program is given and sees ------------------------------------

# The drive letters a Windows run reaches the volumes by.
LETTERS = "akmnrs"

_drive_dirs = None


def wine_drives():
    """The directory behind each of LETTERS in the Wine prefix, for the
    whole test run. They are mapped before Wine's mount manager starts:
    one that runs already knows no drive mapped later (GetVolumeInformation
    fails there with ERROR_INVALID_FUNCTION), so the prefix's server is
    started anew once they are there."""
    global _drive_dirs
    if _drive_dirs is None:
        env = harness.environment()
        top = tempfile.mkdtemp(prefix="fendo-drives-")
        dirs = {letter: os.path.join(top, letter) for letter in LETTERS}
        for letter, where in dirs.items():
            os.mkdir(where)
            link = os.path.join(harness.wine_prefix(), "dosdevices", letter + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(where, link)
        atexit.register(_remove_empty, [*dirs.values(), top])
        subprocess.run(["wineserver", "-k"], env=env)
        subprocess.run(["wineserver", "-w"], env=env)
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        # Wine's services start again here, with no pipe of a later run as
        # their output, which they would hold open as long as they live.
        subprocess.run(["wine", "wineboot"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
        _drive_dirs = dirs
    return _drive_dirs


def _remove_empty(dirs):
    # Not rmtree: a volume still mounted there must stay untouched.
    for where in dirs:
        if os.path.isdir(where) and not os.listdir(where):
            os.rmdir(where)


def place(name, letter):
    """Where a test mounts a volume that the program is to reach as name in
    the scratch directory (Linux) or as the drive letter (Windows)."""
    return wine_drives()[letter] if harness.WINDOWS else name


class Target:
    """Where the program is told to write: the -o argument, the prefix its
    fragment names get, and (Windows) the drive that shows the volume, which
    is mounted on a place()."""

    def __init__(self, vol):
        self.volume = vol
        if harness.WINDOWS:
            letter, = (k for k, where in wine_drives().items() if where == vol.point)
            self.drive = letter.upper() + ":"
            self.arg, self.prefix = self.drive, self.drive + "\\"
        else:
            self.drive = None
            self.arg, self.prefix = vol.name, vol.name + "/"

    def free(self):
        """The free space the program gets told: statvfs's; Wine's
        GetDiskFreeSpaceEx gives the same, rounded down to 4 KiB."""
        free = self.volume.free()
        return free - free % (4 * KIB) if self.drive else free


# What Wine 8 does not show of a volume that Linux mounts, as measured: it
# sets no allocation size (SetFileInformationByHandle with FileAllocationInfo
# fails with 120, not implemented), and it names the file system of a FUSE
# mount NTFS in GetVolumeInformation.
WINE_SETS_NO_ALLOCATION = "Wine sets no allocation size (FileAllocationInfo: error 120)"
WINE_NAMES_NO_FAT = "Wine names the file system of a Linux mount NTFS (GetVolumeInformation)"


def run_bounded(case, args, timeout, prefix=(), cwd=None, stdin=b"", exe=None, volume=None,
                **popen):
    """Runs the program (or the copy exe of it, behind prefix, such as
    strace) in a process group of its own; a run that outlasts timeout is
    killed with its whole group (after volume's FUSE connection is aborted,
    where one is given) and fails the test. stdin is the bytes to feed, or a
    descriptor to read."""
    given = isinstance(stdin, int)
    proc = subprocess.Popen([*prefix, *harness.command(args, exe)],
                            stdin=stdin if given else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                            env=harness.environment(), start_new_session=True, **popen)
    try:
        out, err = proc.communicate(None if given else stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        if volume is not None:
            volume.abort()
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        case.fail("still running after %d s: %s; output so far %r" % (timeout, " ".join(args),
                                                                      out))
    return harness.Result(proc.returncode, out, err)


def cross_link(image, twin):
    """Gives the FAT12 or FAT16 image's root a second entry, twin (8.3, as
    "FENDO000TMP"), that leads to the clusters of the one file there, as a
    power cut between the two halves of a rename leaves one."""
    with open(image, "r+b") as f:
        boot = f.read(512)
        sector, = struct.unpack_from("<H", boot, 11)
        reserved, fats, roots = struct.unpack_from("<HBH", boot, 14)
        fat_sectors, = struct.unpack_from("<H", boot, 22)
        root = (reserved + fats * fat_sectors) * sector
        f.seek(root)
        entries = f.read(roots * 32)
        slots = [entries[i:i + 32] for i in range(0, len(entries), 32)]
        # Long-name slots have all of read-only, hidden, system and label set.
        files = [slot for slot in slots if slot[0] not in (0, 0xE5) and slot[11] & 0x08 == 0]
        assert len(files) == 1, files
        f.seek(root + next(i for i, slot in enumerate(slots) if slot[0] == 0) * 32)
        f.write(twin + files[0][11:])


def write_rate(vol, size=64 * MIB):
    """Bytes a second that the volume takes, written through and synced."""
    probe = os.path.join(vol.point, "rate.probe")
    block = b"\x5a" * MIB
    start = time.monotonic()
    with open(probe, "wb") as f:
        for _ in range(size // MIB):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
    rate = size / (time.monotonic() - start)
    os.remove(probe)
    return rate
