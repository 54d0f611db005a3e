#!/usr/bin/env bash
# Memory-safety run: builds Zelvora with AddressSanitizer and
# UndefinedBehaviorSanitizer, installs it into its own library and runs the
# whole testthat suite in an R whose process has the sanitizer runtimes
# preloaded (R itself is not instrumented, so the runtimes must come first).
# Every report, from the test runner or from a child R process, is written to
# build/sanitize/reports/; the run fails unless that folder stays empty.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export R_LIBS_USER="$PWD/.Rlib"

work="$PWD/build/sanitize"
rm -rf "$work" && mkdir -p "$work/lib" "$work/reports"
flags="-g -O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cat > "$work/Makevars" <<MAKEVARS
CXX17FLAGS = $flags
LDFLAGS = -fsanitize=address,undefined
MAKEVARS

echo "== installing the sanitized build"
# From a copy, so that no instrumented object is left in src/.
mkdir -p "$work/pkg"
tar -c --exclude=./.git --exclude=./.Rlib --exclude=./build --exclude=./check --exclude='*.o' \
  --exclude='*.so' . | tar -x -C "$work/pkg"
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load -l "$work/lib" "$work/pkg" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

runtimes="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
echo "== testthat suite with $runtimes preloaded"
status=0
# R's own allocations are never freed at exit, so leak detection is off; every
# other report is fatal and logged per process.
LD_PRELOAD="$runtimes" \
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$work/reports/asan" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$work/reports/ubsan" \
R_LIBS="$work/lib" NOT_CRAN=true \
  Rscript --vanilla -e '.libPaths(c(Sys.getenv("R_LIBS"), Sys.getenv("R_LIBS_USER"), .libPaths()))
    stopifnot(startsWith(find.package("Zelvora"), Sys.getenv("R_LIBS")))
    res <- as.data.frame(testthat::test_dir("tests/testthat", package = "Zelvora",
                         load_package = "installed", reporter = "summary", stop_on_failure = FALSE))
    cat(sprintf("sanitize: %d tests, %d failed, %d skipped\n", sum(res$nb), sum(res$failed), sum(res$skipped)))
    if (any(res$failed > 0) || any(res$error)) quit(status = 1)' \
  2>&1 | tee "$work/test.log" || status=$?

reports=$(find "$work/reports" -type f | wc -l)
if [ "$reports" -gt 0 ]; then
  echo "sanitize: $reports sanitizer report(s):" >&2
  cat "$work"/reports/* >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "sanitize: the test suite failed (exit $status)" >&2; exit "$status"; }
echo "sanitize: 0 sanitizer reports"
