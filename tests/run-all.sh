#!/usr/bin/env bash
# Builds and tests every configuration: the native program with warnings as
# errors, the same under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the 32- and 64-bit Windows programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# One Wine prefix of its own for the run, made once and removed at the end.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/fendo-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT

for preset in ci asan win32 win64; do
  echo "=== $preset"
  # Fresh: a cache left by an older tree must not decide the build.
  cmake --workflow --preset "$preset" --fresh
done
