"""python3 check_format.py CLANG_FORMAT FILE...: the sources as .clang-format
wants them, checked with clang-format 14, which formatted them (another
version formats some lines otherwise). Where there is no clang-format 14
(CLANG_FORMAT is empty, CMake's NOTFOUND or gone), says so in run_module.py's form
of a skip and ends with 77, which ctest is told means "skipped"."""

import re
import shutil
import subprocess
import sys

ALL_SKIPPED = 77
VERSION = 14


def skip(reason):
    print("SKIPPED format.sources:\t%s" % reason)
    return ALL_SKIPPED


def main():
    program, files = sys.argv[1], sys.argv[2:]
    if not program or program.endswith("NOTFOUND") or not shutil.which(program):
        return skip("no clang-format %d (.ci/install brings it)" % VERSION)
    told = subprocess.run([program, "--version"], stdout=subprocess.PIPE, text=True).stdout
    found = re.search(r"version (\d+)\.", told)
    if not found or int(found.group(1)) != VERSION:
        return skip("%s is not clang-format %d: %s" % (program, VERSION, told.strip()))
    if not files:
        print("no source to check")
        return 1
    done = subprocess.run([program, "--dry-run", "--Werror"] + files)
    if done.returncode == 0:
        print("%d files as .clang-format wants them" % len(files))
    return 1 if done.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
