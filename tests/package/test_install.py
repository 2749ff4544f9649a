"""cmake --install into a prefix of its own: the tree it gives, the
installed program at work and its man page found by man."""

import os
import stat
import unittest

from build import (BUILD_DIR, CMAKE, CONTACT, SOURCE_DIR, banner, render_man, run, scratch,
                   split_and_join)


class InstalledTree(unittest.TestCase):
    def setUp(self):
        self.prefix = scratch(self, "fendo-prefix-")
        run([CMAKE, "--install", BUILD_DIR, "--prefix", self.prefix])
        self.fendo = os.path.join(self.prefix, "bin", "fendo")
        self.page = os.path.join(self.prefix, "share", "man", "man1", "fendo.1")

    def test_files(self):
        found = sorted(os.path.relpath(os.path.join(top, name), self.prefix)
                       for top, _, names in os.walk(self.prefix) for name in names)
        self.assertEqual(found, ["bin/fendo", "share/doc/fendo/LICENSE",
                                 "share/doc/fendo/README.md", "share/man/man1/fendo.1"])
        self.assertEqual(stat.S_IMODE(os.stat(self.fendo).st_mode), 0o755)
        for name in ("README.md", "LICENSE"):
            with self.subTest(name=name):
                with open(os.path.join(SOURCE_DIR, name), "rb") as source, \
                        open(os.path.join(self.prefix, "share", "doc", "fendo", name),
                             "rb") as installed:
                    self.assertEqual(installed.read(), source.read())

    def test_installed_program_splits(self):
        self.assertEqual(run([self.fendo, "-V"]).stdout, banner())
        split_and_join(self, [self.fendo])

    def test_man_finds_the_page(self):
        text = render_man(["-l", self.page])
        self.assertIn("fendo - split a file into numbered fragment files", text)
        self.assertIn("Report bugs to %s." % CONTACT, text)
        # By name, as man finds it under the prefix's manual tree.
        self.assertEqual(render_man(["-M", os.path.join(self.prefix, "share", "man"), "fendo"]),
                         text)


if __name__ == "__main__":
    unittest.main()
