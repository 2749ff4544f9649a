"""The end-to-end harness run by hand, without the variables that ctest
sets: it takes the program from the build that the test command made for
its tests, the binaryDir of CMakePresets.json's preset."""

import json
import os
import subprocess
import sys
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


if __name__ == "__main__":
    unittest.main()
