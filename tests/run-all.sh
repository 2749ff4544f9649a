#!/usr/bin/env bash
# Builds and tests every configuration: the native program with warnings as
# errors (and the format check, the man page, the installed tree and the
# .deb), the same under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the 32- and 64-bit Windows programs under Wine (and their zips); then the
# Windows programs and zips alone, as a machine with nothing but MinGW-w64,
# CMake and Ninja builds them. Ends with what the tests skipped, and why.
set -euo pipefail
cd "$(dirname "$0")/.."

# A temporary directory of the run's own, removed at the end: the tests'
# scratch directories, the Wine prefixes and their servers' sockets, and
# what the tools leave there (lintian's files) go into it.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/fendo-run.XXXXXX")
export TMPDIR
# One Wine prefix of its own for the run, made once.
WINEPREFIX=$(mktemp -d "$TMPDIR/fendo-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$TMPDIR"' EXIT
# Set up before the tests, which start Wine many at a time: each first use
# of a new prefix would set it up at once. One server serves them all.
wineserver -p
env -u DISPLAY wine wineboot --init >/dev/null 2>&1

# The tests of a configuration run side by side: most of their time is spent
# waiting for the program, under Wine for the most part.
cores=$(nproc)
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$((cores < 4 ? 4 : cores))}

for preset in ci asan win32 win64; do
  echo "=== $preset"
  # Fresh: a cache left by an older tree must not decide the build.
  cmake --workflow --preset "$preset" --fresh
done

# The README's alone build, its workflow's steps, with a PATH of MinGW-w64,
# CMake and Ninja alone: any other tool that the build or the zip called
# (Python, groff, ...) would not be found, and CMake is told to refuse a
# look for Python or GoogleTest.
tools=$(mktemp -d "$TMPDIR/fendo-tools.XXXXXX")
for tool in cmake cpack ninja /usr/bin/*-w64-mingw32-*; do
  ln -s "$(command -v "$tool")" "$tools/"
done
# It builds in a directory of its own: the cache keeps the tools' paths.
for preset in win32-alone win64-alone; do
  echo "=== $preset"
  alone=$tools/$preset
  env PATH="$tools" cmake --preset "$preset" -B "$alone" --fresh --no-warn-unused-cli \
    -D CMAKE_DISABLE_FIND_PACKAGE_Python3=ON -D CMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  env PATH="$tools" cmake --build "$alone"
  env PATH="$tools" cpack --config "$alone/CPackConfig.cmake" -B "$alone"
  # The zip holds what the tested one holds, and the same README.
  bits=${preset%-alone}
  zips=("$alone"/fendo-*-"$bits".zip)
  mkdir "$alone/unpacked"
  (cd "$alone/unpacked" && cmake -E tar xf "${zips[0]}")
  held=$(cd "$alone/unpacked" && find . -type f | sort | tr '\n' ' ')
  top=$(basename "${zips[0]}" .zip)
  [[ $held == "./$top/LICENSE.txt ./$top/README.txt ./$top/fendo.exe " ]] ||
    { echo "error: ${zips[0]} holds $held" >&2; exit 1; }
  cmp "$alone/unpacked/$top/README.txt" "build/$bits/README.txt"
  echo "$top.zip, built alone: $held"
done

# The count of the skips and their reasons, from each configuration's last
# ctest run.
python3 tests/skips.py ci asan win32 win64
