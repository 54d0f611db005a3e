#!/usr/bin/env bash
# Builds Zelvora with its vignette, installs it into the project library and
# runs its main job on a built-in example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export R_LIBS_USER="$PWD/.Rlib"
# Installed from the built tarball, which carries the built vignette, so that
# vignette("zelvora", package = "Zelvora") finds it afterwards.
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
(cd "$build" && R CMD build --no-manual "$OLDPWD" >build.log 2>&1) || { cat "$build/build.log"; exit 1; }
R CMD INSTALL --no-test-load -l "$R_LIBS_USER" "$build"/Zelvora_*.tar.gz >"$build/install.log" 2>&1 ||
  { cat "$build/install.log"; exit 1; }
Rscript scripts/demo.R
