"""python3 tests/skips.py PRESET...: what the last ctest run of each
preset's build skipped, counted by reason: the skips that run_module.py
lists for each Python module and the GoogleTest tests that GTEST_SKIP
ended."""

import collections
import os
import re
import sys

# run_module.py's line for each skip.
MODULE_SKIP = re.compile(r"^SKIPPED (?P<test>[^\t]*):\t(?P<reason>.*)$", re.M)
# GoogleTest's report of a skip: where and why, then the test's name.
GTEST_SKIP = re.compile(r"^[^\n]*: Skipped\n(?P<reason>.*?)\n*^\[  SKIPPED \] (?P<test>\S+) \(",
                        re.M | re.S)
# The ctest entry whose output follows: its prefix names the GoogleTest
# program (unit.Suite.Test, platform.Suite.Test).
ENTRY = re.compile(r"^\d+/\d+ Testing: (?P<program>[^.\s]+)\.", re.M)


def skips(log):
    """(test, reason) of each skip that the ctest log shows."""
    with open(log, errors="replace") as f:
        text = f.read()
    found = [(m.group("test"), m.group("reason")) for m in MODULE_SKIP.finditer(text)]
    entries = [(m.start(), m.group("program")) for m in ENTRY.finditer(text)]
    for m in GTEST_SKIP.finditer(text):
        programs = [program for at, program in entries if at < m.start()]
        found.append(((programs[-1] if programs else "unit") + "." + m.group("test"),
                      m.group("reason").strip() or "no reason given"))
    return found


def main(presets):
    by_reason = collections.defaultdict(collections.Counter)
    modules = collections.defaultdict(set)
    totals = collections.Counter()
    for preset in presets:
        for test, reason in skips(os.path.join("build", preset, "Testing", "Temporary",
                                               "LastTest.log")):
            by_reason[reason][preset] += 1
            # test_trust.Class.test, setUpClass (test_trust.Class), unit.Suite.Test
            modules[reason].add(re.search(r"\w+(?=[.)])", test).group(0))
            totals[preset] += 1
    print("=== skipped: %d (%s)" % (sum(totals.values()), ", ".join(
        "%s %d" % (preset, totals[preset]) for preset in presets)))
    for reason, where in sorted(by_reason.items(), key=lambda item: (-sum(item[1].values()),
                                                                      item[0])):
        print("  %d (%s): %s [%s]" % (sum(where.values()), ", ".join(
            "%s %d" % (preset, where[preset]) for preset in presets if where[preset]), reason,
            ", ".join(sorted(modules[reason]))))


if __name__ == "__main__":
    main(sys.argv[1:])
