#!/usr/bin/env bash
# Builds and tests every configuration: the native program with warnings as
# errors (and the format check, the man page, the installed tree and the
# .deb), the same under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the 32- and 64-bit Windows programs under Wine (and their zips).
set -euo pipefail
cd "$(dirname "$0")/.."

# One Wine prefix of its own for the run, made once and removed at the end.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/fendo-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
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
