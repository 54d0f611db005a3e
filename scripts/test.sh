#!/usr/bin/env bash
# Runs every test: the C++ unit tests of the numerical core, then R CMD build
# and R CMD check --as-cran on the package (which runs the testthat suite).
# Fails on any test failure and on any ERROR or WARNING of the check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export R_LIBS_USER="$PWD/.Rlib"

echo "== C++ unit tests of the core"
cpp_summary=$(bash tests/cpp/run.sh | tee /dev/stderr | tail -n 1)

echo "== R CMD build"
rm -rf check && mkdir -p check
(cd check && R CMD build --no-manual .. >build.log 2>&1) || { cat check/build.log; exit 1; }
tarball=$(ls check/Zelvora_*.tar.gz)

echo "== R CMD check --as-cran $(basename "$tarball")"
status=0
# NOT_CRAN: this is the developers' check, so the snapshot tests of the
# messages run too (testthat skips them on CRAN).
(cd check && NOT_CRAN=true _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
   R CMD check --as-cran --no-manual "$(basename "$tarball")") || status=$?
log=check/Zelvora.Rcheck/00check.log
if [ "$status" -ne 0 ] || grep -qE '\.\.\. (ERROR|WARNING)$|^Status: .*(ERROR|WARNING)' "$log"; then
  echo "R CMD check reported an ERROR or WARNING:" >&2
  grep -A 30 -E '\.\.\. (ERROR|WARNING)$' "$log" >&2 || true
  for f in check/Zelvora.Rcheck/tests/*.Rout.fail; do [ -f "$f" ] && tail -n 60 "$f" >&2; done
  exit 1
fi

# Totals of both suites, as one closing line.
read -r r_fail r_skip r_pass < <(sed -nE 's/.*\[ FAIL ([0-9]+) \| WARN [0-9]+ \| SKIP ([0-9]+) \| PASS ([0-9]+) \].*/\1 \2 \3/p' \
  check/Zelvora.Rcheck/tests/testthat.Rout | tail -n 1)
read -r c_pass c_fail < <(echo "$cpp_summary" | sed -nE 's/^([0-9]+) passed, ([0-9]+) failed.*/\1 \2/p')
echo "tests: $((r_pass + c_pass)) passed, $((r_fail + c_fail)) failed, $r_skip skipped"
