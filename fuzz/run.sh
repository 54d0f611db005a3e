#!/usr/bin/env bash
# Coverage-guided fuzzing of the plain C++ core with libFuzzer, built with
# AddressSanitizer and UndefinedBehaviorSanitizer: fuzz_shooting and fuzz_path
# on small problems, fuzz_screens comparing the screened with the plain sweeps
# at 48 to 303 variables (several blocks of columns, long logs of moves).
# Each target runs for
# FUZZ_SECONDS (default 60) from the corpus kept in fuzz/corpus/<target>.
# New inputs go to build/fuzz/ only; FUZZ_MERGE=1 merges the ones that add
# coverage back into fuzz/corpus. A crash leaves its input in
# build/fuzz/artifacts/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
cxx=clang++-14

if ! command -v "$cxx" >/dev/null || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: installing clang-14 and its runtime libraries"
  [ "$(id -u)" = 0 ] || { echo "fuzz: needs root to install clang-14 libclang-rt-14-dev" >&2; exit 1; }
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    clang-14 libclang-rt-14-dev >/dev/null
fi

work="$PWD/build/fuzz"
mkdir -p "$work/artifacts"
flags=(-std=c++17 -g -O1 -ffp-contract=off -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Ifuzz)
# ZELVORA_CHECK_SCREENS makes the screened sweeps check every screen against
# the exact residual cross-products of its pairs. fuzz_screens goes without:
# at its sizes the checks would take minutes per input, and it compares every
# bit with the plain sweeps instead.
declare -A checks=([shooting]=-DZELVORA_CHECK_SCREENS [path]=-DZELVORA_CHECK_SCREENS [screens]=)
core=$(bash scripts/core_sources.sh | tr '\n' ' ')
declare -A sources=([shooting]="src/shooting.cpp" [path]="$core" [screens]="$core")

# Seconds an input may take: fuzz_screens runs chains of sweeps on hundreds
# of variables, twice.
declare -A timeouts=([shooting]=10 [path]=10 [screens]=30)

status=0
for target in shooting path screens; do
  echo "== fuzz_$target: building"
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" ${checks[$target]} "fuzz/fuzz_$target.cpp" ${sources[$target]} -o "$work/fuzz_$target"
  corpus="$work/corpus-$target"
  mkdir -p "$corpus" "fuzz/corpus/$target"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_$target: ${seconds}s from $(ls "$corpus" | wc -l) corpus inputs"
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$work/fuzz_$target" "$corpus" \
      -max_total_time="$seconds" -max_len=2048 -timeout="${timeouts[$target]}" -rss_limit_mb=2048 \
      -artifact_prefix="$work/artifacts/$target-" -print_final_stats=1 \
      >"$work/$target.log" 2>&1; then
    status=1
    echo "fuzz_$target: FAILED; input and report:" >&2
    ls "$work/artifacts"/"$target"-* >&2 || true
    grep -A 30 -E 'ERROR|runtime error|deadly signal' "$work/$target.log" | head -n 60 >&2
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|cov: ' "$work/$target.log" | tail -n 3
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    "$work/fuzz_$target" -merge=1 "fuzz/corpus/$target" "$corpus" >"$work/$target-merge.log" 2>&1
    echo "fuzz_$target: corpus now $(ls "fuzz/corpus/$target" | wc -l) inputs"
  fi
done
exit "$status"
