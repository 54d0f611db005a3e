#!/usr/bin/env bash
# Memory-safety run: the whole testthat suite in `R -d valgrind` (memcheck).
# Fails on any memcheck error, on memory definitely lost, or when the suite
# does not run to its end; child R processes that some tests start are not
# traced (they run the same code as the parent). Test failures are listed but
# do not fail this run: valgrind carries out R's long-double sums (mean, sum,
# colMeans) in double precision, so a test that compares a result with one
# computed in an untraced child R process can differ in the last bits here
# alone; `make test` is the judge of the tests themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
command -v valgrind >/dev/null || {
  [ "$(id -u)" = 0 ] && apt-get update -qq >/dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends valgrind >/dev/null
}
export R_LIBS_USER="$PWD/.Rlib"

work="$PWD/build/valgrind"
rm -rf "$work" && mkdir -p "$work/lib"
echo "== installing Zelvora with debugging symbols"
mkdir -p "$work/pkg"
tar -c --exclude=./.git --exclude=./.Rlib --exclude=./build --exclude=./check --exclude='*.o' \
  --exclude='*.so' . | tar -x -C "$work/pkg"
R CMD INSTALL --no-test-load -l "$work/lib" "$work/pkg" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }

echo "== testthat suite under valgrind memcheck (slow)"
status=0
R_LIBS="$work/lib" NOT_CRAN=true \
  R -d "valgrind --tool=memcheck --leak-check=full --track-origins=yes --log-file=$work/memcheck.log" \
  --vanilla --no-echo -e '.libPaths(c(Sys.getenv("R_LIBS"), Sys.getenv("R_LIBS_USER"), .libPaths()))
    stopifnot(startsWith(find.package("Zelvora"), Sys.getenv("R_LIBS")))
    res <- as.data.frame(testthat::test_dir("tests/testthat", package = "Zelvora",
                         load_package = "installed", reporter = "summary", stop_on_failure = FALSE))
    bad <- res$failed > 0 | res$error
    cat(sprintf("valgrind: %d tests, %d failed, %d skipped, %d test blocks with failures or errors%s\n",
                sum(res$nb), sum(res$failed), sum(res$skipped), sum(bad),
                paste0(sprintf("\n  %s: %s", res$file[bad], res$test[bad]), collapse = "")))' \
  2>&1 | tee "$work/test.log" || status=$?

log="$work/memcheck.log"
errors=$(sed -nE 's/.*ERROR SUMMARY: ([0-9]+) errors.*/\1/p' "$log" | tail -n 1)
lost=$(sed -nE 's/.*definitely lost: ([0-9,]+) bytes.*/\1/p' "$log" | tail -n 1 | tr -d ,)
echo "valgrind: ${errors:-?} errors, ${lost:-0} bytes definitely lost (full log: $log)"
if [ "${errors:-1}" != 0 ] || [ "${lost:-0}" != 0 ]; then
  grep -B2 -A25 -E 'Invalid|uninitialised|definitely lost in' "$log" | head -n 200 >&2
  exit 1
fi
if [ "$status" -ne 0 ] || ! grep -q '^valgrind: [0-9]* tests' "$work/test.log"; then
  echo "valgrind: the test suite did not run to its end (exit $status)" >&2
  exit 1
fi
