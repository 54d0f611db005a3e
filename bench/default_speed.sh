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
source scripts/two_builds.sh
work=$(mktemp -d)
trap 'cleanup_two_builds "$work"' EXIT
install_two_builds "$base" "$work"
Rscript bench/default_speed.R "$work/lib-base" "$work/lib-tree" \
  "$(git log -1 --format='%h' "$base")" "${ROUNDS:-3}"
