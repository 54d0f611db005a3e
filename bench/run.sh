#!/usr/bin/env bash
# make bench: installs what the benchmarks need, builds the package, then
# prints the kernel micro-benchmark, the whole-path comparison with the peers,
# scaling with q and with the workers of the parallel layer.
# BENCH_LARGE=1 adds q = 2000 (much longer); BENCH_REPS sets the timed runs.
# `bench/run.sh real` (make bench-real) runs the real-data and recovery
# benchmarks instead (bench/README.md), writing their tables to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh glasso huge glmnet callr knitr future.apply >&2
if [ "${1:-}" = real ]; then
  # The gene-expression sets are Bioconductor data packages, which Debian ships.
  Rscript -e 'q(status = !all(vapply(c("ALL", "bladderbatch"), requireNamespace, TRUE, quietly = TRUE)))' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends r-bioc-all r-bioc-bladderbatch >&2
fi
export R_LIBS_USER="$PWD/.Rlib"
R CMD INSTALL --preclean -l "$R_LIBS_USER" . >/dev/null 2>&1 || {
  echo "bench: R CMD INSTALL failed" >&2; exit 1; }
rm -f src/*.o src/*.so

if [ "${1:-}" = real ]; then
  Rscript bench/real_data.R
  Rscript bench/recovery.R
  exit
fi

# Everything below is printed and written to bench/results/bench-<date>.md.
results="bench/results/bench-$(date -u +%Y-%m-%d).md"
mkdir -p bench/results
{
echo "# Zelvora benchmarks ($(date -u '+%Y-%m-%d %H:%M UTC'))"
echo
echo "Command: \`make bench\`${BENCH_LARGE:+ with BENCH_LARGE=$BENCH_LARGE}; commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src R || echo ' with uncommitted changes'); load average at start $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "## Coordinate-descent kernel (ns per pair update)"
echo
cxx=$(R CMD config CXX17)
flags="$(R CMD config CXX17FLAGS) $(sed -n 's/^PKG_CXXFLAGS = //p' src/Makevars)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
$cxx -std=c++17 $flags -Isrc bench/kernel_bench.cpp $(bash scripts/core_sources.sh) -o "$out/kernel_bench"
echo '```'
"$out/kernel_bench" 500 1000 2000
echo '```'
echo
Rscript bench/path_bench.R
Rscript bench/parallel_bench.R
} 2>&1 | tee "$results"
echo "Written to $results"
