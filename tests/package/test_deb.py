"""The .deb that CPack makes: its control fields and files, Debian's own
files in it, lintian's verdict, and an install, run and removal with dpkg
in a root directory of its own."""

import gzip
import os
import re
import unittest

from build import (BUILD_DIR, CONTACT, SOURCE_DIR, VERSION, banner, cpack_programs, package,
                   render_man, run, scratch)

FILES = {
    "./usr/bin/fendo": 0o755,
    "./usr/share/doc/fendo/README.md.gz": 0o644,
    "./usr/share/doc/fendo/changelog.gz": 0o644,
    "./usr/share/doc/fendo/copyright": 0o644,
    "./usr/share/man/man1/fendo.1.gz": 0o644,
}


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One package for all the checks; CPack's staging costs a second.
        cls.where, made = package(cls, "DEB")
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        cls.made = made
        cls.deb = os.path.join(cls.where, made[0]) if made else ""
        cls.expected = "fendo_%s_%s.deb" % (VERSION, arch)

    def setUp(self):
        self.assertEqual(self.made, [self.expected])

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).stdout.decode().rstrip("\n")

    def unpacked(self):
        where = scratch(self, "fendo-deb-")
        run(["dpkg-deb", "-x", self.deb, where])
        return where

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "fendo")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Section"), "utils")
        self.assertEqual(self.field("Maintainer"), "The Fendo authors <%s>" % CONTACT)
        # Computed from the program: the C++ run-time is linked in, so only libc.
        self.assertRegex(self.field("Depends"), r"^libc6 \(>= [\d.]+\)$")
        synopsis, *body = self.field("Description").split("\n")
        self.assertEqual(synopsis, "split a file into numbered fragment files")
        self.assertGreater(len(body), 5)
        self.assertTrue(all(line.startswith(" ") and len(line) <= 80 for line in body), body)

    def test_files_owners_and_modes(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.decode().splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, name = line.split(None, 5)
            self.assertEqual(owner, "root/root", name)
            if not mode.startswith("d"):
                files[name] = mode
        self.assertEqual(sorted(files), sorted(FILES))
        for name, mode in FILES.items():
            self.assertEqual(files[name], "-" + "".join(
                letter if mode & (1 << (8 - at)) else "-" for at, letter in enumerate("rwxrwxrwx")),
                name)

    def test_debian_files(self):
        root = self.unpacked()
        doc = os.path.join(root, "usr", "share", "doc", "fendo")
        # Gzipped as dh_compress does: best compression, no name, no time.
        for name, source in [("usr/share/man/man1/fendo.1.gz", os.path.join(BUILD_DIR, "fendo.1")),
                             ("usr/share/doc/fendo/README.md.gz",
                              os.path.join(SOURCE_DIR, "README.md")),
                             ("usr/share/doc/fendo/changelog.gz",
                              os.path.join(BUILD_DIR, "debian", "changelog"))]:
            with self.subTest(name=name):
                with open(os.path.join(root, name), "rb") as f:
                    packed = f.read()
                flags, mtime, extra = packed[3], packed[4:8], packed[8]
                self.assertEqual((flags & 0x08, mtime, extra), (0, b"\0\0\0\0", 2))
                with open(source, "rb") as f:
                    self.assertEqual(gzip.decompress(packed), f.read())
        changelog = run(["dpkg-parsechangelog", "-l", os.path.join(doc, "changelog.gz"),
                         "-S", "Version"])
        self.assertEqual(changelog.stdout.decode().strip(), VERSION)
        with open(os.path.join(doc, "copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nLicense: Expat\n Permission is hereby granted", copyright)
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            last = f.read().strip().splitlines()[-1]
        self.assertTrue(copyright.endswith("\n " + last + "\n"), copyright[-200:])

    def test_package_set_installs_what_cpack_runs(self):
        owners, missing = cpack_programs(self, "DEB")
        self.assertIn("dpkg-dev", owners.values())  # dpkg-shlibdeps: the trace saw the run
        self.assertEqual(missing, {})

    def test_lintian_finds_no_error_or_warning(self):
        done = run(["lintian", "--fail-on", "error,warning", self.deb], check=False)
        report = (done.stdout + done.stderr).decode()
        self.assertEqual(done.returncode, 0, report)
        self.assertEqual(re.findall(r"^[EW]: .*", report, re.M), [])

    @unittest.skipIf(os.geteuid() != 0, "dpkg installs as root only")
    def test_install_run_remove(self):
        # dpkg's database of a root of its own, so that the system's stays as it is.
        root = scratch(self, "fendo-root-")
        dpkg_dir = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(dpkg_dir, sub))
        for name in ("status", "available"):
            open(os.path.join(dpkg_dir, name), "w").close()
        # libc6 is the system's, not the root's.
        dpkg = ["dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless"]
        run([*dpkg, "--install", self.deb])
        listed = run(["dpkg", "--root=" + root, "-L", "fendo"]).stdout.decode().split()
        self.assertEqual(sorted(name for name in listed if os.path.isfile(root + name)),
                         sorted(name[1:] for name in FILES))
        self.assertEqual(run([root + "/usr/bin/fendo", "-V"]).stdout, banner())
        text = render_man(["-l", root + "/usr/share/man/man1/fendo.1.gz"])
        self.assertIn("fendo - split a file into numbered fragment files", text)
        run([*dpkg, "--remove", "fendo"])
        left = sorted(os.path.relpath(os.path.join(top, name), root)
                      for top, dirs, names in os.walk(root) for name in dirs + names)
        # Only dpkg's own database stays, and it no longer knows the package.
        self.assertEqual([name for name in left if not name.startswith("var")], [])
        self.assertEqual([name for name in left if "fendo" in name], [])


if __name__ == "__main__":
    unittest.main()
