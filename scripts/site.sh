#!/usr/bin/env bash
# Builds the documentation site into site/ with pkgdown (scripts/site/build.R).
# `scripts/site.sh check` then opens it in headless Chromium and checks it
# (scripts/site/check.mjs), keeping screenshots in build/site-check/, and
# makes sure that the check reports faults put into a copy of the site.
set -euo pipefail
cd "$(dirname "$0")/.."
tools=(node:nodejs npm:npm)
if [ "${1:-}" = check ]; then tools+=(chromium:chromium); fi
bash scripts/setup.sh pkgdown "${tools[@]}"
export R_LIBS_USER="$PWD/.Rlib"
# The libraries the site serves itself, and the browser driver of its check,
# at the versions in scripts/site/package-lock.json.
npm ls --prefix scripts/site >/dev/null 2>&1 || npm ci --prefix scripts/site --no-audit --no-fund
# pkgdown runs the examples and the vignette with the package installed; it
# would install it by compiling in src/, so it is installed here instead, into
# a library of its own, leaving no objects behind.
lib=$(mktemp -d)
trap 'rm -rf "$lib"' EXIT
R CMD INSTALL --preclean --clean --no-test-load -l "$lib" . >"$lib/install.log" 2>&1 ||
  { cat "$lib/install.log"; exit 1; }
R_LIBS="$lib" Rscript scripts/site/build.R
if [ "${1:-}" = check ]; then
  node scripts/site/check.mjs site build/site-check
  node scripts/site/check.mjs --self-test site
fi
