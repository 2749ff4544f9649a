"""The release workflow (.github/workflows/release.yml), which only GitHub
runs: its commands are the README's own lines, its check of the tag takes
v and the version of project() alone, and what it attaches to the release
is the zips and the .deb where their presets leave them, with sums that
check."""

import glob
import json
import os
import re
import subprocess
import unittest

import yaml

from build import SOURCE_DIR, VERSION, scratch

WORKFLOW = os.path.join(SOURCE_DIR, ".github", "workflows", "release.yml")


def readme_lines():
    """The lines of README.md's sh blocks, without their comments."""
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        blocks = re.findall(r"^```sh\n(.*?)^```$", f.read(), re.M | re.S)
    return [re.sub(r"\s+#.*$", "", line) for block in blocks for line in block.splitlines()]


def binary_dir(workflow_preset):
    """Where a workflow preset of CMakePresets.json builds."""
    with open(os.path.join(SOURCE_DIR, "CMakePresets.json")) as f:
        presets = json.load(f)
    steps, = (p["steps"] for p in presets["workflowPresets"] if p["name"] == workflow_preset)
    preset = {p["name"]: p for p in presets["configurePresets"]}[steps[0]["name"]]
    name = preset["name"]
    while "binaryDir" not in preset:
        preset = {p["name"]: p for p in presets["configurePresets"]}[preset["inherits"]]
    return preset["binaryDir"].replace("${sourceDir}/", "").replace("${presetName}", name)


def bash(script, cwd, **env):
    """Runs a step's script as the workflow's shell: bash runs it there."""
    return subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", "-c", script],
                          cwd=cwd, env=dict(os.environ, **env), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)


class ReleaseWorkflow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(WORKFLOW) as f:
            workflow = yaml.safe_load(f)
        job, = workflow["jobs"].values()
        cls.steps = job["steps"]

    def script(self, name_start):
        """The run: of the step whose name begins so."""
        scripts = [step["run"] for step in self.steps if step.get("name", "").startswith(
            name_start)]
        self.assertEqual(len(scripts), 1, name_start)
        return scripts[0]

    def test_its_commands_are_the_readmes_lines(self):
        commands = [step["run"].strip() for step in self.steps
                    if "run" in step and "\n" not in step["run"].strip()]
        readme = readme_lines()
        self.assertEqual([command for command in commands if command not in readme], [])
        # The package set, the .deb and both Windows programs alone, in the
        # README's order.
        wanted = list(dict.fromkeys(line for line in readme if line == "bash .ci/install package"
                                    or re.fullmatch(r"cmake --workflow --preset "
                                                    r"(win32-alone|win64-alone|deb)", line)))
        self.assertEqual(len(wanted), 4, wanted)
        self.assertEqual(commands, wanted)

    def test_only_v_and_the_version_is_taken(self):
        check = self.script("The tag is")
        for tag, taken in (("v" + VERSION, True), (VERSION, False), ("v%s.1" % VERSION, False),
                           ("v%s-rc1" % VERSION, False), ("V" + VERSION, False),
                           ("vv" + VERSION, False), ("", False)):
            with self.subTest(tag=tag):
                done = bash(check, SOURCE_DIR, GITHUB_REF_NAME=tag)
                self.assertEqual(done.returncode == 0, taken, done.stderr)
        # The version is the file's, whatever it is.
        where = scratch(self, "fendo-release-")
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            lists = f.read()
        with open(os.path.join(where, "CMakeLists.txt"), "w") as f:
            f.write(lists.replace("project(Fendo VERSION %s " % VERSION,
                                  "project(Fendo VERSION 12.3.4 ", 1))
        for tag, status in (("v12.3.4", 0), ("v" + VERSION, 1)):
            with self.subTest(tag=tag, version="12.3.4"):
                self.assertEqual(bash(check, where, GITHUB_REF_NAME=tag).returncode, status)

    def test_release_holds_the_packages_and_their_sums(self):
        where = scratch(self, "fendo-release-")
        packages = {binary_dir("win32-alone"): "fendo-%s-win32.zip" % VERSION,
                    binary_dir("win64-alone"): "fendo-%s-win64.zip" % VERSION,
                    binary_dir("deb"): "fendo_%s_amd64.deb" % VERSION}
        # Beside what the builds leave there besides.
        for directory, name in packages.items():
            os.makedirs(os.path.join(where, directory))
            for made in (name, "fendo.exe", "fendo", "CPackConfig.cmake"):
                with open(os.path.join(where, directory, made), "wb") as f:
                    f.write(os.urandom(100) + made.encode())
        done = bash(self.script("The packages and their sums"), where)
        self.assertEqual(done.returncode, 0, done.stderr)
        upload, = (step["with"] for step in self.steps if step.get("uses", "").startswith(
            "softprops/action-gh-release@"))
        attached = sorted(os.path.relpath(path, where) for pattern in upload["files"].split()
                          for path in glob.glob(os.path.join(where, pattern)))
        release = os.path.dirname(attached[0])
        self.assertEqual(attached, sorted(os.path.join(release, name)
                                          for name in [*packages.values(), "SHA256SUMS"]))
        for directory, name in packages.items():
            with open(os.path.join(where, directory, name), "rb") as built, open(
                    os.path.join(where, release, name), "rb") as shipped:
                self.assertEqual(shipped.read(), built.read(), name)
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=os.path.join(
            where, release), stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertEqual(sorted(checked.splitlines()),
                         sorted("%s: OK" % name for name in packages.values()))


if __name__ == "__main__":
    unittest.main()
