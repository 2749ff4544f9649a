"""How many bytes each fragment gets: the default size, per-fragment sizes,
sizes of 0, sources of every length up to beyond 4 GiB, agreement with GNU
split, and memory that does not grow with the fragment size."""

import os
import random
import shutil
import subprocess
import tempfile
import unittest

import harness

from harness import (ANSWER_END, FendoCase, Session, error_line, free_bytes, lines, posix_only,
                     question, run_measured, writing)

GIB = 1 << 30


def verbose(source, mask, fragments):
    text = lines("Splitting %s with mask %s to " % (source, mask))
    for name, size in fragments:
        text += writing(size, name) + lines(" ok")
    return text


class SizeTable(FendoCase):
    # (options, source length, [(serial, bytes)] in the order written)
    CASES = [
        (["-s", "400"], 900, [(0, 400), (1, 400), (2, 100)]),
        # Ending exactly at a fragment's end gives no empty fragment behind it.
        (["-s", "400"], 800, [(0, 400), (1, 400)]),
        (["-s", "25"], 25, [(0, 25)]),
        (["-s", "1000"], 10, [(0, 10)]),
        (["-0", "10", "-1", "20", "-s", "30"], 100, [(0, 10), (1, 20), (2, 30), (3, 30), (4, 10)]),
        (["-s", "30", "-1", "20", "-0", "10"], 100, [(0, 10), (1, 20), (2, 30), (3, 30), (4, 10)]),
        # Per-fragment sizes address serial numbers, not positions.
        (["-n", "5", "-5", "3", "-s", "10"], 25, [(5, 3), (6, 10), (7, 10), (8, 2)]),
        (["-n", "5", "-0", "3", "-s", "10"], 25, [(5, 10), (6, 10), (7, 5)]),
        (["-0", "7", "-0", "9", "-s", "10"], 25, [(0, 9), (1, 10), (2, 6)]),
        # A per-fragment size of 0 is one empty fragment, and the run goes on.
        (["-1", "0", "-s", "10"], 25, [(0, 10), (1, 0), (2, 10), (3, 5)]),
        (["-0", "0", "-1", "0", "-s", "10"], 15, [(0, 0), (1, 0), (2, 10), (3, 5)]),
        # ... unless the source has ended before it.
        (["-3", "0", "-s", "10"], 30, [(0, 10), (1, 10), (2, 10)]),
        # An empty source is exactly one empty fragment, whatever the sizes.
        (["-s", "10"], 0, [(0, 0)]),
        (["-n", "3", "-s", "10"], 0, [(3, 0)]),
        (["-s", "0"], 0, [(0, 0)]),
        ([], 0, [(0, 0)]),
        # The default size is a diskette's.
        ([], 2 * 1474560 + 1, [(0, 1474560), (1, 1474560), (2, 1)]),
        ([], 1474560, [(0, 1474560)]),
    ]

    def test_size_table(self):
        source = self.random_bytes(2 * 1474560 + 1)
        for number, (options, length, expected) in enumerate(self.CASES):
            with self.subTest(options=options, length=length):
                self.fresh("case%d" % number)
                data = self.write("big.zip", source[:length])
                names = [("big.frag%d.zip" % serial, size) for serial, size in expected]
                self.fendo("-v", *options, "big.zip", status=0,
                           out=verbose("big.zip", "big.frag?.zip", names))
                fragments, at = {"big.zip": data}, 0
                for name, size in names:
                    fragments[name] = data[at:at + size]
                    at += size
                self.assertEqual(at, length)
                self.assertFragments(fragments)


class ZeroSize(FendoCase):
    """A default size of 0 that would never get through the source."""

    def message(self):
        return error_line("fragment size 0 never gets through big.zip")

    def test_rejected_before_any_fragment(self):
        self.write("big.zip", b"z" * 10)
        self.fendo("-v", "-s", "0", "big.zip", status=255,
                   out=lines("Splitting big.zip with mask big.frag?.zip to ") + self.message())
        self.assertEqual(self.files(), ["big.zip"])

    def test_rejected_once_no_later_fragment_has_a_size(self):
        data = self.write("big.zip", self.random_bytes(10))
        self.fendo("-v", "-s", "0", "-0", "5", "big.zip", status=255,
                   out=verbose("big.zip", "big.frag?.zip", [("big.frag0.zip", 5)]) +
                   self.message())
        self.assertFragments({"big.zip": data, "big.frag0.zip": data[:5]})

    def test_rejected_whatever_later_serials_hold(self):
        # Serial 2147483647 is 2^31 empty fragments away: no run gets there.
        for later in ("2", "2147483647"):
            with self.subTest(later=later):
                self.write("big.zip", self.random_bytes(8))
                self.fendo("-v", "-s", "0", "-" + later, "5", "big.zip", status=255,
                           out=lines("Splitting big.zip with mask big.frag?.zip to ") +
                           self.message())
                self.assertEqual(self.files(), ["big.zip"])

    def test_a_size_of_zero_of_its_own_gives_one_empty_fragment(self):
        data = self.write("big.zip", self.random_bytes(5))
        self.fendo("-1", "0", "-s", "3", "big.zip", out=b"", status=0)
        self.assertFragments({"big.zip": data, "big.frag0.zip": data[:3], "big.frag1.zip": b"",
                              "big.frag2.zip": data[3:]})

    def test_rejected_before_the_operator_is_asked(self):
        self.write("big.zip", b"z" * 10)
        self.fendo("-i", "-s", "0", "big.zip", stdin=b"c" + ANSWER_END, status=255,
                   out=self.message())
        self.assertEqual(self.files(), ["big.zip"])


class RoundTrip(FendoCase):
    """Random lengths and size tables: the fragments, joined in serial order,
    are the source, and the source is left as it was."""

    def test_random_round_trips(self):
        rng = random.Random(20240611)
        for case in range(30):
            length = rng.choice([0, 1, rng.randrange(2, 1000), rng.randrange(1000, 300000)])
            default = rng.randrange(max(1, length // 60), length + 2)
            first = rng.choice([0, 0, rng.randrange(0, 1000)])
            table = {}
            for _ in range(rng.randrange(0, 5)):
                table[first + rng.randrange(0, 8)] = rng.choice([0, rng.randrange(1, 2 * default)])
            options = ["-s", str(default)]
            if first:
                options += ["-n", str(first)]
            for serial, size in table.items():
                options += ["-%d" % serial, str(size)]
            with self.subTest(case=case, length=length, options=options):
                self.fresh("case%d" % case)
                data = self.write("src.bin", rng.randbytes(length))
                os.utime("src.bin", ns=(1_111_111_111_111_111_111, 1_222_222_222_222_222_222))
                before = os.stat("src.bin")
                self.fendo(*options, "-m", "part?????.bin", "src.bin", out=b"", status=0)
                after = os.stat("src.bin")
                self.assertEqual(self.read("src.bin"), data)
                self.assertEqual(after.st_mtime_ns, before.st_mtime_ns)
                self.assertEqual(after.st_size, before.st_size)

                names = sorted(set(self.files()) - {"src.bin"})
                serials = [int(name[4:9]) for name in names]
                self.assertEqual(serials, list(range(first, first + len(names))))
                pieces = [self.read(name) for name in names]
                self.assertEqual(b"".join(pieces), data)
                for serial, piece in zip(serials[:-1], pieces[:-1]):
                    self.assertEqual(len(piece), table.get(serial, default), serial)
                self.assertLessEqual(len(pieces[-1]), table.get(serials[-1], default))
                # Only an empty source ends with an empty fragment.
                self.assertEqual(len(pieces[-1]) == 0, length == 0)


@posix_only("GNU split is compared on the native build")
class SameAsGnuSplit(FendoCase):
    # (fragment size, source length); some lengths are exact multiples.
    CASES = [(1, 300), (7, 7000), (1000, 123457), (4096, 4096 * 50), (65536, 1000000),
             (1474560, 2 * 1474560 + 1)]

    def test_byte_for_byte(self):
        if shutil.which("split") is None:
            self.skipTest("GNU split is not installed")
        source = self.random_bytes(2 * 1474560 + 1, seed=7)
        for size, length in self.CASES:
            with self.subTest(size=size, length=length):
                self.fresh("size%d" % size)
                os.mkdir("gnu")
                os.mkdir("ours")
                self.write("src", source[:length])
                subprocess.run(["split", "-b", str(size), "-d", "-a", "5", "../src", "x"],
                               cwd="gnu", check=True)
                self.fendo("-s", str(size), "-o", "ours", "-m", "x?????", "src",
                           out=b"", status=0)
                self.assertEqual(self.files("ours"), self.files("gnu"))
                for name in self.files("gnu"):
                    self.assertEqual(self.read(os.path.join("ours", name)),
                                     self.read(os.path.join("gnu", name)), name)


class BeyondFourGiB(FendoCase):
    """A sparse source of 4 GiB and a little more; fragments of 2 and 4 GiB."""

    LENGTH = 4 * GIB + 1000
    # Marker bytes at the edges where 31 and 32 bits overflow.
    MARKS = [0, 2 * GIB - 1, 2 * GIB, 2 * GIB + 1, 4 * GIB - 2, 4 * GIB - 1, 4 * GIB,
             4 * GIB + 1, 4 * GIB + 999]

    def setUp(self):
        super().setUp()
        if free_bytes(".") < 10 * GIB:
            self.skipTest("needs 10 GiB free in %s" % tempfile.gettempdir())
        with open("big.bin", "wb") as f:
            f.truncate(self.LENGTH)
            for number, offset in enumerate(self.MARKS):
                f.seek(offset)
                f.write(bytes([65 + number]))

    def assertStretch(self, name, start, length):
        """name holds the source's bytes start .. start + length."""
        self.assertEqual(os.stat(name).st_size, length, name)
        with open(name, "rb") as fragment, open("big.bin", "rb") as source:
            probes = {0, length - 1}
            for mark in self.MARKS:
                for offset in (mark - 1, mark, mark + 1):
                    if start <= offset < start + length:
                        probes.add(offset - start)
            for probe in sorted(probes):
                fragment.seek(probe)
                source.seek(start + probe)
                self.assertEqual(fragment.read(1), source.read(1), "%s at %d" % (name, probe))
            if length <= 1 << 20:
                fragment.seek(0)
                source.seek(start)
                self.assertEqual(fragment.read(), source.read(length), name)

    def test_largest_size(self):
        self.fendo("-v", "-s", "4294967295", "big.bin", status=0,
                   out=verbose("big.bin", "big.frag?.bin", [("big.frag0.bin", 4294967295),
                                                           ("big.frag1.bin", 1001)]))
        self.assertStretch("big.frag1.bin", 4294967295, 1001)
        self.assertStretch("big.frag0.bin", 0, 4294967295)
        self.assertEqual(self.files(), ["big.bin", "big.frag0.bin", "big.frag1.bin"])

    def test_written_and_skipped_fragments_over_2_gib(self):
        size = 2 * GIB + 1
        session = Session(["-v", "-i", "-s", str(size), "big.bin"])
        self.addCleanup(session.kill)
        self.assertNext(session,
                        lines("Splitting big.bin with mask big.frag?.bin to ") + question(0))
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, writing(size, "big.frag0.bin") + lines(" ok") + question(1),
                        timeout=300)
        # Skipping 2 GiB + 1 puts the last fragment beyond 4 GiB.
        session.send(b"s" + ANSWER_END)
        self.assertNext(session, question(2))
        session.send(b"c" + ANSWER_END)
        rest = self.LENGTH - 2 * size
        result = session.finish(timeout=300)
        self.assertEqual(result.err, b"")
        self.assertEqual(result.out, writing(rest, "big.frag2.bin") + lines(" ok"))
        self.assertEqual(result.status, 0)
        self.assertEqual(self.files(), ["big.bin", "big.frag0.bin", "big.frag2.bin"])
        self.assertStretch("big.frag2.bin", 2 * size, rest)
        self.assertStretch("big.frag0.bin", 0, size)


@posix_only("the resident set of a Wine process is Wine's")
@unittest.skipIf(harness.SANITIZED, "a sanitizer's shadow memory is not the program's")
class PeakMemory(FendoCase):
    """A fragment of a gigabyte passes through a small buffer."""

    LIMIT_KIB = 16 * 1024

    def test_regular_source(self):
        if free_bytes(".") < 3 * GIB:
            self.skipTest("needs 3 GiB free in %s" % tempfile.gettempdir())
        length = 1_200_000_000
        with open("big.bin", "wb") as f:
            f.truncate(length)
            f.write(b"start")
            f.seek(length - 3)
            f.write(b"end")
        result, peak = run_measured(["-s", "1000000000", "big.bin"])
        self.assertEqual((result.status, result.out, result.err), (0, b"", b""))
        self.assertLess(peak, self.LIMIT_KIB, "peak resident set %d KiB" % peak)
        self.assertEqual(os.stat("big.frag0.bin").st_size, 1_000_000_000)
        self.assertEqual(os.stat("big.frag1.bin").st_size, 200_000_000)
        with open("big.frag0.bin", "rb") as f:
            self.assertEqual(f.read(5), b"start")
        with open("big.frag1.bin", "rb") as f:
            f.seek(200_000_000 - 3)
            self.assertEqual(f.read(), b"end")

    def test_pipe_source(self):
        # A pipe cannot be copied inside the system: every byte passes the
        # program's own buffer.
        length = 200_000_000
        if free_bytes(".") < 2 * length:
            self.skipTest("needs %d bytes free in %s" % (2 * length, tempfile.gettempdir()))
        feeder = subprocess.Popen(["head", "-c", str(length), "/dev/zero"],
                                  stdout=subprocess.PIPE)
        self.addCleanup(feeder.wait)
        result, peak = run_measured(["-s", "1000000000", "-o", ".", "-m", "p?", "/dev/stdin"],
                                    stdin=feeder.stdout)
        feeder.stdout.close()
        self.assertEqual((result.status, result.out, result.err), (0, b"", b""))
        self.assertLess(peak, self.LIMIT_KIB, "peak resident set %d KiB" % peak)
        self.assertEqual(self.files(), ["p0"])
        self.assertEqual(os.stat("p0").st_size, length)

