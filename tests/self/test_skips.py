"""run_module.py and skips.py, which every Python module's ctest entry and
the test command's last lines go through: a failure is never taken for a
skip, a module whose tests all skipped ends with the status ctest calls
skipped, every skip is listed with its reason and counted by skips.py."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Modules of tests: (what they hold, the status run_module.py ends with).
MODULES = {
    "all skipped": ('''
        class A(unittest.TestCase):
            @unittest.skip("no drive A:")
            def test_a(self): pass
            def test_b(self): self.skipTest("no root")
        ''', 77),
    "a class that skips in its set-up": ('''
        class A(unittest.TestCase):
            @classmethod
            def setUpClass(cls): raise unittest.SkipTest("no Wine")
            def test_a(self): pass
        ''', 77),
    "one passes": ('''
        class A(unittest.TestCase):
            @unittest.skip("no drive A:")
            def test_a(self): pass
            def test_b(self): pass
        ''', 0),
    "a subtest skips, the test runs": ('''
        class A(unittest.TestCase):
            def test_a(self):
                for n in range(2):
                    with self.subTest(n=n):
                        if n: self.skipTest("no PowerShell")
        ''', 0),
    "one fails, the rest skip": ('''
        class A(unittest.TestCase):
            @unittest.skip("no drive A:")
            def test_a(self): pass
            def test_b(self): self.fail("wrong")
        ''', 1),
    "one has an error": ('''
        class A(unittest.TestCase):
            def test_a(self): raise OSError("gone")
            def test_b(self): self.skipTest("no root")
        ''', 1),
    "no test at all": ('''
        class A(unittest.TestCase):
            pass
        ''', 1),
}


class RunModule(unittest.TestCase):
    def run_module(self, body):
        where = tempfile.mkdtemp(prefix="fendo-self-")
        self.addCleanup(subprocess.run, ["rm", "-rf", where])
        with open(os.path.join(where, "test_it.py"), "w") as f:
            f.write("import unittest\n" + textwrap.dedent(body))
        done = subprocess.run([sys.executable, os.path.join(TESTS, "run_module.py"), where,
                               "test_it"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        return done.returncode, done.stdout.decode()

    def test_status_of_each_kind_of_module(self):
        for name, (body, status) in MODULES.items():
            with self.subTest(module=name):
                self.assertEqual(self.run_module(body)[0], status)

    def test_skips_are_listed_with_their_reasons_and_counted(self):
        _, listed = self.run_module('''
            class A(unittest.TestCase):
                @unittest.skip("no drive A:")
                def test_a(self): pass
                def test_b(self):
                    for n in range(2):
                        with self.subTest(n=n):
                            if n: self.skipTest("no PowerShell")
            class B(unittest.TestCase):
                @classmethod
                def setUpClass(cls): raise unittest.SkipTest("no Wine")
                def test_a(self): pass
            ''')
        skipped = sorted(line for line in listed.splitlines() if line.startswith("SKIPPED "))
        self.assertEqual(skipped, [
            "SKIPPED setUpClass (test_it.B):\tno Wine", "SKIPPED test_it.A.test_a:\tno drive A:",
            "SKIPPED test_it.A.test_b (n=1):\tno PowerShell"])
        # skips.py reads them from each preset's ctest log, beside a skip of
        # another module and a GoogleTest one, and counts them by reason.
        where = tempfile.mkdtemp(prefix="fendo-self-")
        self.addCleanup(subprocess.run, ["rm", "-rf", where])
        for preset, text in (("p", listed + textwrap.dedent("""\
                SKIPPED test_other.C.test_q:\tno drive A:
                [ RUN      ] Suite.Case
                /src/x.cpp:3: Skipped
                no clock here

                [  SKIPPED ] Suite.Case (0 ms)
                2/3 Testing: platform.Layer.Device
                [ RUN      ] Layer.Device
                /tests/y.cpp:9: Skipped
                no devices here

                [  SKIPPED ] Layer.Device (0 ms)
                """)), ("q", "SKIPPED test_it.A.test_a:\tno drive A:\n")):
            log = os.path.join(where, "build", preset, "Testing", "Temporary")
            os.makedirs(log)
            with open(os.path.join(log, "LastTest.log"), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, os.path.join(TESTS, "skips.py"), "p", "q"],
                              cwd=where, stdout=subprocess.PIPE, check=True, timeout=60)
        self.assertEqual(done.stdout.decode().splitlines(), [
            "=== skipped: 7 (p 6, q 1)",
            "  3 (p 2, q 1): no drive A: [test_it, test_other]",
            "  1 (p 1): no PowerShell [test_it]",
            "  1 (p 1): no Wine [test_it]",
            "  1 (p 1): no clock here [unit]",
            "  1 (p 1): no devices here [platform]"])

if __name__ == "__main__":
    unittest.main()
