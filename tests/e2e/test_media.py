"""Removable media: fragments sized by the free space of a real small volume
(a tmpfs as big as a diskette) with the medium changed between questions,
full volumes, and the source's time stamps carried over with -k."""

import os
import re
import shutil
import subprocess

import volumes
from harness import (ANSWER_END, DISK_FULL, EOL, SEP, WINDOWS, FendoCase, Session, diskette,
                     error_line, exists_question, free_bytes, lines, map_drive, posix_only,
                     question, run, writing)

DISKETTE = 1474560


class Diskettes(FendoCase):
    def setUp(self):
        super().setUp()
        self.data = self.write("big.zip", self.random_bytes(4_000_000))
        self.target, self.prefix, self.mount = diskette(self, "disk", DISKETTE)
        os.mkdir("stash")

    def fill(self, leave):
        """Fills the diskette with a file of its own until leave bytes are free."""
        self.junk = getattr(self, "junk", 0) + 1
        junk = os.path.join(self.mount, "junk%d" % self.junk)
        with open(junk, "wb") as f:
            f.write(b"\0" * (free_bytes(self.mount) - leave))
        self.assertEqual(free_bytes(self.mount), leave)

    def change(self):
        """Takes the diskette out and puts in an empty one."""
        for entry in os.listdir(self.mount):
            shutil.move(os.path.join(self.mount, entry), os.path.join("stash", entry))
        self.assertEqual(free_bytes(self.mount), DISKETTE)

    def splitting(self):
        return lines("Splitting big.zip with mask big.frag?.zip to " + self.target)

    def test_changing_diskettes(self):
        session = Session(["-v", "-a", "-i", "-o", self.target, "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, self.splitting() + question(0))
        # First a used diskette, then a full one by mistake, then empty ones.
        self.fill(409600)
        sizes, at, serial = [], 0, 0
        while True:
            size = min(free_bytes(self.mount), len(self.data) - at)
            sizes.append(size)
            session.send(b"c" + ANSWER_END)
            fragment = "big.frag%d.zip" % serial
            progress = writing(size, self.prefix + fragment) + lines(" ok")
            at += size
            if at == len(self.data):
                break
            self.assertNext(session, progress + question(serial + 1))
            # At the next question the fragment is complete on the medium.
            self.assertEqual(self.read(os.path.join(self.mount, fragment)),
                             self.data[at - size:at])
            self.change()
            serial += 1
            if serial == 1:
                # A full medium is told, and the same fragment asked for
                # again: no empty fragment, no serial number used up.
                self.fill(0)
                session.send(b"c" + ANSWER_END)
                self.assertNext(session, error_line("cannot create file %sbig.frag1.zip (error %d)"
                                                    % (self.prefix, DISK_FULL)) + question(1))
                self.assertEqual(self.files(self.mount), ["junk2"])
                self.change()
        result = session.finish()
        self.assertEqual((result.out, result.err, result.status), (progress, b"", 0))
        self.change()
        self.assertEqual(sizes, [409600, DISKETTE, DISKETTE, 4_000_000 - 409600 - 2 * DISKETTE])
        joined = b"".join(self.read(os.path.join("stash", "big.frag%d.zip" % n))
                          for n in range(len(sizes)))
        self.assertEqual(joined, self.data)

    def insert(self, disk):
        """Takes the diskette out, kept as it is, and puts in the one kept as
        disk (a new one where there is none)."""
        held = os.path.join("shelf", disk)
        os.makedirs(held, exist_ok=True)
        out = os.path.join("shelf", self.inserted)
        os.makedirs(out, exist_ok=True)
        for entry in os.listdir(self.mount):
            shutil.move(os.path.join(self.mount, entry), os.path.join(out, entry))
        for entry in os.listdir(held):
            shutil.move(os.path.join(held, entry), os.path.join(self.mount, entry))
        self.inserted = disk

    def test_resumed_run_joins(self):
        """A run that filled two diskettes, the second one used, and ended
        is resumed on the same diskettes: each fragment already written is
        skipped, and passes over its own size."""
        self.inserted = "first"
        # Written a minute before: under Wine the diskette and the source are
        # drives whose files only their content tells apart, and a first
        # fragment within FAT's 2 s of the source's time may be the source
        # seen before it grew.
        os.utime("big.zip", (os.stat("big.zip").st_atime, os.stat("big.zip").st_mtime - 60))
        frag = [self.prefix + "big.frag%d.zip" % n for n in range(4)]
        session = Session(["-v", "-a", "-i", "-o", self.target, "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, self.splitting() + question(0))
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, writing(DISKETTE, frag[0]) + lines(" ok") + question(1))
        self.insert("second")
        self.fill(954368)
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, writing(954368, frag[1]) + lines(" ok") + question(2))
        session.send(b"a" + ANSWER_END)
        self.assertEqual(session.finish().status, 253)

        # The operator changes the diskette while each question waits.
        self.insert("first")
        skip = b"s" + ANSWER_END
        rest = len(self.data) - DISKETTE - 954368
        session = Session(["-v", "-a", "-i", "-o", self.target, "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, self.splitting() + exists_question(frag[0]))
        session.send(skip)
        self.assertNext(session, question(1))
        self.insert("second")
        session.send(skip)
        self.assertNext(session, question(2))
        self.insert("third")
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, writing(DISKETTE, frag[2]) + lines(" ok") + question(3))
        self.insert("fourth")
        session.send(b"c" + ANSWER_END)
        result = session.finish()
        self.assertEqual((result.out, result.err, result.status),
                         (writing(rest - DISKETTE, frag[3]) + lines(" ok"), b"", 0))
        self.insert("out")
        pieces = [("first", 0), ("second", 1), ("third", 2), ("fourth", 3)]
        joined = b"".join(self.read(os.path.join("shelf", disk, "big.frag%d.zip" % n))
                          for disk, n in pieces)
        self.assertEqual(joined, self.data)

    def test_source_smaller_than_the_free_space(self):
        small = self.write("small.bin", self.data[:600])
        self.fendo("-a", "-o", self.target, "small.bin", out=b"", status=0)
        self.assertFragments({"small.frag0.bin": small}, self.mount)

    def test_full_diskette_without_an_operator(self):
        self.fill(0)
        self.fendo("-a", "-o", self.target, "big.zip", status=DISK_FULL, out=error_line(
            "cannot create file %sbig.frag0.zip (error %d)" % (self.prefix, DISK_FULL)))

    def test_diskette_filling_up_without_an_operator(self):
        self.fill(409600)
        self.fendo("-v", "-a", "-o", self.target, "big.zip", status=DISK_FULL, out=(
            self.splitting() +
            lines(writing(409600, self.prefix + "big.frag0.zip") + b" ok") +
            error_line("cannot create file %sbig.frag1.zip (error %d)" % (self.prefix,
                                                                          DISK_FULL))))
        self.assertEqual(self.read(os.path.join(self.mount, "big.frag0.zip")), self.data[:409600])

    def test_diskette_full_during_a_write(self):
        name = self.prefix + "big.frag0.zip"
        self.fendo("-v", "-s", "2000000", "-o", self.target, "big.zip", status=DISK_FULL,
                   out=self.splitting() + writing(2000000, name) + error_line(
                       "cannot create file %s (error %d)" % (name, DISK_FULL)))

    def test_overwritten_fragment_counts_as_free_space(self):
        # The old file is deleted before the free space is measured.
        self.write(os.path.join(self.mount, "big.frag0.zip"), b"\1" * 1_000_000)
        session = Session(["-a", "-i", "-o", self.target, "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, exists_question(self.prefix + "big.frag0.zip"))
        session.send(b"o" + ANSWER_END)
        self.assertNext(session, question(1))
        self.assertEqual(self.read(os.path.join(self.mount, "big.frag0.zip")),
                         self.data[:DISKETTE])
        session.send(b"a" + ANSWER_END)
        result = session.finish()
        self.assertEqual((result.out, result.err, result.status), (b"", b"", 253))

    @posix_only("Windows measures the current drive's root, not the current directory")
    def test_without_a_directory_the_current_one_is_measured(self):
        # The source fills part of the diskette; what is left takes one fragment.
        self.write(os.path.join(self.mount, "big.zip"), self.data[:1_000_000])
        left = free_bytes(self.mount)
        result = run(["-a", "big.zip"], cwd=self.mount)
        self.assertEqual((result.out, result.err, result.status), (error_line(
            "cannot create file big.frag1.zip (error %d)" % DISK_FULL), b"", DISK_FULL))
        self.assertEqual(self.read(os.path.join(self.mount, "big.frag0.zip")), self.data[:left])


class FreeSpaceQuery(FendoCase):
    def test_failed_query_names_the_directory(self):
        self.write("big.zip", b"q" * 100)
        os.mkdir("gone")
        target = map_drive(self, "b", os.path.abspath("gone")) if WINDOWS else "gone"
        session = Session(["-a", "-i", "-o", target, "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        # The directory vanishes while the operator is asked.
        os.rmdir("gone")
        session.send(b"c" + ANSWER_END)
        result = session.finish()
        self.assertEqual(result.err, b"")
        # Asked again (a medium may come); the input's end then ends the run
        # with the failure.
        found = re.fullmatch(rb"\[Fendo\] error: cannot measure free space of (.*) "
                             rb"\(error (\d+)\)" + re.escape(EOL + question(0)), result.out)
        self.assertIsNotNone(found, result.out)
        self.assertIn(found.group(1), [target.encode(), (target + SEP).encode()])
        code = int(found.group(2))
        self.assertNotEqual(code, 0)
        self.assertEqual(result.status, code & 0xFF or 255)
        if not WINDOWS:
            self.assertEqual(code, 2)


class BadMedia(FendoCase):
    """With -i, a medium that cannot take a fragment is told, its unfinished
    fragment removed, and the same fragment asked for again; the operator
    puts in another medium and the fragment is written whole."""

    # A read-only volume: EROFS; Wine gives it as access denied (Windows
    # itself reports a write-protected diskette as ERROR_WRITE_PROTECT, 19).
    WRITE_PROTECTED = 5 if WINDOWS else 30

    def setUp(self):
        super().setUp()
        self.data = self.write("big.zip", self.random_bytes(2_000_000))
        self.point = os.path.join(self.dir, "drive")
        os.mkdir(self.point)
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.addCleanup(self.eject)
        self.target = map_drive(self, "a", self.point) if WINDOWS else "drive"
        self.prefix = "A:\\" if WINDOWS else "drive/"

    def insert(self, options):
        """Takes the medium out and puts in a new one."""
        self.eject()
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0777,%s" % (
            DISKETTE, options), "tmpfs", self.point], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + done.stdout.decode(errors="replace"))

    def eject(self):
        if os.path.ismount(self.point):
            subprocess.run(["umount", self.point], check=True)

    def test_bad_media_are_changed_at_the_question(self):
        frag = self.prefix + "big.frag%d.zip"
        session = Session(["-v", "-i", "-s", "1457664", "-o", self.target, "big.zip"])
        self.addCleanup(session.kill)
        self.insert("ro")
        self.assertNext(session, lines("Splitting big.zip with mask big.frag?.zip to " +
                                       self.target) + question(0))
        # A write-protected diskette, then one whose directory takes no more
        # names (a FAT12 root holds 224), while bytes are free.
        for options, code in (("ro", self.WRITE_PROTECTED), ("nr_inodes=1", DISK_FULL)):
            self.insert(options)
            session.send(b"c" + ANSWER_END)
            self.assertNext(session, error_line("cannot create file %s (error %d)" % (
                frag % 0, code)) + question(0))
        self.insert("nr_inodes=16")
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, writing(1457664, frag % 0) + lines(" ok") + question(1))
        self.assertEqual(self.read(os.path.join(self.point, "big.frag0.zip")), self.data[:1457664])
        self.insert("nr_inodes=16")
        session.send(b"c" + ANSWER_END)
        result = session.finish()
        # The run recovered: status 0.
        self.assertEqual((result.out, result.err, result.status),
                         (writing(542336, frag % 1) + lines(" ok"), b"", 0))
        self.assertEqual(self.read(os.path.join(self.point, "big.frag1.zip")), self.data[1457664:])

    def test_an_abort_after_trouble_ends_with_its_status(self):
        self.insert("ro")
        self.fendo("-i", "-o", self.target, "big.zip", stdin=b"c" + ANSWER_END + b"a" + ANSWER_END,
                   status=self.WRITE_PROTECTED, out=question(0) + error_line(
                       "cannot create file %sbig.frag0.zip (error %d)" % (
                           self.prefix, self.WRITE_PROTECTED)) + question(0))


    def test_a_script_that_answers_for_ever_is_given_up(self):
        """`yes c |` at a medium that fails every time: three tries."""
        self.insert("ro")
        error = error_line("cannot create file %sbig.frag0.zip (error %d)" % (
            self.prefix, self.WRITE_PROTECTED))
        # In the pipe before the program starts, as `yes` fills it: every
        # answer waits already when its question comes, however loaded the
        # machine (fed while the program runs, the first could come late).
        answers, feed = os.pipe()
        os.write(feed, (b"c" + ANSWER_END) * 15_000)
        os.close(feed)
        self.addCleanup(os.close, answers)
        done = volumes.run_bounded(self, ["-i", "-o", self.target, "big.zip"], 60,
                                   stdin=answers)
        self.assertEqual((done.status, done.err), (self.WRITE_PROTECTED, b""))
        # Wine cannot tell what a Linux pipe holds (PeekNamedPipe fails with
        # 50, not supported): the answers are known to wait only once the
        # first read took them, from the second question on.
        tries = 4 if WINDOWS else 3
        self.assertEqual(done.out, question(0) + (error + question(0)) * (tries - 1) + error)

    def test_an_operator_is_asked_again_beyond_a_scripts_tries(self):
        self.insert("ro")
        error = error_line("cannot create file %sbig.frag0.zip (error %d)" % (
            self.prefix, self.WRITE_PROTECTED))
        session = Session(["-i", "-o", self.target, "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        for _ in range(5):
            session.send(b"c" + ANSWER_END)
            self.assertNext(session, error + question(0))
        session.send(b"a" + ANSWER_END)
        result = session.finish()
        self.assertEqual((result.status, result.out, result.err),
                         (self.WRITE_PROTECTED, b"", b""))


class KeepTimes(FendoCase):
    # Times with odd nanoseconds; Windows keeps units of 100 ns. The access
    # time lies before the modification time, so that a read of the source
    # before the times are taken would move it (relatime).
    if WINDOWS:
        ATIME, MTIME = 1_000_000_000_123_456_700, 1_500_000_000_987_654_300
    else:
        ATIME, MTIME = 1_000_000_000_123_456_789, 1_500_000_000_987_654_321

    def setUp(self):
        super().setUp()
        self.data = self.write("big.zip", self.random_bytes(30))
        os.utime("big.zip", ns=(self.ATIME, self.MTIME))

    def times(self, name):
        st = os.stat(name)
        return st.st_atime_ns, st.st_mtime_ns

    def test_fragments_get_the_sources_times(self):
        self.fendo("-k", "-s", "10", "big.zip", out=b"", status=0)
        for serial in range(3):
            self.assertEqual(self.times("big.frag%d.zip" % serial), (self.ATIME, self.MTIME))
        self.assertEqual(os.stat("big.zip").st_mtime_ns, self.MTIME)
        self.assertFragments({"big.zip": self.data, "big.frag0.zip": self.data[:10],
                              "big.frag1.zip": self.data[10:20], "big.frag2.zip": self.data[20:]})

    @posix_only("FILETIME counts 100 ns from 1601 in 64 bits: no such edge")
    def test_times_far_from_1970(self):
        # 1960 and 2300: beyond what nanoseconds since 1970 hold in 64 bits.
        far = (-315_619_199_876_543_211, 10_413_792_000_123_456_789)
        os.utime("big.zip", ns=far)
        if self.times("big.zip") != far:
            self.skipTest("this file system cannot hold such times")
        self.fendo("-k", "-s", "10", "big.zip", out=b"", status=0)
        for serial in range(3):
            self.assertEqual(self.times("big.frag%d.zip" % serial), far)

    def test_without_k_fragments_keep_their_own_times(self):
        self.fendo("-s", "10", "big.zip", out=b"", status=0)
        for serial in range(3):
            atime, mtime = self.times("big.frag%d.zip" % serial)
            self.assertNotEqual(mtime, self.MTIME)
            self.assertNotEqual(atime, self.ATIME)
            self.assertGreater(mtime, self.MTIME)

    def test_skipped_fragment_is_not_stamped(self):
        old_times = (1_200_000_000_000_000_000, 1_250_000_000_000_000_000)
        self.write("big.frag1.zip", b"old")
        os.utime("big.frag1.zip", ns=old_times)
        self.fendo("-k", "-i", "-s", "10", "big.zip", status=0,
                   stdin=b"c" + ANSWER_END + b"s" + ANSWER_END + b"c" + ANSWER_END,
                   out=question(0) + exists_question("big.frag1.zip") + question(2))
        self.assertEqual(self.times("big.frag0.zip"), (self.ATIME, self.MTIME))
        self.assertEqual(self.times("big.frag1.zip"), old_times)
        self.assertEqual(self.times("big.frag2.zip"), (self.ATIME, self.MTIME))
        self.assertFragments({"big.zip": self.data, "big.frag0.zip": self.data[:10],
                              "big.frag1.zip": b"old", "big.frag2.zip": self.data[20:]})
