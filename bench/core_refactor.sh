#!/usr/bin/env bash
# Kernel micro-benchmark (bench/kernel_bench.cpp) and whole-path timing
# (bench/path_timing.cpp, through the entry point both trees share) of a
# baseline commit and of the working tree in one run, each built from its own
# sources with the package's compiler and flags, alternating old and new
# ROUNDS times (default 4) so that both see the same spells of load. Also counts the C++ unit tests
# of each. Writes the table, with the load average at the start and the end
# of the runs, to bench/results/core-refactor-<date>-<base>-<head>.md. Last,
# the peak resident memory of one path call per build (bench/memory_peak.cpp)
# at MEMORY_SIZES (default 2000 3000 4000 5000; empty to skip), after the
# timings so as not to disturb them.
#   bash bench/core_refactor.sh            # baseline: the merge-base with main
#   BASE=<commit> ROUNDS=6 bash bench/core_refactor.sh
set -euo pipefail
cd "$(dirname "$0")/.."
base=$(git rev-parse --verify "${BASE:-$(git merge-base HEAD main)}^{commit}")
rounds="${ROUNDS:-4}"
load=$(cut -d' ' -f1-3 /proc/loadavg)
sizes=(500 1000)
read -r -a memory_sizes <<< "${MEMORY_SIZES-2000 3000 4000 5000}"
work=$(mktemp -d)
cleanup() {
  git worktree remove --force "$work/base" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
git worktree add --quiet --detach "$work/base" "$base"
{ read -r cxx; read -r flags; } < <(bash scripts/core_flags.sh)

build() {  # tree, benchmark source, output
  # shellcheck disable=SC2086
  $cxx $flags -I"$1/src" "$2" $(bash scripts/core_sources.sh "$1/src") -o "$3"
}
build "$work/base" "$work/base/bench/kernel_bench.cpp" "$work/old"
build . bench/kernel_bench.cpp "$work/new"
# The path timing and memory of this tree, built against each tree's sources.
for bench in path memory; do
  source_file=bench/path_timing.cpp
  [ "$bench" = memory ] && source_file=bench/memory_peak.cpp
  build "$work/base" "$source_file" "$work/old-$bench"
  build . "$source_file" "$work/new-$bench"
done

count_tests() {  # tree
  bash "$1/tests/cpp/run.sh" 2>/dev/null | tail -n 1
}

for ((r = 1; r <= rounds; r++)); do
  for build in old new; do
    "$work/$build" "${sizes[@]}" | awk -v b="$build" -v r="$r" 'NF >= 10 && $1 ~ /^[0-9]+$/ {print b, r, $0}'
    "$work/$build-path" "${sizes[@]}" | awk -v b="$build" -v r="$r" 'NF == 3 && $1 ~ /^[0-9]+$/ {print b, r, $0}' >> "$work/paths.txt"
  done
done | tee "$work/runs.txt"
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "${#memory_sizes[@]}" -gt 0 ]; then
  for build in old new; do
    "$work/$build-memory" "${memory_sizes[@]}" | awk -v b="$build" 'NF == 7 && $1 ~ /^[0-9]+$/ {print b, $0}'
  done | tee "$work/memory.txt"
fi

# Reads one line of figures per round; prints "| q | build | min / median / max |"
# with one such cell per column.
summarise() {  # q, build
  awk -v q="$1" -v b="$2" '
    { for (f = 1; f <= NF; f++) v[f, NR] = $f; fields = NF }
    function stats(f, n,   i, j, t, m, a) {
      for (i = 1; i <= n; i++) a[i] = v[f, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      m = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      return sprintf("%.4g / %.4g / %.4g", a[1], m, a[n])
    }
    END { line = "| " q " | " b " |"; for (f = 1; f <= fields; f++) line = line " " stats(f, NR) " |"; print line }'
}

out="bench/results/core-refactor-$(date -u +%F)-$(git rev-parse --short "$base")-$(git rev-parse --short HEAD).md"
mkdir -p bench/results
{
  echo "# Kernel micro-benchmark and whole path, old and new core in one run"
  echo
  echo "Old: $(git log -1 --format='%h %s' "$base" | cut -c1-80)"
  echo "New: working tree at $(git rev-parse --short HEAD) ($(date -u '+%F %H:%M UTC'))"
  echo "Load average (1, 5, 15 min) at the start of the runs: $load; at their end: $load_end;"
  echo "$(nproc) cores, shared with other jobs."
  echo "Builds alternated old, new, ... for $rounds rounds; each round's figure is the"
  echo "fastest of the benchmark's own repeats. Kernel: ns per pair update"
  echo "(bench/kernel_bench.cpp)."
  echo
  echo "| q | build | sweep ns (min / median / max) | screened ns (min / median / max) | cold ns (min / median / max) |"
  echo "|---|-------|------|------|------|"
  for q in "${sizes[@]}"; do
    for build in old new; do
      awk -v q="$q" -v b="$build" '$1 == b && $3 == q {print $6, $9, $11}' "$work/runs.txt" | summarise "$q" "$build"
    done
  done
  echo
  echo "Whole path: seconds for fit_path over 10 penalties, degree weights (bench/path_timing.cpp);"
  echo "the pair updates must agree between the builds."
  echo
  echo "| q | build | path s (min / median / max) | pair updates |"
  echo "|---|-------|------|------|"
  for q in "${sizes[@]}"; do
    for build in old new; do
      awk -v q="$q" -v b="$build" '$1 == b && $3 == q {print $4}' "$work/paths.txt" | summarise "$q" "$build" |
        sed "s/\$/ $(awk -v q="$q" -v b="$build" '$1 == b && $3 == q {print $5}' "$work/paths.txt" | sort -u | paste -sd, -) |/"
    done
  done
  if [ -s "$work/memory.txt" ]; then
    echo
    echo "Peak resident memory of one fit_path call with one penalty value, above that before"
    echo "the call, in q x q arrays of doubles; the caller's C0 adds one (bench/memory_peak.cpp:"
    echo "screened, mixed and plain fits; stages end at the interrupt checks of the outer iterations)."
    echo
    echo "| q | fit | build | set-up | outer 1 | outer 2 | call | left after |"
    echo "|---|-----|-------|------|------|------|------|------|"
    sort -k2,2n -k3,3 -k1,1r "$work/memory.txt" |
      awk '{printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $2, $3, $1, $4, $5, $6, $7, $8}'
  fi
  echo
  echo "C++ unit tests: old $(count_tests "$work/base"); new $(count_tests .)."
} > "$out"
cat "$out"
