#!/usr/bin/env bash
# Two-build comparison, bit for bit: installs a baseline build of Zelvora from
# a commit and a build of the working tree (uncommitted changes included), each
# into a library of its own, and runs bench/exactness.R on the pair.
#   make exactness                      # baseline: the merge-base with main
#   BASE=<commit> make exactness        # any other baseline
#   N_CASES=1000 make exactness         # more random cases (default 400)
# Without a main branch, or on main itself, the baseline is HEAD~1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export R_LIBS_USER="$PWD/.Rlib"

base="${BASE:-}"
if [ -z "$base" ]; then
  base=$(git merge-base HEAD main 2>/dev/null || true)
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then base=HEAD~1; fi
fi
base=$(git rev-parse --verify "$base^{commit}")

work=$(mktemp -d)
cleanup() {
  git worktree remove --force "$work/base" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/lib-base" "$work/lib-tree" "$work/tree"

echo "== baseline $(git log -1 --format='%h %s' "$base" | cut -c1-72)"
git worktree add --quiet --detach "$work/base" "$base"
R CMD INSTALL --no-test-load -l "$work/lib-base" "$work/base" >"$work/install-base.log" 2>&1 ||
  { cat "$work/install-base.log"; exit 1; }

echo "== working tree $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src || echo ' with uncommitted changes to src/')"
# From a copy, so that no object file is left in src/.
tar -c --exclude=./.git --exclude=./.Rlib --exclude=./build --exclude=./check --exclude='*.o' \
  --exclude='*.so' . | tar -x -C "$work/tree"
R CMD INSTALL --no-test-load -l "$work/lib-tree" "$work/tree" >"$work/install-tree.log" 2>&1 ||
  { cat "$work/install-tree.log"; exit 1; }

Rscript bench/exactness.R "$work/lib-base" "$work/lib-tree" "${N_CASES:-400}"
