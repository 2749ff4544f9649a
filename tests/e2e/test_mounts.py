"""The volume a file is on is the mount that holds the file itself: a file
bound over a fragment's name, a source reached in another mount namespace,
and each FUSE driver by what it shows of itself. A one-fragment -k re-run
writes an exact copy of the source: where the source is, on a volume that
keeps its own files or on none of an overlay's layers, tells the two apart.
Without /proc no mount table names a volume (a disk's is known by its
type) and no name resolves: the error line says so."""

import os
import shutil
import signal
import subprocess
import time
import unittest

import harness
import volumes

from harness import FendoCase, error_line, lines, posix_only, writing


def ok(count, name):
    return lines(writing(count, name) + b" ok")


def mount(case, args, point):
    """mount(8) with args onto point, undone at the test's end."""
    point = os.path.abspath(point)
    volumes._run_tool(["mount", *args, point], "mount " + " ".join(args))
    case.addCleanup(subprocess.run, ["umount", "-l", point], stderr=subprocess.DEVNULL)


def exfat_through_fuse(case, point):
    vol = volumes.volume(case, "exfat", point)
    if vol.driver != "exfat-fuse":
        case.skipTest("exfat is mounted by the %s, whose numbers tell" % vol.driver)
    return vol


class Ntfs:
    """An NTFS image mounted by program (ntfs-3g, lowntfs-3g) with options,
    through a loop device (the mount table says fuseblk) or from the image
    itself (plain fuse, the image as its source)."""

    def __init__(self, case, point, program="ntfs-3g", options=(), loop=True):
        if shutil.which(program) is None:
            case.skipTest("%s is not installed (ntfs-3g)" % program)
        if not os.path.exists("/dev/fuse"):
            case.skipTest("there is no /dev/fuse for %s" % program)
        self.point = os.path.abspath(point)
        image = volumes.make_image(case, "ntfs", os.path.basename(self.point))
        os.makedirs(self.point, exist_ok=True)
        source = image
        if loop:
            source = volumes._run_tool(["losetup", "--find", "--show", image], "losetup")
            case.addCleanup(subprocess.run, ["losetup", "-d", source], stderr=subprocess.DEVNULL)
        args = [program, "-o", ",".join(("no_detach",) + tuple(options)), source, self.point]
        self.daemon = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        case.addCleanup(self.unmount)
        deadline = time.monotonic() + 10
        while volumes.mount_type(self.point) is None:
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                case.skipTest("%s did not mount: %s" % (program, " ".join(args)))
            time.sleep(0.02)
        self.fstype = volumes.mount_type(self.point)

    def unmount(self):
        if volumes.mount_type(self.point) is not None:
            subprocess.run(["umount", "-l", self.point], stderr=subprocess.DEVNULL)
        try:
            self.daemon.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.daemon.pid, signal.SIGKILL)
            self.daemon.wait()


@posix_only("mounts, namespaces and FUSE drivers are Linux's")
class TheMountThatHoldsTheFile(FendoCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")

    def assertRefused(self, args, out, kept):
        done = volumes.run_bounded(self, args, 60)
        self.assertEqual((done.status, done.out, done.err), (255, out, b""))
        for name, data in kept.items():
            self.assertEqual(self.read(name), data, name)

    def test_a_file_bound_over_a_fragments_name(self):
        """The name's directory is on ext4, the file at the name on exFAT
        through FUSE: the source in other letters."""
        exfat_through_fuse(self, "ex")
        volumes.volume(self, "ext4", "bm")
        data = self.write("ex/SRC.BI0", self.random_bytes(300000))
        self.write("bm/x.bi0", b"")
        mount(self, ["--bind", "ex/SRC.BI0"], "bm/x.bi0")
        self.assertRefused(["-v", "-s", "100000", "-o", "bm", "-m", "x.bi?", "ex/src.bi0"],
                           lines("Splitting ex/src.bi0 with mask x.bi? to bm") +
                           error_line("fragment bm/x.bi0 is the source file ex/src.bi0"),
                           {"ex/SRC.BI0": data})
        self.assertEqual(sorted(os.listdir("ex")), ["SRC.BI0"])

    @unittest.skipUnless(shutil.which("unshare"), "unshare makes a mount namespace (util-linux)")
    def test_a_source_in_another_mount_namespace(self):
        """Reached as /proc/PID/root/... of a process whose namespace binds
        the same exFAT volume elsewhere: no mount of this namespace holds it,
        so its volume and its name are unknown and the content decides."""
        exfat_through_fuse(self, "ex")
        os.mkdir("ns")
        data = self.write("ex/SRC.BI0", self.random_bytes(300000))
        holder = subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             'mount --bind "$1/ex" "$1/ns" && echo bound && exec sleep 600', "sh", self.dir],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), b"bound\n")
        source = "/proc/%d/root%s/ns/src.bi0" % (holder.pid, self.dir)
        self.assertRefused(["-s", "100000", "-o", "ex", "-m", "SRC.BI?", source],
                           error_line("fragment ex/SRC.BI0 is the source file " + source),
                           {"ex/SRC.BI0": data})
        self.assertEqual(os.listdir("ex"), ["SRC.BI0"])

    def rerun(self, out, source="src/small.bin", data=None, times=2):
        """-k, one fragment, run times times into out: each status 0 and the
        fragment the source's copy."""
        data = data if data is not None else self.random_bytes(5000)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        self.write(source, data)
        os.utime(source, (1_000_000_000, 1_000_000_000))
        fragment = os.path.join(out, "small.frag0.bin")
        for attempt in range(times):
            with self.subTest(attempt=attempt):
                done = volumes.run_bounded(self, ["-k", "-o", out, source], 60)
                self.assertEqual((done.status, done.out, done.err), (0, b"", b""))
                self.assertEqual(self.read(fragment), data)
        self.assertEqual(self.read(source), data)

    def test_a_stamped_copy_onto_an_overlay_elsewhere_than_its_source(self):
        ov = volumes.Overlay(self, "ov")
        os.mkdir(os.path.join(ov.merged, "out"))
        self.rerun(os.path.join(ov.merged, "out"))
        with self.subTest("the source in a layer, its copy merged"):
            os.mkdir(os.path.join(ov.lower, "in"))
            source = os.path.join(ov.lower, "in", "small.bi0")
            data = self.write(source, self.random_bytes(5000))
            merged = os.path.join(ov.merged, "in")
            self.assertRefused(["-k", "-o", merged, "-m", "small.bi?", source],
                               error_line("fragment %s/small.bi0 is the source file %s" %
                                          (merged, source)), {source: data})

    def test_an_overlay_of_layers_named_relative_to_its_mounter(self):
        """Which directories the mount table's relative names meant is not
        known: the copy's evidence decides, and it is the source's."""
        top = harness.mount_tmpfs(self, "rel", 16 * volumes.MIB)
        for part in ("l", "u", "w", "m"):
            os.mkdir(os.path.join(top, part))
        done = subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                               "lowerdir=l,upperdir=u,workdir=w", "m"], cwd=top,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            self.skipTest("no overlay of relative layers here: " + done.stdout.decode())
        self.addCleanup(subprocess.run, ["umount", "-l", os.path.join(top, "m")])
        self.rerun(os.path.join(top, "m"), times=1)
        done = volumes.run_bounded(self, ["-k", "-o", os.path.join(top, "m"), "src/small.bin"],
                                   60)
        self.assertEqual((done.status, done.out), (255, error_line(
            "fragment %s/m/small.frag0.bin is the source file src/small.bin" % top)))

    def test_a_stamped_copy_onto_ntfs(self):
        for loop in (True, False):
            with self.subTest("through a loop device" if loop else "from the image itself"):
                nt = Ntfs(self, "nt%d" % loop, loop=loop)
                self.assertEqual(nt.fstype, "fuseblk" if loop else "fuse")
                self.rerun(nt.point, source="src%d/small.bin" % loop)
                nt.unmount()

    def test_ntfs_tells_letter_case_apart_unless_told_to_ignore_it(self):
        cases = [("ntfs-3g", (), False), ("ntfs-3g", ("windows_names",), False),
                 ("lowntfs-3g", (), False), ("lowntfs-3g", ("ignore_case",), True)]
        for program, options, folds in cases:
            with self.subTest(program=program, options=options):
                nt = Ntfs(self, "nt-%s-%s" % (program, "-".join(options)), program, options)
                os.chdir(nt.point)
                data = self.write("data.bi0", self.random_bytes(3000))
                for attempt in ("first", "again"):
                    done = volumes.run_bounded(self, ["-s", "1000", "-m", "DATA.BI?",
                                                      "data.bi0"], 60)
                    if folds:
                        self.assertEqual((done.status, done.out), (255, error_line(
                            "fragment DATA.BI0 is the source file data.bi0")))
                    else:
                        self.assertEqual((done.status, done.out), (0, b""), attempt)
                        self.assertEqual(self.read("DATA.BI1"), data[1000:2000])
                    self.assertEqual(self.read("data.bi0"), data)
                os.chdir(self.dir)
                nt.unmount()


@posix_only("a chroot is Linux's")
@unittest.skipIf(harness.SANITIZED, "the sanitizer's run-time needs /proc")
class WithoutProc(FendoCase):
    """A chroot with the program and its libraries, and no /proc."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("chroot needs root")
        if shutil.which("ldd") is None:
            self.skipTest("ldd lists the program's libraries (libc-bin)")
        self.root = os.path.join(self.dir, "root")
        os.makedirs(os.path.join(self.root, "bin"))
        shutil.copy(harness.EXE, os.path.join(self.root, "bin", "fendo"))
        listed = subprocess.run(["ldd", harness.EXE], stdout=subprocess.PIPE, check=True)
        for word in listed.stdout.decode().split():
            if word.startswith("/"):
                place = os.path.join(self.root, word.lstrip("/"))
                os.makedirs(os.path.dirname(place), exist_ok=True)
                shutil.copy(word, place)

    def chrooted(self, args):
        return volumes.run_bounded(self, args, 60, prefix=["chroot", self.root], exe="/bin/fendo")

    def zeros_again(self, where):
        """A source of zeros split with -k, and again over its fragments."""
        self.write(os.path.join(self.root, where, "z3"), bytes(3000))
        os.utime(os.path.join(self.root, where, "z3"), (1_000_000_000, 1_000_000_000))
        args = ["-k", "-s", "1000", "-o", "/" + where, "-m", "z3.frag?.bin", "/%s/z3" % where]
        first = self.chrooted(args)
        self.assertEqual((first.status, first.out, first.err), (0, b"", b""))
        return self.chrooted(args)

    def test_names_that_cannot_be_resolved_say_so(self):
        exfat_through_fuse(self, os.path.join(self.root, "ex"))
        again = self.zeros_again("ex")
        self.assertEqual((again.status, again.err), (255, b""))
        self.assertEqual(again.out, error_line(
            "fragment /ex/z3.frag0.bin may be the source file /ex/z3 seen before it grew: it "
            "holds the source's first 1000 bytes, and names cannot be resolved without /proc "
            "(mount proc on /proc, or remove it to go on)"))

    def test_a_disks_volume_is_known_by_its_type(self):
        """No mount table names it: a disk's ext4 keeps one number per file."""
        volumes.volume(self, "ext4", os.path.join(self.root, "e4"))
        again = self.zeros_again("e4")
        self.assertEqual((again.status, again.out, again.err), (0, b"", b""))


if __name__ == "__main__":
    unittest.main()
