#!/usr/bin/env bash
# Prints the compiler and flags that R CMD INSTALL builds src/ with: R's C++17
# compiler, standard and flags, and the PKG_CXXFLAGS that configure writes
# into src/Makevars (found by running configure on a scratch copy, so that the
# working tree is left as it is). Two lines: the compiler, then the flags.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src"
cp "$root/src/Makevars.in" "$scratch/src/"
(cd "$scratch" && sh "$root/configure" >/dev/null)
pkg=$(sed -n 's/^PKG_CXXFLAGS = //p' "$scratch/src/Makevars")
echo "$(R CMD config CXX17)"
echo "$(R CMD config CXX17STD) $(R CMD config CPPFLAGS) $(R CMD config CXX17FLAGS) $pkg"
