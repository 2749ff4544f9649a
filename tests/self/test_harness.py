"""The end-to-end harness run by hand, without the variables that ctest
sets: it takes the program from the build that the test command made for
its tests, the binaryDir of CMakePresets.json's preset. The copy of the
program that it gives another user runs as that user from a clone and a
TMPDIR that only root reaches."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(TESTS)


def binary_dir(presets, name):
    """A configure preset's binaryDir, through the presets it inherits; their
    ${presetName} is its own name."""
    preset = presets[name]
    while "binaryDir" not in preset:
        preset = presets[preset["inherits"]]
    return preset["binaryDir"].replace("${sourceDir}", SOURCE).replace("${presetName}", name)


class DefaultBuild(unittest.TestCase):
    def test_the_harness_takes_the_program_of_the_tested_preset(self):
        with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
            presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
        # The ci preset's tests run on the native program; win32's under Wine.
        for style, preset, program in [("posix", "ci", "fendo"), ("windows", "win32", "fendo.exe")]:
            with self.subTest(style=style):
                env = {k: v for k, v in os.environ.items() if not k.startswith("FENDO_")}
                env["FENDO_STYLE"] = style
                done = subprocess.run([sys.executable, "-c", "import harness; print(harness.EXE)"],
                                      cwd=os.path.join(TESTS, "e2e"), env=env,
                                      stdout=subprocess.PIPE, check=True, timeout=60)
                self.assertEqual(done.stdout.decode().strip(),
                                 os.path.join(os.path.abspath(binary_dir(presets, preset)),
                                              program))


class SharedProgram(unittest.TestCase):
    # Run by a small process of its own, as a test module runs it.
    USE = r"""
import json, harness
done = harness.run(["-V"], **harness.as_nobody())
print(json.dumps([harness.shared_program(), done.status, done.out.decode()]))
"""

    def test_user_nobody_runs_the_copy_of_a_program_out_of_reach(self):
        if os.geteuid() != 0:
            self.skipTest("only root runs a program as another user")
        with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
            presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
        built = os.path.join(binary_dir(presets, "ci"), "fendo")
        # A clone in root's home, and the test command's TMPDIR: both 0700.
        private = tempfile.mkdtemp(prefix="fendo-private-")
        self.addCleanup(shutil.rmtree, private)
        os.chmod(private, 0o700)
        exe = os.path.join(private, "fendo")
        shutil.copy(built, exe)
        os.mkdir(os.path.join(private, "tmp"), 0o700)
        with self.assertRaises(PermissionError):
            subprocess.run([exe, "-V"], user=65534, group=65534, extra_groups=[])
        env = dict(os.environ, FENDO_EXE=exe, FENDO_STYLE="posix",
                   TMPDIR=os.path.join(private, "tmp"))
        done = subprocess.run([sys.executable, "-c", self.USE], cwd=os.path.join(TESTS, "e2e"),
                              env=env, stdout=subprocess.PIPE, check=True, timeout=60)
        copy, status, out = json.loads(done.stdout)
        self.assertEqual((status, out.splitlines()[0].split()[0]), (0, "Fendo"))
        self.assertFalse(copy.startswith(private), copy)
        # Gone with the process that made it.
        self.assertFalse(os.path.exists(os.path.dirname(copy)), copy)


if __name__ == "__main__":
    unittest.main()
