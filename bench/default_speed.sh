#!/usr/bin/env bash
# Default fits of real data, a baseline commit against the working tree (see
# bench/default_speed.R). The baseline by default is the last commit whose
# default fit alternated the outer iterations up to 20 times.
#   bash bench/default_speed.sh
#   BASE=<commit> ROUNDS=5 bash bench/default_speed.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh knitr callr >&2
Rscript -e 'q(status = !requireNamespace("ALL", quietly = TRUE))' ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends r-bioc-all >&2
export R_LIBS_USER="$PWD/.Rlib"
base=$(git rev-parse --verify "${BASE:-e0133dd}^{commit}")
work=$(mktemp -d)
cleanup() {
  git worktree remove --force "$work/base" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/lib-base" "$work/lib-tree" "$work/tree"
git worktree add --quiet --detach "$work/base" "$base"
R CMD INSTALL --no-test-load -l "$work/lib-base" "$work/base" >"$work/install-base.log" 2>&1 ||
  { cat "$work/install-base.log"; exit 1; }
tar -c --exclude=./.git --exclude=./.Rlib --exclude=./build --exclude=./check --exclude='*.o' \
  --exclude='*.so' . | tar -x -C "$work/tree"
R CMD INSTALL --no-test-load -l "$work/lib-tree" "$work/tree" >"$work/install-tree.log" 2>&1 ||
  { cat "$work/install-tree.log"; exit 1; }
Rscript bench/default_speed.R "$work/lib-base" "$work/lib-tree" \
  "$(git log -1 --format='%h' "$base")" "${ROUNDS:-3}"
