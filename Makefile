# Developer entry points; each installs what it needs first.
.PHONY: demo test
demo:
	bash scripts/demo.sh
test:
	bash scripts/test.sh
