"""The Windows zip that CPack makes: what it holds, the texts with CR LF
line ends (the README the Windows man page as plain text, written for
Windows), and the program in it at work (under Wine here)."""

import os
import re
import struct
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

from build import (BUILD_DIR, EMULATOR, PACKAGE_FILE, SOURCE_DIR, VERSION, banner, cpack_programs,
                   package, run, scratch, split_and_join)

# The man page the Windows build makes, which README.txt renders.
PAGE = os.path.join(BUILD_DIR, "fendo.1")

# The PE header's machine field for each zip.
MACHINES = {"win32": 0x14C, "win64": 0x8664}
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"


def pe_resources(exe):
    """The resources of a PE image: {(type, id): [data, one per language]},
    read through its resource directory as the loader reads it."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", exe, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", exe, optional)[0]
    # Data directory 2, the resource table, behind the fixed part of the
    # optional header (PE32 or PE32+).
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    table_rva = struct.unpack_from("<I", exe, directories + 2 * 8)[0]

    def offset(rva):
        for at in range(optional + optional_size, optional + optional_size + 40 * sections, 40):
            size, address, raw_size, raw = struct.unpack_from("<IIII", exe, at + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError("RVA %#x is in no section" % rva)

    base = offset(table_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", exe, base + directory + 12)
        for at in range(named + numbered):
            name, target = struct.unpack_from("<II", exe, base + directory + 16 + 8 * at)
            yield name, target

    found = {}
    for kind, types in entries(0):
        for name, names in entries(types & 0x7FFFFFFF):
            for _, leaf in entries(names & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", exe, base + leaf)
                found.setdefault((kind, name), []).append(exe[offset(rva):offset(rva) + size])
    return found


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

    def text(self, name):
        """A text of the zip; every line of it ends in CR LF."""
        text = self.zip.read(PACKAGE_FILE + "/" + name)
        self.assertTrue(text.endswith(b"\r\n"), text[-20:])
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), name)
        self.assertEqual(text.count(b"\r"), text.count(b"\r\n"), name)
        return text.replace(b"\r\n", b"\n")

    def test_licence_is_the_licence_with_cr_lf(self):
        with open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as f:
            self.assertEqual(self.text("LICENSE.txt"), f.read())

    def test_readme_is_the_windows_page_as_plain_text(self):
        readme = self.text("README.txt").decode("ascii")
        # Commands are typed as one line, however long.
        long_lines = [line for line in readme.splitlines()
                      if len(line) > 80 and not re.match(r"\s+(PS )?C:\\\S*> ", line)]
        self.assertEqual(long_lines, [])
        # The build's page is the Windows one, as mandoc renders it for a
        # terminal, fonts dropped: the same characters in the same order,
        # whatever the spacing.
        page = run(["mandoc", "-T", "ascii", PAGE]).stdout.decode()
        page = re.sub(r".\x08", "", page)
        ours, theirs = re.sub(r"\s+", "", readme), re.sub(r"\s+", "", page)
        at = next((n for n, (a, b) in enumerate(zip(ours, theirs)) if a != b),
                  min(len(ours), len(theirs)))
        start = max(at - 40, 0)
        self.assertEqual(ours[start:at + 40], theirs[start:at + 40])
        self.assertEqual(len(ours), len(theirs))
        self.assertTrue(readme.startswith("FENDO(1)"), readme[:80])
        # What a Windows user looks for in it.
        for text in ("copy /b", "for /l", "%ERRORLEVEL%", "$LASTEXITCODE", "-o A:", "E:\\",
                     "-s 1457664", "Ctrl-C", "0xC000013A", "lone LF", "253"):
            with self.subTest(text=text):
                self.assertIn(text, readme)

    def test_readme_has_nothing_of_unix(self):
        readme = self.text("README.txt").decode("ascii")
        # A shell's prompt, Linux's paths, manual sections, signals and calls,
        # the files that only POSIX systems have, mounts, root's commands,
        # and Linux's file systems and drivers.
        for unix in (r"^\s*\$ ", r"/media/", r"/dev/", r"/sys\b", r"/proc\b", r"/tmp/", r"/usr/",
                     r"/home/", r"\b[a-z_]+\(\d\)", r"\bSIG[A-Z]+", r"\bLinux\b", r"\bFUSE\b",
                     r"\bfallocate", r"\berrno\b", r"\bumask\b", r"\bmsdos\b", r"\bcat\b",
                     r"\bdescriptor", r"(?i)\bFIFO", r"(?i)\bblock device", r"(?i)\bu?mount",
                     r"\bsudo\b", r"\bchmod\b", r"\bext[234]\b", r"\bXFS\b", r"\bbtrfs\b",
                     r"\btmpfs\b", r"\bfusefat\b", r"\bntfs-3g\b"):
            with self.subTest(unix=unix):
                self.assertEqual([line for line in readme.splitlines() if re.search(unix, line)],
                                 [])

    def test_windows_page_lints_clean(self):
        for linter in (["groff", "-man", "-ww", "-z"], ["mandoc", "-T", "lint"]):
            with self.subTest(linter=linter[0]):
                done = run([*linter, PAGE], check=False)
                self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))

    def test_manifest_read_back_from_the_program(self):
        resources = pe_resources(self.zip.read(PACKAGE_FILE + "/fendo.exe"))
        self.assertEqual([key for key in resources if key[0] == RT_MANIFEST],
                         [(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID)])
        [manifest] = resources[RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID]
        root = ElementTree.fromstring(manifest)
        settings = {element.tag: element.text for element in root.iter()
                    if element.tag.startswith("{http://schemas.microsoft.com/SMI/")}
        self.assertEqual(settings, {WINDOWS_SETTINGS_2016 + "longPathAware": "true",
                                    WINDOWS_SETTINGS_2019 + "activeCodePage": "UTF-8"})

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
