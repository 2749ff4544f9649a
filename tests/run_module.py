"""python3 run_module.py DIRECTORY MODULE: runs one test module as its ctest
entry: unittest's verbose report of every test, then every skip with its
reason, one a line ("SKIPPED <test>:<tab><reason>", which tests/skips.py
gathers). Ends with 77, which ctest is told means "skipped", where every
test of the module was skipped; with 1 where one failed or none was found."""

import sys
import unittest

ALL_SKIPPED = 77


def main():
    directory, module = sys.argv[1:]
    suite = unittest.defaultTestLoader.discover(directory, pattern=module + ".py")
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.stderr.flush()
    # A test skipped as a whole, not one of its subtests; a class or module
    # whose set-up skipped runs none of its tests and counts none of them.
    whole = {test.id() for test, _ in result.skipped if isinstance(test, unittest.TestCase)
             and not isinstance(test, unittest.case._SubTest)}
    if result.skipped:
        print("%d skipped in %s (%d of %d tests as a whole):" % (
            len(result.skipped), module, len(whole), result.testsRun))
    for test, reason in result.skipped:
        print("SKIPPED %s:\t%s" % (test.id() if hasattr(test, "id") else test, reason))
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0 and not result.skipped:
        print("no test found in %s" % module)
        return 1
    return ALL_SKIPPED if len(whole) == result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
