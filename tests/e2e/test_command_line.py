"""The command line: usage and version texts, the walk over the arguments and
every message that ends the program before anything is split."""

import os

from harness import (USAGE, VERSION, FendoCase, error_line, lines, path)


class UsageAndVersion(FendoCase):
    def setUp(self):
        super().setUp()
        self.write("big.zip", b"x" * 100)

    def test_no_arguments_shows_usage_with_status_1(self):
        self.fendo(out=USAGE, status=1)

    def test_empty_arguments_do_not_count(self):
        self.fendo("", out=USAGE, status=1)
        self.fendo("", "-v", "", out=USAGE, status=255)

    def test_options_without_a_source_show_usage_with_status_255(self):
        for args in (["-v"], ["-i", "-k", "-v"], ["-s", "100", "-m", "a?"], ["-o", "."]):
            with self.subTest(args=args):
                self.fendo(*args, out=USAGE, status=255)

    def test_help_wins_over_everything_behind_it(self):
        for args in (["-h"], ["-help"], ["-v", "-h"], ["-h", "-x"], ["-h", "missing.zip"],
                     ["-h", "-s"], ["-h", "-V"], ["big.zip", "-h"], ["-a", "-h", "-s", "5"]):
            with self.subTest(args=args):
                self.fendo(*args, out=USAGE, status=0)
        self.assertEqual(self.files(), ["big.zip"], "help must not split")

    def test_an_earlier_fault_ends_the_program_before_help(self):
        cases = [
            (["-x", "-h"], "unknown option: -x (try -h for help)", 255),
            (["missing.zip", "-h"], "file missing.zip does not exist", 254),
            (["-s", "0x1", "-h"], "0x1 is no valid number", 255),
            (["big.zip", "big.zip", "-h"], "fileName already set", 255),
        ]
        for args, message, status in cases:
            with self.subTest(args=args):
                self.fendo(*args, out=error_line(message), status=status)

    def test_version(self):
        for args in (["-V"], ["-Version"], ["-V", "-x"], ["-v", "-V", "-h"], ["big.zip", "-V"]):
            with self.subTest(args=args):
                self.fendo(*args, out=VERSION, status=0)
        self.assertEqual(self.files(), ["big.zip"])


class Messages(FendoCase):
    """Every fault of the command line: one error line, its status, no fragment."""

    CASES = [
        # Unknown letters; the letter is case-sensitive.
        (["-x", "big.zip"], "unknown option: -x (try -h for help)", 255),
        (["big.zip", "-p"], "unknown option: -p (try -h for help)", 255),
        (["-A", "big.zip"], "unknown option: -A (try -h for help)", 255),
        (["-S", "5", "big.zip"], "unknown option: -S (try -h for help)", 255),
        (["-+5", "big.zip"], "unknown option: -+ (try -h for help)", 255),
        # Values missing at the end, named as typed.
        (["big.zip", "-m"], "option -m needs an argument", 255),
        (["big.zip", "-n"], "option -n needs an argument", 255),
        (["big.zip", "-o"], "option -o needs an argument", 255),
        (["big.zip", "-s"], "option -s needs an argument", 255),
        (["big.zip", "-sfoo"], "option -sfoo needs an argument", 255),
        (["big.zip", "-12"], "option -12 needs an argument", 255),
        # Numbers.
        (["-s", "0x100", "big.zip"], "0x100 is no valid number", 255),
        (["-s", "+5", "big.zip"], "+5 is no valid number", 255),
        (["-s", " 5", "big.zip"], " 5 is no valid number", 255),
        (["-n", "-5", "big.zip"], "-5 is no valid number", 255),
        (["-s", "10000000000", "big.zip"], "10000000000 is no valid number", 255),
        (["-3x", "100", "big.zip"], "3x is no valid number", 255),
        # The serial is checked before a missing value is noticed.
        (["big.zip", "-3x"], "3x is no valid number", 255),
        # -s1000: the 1000 is ignored and the next argument is the size.
        (["-s1000", "big.zip"], "big.zip is no valid number", 255),
        (["-0", "12x", "big.zip"], "12x is no valid number", 255),
        # Serial numbers must fit 31 bits; sizes may use all ten digits.
        (["-n", "2147483648", "big.zip"], "2147483648 is no valid number", 255),
        (["-n", "9999999999", "big.zip"], "9999999999 is no valid number", 255),
        (["-2147483648", "5", "big.zip"], "2147483648 is no valid number", 255),
        # Exclusions, in both orders; a is always named first.
        (["-a", "-0", "100", "big.zip"], "option -a and option -# are mutually exclusive", 255),
        (["-0", "100", "-a", "big.zip"], "option -a and option -# are mutually exclusive", 255),
        (["-s", "5", "-a", "big.zip"], "option -a and option -s are mutually exclusive", 255),
        (["-a", "-s", "5", "big.zip"], "option -a and option -s are mutually exclusive", 255),
        # The exclusion is found before the value is fetched or parsed.
        (["big.zip", "-a", "-s"], "option -a and option -s are mutually exclusive", 255),
        (["big.zip", "-a", "-5"], "option -a and option -# are mutually exclusive", 255),
        (["-a", "-5x", "big.zip"], "option -a and option -# are mutually exclusive", 255),
        (["-s", "5", "-0", "9", "-a"], "option -a and option -# are mutually exclusive", 255),
        # Output directories.
        (["-o", "nowhere", "big.zip"], "directory nowhere does not exist", 254),
        (["-o", "big.zip", "big.zip"], "directory big.zip does not exist", 254),
        (["-o", path("sub", "deeper"), "big.zip"],
         "directory " + path("sub", "deeper") + " does not exist", 254),
        # Sources.
        (["missing.zip"], "file missing.zip does not exist", 254),
        (["-s", "10", "sub"], "file sub does not exist", 254),
        (["big.zip", "big.zip"], "fileName already set", 255),
        (["big.zip", "missing.zip"], "fileName already set", 255),
        (["big.zip", "-s", "10", "sub"], "fileName already set", 255),
        # A lone - and anything behind -- are names, not options.
        (["-"], "file - does not exist", 254),
        (["--x"], "file --x does not exist", 254),
        (["--", "big.zip"], "file -- does not exist", 254),
        # The first fault decides.
        (["-s", "5", "-x", "missing.zip"], "unknown option: -x (try -h for help)", 255),
        (["missing.zip", "-x"], "file missing.zip does not exist", 254),
        (["-o", "nowhere", "-s", "x"], "directory nowhere does not exist", 254),
    ]

    def test_messages(self):
        os.mkdir("sub")
        self.write("big.zip", b"y" * 100)
        for args, message, status in self.CASES:
            with self.subTest(args=args):
                self.fendo(*args, out=error_line(message), status=status)
                self.assertEqual(self.files(), ["big.zip", "sub"])
                self.assertEqual(self.files("sub"), [])


class ArgumentWalk(FendoCase):
    """Command lines that are fine, however unusual."""

    def setUp(self):
        super().setUp()
        self.data = self.write("big.zip", self.random_bytes(100))

    def test_a_lone_dash_and_double_dash_name_files(self):
        self.write("-", self.data[:25])
        self.fendo("-s", "10", "-", out=b"", status=0)
        self.fendo("-s", "60", "--x.bin", status=254)
        self.write("--x.bin", self.data)
        self.fendo("-s", "60", "--x.bin", out=b"", status=0)
        self.assertFragments({
            "big.zip": self.data, "-": self.data[:25], "--x.bin": self.data,
            "-.frag0": self.data[:10], "-.frag1": self.data[10:20], "-.frag2": self.data[20:25],
            "--x.frag0.bin": self.data[:60], "--x.frag1.bin": self.data[60:],
        })

    def test_options_may_follow_the_source(self):
        self.fendo("big.zip", "-s", "40", "-m", "p?", out=b"", status=0)
        self.assertFragments({"big.zip": self.data, "p0": self.data[:40],
                              "p1": self.data[40:80], "p2": self.data[80:]})

    def test_letters_behind_the_option_letter_are_ignored(self):
        self.fendo("-verbose", "-mask", "p?", "-size", "60", "big.zip", status=0,
                   out=lines("Splitting big.zip with mask p? to ",
                             b"writing 60 bytes to p0... ok",
                             b"writing 40 bytes to p1... ok"))

    def test_an_option_value_may_begin_with_a_dash(self):
        # -x is the mask; having no placeholder, the serial alone names the fragment.
        self.fendo("-m", "-x", "big.zip", out=b"", status=0)
        self.assertFragments({"big.zip": self.data, "0": self.data})

    def test_a_repeated_option_replaces_the_earlier_value(self):
        self.fendo("-s", "10", "-m", "a?", "-s", "50", "-m", "b?", "-n", "9", "-n", "3",
                   "-0", "1", "-3", "20", "-3", "30", "big.zip", out=b"", status=0)
        self.assertFragments({"big.zip": self.data, "b3": self.data[:30],
                              "b4": self.data[30:80], "b5": self.data[80:]})

    def test_an_empty_argument_is_dropped_before_the_walk(self):
        # So the empty text is not the value of -s: 50 is.
        self.fendo("", "-s", "", "50", "-m", "q?", "", "big.zip", "", out=b"", status=0)
        self.assertFragments({"big.zip": self.data, "q0": self.data[:50], "q1": self.data[50:]})

    def test_number_forms_that_are_accepted(self):
        cases = [
            # Ten digits for a size, leading zeros included.
            (["-s", "9999999999"], {"f0": self.data}),
            (["-s", "0000000060"], {"f0": self.data[:60], "f1": self.data[60:]}),
            # Leading zeros in a serial number.
            (["-n", "00007", "-s", "60"], {"f7": self.data[:60], "f8": self.data[60:]}),
            # The largest serial number, for -n and for -#.
            (["-n", "2147483647"], {"f2147483647": self.data}),
            (["-2147483647", "5", "-s", "70"], {"f0": self.data[:70], "f1": self.data[70:]}),
            (["-007", "5", "-n", "7"], {"f7": self.data[:5], "f8": self.data[5:]}),
        ]
        for args, fragments in cases:
            with self.subTest(args=args):
                self.fresh("case%d" % cases.index((args, fragments)))
                self.write("big.zip", self.data)
                self.fendo(*args, "-m", "f?", "big.zip", out=b"", status=0)
                self.assertFragments(dict(fragments, **{"big.zip": self.data}))
