"""Wine's drives on Linux volumes (root only): Wine calls a FUSE mount NTFS,
gives one serial number to every mount that Z: shows and takes change times
from drivers that keep none, so the Windows program trusts none of that
under Wine. Names decide where Wine resolves them on one mount, evidence
elsewhere: a run that would write over the source or an earlier fragment
ends with the guard's line and 255 before anything is touched, and a re-run
over old fragments on a drive whose names resolve is not refused."""

import os
import sys
import unittest

import harness
import volumes

from harness import WINDOWS, FendoCase, error_line, lines, writing
from volumes import Target, place, run_bounded


def setUpModule():
    if not WINDOWS:
        raise unittest.SkipTest("Wine's drives are the Windows program's")
    print(volumes.drivers_report(), file=sys.stderr)
    volumes.wine_drives()


def ok(count, name):
    return lines(writing(count, name) + b" ok")


def wine_name(where):
    """The name Z: gives a Linux path."""
    return "Z:" + os.path.abspath(where).replace("/", "\\")


class WineDrives(FendoCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting volumes needs root")

    def exfat_drive(self):
        """An exFAT volume on a drive of its own, by exfat-fuse where the
        kernel has no exFAT driver: (the volume, its drive "K:")."""
        vol = volumes.volume(self, "exfat", place("ex", "k"))
        return vol, Target(vol).drive

    def assertRefused(self, args, out, kept, cwd=None):
        done = run_bounded(self, args, 120, cwd=cwd)
        self.assertEqual((done.status, done.out, done.err), (255, out, b""))
        for name, data in kept.items():
            self.assertEqual(self.read(name), data, name)

    def test_source_in_other_letters_on_exfat(self):
        vol, drive = self.exfat_drive()
        os.mkdir(os.path.join(vol.point, "w"))
        source = os.path.join(vol.point, "w", "src.bi0")
        data = self.write(source, self.random_bytes(300000))
        self.assertRefused(
            ["-v", "-s", "100000", "-o", drive + "\\w", "-m", "SRC.BI?", drive + "\\w\\src.bi0"],
            lines("Splitting %s\\w\\src.bi0 with mask SRC.BI? to %s\\w" % (drive, drive)) +
            error_line("fragment %s\\w\\SRC.BI0 is the source file %s\\w\\src.bi0" % (drive, drive)),
            {source: data})
        self.assertEqual(self.files(os.path.join(vol.point, "w")), ["src.bi0"])

    def test_stamped_fragment_behind_a_parent_on_exfat(self):
        """-k gives each fragment the source's old times, which exFAT keeps
        for its change time too."""
        vol, _ = self.exfat_drive()
        where = os.path.join(vol.point, "k")
        os.mkdir(where)
        data = self.write(os.path.join(where, "src.bin"), self.random_bytes(3000))
        os.utime(os.path.join(where, "src.bin"), (1_000_000_000, 1_000_000_000))
        self.assertRefused(
            ["-v", "-k", "-s", "1000", "-m", "d?\\..\\f.bin", "src.bin"],
            lines("Splitting src.bin with mask d?\\..\\f.bin to ") + ok(1000, "d0\\..\\f.bin") +
            error_line("fragment d1\\..\\f.bin is the same file as fragment d0\\..\\f.bin"),
            {os.path.join(where, "src.bin"): data, os.path.join(where, "f.bin"): data[:1000]},
            cwd=where)
        self.assertEqual(self.files(where), ["f.bin", "src.bin"])

    def test_source_and_fragment_in_two_layers_of_an_overlay_through_z(self):
        """A file of the lower layer, copied up when it grew: the merged file
        keeps the lower one's number, the upper file has one of its own, and
        Wine gives both the same serial number."""
        for reverse in (False, True):
            with self.subTest("source in upper" if reverse else "source merged"):
                ov = volumes.Overlay(self, os.path.join(self.dir, "ov%d" % reverse))
                os.mkdir(os.path.join(ov.lower, "U"))
                self.write(os.path.join(ov.lower, "U", "0"), self.random_bytes(300000))
                with open(os.path.join(ov.merged, "U", "0"), "ab") as grown:
                    grown.write(b"more")
                source, out = ((ov.upper, ov.merged) if reverse else (ov.merged, ov.upper))
                name = os.path.join(source, "U", "0")
                data = self.read(name)
                self.assertRefused(
                    ["-s", "100000", "-o", wine_name(os.path.join(out, "U")), "-m", "?",
                     wine_name(name)],
                    error_line("fragment %s is the source file %s" % (
                        wine_name(os.path.join(out, "U", "0")), wine_name(name))),
                    {name: data})
                self.assertEqual(self.files(os.path.join(ov.merged, "U")), ["0"])

    def test_no_false_alarm_over_a_stamped_copy_where_names_resolve(self):
        """A one-fragment run with -k makes an exact copy with the source's
        times; on the source's own drive the names tell the two apart."""
        exfat, drive = self.exfat_drive()
        ram = volumes.volume(self, "tmpfs", place("ram", "m"), kib=4096)
        for vol, letter in ((exfat, drive), (ram, Target(ram).drive)):
            with self.subTest(vol.driver):
                os.mkdir(os.path.join(vol.point, "out"))
                source = os.path.join(vol.point, "small.bin")
                data = self.write(source, self.random_bytes(5000))
                os.utime(source, (1_000_000_000, 1_000_000_000))
                for attempt in ("first", "second"):
                    done = run_bounded(self, ["-k", "-v", "-o", letter + "\\out",
                                              letter + "\\small.bin"], 120)
                    self.assertEqual((done.status, done.err), (0, b""), attempt)
                    self.assertEqual(done.out, lines(
                        "Splitting %s\\small.bin with mask small.frag?.bin to %s\\out"
                        % (letter, letter)) + ok(5000, letter + "\\out\\small.frag0.bin"), attempt)
                    self.assertEqual(self.read(os.path.join(vol.point, "out", "small.frag0.bin")),
                                     data, attempt)


if __name__ == "__main__":
    unittest.main()
