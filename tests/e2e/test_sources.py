"""Sources that are not plain files, sources that fail, fragments that
cannot be written, a broken standard output, and fragment names that lead
back to the source itself."""

import os
import stat
import socket

from harness import (ANSWER_END, DISK_FULL, WINDOWS, FendoCase, FifoWriter, as_nobody,
                     device_node, error_line, lines, path, posix_only, question, run, writing)


@posix_only("FIFOs are POSIX objects")
class FifoSource(FendoCase):
    def split_fifo(self, data, *options, stdin=b"", out=None, status=0, piece=333):
        os.mkfifo("pipe.bin")
        writer = FifoWriter("pipe.bin", data, piece)
        writer.start()
        self.addCleanup(writer.release)
        return self.fendo("-v", *options, "pipe.bin", stdin=stdin, out=out, status=status)

    def split_fifo_by_thousands(self, data, **writer):
        """Splits data (up to 3000 bytes) from a FIFO at -s 1000; the count of
        a stream is known only once its bytes are copied, so it is printed
        then, and the line itself is the same as for a file."""
        stretches = [data[at:at + 1000] for at in range(0, len(data), 1000)]
        names = ["pipe.frag%d.bin" % n for n in range(len(stretches))]
        self.split_fifo(data, "-s", "1000", **writer, out=lines(
            "Splitting pipe.bin with mask pipe.frag?.bin to ",
            *(writing(len(stretch), name) + b" ok" for name, stretch in zip(names, stretches))))
        self.assertFragments(dict(zip(names, stretches)), unread=["pipe.bin"])

    def test_short_reads_are_not_the_end(self):
        self.split_fifo_by_thousands(self.random_bytes(2500))

    def test_stream_ending_at_a_fragment_end_gets_no_empty_fragment(self):
        # The writer pauses at every fragment end before it goes on or closes.
        self.split_fifo_by_thousands(self.random_bytes(3000), piece=1000)

    def test_empty_stream_gets_one_empty_fragment(self):
        self.split_fifo(b"", "-s", "1000", out=lines(
            "Splitting pipe.bin with mask pipe.frag?.bin to ",
            writing(0, "pipe.frag0.bin") + b" ok"))
        self.assertFragments({"pipe.frag0.bin": b""}, unread=["pipe.bin"])

    def test_skipped_fragment_consumes_its_bytes(self):
        data = self.random_bytes(2500)
        self.split_fifo(data, "-i", "-s", "1000", stdin=b"c\ns\nc\n", out=(
            lines("Splitting pipe.bin with mask pipe.frag?.bin to ") + question(0) +
            lines(writing(1000, "pipe.frag0.bin") + b" ok") + question(1) + question(2) +
            lines(writing(500, "pipe.frag2.bin") + b" ok")))
        self.assertFragments({"pipe.frag0.bin": data[:1000], "pipe.frag2.bin": data[2000:]},
                             unread=["pipe.bin"])

    def test_standard_input_as_the_source(self):
        # As in fendo -o out -m p??? <(tar c dir): the name of a pipe.
        data = self.random_bytes(250000)
        self.fendo("-v", "-s", "100000", "-o", ".", "-m", "p?", "/dev/stdin", stdin=data,
                   status=0, out=lines(
                       "Splitting /dev/stdin with mask p? to .",
                       writing(100000, "./p0") + b" ok",
                       writing(100000, "./p1") + b" ok",
                       writing(50000, "./p2") + b" ok"))
        self.assertFragments({"p0": data[:100000], "p1": data[100000:200000],
                              "p2": data[200000:]})


@posix_only("sockets and /proc are POSIX objects")
class FailingSource(FendoCase):
    def test_source_that_cannot_be_opened(self):
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind("sock")
        # A socket exists and is no directory, but open() refuses it (ENXIO).
        self.fendo("-s", "10", "sock", out=error_line("cannot open file sock (error 6)"),
                   status=6)
        self.assertEqual(self.files(), ["sock"])

    def test_source_that_cannot_be_read(self):
        # Devices that open fine but refuse every read while nothing is
        # attached to them; the code to expect is what the system says.
        for device in ("/dev/net/tun", "/dev/fuse"):
            try:
                fd = os.open(device, os.O_RDONLY | os.O_NONBLOCK)
            except OSError:
                continue
            try:
                os.read(fd, 1)
                continue
            except BlockingIOError:
                continue
            except OSError as error:
                code = error.errno
            finally:
                os.close(fd)
            break
        else:
            self.skipTest("no device here that fails its reads")
        self.fendo("-o", ".", device, status=code,
                   out=error_line("cannot read file %s (error %d)" % (device, code)))


class FailingFragment(FendoCase):
    def setUp(self):
        super().setUp()
        self.data = self.write("big.zip", self.random_bytes(5000))

    @posix_only("Wine cannot open a Linux device as a fragment")
    def test_full_device_is_reported_behind_the_progress_text(self):
        full = device_node(self, "/dev/full")
        os.symlink(full, "big.frag1.zip")
        message = "cannot create file big.frag1.zip (error %d)" % DISK_FULL
        self.fendo("-v", "-s", "3000", "big.zip", status=DISK_FULL, out=(
            lines("Splitting big.zip with mask big.frag?.zip to ",
                  writing(3000, "big.frag0.zip") + b" ok") +
            writing(2000, "big.frag1.zip") + error_line(message)))
        self.assertFragments({"big.zip": self.data, "big.frag0.zip": self.data[:3000]},
                             unread=["big.frag1.zip"])
        self.fendo("-s", "3000", "big.zip", status=DISK_FULL, out=error_line(message))
        # A failed fragment is removed, but a device is no fragment of ours.
        self.assertTrue(stat.S_ISCHR(os.stat(full).st_mode))
        self.assertTrue(os.path.islink("big.frag1.zip"))

    def test_directory_in_the_fragments_place(self):
        os.mkdir("big.frag0.zip")
        code = 5 if WINDOWS else 21  # access denied; EISDIR
        self.fendo("-s", "3000", "big.zip", status=code,
                   out=error_line("cannot create file big.frag0.zip (error %d)" % code))
        self.assertEqual(self.files("big.frag0.zip"), [])

    def test_long_name_is_reported_not_cut(self):
        """Before a byte is written: the look at the name tells."""
        mask = "n" * 300 + "?"
        result = self.fendo("-v", "-s", "3000", "-m", mask, "big.zip")
        splitting = lines("Splitting big.zip with mask %s to " % mask)
        prefix = splitting + b"[Fendo] error: cannot create file " + mask.replace("?", "0").encode()
        self.assertTrue(result.out.startswith(prefix + b" (error "), result.out)
        if not WINDOWS:
            self.assertEqual(result.out, splitting + error_line(
                "cannot create file %s (error 36)" % mask.replace("?", "0")))
            self.assertEqual(result.status, 36)
        self.assertNotEqual(result.status, 0)
        self.assertEqual(self.files(), ["big.zip"])


class BrokenStandardOutput(FendoCase):
    def test_closed_pipe_is_an_error_not_a_kill(self):
        self.write("big.zip", self.random_bytes(300000))
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = run(["-v", "-s", "1000", "big.zip"], stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(result.err, b"")
        self.assertGreaterEqual(result.status, 0, "killed by a signal")
        if WINDOWS:
            # Broken pipe, no data, pipe not connected: Wine reports one of them.
            self.assertIn(result.status, (109, 232, 233))
        else:
            self.assertEqual(result.status, 32)


class SourceClash(FendoCase):
    """A fragment name that leads to the source stops the run; the source
    keeps its bytes and its time stamps."""

    def setUp(self):
        super().setUp()
        os.mkdir("sub")

    def source(self, name, length=12):
        data = self.write(name, self.random_bytes(length))
        os.utime(name, ns=(1_300_000_000_000_000_000, 1_400_000_000_000_000_000))
        self.addCleanup(self.assertSourceKept, os.path.abspath(name), data)
        return data

    def assertSourceKept(self, name, data):
        self.assertEqual(self.read(name), data)
        self.assertEqual(os.stat(name).st_mtime_ns, 1_400_000_000_000_000_000)

    def clash(self, fragment, source):
        return error_line("fragment %s is the source file %s" % (fragment, source))

    def test_names_of_the_source(self):
        cases = [
            (["-m", "data?"], "data0", "data0"),
            (["-o", path("sub", ".."), "-m", "data?"], "data0", path("sub", "..", "data0")),
            (["-o", ".", "-m", "data?"], path(".", "data0"), path(".", "data0")),
            (["-m", "link?"], "data0", "link0"),
            (["-m", "hard?"], "data0", "hard0"),
            (["-o", "sub", "-m", "?"], path("sub", "0"), path("sub", "0")),
        ]
        self.source("data0")
        self.source(os.path.join("sub", "0"))
        os.symlink("data0", "link0")
        os.link("data0", "hard0")
        for options, source, fragment in cases:
            with self.subTest(options=options):
                self.fendo(*options, source, out=self.clash(fragment, source), status=255)
                self.assertEqual(self.files(), ["data0", "hard0", "link0", "sub"])

    def test_clash_after_earlier_fragments(self):
        data = self.source("data1")
        self.fendo("-v", "-s", "5", "-m", "data?", "data1", status=255, out=(
            lines("Splitting data1 with mask data? to ", writing(5, "data0") + b" ok") +
            self.clash("data1", "data1")))
        self.assertEqual(self.read("data0"), data[:5])

    def test_clash_comes_before_the_question(self):
        self.source("data0")
        os.symlink("data0", "link0")
        for options, fragment in ((["-m", "data?"], "data0"), (["-m", "link?"], "link0"),
                                  (["-o", path("sub", ".."), "-m", "data?"],
                                   path("sub", "..", "data0"))):
            with self.subTest(options=options):
                self.fendo("-i", *options, "data0", stdin=b"o" + ANSWER_END, status=255,
                           out=self.clash(fragment, "data0"))
        self.fresh("later")
        data = self.source("data1")
        self.fendo("-i", "-s", "5", "-m", "data?", "data1", stdin=b"c\nc\no\n".replace(
            b"\n", ANSWER_END), status=255, out=question(0) + self.clash("data1", "data1"))
        self.assertEqual(self.read("data0"), data[:5])

    def test_source_the_user_may_not_write(self):
        self.source("data0")
        os.chmod("data0", 0o444)
        kw = {}
        if not WINDOWS and os.geteuid() == 0:
            # root may open anything for writing; an ordinary user may not.
            os.chmod(self.dir, 0o777)
            kw = as_nobody()
        self.fendo("-m", "data?", "data0", out=self.clash("data0", "data0"), status=255, **kw)
        self.assertEqual(stat.S_IMODE(os.stat("data0").st_mode), 0o444)
