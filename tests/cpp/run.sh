#!/usr/bin/env bash
# Builds the C++ unit tests of the numerical core with the package's flags and
# runs them; the last line is "N passed, N failed". ZELVORA_CHECK_SCREENS makes
# the screened sweeps check every screen against the exact residual
# cross-products of its pairs, and abort on a screen that claims too little.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -O2 -ffp-contract=off -Wall -Wextra -pedantic -DZELVORA_CHECK_SCREENS -I"$src" \
  "$here"/main.cpp "$here"/test_*.cpp "$src/shooting.cpp" "$src/path_kernels.cpp" "$src/screened_sweeps.cpp" "$src/path.cpp" \
  -o "$out/core_tests"
"$out/core_tests"
