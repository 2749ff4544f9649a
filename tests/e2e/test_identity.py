"""Names that one file answers to where the file system's numbers lie: FUSE
drivers of exFAT and FAT give each spelling of a name a number of its own,
overlay layers show one file on two volumes, and FAT's change times are the
modification times that -k sets. Every such run ends with the guard's line
and 255 before the file is touched; files that the names tell apart are
overwritten as asked."""

import os
import resource
import shutil
import subprocess
import unittest

import harness
import volumes

from harness import FendoCase, error_line, lines, posix_only, run, writing


def ok(count, name):
    return lines(writing(count, name) + b" ok")


def bounded():
    """A run that fed on its own output stops growing its file at 64 KiB."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))


@posix_only("Linux paths of FUSE mounts; Wine's drives on them are test_wine_volumes'")
class OneFileUnderManyNames(FendoCase):
    def fuse_volume(self, kind, name):
        vol = volumes.volume(self, kind, os.path.join(self.dir, name))
        if not vol.driver.startswith(("fusefat", "exfat-fuse")):
            self.skipTest("%s is mounted by the %s, whose numbers tell" % (kind, vol.driver))
        return vol

    def assertRefused(self, args, message, kept, cwd=None):
        done = volumes.run_bounded(self, args, 60, cwd=cwd)
        self.assertEqual((done.status, done.out, done.err), (255, error_line(message), b""))
        for name, data in kept.items():
            self.assertEqual(self.read(name), data, name)

    def test_letters_beyond_ascii_on_exfat(self):
        vol = self.fuse_volume("exfat", "ex")
        os.chdir(self.dir)
        # (the source's name, the mask in other letters, its fragment 0)
        cases = [("\u00c90", "\u00e9?", "\u00e90"),           # É é, Latin-1
                 ("\u01500", "\u0151?", "\u01510"),           # Ő ő, Latin Extended-A
                 ("\u03a30", "\u03c3?", "\u03c30"),           # Σ σ, Greek
                 ("\u04160", "\u0436?", "\u04360")]           # Ж ж, Cyrillic
        for source, mask, fragment in cases:
            with self.subTest(source):
                name = os.path.join("ex", source)
                data = self.write(name, self.random_bytes(3000))
                self.assertRefused(["-s", "1000", "-o", "ex", "-m", mask, name],
                                   "fragment ex/%s is the source file %s" % (fragment, name),
                                   {name: data})
                self.assertEqual(vol.entries(), {source})
                os.remove(name)
        with self.subTest("a directory in other letters"):
            os.mkdir("ex/dir")
            data = self.write("ex/dir/data0.bin", self.random_bytes(3000))
            self.assertRefused(["-s", "1000", "-o", "ex/DIR", "-m", "data?.bin", "ex/dir/data0.bin"],
                               "fragment ex/DIR/data0.bin is the source file ex/dir/data0.bin",
                               {"ex/dir/data0.bin": data})

    def test_source_through_a_link(self):
        for kind in ("exfat", "fat32"):
            with self.subTest(kind):
                vol = self.fuse_volume(kind, kind)
                os.chdir(self.dir)
                name = os.path.join(kind, "data0.bin")
                data = self.write(name, self.random_bytes(6_000_000))
                os.symlink(name, kind + "link")
                self.assertRefused(["-s", "3000000", "-o", kind, "-m", "DATA?.BIN", kind + "link"],
                                   "fragment %s/DATA0.BIN is the source file %slink" % (kind, kind),
                                   {name: data})
                self.assertEqual(vol.entries(), {"data0.bin"})
                if kind == "fat32" and shutil.which("fsck.vfat"):
                    vol.unmount()
                    check = subprocess.run(["fsck.vfat", "-n", vol.image], stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT)
                    self.assertEqual(check.returncode, 0, check.stdout)
                vol.remove()

    def test_stamped_fragments_behind_linked_directories_on_exfat(self):
        """-k stamps each fragment with the source's old times: on exFAT
        through FUSE it still is this run's fragment."""
        self.fuse_volume("exfat", "ex")
        os.chdir(self.dir)
        os.mkdir("ex/d")
        os.mkdir("out")
        for n in range(3):
            os.symlink("../ex/d", "out/sub%d" % n)
        data = self.write("out/src.bin", self.random_bytes(3000))
        os.utime("out/src.bin", (1_000_000_000, 1_000_000_000))
        done = volumes.run_bounded(self, ["-k", "-v", "-s", "1000", "-m", "sub?/x", "src.bin"],
                                   60, cwd="out")
        self.assertEqual((done.status, done.err), (255, b""))
        self.assertEqual(done.out, lines("Splitting src.bin with mask sub?/x to ") +
                         ok(1000, "sub0/x") +
                         error_line("fragment sub1/x is the same file as fragment sub0/x"))
        self.assertEqual(self.read("ex/d/x"), data[:1000])

    def test_no_false_alarm_over_stamped_fragments_of_zeros(self):
        """A second run with -k over the first one's fragments: equal sizes,
        times and bytes, but other names."""
        self.fuse_volume("exfat", "ex")
        os.chdir(self.dir)
        zeros = self.write("ex/zeros", bytes(3000))
        os.utime("ex/zeros", (1_000_000_000, 1_000_000_000))
        for attempt in ("first", "second"):
            with self.subTest(attempt):
                done = volumes.run_bounded(self, ["-k", "-s", "1000", "-o", "ex", "-m", "p?",
                                                  "ex/zeros"], 60)
                self.assertEqual((done.status, done.out, done.err), (0, b"", b""))
                for n in range(3):
                    self.assertEqual(self.read("ex/p%d" % n), zeros[:1000])

    @unittest.skipUnless(shutil.which("bindfs"), "bindfs shows a directory through FUSE (bindfs)")
    def test_source_through_a_fuse_view_of_its_directory(self):
        if os.geteuid() != 0:
            self.skipTest("mounting through FUSE needs root here")
        os.mkdir("data")
        os.mkdir("view")
        data = self.write("data/x0", self.random_bytes(3000))
        subprocess.run(["bindfs", "data", "view"], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", os.path.abspath("view")])
        self.assertRefused(["-s", "1000", "-o", "view", "-m", "x?", "data/x0"],
                           "fragment view/x0 is the source file data/x0", {"data/x0": data})

    def test_a_copy_in_other_letters_elsewhere_on_ext4_is_overwritten(self):
        volumes.volume(self, "ext4", os.path.join(self.dir, "e4"))
        os.chdir(os.path.join(self.dir, "e4"))
        os.mkdir("a")
        os.mkdir("b")
        data = self.write("a/DATA0.BIN", self.random_bytes(1000))
        self.write("b/data0.bin", data)
        os.utime("a/DATA0.BIN", (1_000_000_000, 1_000_000_000))
        os.utime("b/data0.bin", (1_000_000_000, 1_000_000_000))
        done = run(["-s", "500", "-o", "b", "-m", "data?.bin", "a/DATA0.BIN"])
        self.assertEqual((done.status, done.out, done.err), (0, b"", b""))
        self.assertEqual(self.read("b/data0.bin"), data[:500])


@posix_only("overlay is a Linux mount")
class OverlayLayers(FendoCase):
    """Writing to a layer while it is mounted, as users do by mistake."""

    def test_source_and_fragment_in_two_layers(self):
        for reverse in (False, True):
            with self.subTest("source in upper" if reverse else "source merged"):
                ov = volumes.Overlay(self, os.path.join(self.dir, "ov%d" % reverse))
                data = self.write(os.path.join(ov.merged, "part0"), self.random_bytes(3000))
                source, out = (ov.upper, ov.merged) if reverse else (ov.merged, ov.upper)
                name = os.path.join(source, "part0")
                done = volumes.run_bounded(self, ["-s", "1000", "-o", out, "-m", "part?", name],
                                           60)
                self.assertEqual((done.status, done.out, done.err), (255, error_line(
                    "fragment %s/part0 is the source file %s" % (out, name)), b""))
                self.assertEqual(self.read(name), data)

    def test_earlier_fragment_through_both_layers(self):
        ov = volumes.Overlay(self, os.path.join(self.dir, "ov"))
        os.mkdir(os.path.join(ov.merged, "d"))
        os.mkdir("out")
        os.symlink(os.path.join(ov.merged, "d"), "out/sub0")
        os.symlink(os.path.join(ov.upper, "d"), "out/sub1")
        data = self.write("out/src.bin", self.random_bytes(2000))
        done = volumes.run_bounded(self, ["-s", "1000", "-m", "sub?/x", "src.bin"], 60,
                                   cwd="out")
        self.assertEqual((done.status, done.out, done.err), (255, error_line(
            "fragment sub1/x is the same file as fragment sub0/x"), b""))
        self.assertEqual(self.read(os.path.join(ov.merged, "d", "x")), data[:1000])


@posix_only("a shell's redirection on Linux volumes")
class StandardOutputThroughAnotherName(FendoCase):
    def feed(self, args, into, append=True, cwd=None):
        with open(into, "ab" if append else "wb") as out:
            return run(args, stdout=out, preexec_fn=bounded, timeout=60, cwd=cwd)

    def test_output_into_the_source_through_another_layer(self):
        ov = volumes.Overlay(self, os.path.join(self.dir, "ov"))
        data = self.write(os.path.join(ov.merged, "x"), self.random_bytes(100))
        os.mkdir("out")
        done = self.feed(["-v", "-s", "10", "-o", "out", os.path.join(ov.merged, "x")],
                         os.path.join(ov.upper, "x"))
        self.assertEqual((done.status, done.err), (255, error_line(
            "standard output is the source file " + os.path.join(ov.merged, "x"))))
        self.assertEqual(self.read(os.path.join(ov.merged, "x")), data)
        self.assertEqual(self.files("out"), [])

    def test_output_into_the_source_in_other_letters(self):
        OneFileUnderManyNames.fuse_volume(self, "exfat", "ex")
        os.chdir(self.dir)
        data = self.write("ex/src.bin", self.random_bytes(100))
        os.mkdir("outx")
        done = self.feed(["-v", "-s", "10", "-o", "outx", "ex/src.bin"], "ex/SRC.BIN")
        self.assertEqual((done.status, done.err), (255, error_line(
            "standard output is the source file ex/src.bin")))
        self.assertEqual(self.read("ex/src.bin"), data)
        self.assertEqual(self.files("outx"), [])

    def test_output_that_is_a_fragment_in_other_letters(self):
        OneFileUnderManyNames.fuse_volume(self, "exfat", "ex")
        os.chdir(self.dir)
        data = self.write("s.bin", self.random_bytes(3000))
        done = self.feed(["-v", "-s", "1000", "-o", "ex", "-m", "X?", "s.bin"], "ex/x0",
                         append=False)
        self.assertEqual((done.status, done.err), (255, b""))
        # What the file holds is Fendo's own output, not a fragment.
        self.assertEqual(self.read("ex/x0"), lines("Splitting s.bin with mask X? to ex") +
                         error_line("fragment ex/X0 is standard output"))
        self.assertEqual(self.read("s.bin"), data)
