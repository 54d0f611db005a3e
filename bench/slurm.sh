#!/usr/bin/env bash
# make slurm-bench: starts a one-node Slurm on this machine (scripts/slurm.sh,
# as root), installs the package into .Rlib, where the jobs find it too, and
# runs bench/slurm_bench.R. A cluster this script started is stopped again at
# the end; one that was already running is left running.
# About 20 minutes at the default sizes (q = 1000 and 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
export R_LIBS_USER="$PWD/.Rlib"
R CMD INSTALL --preclean -l "$R_LIBS_USER" . >/dev/null 2>&1 || {
  echo "slurm-bench: R CMD INSTALL failed" >&2; exit 1; }
rm -f src/*.o src/*.so

if ! bash scripts/slurm.sh status >/dev/null 2>&1; then
  bash scripts/slurm.sh start
  trap 'bash scripts/slurm.sh stop' EXIT
fi
Rscript bench/slurm_bench.R
