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

source scripts/two_builds.sh
work=$(mktemp -d)
trap 'cleanup_two_builds "$work"' EXIT
echo "== baseline $(git log -1 --format='%h %s' "$base" | cut -c1-72)"
echo "== working tree $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src || echo ' with uncommitted changes to src/')"
install_two_builds "$base" "$work"

Rscript bench/exactness.R "$work/lib-base" "$work/lib-tree" "${N_CASES:-400}"
