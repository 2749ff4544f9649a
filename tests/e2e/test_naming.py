"""How fragments are named: the default mask and directory derived from the
source's name, masks given with -m, the first serial number and -o, as the
verbose lines show them and as they land on disk."""

import os

from harness import SEP, WINDOWS, FendoCase, lines, path, writing


def expected_verbose(source, mask, out_path, fragments):
    """fragments: (name as printed, size) in the order they are written."""
    text = lines("Splitting %s with mask %s to %s" % (source, mask, out_path))
    for name, size in fragments:
        text += writing(size, name) + lines(" ok")
    return text


class DefaultMask(FendoCase):
    # (source as path parts, mask, derived directory, posix only)
    CASES = [
        (["big.zip"], "big.frag?.zip", "", False),
        (["archive.tar.gz"], "archive.tar.frag?.gz", "", False),
        (["archive"], "archive.frag?", "", False),
        (["sub", "big.zip"], "big.frag?.zip", "sub" + SEP, False),
        # A dot in a directory is no extension.
        (["my.dir", "archive"], "archive.frag?", "my.dir" + SEP, False),
        (["my.dir", "sub", "a.b.c"], "a.b.frag?.c", path("my.dir", "sub") + SEP, False),
        (["my.dir", ".hidden"], ".frag?.hidden", "my.dir" + SEP, False),
        (["-"], "-.frag?", "", False),
        # Windows drops a trailing dot from file names.
        (["name."], "name.frag?.", "", True),
        # On POSIX only '/' separates: '\' and ':' are name characters.
        (["a\\b.zip"], "a\\b.frag?.zip", "", True),
        (["c:big.zip"], "c:big.frag?.zip", "", True),
    ]

    def test_default_masks(self):
        data = self.random_bytes(100)
        for number, (parts, mask, out_path, posix_only) in enumerate(self.CASES):
            if posix_only and WINDOWS:
                continue
            with self.subTest(source=parts):
                self.fresh("case%d" % number)
                if len(parts) > 1:
                    os.makedirs(os.path.join(*parts[:-1]))
                source = path(*parts)
                self.write(os.path.join(*parts), data)
                first = out_path + mask.replace("?", "0")
                second = out_path + mask.replace("?", "1")
                self.fendo("-v", "-s", "60", source, status=0,
                           out=expected_verbose(source, mask, out_path,
                                                [(first, 60), (second, 40)]))
                where = os.path.join(*parts[:-1]) if len(parts) > 1 else "."
                self.assertFragments({parts[-1]: data,
                                      mask.replace("?", "0"): data[:60],
                                      mask.replace("?", "1"): data[60:]}, where)


class Masks(FendoCase):
    # (mask, -n, the names of the three fragments of 25 bytes in tens)
    CASES = [
        ("part??.bin", None, ["part00.bin", "part01.bin", "part02.bin"]),
        ("part??.bin", "7", ["part07.bin", "part08.bin", "part09.bin"]),
        # A serial longer than the placeholder is written in full.
        ("part??.bin", "98", ["part98.bin", "part99.bin", "part100.bin"]),
        ("part??.bin", "123", ["part123.bin", "part124.bin", "part125.bin"]),
        ("??????", "42", ["000042", "000043", "000044"]),
        ("?.x", None, ["0.x", "1.x", "2.x"]),
        # No placeholder: the serial number alone names each fragment.
        ("piece", None, ["0", "1", "2"]),
        ("piece", "5", ["5", "6", "7"]),
        # The serial number goes on past the largest one -n takes.
        ("x?", "2147483646", ["x2147483646", "x2147483647", "x2147483648"]),
    ]
    # Only the first run of ? is the placeholder; Windows allows no ? in names.
    POSIX_CASES = [
        ("a??b?c", "7", ["a07b?c", "a08b?c", "a09b?c"]),
        ("?a?", None, ["0a?", "1a?", "2a?"]),
    ]

    def test_masks(self):
        data = self.random_bytes(25)
        cases = self.CASES + ([] if WINDOWS else self.POSIX_CASES)
        for number, (mask, first, names) in enumerate(cases):
            with self.subTest(mask=mask, first=first):
                self.fresh("case%d" % number)
                self.write("big.zip", data)
                serial = ["-n", first] if first else []
                self.fendo("-v", "-s", "10", "-m", mask, *serial, "big.zip", status=0,
                           out=expected_verbose("big.zip", mask, "",
                                                zip(names, [10, 10, 5])))
                self.assertFragments({"big.zip": data, names[0]: data[:10],
                                      names[1]: data[10:20], names[2]: data[20:]})

    def test_mask_without_placeholder_in_another_directory(self):
        data = self.write("big.zip", self.random_bytes(25))
        os.mkdir("out")
        self.fendo("-v", "-s", "20", "-m", "piece", "-o", "out", "big.zip", status=0,
                   out=expected_verbose("big.zip", "piece", "out",
                                        [(path("out", "0"), 20), (path("out", "1"), 5)]))
        self.assertFragments({"0": data[:20], "1": data[20:]}, "out")


class OutputDirectory(FendoCase):
    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join("data", "deep"))
        os.mkdir("out")
        self.data = self.write(os.path.join("data", "big.zip"), self.random_bytes(30))

    def check(self, out_arg, where):
        source = path("data", "big.zip")
        self.fendo("-v", "-s", "20", "-o", out_arg, source, status=0,
                   out=expected_verbose(source, "big.frag?.zip", out_arg, [
                       (out_arg.rstrip(SEP) + SEP + "big.frag0.zip", 20),
                       (out_arg.rstrip(SEP) + SEP + "big.frag1.zip", 10)]))
        self.assertEqual(self.read(os.path.join(where, "big.frag0.zip")), self.data[:20])
        self.assertEqual(self.read(os.path.join(where, "big.frag1.zip")), self.data[20:])

    def test_given_directory_gets_a_separator(self):
        self.check("out", "out")
        self.assertEqual(self.files("data"), ["big.zip", "deep"])

    def test_trailing_separator_is_not_doubled(self):
        self.check("out" + SEP, "out")

    def test_nested_and_current_directory(self):
        self.check(path("data", "deep"), os.path.join("data", "deep"))
        self.check(".", ".")

    def test_default_directory_is_the_sources(self):
        source = path("data", "big.zip")
        self.fendo("-s", "20", source, out=b"", status=0)
        self.assertEqual(self.files("data"), ["big.frag0.zip", "big.frag1.zip", "big.zip", "deep"])
        self.assertEqual(self.read(os.path.join("data", "big.frag0.zip")), self.data[:20])
        self.assertEqual(self.read(os.path.join("data", "big.frag1.zip")), self.data[20:])
        self.assertEqual(self.files(), ["data", "out"])
