"""The Windows zip that CPack makes: what it holds, the texts with CR LF
line ends, and the program in it at work (under Wine here)."""

import os
import struct
import unittest
import zipfile

from build import (EMULATOR, PACKAGE_FILE, SOURCE_DIR, VERSION, banner, cpack_programs, package,
                   run, scratch, split_and_join)

# The PE header's machine field for each zip.
MACHINES = {"win32": 0x14C, "win64": 0x8664}


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.where, cls.made = package(cls, "ZIP")

    def setUp(self):
        self.assertRegex(PACKAGE_FILE, r"^fendo-%s-win(32|64)$" % VERSION.replace(".", r"\."))
        self.assertEqual(self.made, [PACKAGE_FILE + ".zip"])
        self.zip = zipfile.ZipFile(os.path.join(self.where, self.made[0]))
        self.addCleanup(self.zip.close)

    def test_contents(self):
        files = [info.filename for info in self.zip.infolist() if not info.is_dir()]
        self.assertEqual(sorted(files), sorted(PACKAGE_FILE + "/" + name
                                               for name in ("fendo.exe", "README.txt",
                                                            "LICENSE.txt")))

    def test_texts_have_cr_lf_line_ends(self):
        for name, source in (("README.txt", "README.md"), ("LICENSE.txt", "LICENSE")):
            with self.subTest(name=name):
                text = self.zip.read(PACKAGE_FILE + "/" + name)
                with open(os.path.join(SOURCE_DIR, source), "rb") as f:
                    original = f.read()
                self.assertEqual(text.count(b"\r\n"), original.count(b"\n"))
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
                self.assertEqual(text.count(b"\r"), text.count(b"\r\n"))
                self.assertEqual(text.replace(b"\r\n", b"\n"), original)

    def test_package_set_installs_what_cpack_runs(self):
        # CPack strips the program with MinGW-w64's strip.
        owners, missing = cpack_programs(self, "ZIP")
        self.assertTrue(any(program.endswith("-w64-mingw32-strip") for program in owners), owners)
        self.assertEqual(missing, {})

    def test_program_is_for_its_windows_and_runs(self):
        exe = self.zip.read(PACKAGE_FILE + "/fendo.exe")
        self.assertEqual(exe[:2], b"MZ")
        pe = struct.unpack_from("<I", exe, 0x3C)[0]
        self.assertEqual(exe[pe:pe + 4], b"PE\0\0")
        machine = struct.unpack_from("<H", exe, pe + 4)[0]
        self.assertEqual(machine, MACHINES[PACKAGE_FILE.rsplit("-", 1)[1]])
        where = scratch(self, "fendo-unzipped-")
        self.zip.extract(PACKAGE_FILE + "/fendo.exe", where)
        fendo = [*EMULATOR, os.path.join(where, PACKAGE_FILE, "fendo.exe")]
        self.assertEqual(run([*fendo, "-V"]).stdout, banner("\r\n"))
        split_and_join(self, fendo)


if __name__ == "__main__":
    unittest.main()
