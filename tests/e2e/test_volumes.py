"""Real file systems on small loop-mounted images (root only): -a fills
what each volume really takes, with no failed write, and the next fragment
ends the run when it is full, also where a new name needs a cluster of its
directory and on NTFS through ntfs-3g; the volume measured is that of the
fragment's own directory; FAT takes no file of 4 GiB, fusefat none of 2 GiB;
free space is what the user may write, not root's reserve; diskettes changed
while a question waits; -k on FAT and exFAT. The kernel's drivers where it
has them, else FUSE drivers: the module's first line on standard error says
which mounts what."""

import atexit
import os
import random
import re
import shutil
import sys
import tempfile
import unittest

import harness
import volumes

from harness import (ANSWER_END, DISK_FULL, EOL, SANITIZED, SEP, WINDOWS, FendoCase, Session, b,
                     error_line, lines, path, posix_only, question, writing)
from volumes import GIB, KIB, MIB, Target, place, run_bounded

# Bigger than what any of the fill volumes has free (XFS: about 230 MB).
SOURCE_BYTES = 240_000_000

# The largest file FAT12, FAT16 and FAT32 hold, and fusefat takes.
FAT_LARGEST = 4 * GIB - 1
FUSEFAT_LARGEST = 2 * GIB - 1

# What the fill runs measured, reported at the module's end.
MEASURED = []

_source_dir = None


def setUpModule():
    print(volumes.drivers_report(), file=sys.stderr)
    if WINDOWS:
        volumes.wine_drives()


def tearDownModule():
    for line in MEASURED:
        print(line, file=sys.stderr)
    if _source_dir is not None:
        shutil.rmtree(_source_dir, ignore_errors=True)


def ok(count, name):
    return lines(writing(count, name) + b" ok")


class VolumeCase(FendoCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting volumes needs root")

    def shared_source(self, name):
        """The module's random source of SOURCE_BYTES, made once, linked into the cwd as name."""
        global _source_dir
        if _source_dir is None:
            _source_dir = tempfile.mkdtemp(prefix="fendo-volumes-")
            atexit.register(shutil.rmtree, _source_dir, ignore_errors=True)
            with open(os.path.join(_source_dir, "source"), "wb") as f:
                f.write(random.Random(14).randbytes(SOURCE_BYTES))
        os.link(os.path.join(_source_dir, "source"), name)
        return name

    def sparse(self, name, length, marks=()):
        """A sparse source of length bytes with a MiB of random bytes at its
        start and around each of marks."""
        with open(name, "wb") as f:
            f.truncate(length)
            for offset in (0, *marks):
                f.seek(max(0, offset - MIB // 2))
                f.write(self.random_bytes(MIB, seed=offset))
        return name

    def assertStretch(self, name, source, start, length):
        """The file name holds the length bytes of source from start on."""
        self.assertEqual(os.path.getsize(name), length, name)
        with open(name, "rb") as fragment, open(source, "rb") as whole:
            whole.seek(start)
            done = 0
            while done < length:
                want = min(16 * MIB, length - done)
                if fragment.read(want) != whole.read(want):
                    self.fail("%s differs from %s at %d .. %d" % (name, source, start + done,
                                                                 start + done + want))
                done += want

    def assertFills(self, result, target, free, before, source="src.bin"):
        """The -a -v run on target filled it: one fragment after another,
        each holding what -v showed and none failing, the first at least 99%
        of free, all together no more than free, and then the fragment after
        them ended the run with a full disk, without a file. Returns the
        fragments' counts."""
        stem, ext = os.path.splitext(source)
        mask = stem + ".frag%d" + ext
        self.assertEqual(result.err, b"")
        out = result.out
        head = lines("Splitting %s with mask %s.frag?%s to %s" % (source, stem, ext, target.arg))
        self.assertEqual(out[:len(head)], head)
        at, counts = len(head), []
        while True:
            name = mask % len(counts)
            shown = b(target.prefix + name)
            if out[at:] == error_line(b"cannot create file %s (error %d)" % (shown, DISK_FULL)):
                break
            done = re.compile(rb"writing (\d+) bytes to " + re.escape(shown) + rb"\.\.\. ok" +
                              re.escape(EOL)).match(out, at)
            self.assertIsNotNone(done, "fragment %d (free %d, so far %r): %r" % (
                len(counts), free, counts, out[at:at + 400]))
            counts.append(int(done.group(1)))
            at = done.end()
        self.assertEqual(result.status, DISK_FULL)
        self.assertNotEqual(counts, [], out)
        self.assertNotIn(0, counts, "an empty fragment where the volume took nothing more")
        self.assertGreaterEqual(counts[0], 0.99 * free, "first fragment of %d free" % free)
        self.assertLessEqual(sum(counts), free, counts)
        point = target.volume.point
        self.assertFalse(os.path.exists(os.path.join(point, mask % len(counts))))
        self.assertEqual(target.volume.entries(),
                         before | {mask % n for n in range(len(counts))})
        at = 0
        for serial, count in enumerate(counts):
            self.assertStretch(os.path.join(point, mask % serial), source, at, count)
            self.assertAllocated(os.path.join(point, mask % serial), target.volume.kind)
            at += count
        MEASURED.append("%s by %s%s: %d bytes free, first fragment %d (%.3f%%), fragments %s" % (
            target.volume.kind, target.volume.driver, " under Wine" if WINDOWS else "", free,
            counts[0], 100.0 * counts[0] / free, counts))
        return counts

    def assertAllocated(self, name, kind):
        """The file holds no blocks beyond its bytes and those its file
        system maps them with: room set aside and not taken went back."""
        block = os.statvfs(os.path.dirname(name)).f_frsize
        st = os.stat(name)
        data = -(-st.st_size // block) * block
        # ext2 and ext3 map a file through indirect blocks, about one for
        # each block / 4 blocks; the others need a few at most.
        own = data // block // (block // 4 - 2) + 8 if kind in ("ext2", "ext3") else 16
        self.assertLessEqual(st.st_blocks * 512, data + own * block, "%s: %d bytes" % (
            name, st.st_size))

    def skip_without_allocation(self, target):
        self.skipTest("%s: on %s, whose files take blocks of their own, a program cannot set "
                      "their room aside" % (volumes.WINE_SETS_NO_ALLOCATION, target.volume.kind))

    def skip_without_free_space(self, vol, free):
        if free == 0:
            self.skipTest("%s reports no free space on %s (statvfs: %d blocks)%s: -a has "
                          "nothing to fill" % (vol.driver, vol.kind, vol.statvfs().f_blocks,
                                               " and so does Wine" if WINDOWS else ""))


class FillVolumes(VolumeCase):
    """-a sizes each fragment by what the volume really takes: the file
    system's own blocks for the file (indirect and extent blocks, allocation
    groups, metadata chunks) are not the fragment's."""

    KINDS = ["xfs", "ext2", "ext3", "ext4", "btrfs", "fat12", "fat32", "exfat", "ntfs"]
    # Those whose files take blocks of their own besides their bytes, so
    # that a file never holds all that is free.
    OWN_BLOCKS = {"xfs", "ext2", "ext3", "ext4", "btrfs"}

    def test_each_volume_filled_until_it_takes_nothing_more(self):
        self.shared_source("src.bin")
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                vol = volumes.volume(self, kind, place("m-" + kind, "m"))
                try:
                    target = Target(vol)
                    if WINDOWS and kind in self.OWN_BLOCKS:
                        self.skip_without_allocation(target)
                    free = target.free()
                    self.skip_without_free_space(vol, free)
                    self.assertGreater(SOURCE_BYTES, free, "the source must be more than fills it")
                    before = vol.entries()
                    result = run_bounded(self, ["-a", "-v", "-o", target.arg, "src.bin"], 120)
                    self.assertFills(result, target, free, before)
                finally:
                    vol.remove()


class GrowingDirectory(VolumeCase):
    """On FAT32 and exFAT a new name may need a cluster of its directory, a
    long one on small clusters two: the fragment takes what is free once its
    temporary name is made, less a cluster kept for the entry that its own
    name takes when it is renamed, and the rename never fails for the want of
    it. A FAT16 root never grows: the fragment takes all."""

    LONG = "L" * 239 + "?"  # 240 letters: 18 entries of 32 bytes on exFAT

    # (what, kind, image KiB or None, mkfs options or None, mask, filler
    # names of the same form (as many directory entries), clusters the
    # fragment's name is to take, None where the directory never grows)
    CASES = [
        ("FAT32", "fat32", None, None, "x?", "f%d", 1),
        ("exFAT", "exfat", 16 * KIB, None, "x?", "f%d", 1),
        ("exFAT, a long name", "exfat", 16 * KIB, ["-c", "512"], LONG, "M" * 236 + "%04d", 2),
        ("FAT16's root", "fat16", None, None, "x?", "f%d", None),
    ]

    def scene(self, kind, kib, options, filler, clusters):
        """A fresh volume whose directory has filler names up to where the
        next one takes that many clusters of its free space, or, where it
        never grows, room for one more name alone. Returns the volume and
        the bytes the next name takes."""
        def fresh():
            return volumes.volume(self, kind, place("m-" + kind, "m"), kib, options)

        def add(vol, serial):
            open(os.path.join(vol.point, filler % serial), "wb").close()

        # Where it is: a volume that shrinks a directory again, and one that
        # keeps it, are then made alike.
        vol = fresh()
        cluster = vol.statvfs().f_frsize
        for count in range(3000):
            free = vol.free()
            try:
                add(vol, count)
            except OSError as e:  # ENOSPC; fusefat says EPERM
                self.assertIsNone(clusters, "filler %d: %s" % (count, e))
                fillers, taken = count - 1, 0
                break
            if clusters is not None and free - vol.free() == clusters * cluster:
                fillers, taken = count, clusters * cluster
                break
        else:
            self.fail("the directory of %s never took %s clusters for a name" % (kind, clusters))
        vol.remove()
        vol = fresh()
        for serial in range(fillers):
            add(vol, serial)
        return vol, taken

    def test_fragment_takes_what_its_name_leaves(self):
        self.shared_source("src.bin")
        runs = [(*case, []) for case in self.CASES]
        # Asked again, every try failed the same way.
        runs.append((*self.CASES[1], ["-i"]))
        for what, kind, kib, options, mask, filler, clusters, asking in runs:
            with self.subTest(what, options=asking):
                vol, taken = self.scene(kind, kib, options, filler, clusters)
                try:
                    target = Target(vol)
                    free = vol.free()
                    cluster = vol.statvfs().f_frsize
                    before = vol.entries()
                    first, second = (mask.replace("?", str(n)) for n in (0, 1))
                    result = run_bounded(self, [*asking, "-a", "-v", "-m", mask, "-o",
                                                target.arg, "src.bin"], 120,
                                         stdin=(b"c" + ANSWER_END) * 2)
                    shown = re.search(rb"writing (\d+) bytes", result.out)
                    count = int(shown.group(1)) if shown else 0
                    if clusters is None:
                        self.assertEqual(count, free - free % (4 * KIB) if WINDOWS else free)
                    else:
                        # What the temporary name took, at most what the
                        # name took, and the cluster kept.
                        self.assertLessEqual(count, free - cluster)
                        self.assertGreaterEqual(count, free - taken - cluster - (
                            4 * KIB if WINDOWS else 0))  # what Wine tells of the free space
                    full = error_line("cannot create file %s (error %d)" % (
                        target.prefix + second, DISK_FULL))
                    out = ok(count, target.prefix + first) + full
                    if asking:
                        out = (question(0) + ok(count, target.prefix + first) + question(1) + full
                               + question(1))
                    self.assertEqual((result.status, result.out, result.err), (DISK_FULL, lines(
                        "Splitting src.bin with mask %s to %s" % (mask, target.arg)) + out, b""))
                    self.assertEqual(vol.entries(), before | {first})
                    self.assertStretch(os.path.join(vol.point, first), "src.bin", 0, count)
                    MEASURED.append("%s by %s%s: the name took %d bytes, the fragment %d of %d "
                                    "free" % (what, vol.driver, " under Wine" if WINDOWS else "",
                                              taken, count, free))
                finally:
                    vol.remove()


@posix_only("strace follows Linux calls")
@unittest.skipUnless(shutil.which("strace"), "strace shows the calls")
@unittest.skipIf(SANITIZED, "the sanitizer's run-time makes calls of its own")
class Calls(VolumeCase):
    """What -a and large fixed sizes cost in system calls."""

    def trace(self, args, inject=None):
        trace = os.path.join(self.dir, "trace")
        strace = ["strace", "-f", "-qq", "-o", trace]
        if inject:
            strace += ["-e", "inject=" + inject]
        result = run_bounded(self, args, 120, prefix=strace)
        with open(trace) as f:
            calls = [m.group(1) for m in (re.match(r"(?:\d+ +)?(\w+)\(", line) for line in f) if m]
        return result, calls

    def test_a_size_beyond_2_gib_looks_at_the_volume_once(self):
        """-s beyond fusefat's limit needs a look at each fragment's volume:
        one for the run, so that each new fragment still costs the look at
        its name, its open, its copy (in 1 GiB steps), its rename and its
        close."""
        vol = volumes.volume(self, "xfs", "m-xfs")
        source = os.path.join(vol.point, "big.bin")
        # Sparse, and a multiple of XFS's block: the copy shares its holes.
        size = 4294963200
        with open(source, "wb") as f:
            f.truncate(3 * size + 4096)
        os.mkdir(os.path.join(vol.point, "out"))
        result, calls = self.trace(["-s", str(size), "-o", os.path.join(vol.point, "out"),
                                    "-m", "p?", source])
        self.assertEqual((result.status, result.out, result.err), (0, b"", b""))
        self.assertEqual(sorted(os.listdir(os.path.join(vol.point, "out"))),
                         ["p0", "p1", "p2", "p3"])
        # The mount table is read once, for the mounts that hold the source
        # and the fragments' directory; the directory's volume is looked at
        # once (fstatfs) as the run first holds it, and once (statfs) for
        # its largest file.
        self.assertEqual((calls.count("fstatfs"), calls.count("statfs")), (1, 1), calls)
        opened = [n for n, call in enumerate(calls) if call == "openat"]
        # Before the last one, the source's size is asked anew at its end.
        fragments = opened[-4:-1]
        for begin, end in zip(fragments, fragments[1:]):
            self.assertEqual([c for c in calls[begin:end] if c != "copy_file_range"],
                             ["openat", "renameat2", "close", "statx"], calls[begin:end])
            self.assertEqual(calls[begin:end].count("copy_file_range"), 4)

    def test_a_quota_is_no_room(self):
        """A reservation that the quota refuses (EDQUOT), as one that the
        volume refuses, is tried again smaller: no write fails."""
        point = harness.mount_tmpfs(self, "vol", MIB)
        free = harness.free_bytes(point)
        self.write("src.bin", self.random_bytes(2 * MIB))
        count = free - free // 512
        for error in ("ENOSPC", "EDQUOT"):
            with self.subTest(error=error):
                for entry in os.listdir(point):
                    os.remove(os.path.join(point, entry))
                result, calls = self.trace(["-a", "-v", "-o", "vol", "-m", "p?", "src.bin"],
                                           "fallocate:error=%s:when=1" % error)
                self.assertEqual((result.status, result.out, result.err), (DISK_FULL, lines(
                    "Splitting src.bin with mask p? to vol") + ok(count, "vol/p0") + error_line(
                        "cannot create file vol/p1 (error %d)" % DISK_FULL), b""))
                self.assertEqual(calls.count("fallocate"), 2)
                self.assertStretch(os.path.join(point, "p0"), "src.bin", 0, count)


class OwnDirectory(VolumeCase):
    """The volume measured is that of the directory the fragment's own name
    is in: the output directory and the mask's directory part together."""

    def test_mask_leads_onto_another_volume(self):
        # (-o or None, mask, where a 1 MiB volume is mounted, a directory on it)
        cases = [
            (None, path("stick", "part?"), "stick", None),
            ("outer", path("stick", "part?"), os.path.join("outer", "stick"), None),
            (None, path("stick", "sub", "part?"), "stick", "sub"),
        ]
        data = self.random_bytes(3_000_000)
        for number, (out_dir, mask, mount, sub) in enumerate(cases):
            with self.subTest(o=out_dir, mask=mask):
                self.fresh("case%d" % number)
                self.write("src.bin", data)
                point = harness.mount_tmpfs(self, mount, MIB)
                if sub:
                    os.mkdir(os.path.join(point, sub))
                free = harness.free_bytes(point)
                prefix = out_dir + SEP if out_dir else ""
                first, second = (prefix + mask.replace("?", str(n)) for n in (0, 1))
                result = run_bounded(self, ["-a", "-v", *(["-o", out_dir] if out_dir else []),
                                            "-m", mask, "src.bin"], 60)
                self.assertEqual((result.status, result.out, result.err), (DISK_FULL, lines(
                    "Splitting src.bin with mask %s to %s" % (mask, out_dir or "")) + ok(
                        free, first) + error_line("cannot create file %s (error %d)" % (
                            second, DISK_FULL)), b""))
                inside = os.path.join(point, sub or "")
                self.assertFragments({"part0": data[:free]}, inside)


class FatLimit(VolumeCase):
    """FAT12, FAT16 and FAT32 hold no file of 4 GiB or more, and fusefat
    takes none of 2 GiB or more: a fragment that would hold more is refused
    before it is made; -a stops below."""

    BIG = 4_563_402_752

    def setUp(self):
        super().setUp()
        if harness.free_bytes(".") < 16 * GIB:
            self.skipTest("needs 16 GiB free in %s for a 6 GiB FAT32 image and its sources" %
                          tempfile.gettempdir())
        # mkfs.vfat gives 6 GiB clusters of 4 KiB, as a stick has.
        self.vol = volumes.volume(self, "fat32", place("stick", "s"), 6 * GIB // KIB, [])
        self.target = Target(self.vol)
        if WINDOWS:
            self.skipTest("%s, this %s one (%s) too: the program cannot know FAT's limit there"
                          % (volumes.WINE_NAMES_NO_FAT, self.vol.driver, self.vol.fstype))
        self.largest = FUSEFAT_LARGEST if self.vol.driver == "fusefat" else FAT_LARGEST

    def refusal(self, name, count):
        return error_line("fragment %s%s would hold %d bytes, more than the largest file its "
                          "volume takes (%d bytes)" % (self.target.prefix, name, count,
                                                       self.largest))

    def test_fragment_beyond_the_limit_is_refused_before_it_is_made(self):
        self.sparse("big.bin", self.BIG, [FAT_LARGEST])
        self.sparse("four.bin", 4 * GIB)
        # (options, source, input, output after the "Splitting" line, fragments
        # written as {name: (start, length)})
        cases = [
            (["-s", "4294967296"], "big.bin", b"", self.refusal("big.frag0.bin", 4 * GIB), {}),
            # The rest of a source of known size, where it is less than the size.
            (["-s", "9999999999"], "big.bin", b"", self.refusal("big.frag0.bin", self.BIG), {}),
            (["-s", "9999999999"], "four.bin", b"", self.refusal("four.frag0.bin", 4 * GIB), {}),
            # The fragments before it are written.
            (["-0", "1000", "-1", "4294967296", "-s", "1000"], "big.bin", b"",
             ok(1000, self.target.prefix + "big.frag0.bin") +
             self.refusal("big.frag1.bin", 4 * GIB), {"big.frag0.bin": (0, 1000)}),
        ]
        if self.largest == FUSEFAT_LARGEST:
            # The README's FAT32 example, and the first size that fusefat cannot take.
            cases += [
                (["-s", "4294967295"], "big.bin", b"", self.refusal("big.frag0.bin", FAT_LARGEST),
                 {}),
                (["-s", "2147483648"], "four.bin", b"", self.refusal("four.frag0.bin", 2 * GIB),
                 {}),
            ]
        if not WINDOWS:
            # A pipe's rest is unknown: the size alone counts.
            pipe = "/dev/stdin" if os.path.exists("/dev/stdin") else "/proc/self/fd/0"
            cases.append((["-s", "9999999999", "-m", "pipe?"], pipe, b"p" * 1000,
                          self.refusal("pipe0", 9999999999), {}))
        for options, source, stdin, out, fragments in cases:
            with self.subTest(options=options, source=source):
                for entry in self.vol.entries():
                    os.remove(os.path.join(self.vol.point, entry))
                mask = options[-1] if "-m" in options else "%s.frag?.bin" % source[:-4]
                # A run that writes instead is stopped long before 2 GiB.
                result = run_bounded(self, ["-v", *options, "-o", self.target.arg, source], 15,
                                     stdin=stdin)
                self.assertEqual((result.status, result.out, result.err), (255, lines(
                    "Splitting %s with mask %s to %s" % (source, mask, self.target.arg)) + out,
                    b""))
                self.assertEqual(self.vol.entries(), set(fragments))
                for name, (start, length) in fragments.items():
                    self.assertStretch(os.path.join(self.vol.point, name), source, start, length)

    def test_size_beyond_the_limit_for_a_smaller_source(self):
        data = self.write("small.bin", self.random_bytes(3_000_000))
        name = self.target.prefix + "small.frag0.bin"
        result = run_bounded(self, ["-v", "-s", "9999999999", "-o", self.target.arg,
                                    "small.bin"], 60)
        self.assertEqual((result.status, result.out, result.err), (0, lines(
            "Splitting small.bin with mask small.frag?.bin to " + self.target.arg) + ok(
                3_000_000, name), b""))
        self.assertFragments({"small.frag0.bin": data}, self.vol.point)

    def test_automatic_size_stops_at_the_limit(self):
        self.skip_without_free_space(self.vol, self.target.free())
        # The limit and some more: 4 GiB and beyond, or 2 GiB and 2 MiB.
        size = self.BIG if self.largest == FAT_LARGEST else self.largest + 2 * MIB
        rate = volumes.write_rate(self.vol)
        if size / rate > 60:
            self.skipTest("the %s writes %.0f MB/s here: the %d-byte fragment would take %.0f s "
                          "(only the refusals run)" % (self.vol.driver, rate / 1e6, self.largest,
                                                       size / rate))
        self.sparse("big.bin", size, [self.largest])
        first, second = (self.target.prefix + "big.frag%d.bin" % n for n in (0, 1))
        result = run_bounded(self, ["-a", "-v", "-o", self.target.arg, "big.bin"], 300)
        self.assertEqual((result.status, result.out, result.err), (0, lines(
            "Splitting big.bin with mask big.frag?.bin to " + self.target.arg) + ok(
                self.largest, first) + ok(size - self.largest, second), b""))
        self.assertStretch(os.path.join(self.vol.point, "big.frag1.bin"), "big.bin",
                           self.largest, size - self.largest)
        self.assertStretch(os.path.join(self.vol.point, "big.frag0.bin"), "big.bin", 0,
                           self.largest)


class NoLimitElsewhere(VolumeCase):
    """exFAT and the others take files beyond 4 GiB: a fixed size of 4 GiB
    is written there until the small volume is full."""

    # (kind, size in KiB or None for the kind's own: XFS's smallest)
    KINDS = [("exfat", 16 * KIB), ("ext4", 16 * KIB), ("xfs", None), ("btrfs", 128 * KIB),
             ("tmpfs", KIB)]

    def test_fragment_of_4_gib_is_no_refusal(self):
        self.sparse("big.bin", 4 * GIB + MIB)
        for kind, kib in self.KINDS:
            with self.subTest(kind=kind):
                vol = volumes.volume(self, kind, place("m-" + kind, "n"), kib)
                try:
                    target = Target(vol)
                    name = target.prefix + "big.frag0.bin"
                    result = run_bounded(self, ["-v", "-s", "4294967296", "-o", target.arg,
                                                "big.bin"], 120)
                    self.assertEqual((result.status, result.out, result.err), (DISK_FULL, lines(
                        "Splitting big.bin with mask big.frag?.bin to " + target.arg) + writing(
                            4 * GIB, name) + error_line("cannot create file %s (error %d)" % (
                                name, DISK_FULL)), b""))
                finally:
                    vol.remove()


class ReservedBlocks(VolumeCase):
    """Free space is what the user may write (f_bavail), not the blocks that
    only root may take (f_bfree)."""

    def test_reserve_is_left_alone(self):
        self.shared_source("src.bin")
        # The user reads the source from here.
        os.chmod(self.dir, 0o755)
        for who in ("user 65534", "root"):
            with self.subTest(who=who):
                as_user = who != "root"
                if as_user and WINDOWS:
                    self.skipTest("Wine runs only for the owner of its prefix, root here")
                vol = volumes.volume(self, "ext2", place("m-" + who.split()[0], "r"), 16 * KIB,
                                     ["-m", "25"])
                try:
                    os.chmod(vol.point, 0o777)
                    st = vol.statvfs()
                    self.assertGreater(st.f_bfree - st.f_bavail, st.f_blocks // 5,
                                       "a quarter of the blocks reserved")
                    target = Target(vol)
                    free = target.free()
                    before = vol.entries()
                    result = run_bounded(self, ["-a", "-v", "-o", target.arg, "src.bin"], 60,
                                         **(harness.as_nobody() if as_user else {}))
                    self.assertFills(result, target, free, before)
                    owner = os.stat(os.path.join(vol.point, "src.frag0.bin")).st_uid
                    self.assertEqual(owner, harness.NOBODY if as_user else 0)
                    MEASURED[-1] += " (as %s; f_bfree %d)" % (who, st.f_bfree * st.f_frsize)
                finally:
                    vol.remove()


class ChangingDiskettes(VolumeCase):
    """-i -a through a stack of fresh diskettes, each put in while the
    question waits."""

    def test_three_diskettes(self):
        images = [volumes.make_image(self, "fat12", "diskette%d" % n) for n in range(3)]
        point = place("disk", "a")
        disk = volumes.Volume(self, "fat12", images[0], point)
        target = Target(disk)
        free = target.free()
        if free == 0:
            self.skipTest("needs a FAT driver that reports free space: %s reports none on a "
                          "diskette (statvfs: %d blocks)" % (disk.driver,
                                                             disk.statvfs().f_blocks))
        data = self.write("big.zip", self.random_bytes(3 * free))
        session = Session(["-v", "-a", "-i", "-o", target.arg, "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, lines("Splitting big.zip with mask big.frag?.zip to " +
                                       target.arg) + question(0))
        joined = b""
        for serial in range(3):
            if serial > 0:
                # The full diskette out, a fresh one in.
                disk.unmount()
                disk = volumes.Volume(self, "fat12", images[serial], point)
                target = Target(disk)
                self.assertEqual(target.free(), free)
            session.send(b"c" + ANSWER_END)
            name = "big.frag%d.zip" % serial
            self.assertNext(session, ok(free, target.prefix + name) +
                            (question(serial + 1) if serial < 2 else b""))
            if serial == 2:
                result = session.finish()
                self.assertEqual((result.out, result.err, result.status), (b"", b"", 0))
            self.assertEqual(target.free(), 0, "diskette %d filled" % serial)
            self.assertEqual(disk.entries(), {name})
            joined += self.read(os.path.join(disk.point, name))
        self.assertEqual(joined, data)


class KeepTimes(VolumeCase):
    """-k on FAT (2 s, access day only) and exFAT (10 ms): the fragments
    get the times as the volume keeps them when they are set, and no error."""

    # Times with odd parts below the second; Windows keeps units of 100 ns.
    if WINDOWS:
        ATIME, MTIME = 1_000_000_000_123_456_700, 1_500_000_001_987_654_300
    else:
        ATIME, MTIME = 1_000_000_000_123_456_789, 1_500_000_001_987_654_321

    def times(self, name):
        st = os.stat(name)
        return st.st_atime_ns, st.st_mtime_ns

    def test_times_on_fat_and_exfat(self):
        data = self.write("s.bin", self.random_bytes(30))
        for kind in ("fat12", "exfat"):
            with self.subTest(kind=kind):
                os.utime("s.bin", ns=(self.ATIME, self.MTIME))
                vol = volumes.volume(self, kind, place("m-" + kind, "k"),
                                     16 * KIB if kind == "exfat" else None)
                try:
                    target = Target(vol)
                    result = run_bounded(self, ["-k", "-s", "10", "-o", target.arg, "s.bin"], 60)
                    self.assertEqual((result.status, result.out, result.err), (0, b"", b""))
                    # What the volume keeps of these times: a file stamped with them.
                    reference = os.path.join(vol.point, "reference")
                    self.write(reference, b"r" * 10)
                    os.utime(reference, ns=(self.ATIME, self.MTIME))
                    kept = self.times(reference)
                    if abs(kept[1] - self.MTIME) >= 2 * 10**9:
                        self.skipTest("%s keeps no modification time that is set: %d for %d" %
                                      (vol.driver, kept[1], self.MTIME))
                    stamps = {n: self.times(os.path.join(vol.point, "s.frag%d.bin" % n))
                              for n in range(3)}
                    self.assertEqual(stamps, {n: kept for n in range(3)})
                    os.remove(reference)
                    self.assertFragments({"s.frag%d.bin" % n: data[10 * n:10 * n + 10]
                                          for n in range(3)}, vol.point)
                finally:
                    vol.remove()
