#!/usr/bin/env bash
# Installs Zelvora into the project library and runs its main job on a
# built-in example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export R_LIBS_USER="$PWD/.Rlib"
R CMD INSTALL --preclean --no-test-load -l "$R_LIBS_USER" . >/dev/null 2>install.log || { cat install.log; exit 1; }
rm -f install.log
Rscript scripts/demo.R
