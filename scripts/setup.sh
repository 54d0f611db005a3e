#!/usr/bin/env bash
# Installs what building, checking and running Zelvora needs and is missing here:
# system tools and R packages (Debian's prebuilt r-cran-* packages when running as
# root, otherwise CRAN through R's configured repositories, into the project library).
# Usage: scripts/setup.sh [extra R packages, or system tools as command:Debian-package ...]
set -euo pipefail
cd "$(dirname "$0")/.."
export R_LIBS_USER="$PWD/.Rlib"
mkdir -p "$R_LIBS_USER"

r_packages=(Rcpp Matrix future parallelly progressr testthat callr withr processx ps
            knitr rmarkdown igraph future.batchtools)
# command:Debian package; checkbashisms lets R CMD check vet the configure script.
system_tools=(pandoc:pandoc qpdf:qpdf tidy:tidy checkbashisms:devscripts)
for extra in "$@"; do
  case "$extra" in
    *:*) system_tools+=("$extra") ;;
    *) r_packages+=("$extra") ;;
  esac
done

apt_updated=0
apt_install() {
  [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null || return 1
  if [ "$apt_updated" = 0 ]; then apt-get update -qq >/dev/null && apt_updated=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

missing_r_packages() {
  Rscript --vanilla -e 'lib <- Sys.getenv("R_LIBS_USER"); .libPaths(c(lib, .libPaths()));
    p <- commandArgs(TRUE); cat(p[!vapply(p, requireNamespace, TRUE, quietly = TRUE)])' "$@"
}

missing_tools=()
for entry in "${system_tools[@]}"; do
  command -v "${entry%%:*}" >/dev/null || missing_tools+=("${entry#*:}")
done
if [ "${#missing_tools[@]}" -gt 0 ]; then
  echo "setup: installing system tools: ${missing_tools[*]}"
  apt_install "${missing_tools[@]}" || echo "setup: could not install ${missing_tools[*]}; continuing without" >&2
fi

read -r -a missing <<< "$(missing_r_packages "${r_packages[@]}")"
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing R packages: ${missing[*]}"
  debs=()
  for p in "${missing[@]}"; do debs+=("r-cran-$(echo "$p" | tr 'A-Z' 'a-z')"); done
  apt_install "${debs[@]}" || true
  read -r -a missing <<< "$(missing_r_packages "${missing[@]}")"
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing from CRAN into .Rlib: ${missing[*]}"
  Rscript --vanilla -e 'lib <- Sys.getenv("R_LIBS_USER"); .libPaths(c(lib, .libPaths()));
    install.packages(commandArgs(TRUE), lib = lib, Ncpus = parallel::detectCores(), quiet = TRUE)' "${missing[@]}"
  read -r -a missing <<< "$(missing_r_packages "${missing[@]}")"
  if [ "${#missing[@]}" -gt 0 ]; then echo "setup: failed to install: ${missing[*]}" >&2; exit 1; fi
fi
