#!/usr/bin/env bash
# Prints the sources of the plain C++ core, one a line: every src/*.cpp but
# the Rcpp layer (rcpp_*.cpp and registration.cpp). With an argument, those of
# that src/ folder instead (another tree's, for a comparison of two builds).
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
ls "$src"/*.cpp | grep -v -e '/rcpp_' -e '/registration\.cpp$'
