#!/usr/bin/env bash
# Builds the C++ unit tests of the numerical core with the compiler and flags
# the package is installed with (scripts/core_flags.sh) and runs them; the
# last line is "N passed, N failed". Test-only defines on top:
# ZELVORA_CHECK_SCREENS makes the screened sweeps check every screen against
# the exact residual cross-products of its pairs, and abort on a screen that
# claims too little; ZELVORA_TEST_BASELINE_SWITCH lets a test run the
# baseline build of the hot loops on an AVX2 CPU.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
{ read -r cxx; read -r flags; } < <(bash "$here/../../scripts/core_flags.sh")
# shellcheck disable=SC2086
$cxx $flags -Wall -Wextra -pedantic -DZELVORA_CHECK_SCREENS -DZELVORA_TEST_BASELINE_SWITCH -I"$src" \
  "$here"/main.cpp "$here"/test_*.cpp $(bash "$here/../../scripts/core_sources.sh") \
  -o "$out/core_tests"
"$out/core_tests"
