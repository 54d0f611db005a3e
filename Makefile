# Developer entry points; each installs what it needs first.
.PHONY: demo test bench bench-real slurm-bench exactness sanitize valgrind fuzz site site-check
demo:
	bash scripts/demo.sh
test:
	bash scripts/test.sh
bench:
	bash bench/run.sh
# Real data and recovery by outer cap: about 40 minutes (bench/README.md).
bench-real:
	bash bench/run.sh real
# zelvora() and StARS as jobs of a one-node Slurm started on this machine
# (as root; about 20 minutes); results in bench/results/slurm-DATE.md.
slurm-bench:
	bash bench/slurm.sh
# Bit-for-bit comparison with a baseline build (BASE=<commit>, default the
# merge-base with main).
exactness:
	bash scripts/exactness.sh
# Slow memory-safety runs, kept out of `make test`.
sanitize:
	bash scripts/sanitize.sh
valgrind:
	bash scripts/valgrind.sh
fuzz:
	bash fuzz/run.sh
# The documentation site (pkgdown) into site/; site-check also opens it in
# headless Chromium and checks every page, image and link. Not part of `make test`.
site:
	bash scripts/site.sh
site-check:
	bash scripts/site.sh check
