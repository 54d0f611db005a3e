# Sourced by scripts that compare two builds of Zelvora: install_two_builds
# BASE WORK installs the build of commit BASE into WORK/lib-base and the
# working tree (uncommitted changes included, copied so that no object file is
# left in src/) into WORK/lib-tree; cleanup_two_builds WORK removes them.

install_two_builds() {  # base commit, work directory
  local base=$1 work=$2
  mkdir -p "$work/lib-base" "$work/lib-tree" "$work/tree"
  git worktree add --quiet --detach "$work/base" "$base"
  R CMD INSTALL --no-test-load -l "$work/lib-base" "$work/base" >"$work/install-base.log" 2>&1 ||
    { cat "$work/install-base.log"; return 1; }
  tar -c --exclude=./.git --exclude=./.Rlib --exclude=./build --exclude=./check --exclude='*.o' \
    --exclude='*.so' . | tar -x -C "$work/tree"
  R CMD INSTALL --no-test-load -l "$work/lib-tree" "$work/tree" >"$work/install-tree.log" 2>&1 ||
    { cat "$work/install-tree.log"; return 1; }
}

cleanup_two_builds() {  # work directory
  git worktree remove --force "$1/base" 2>/dev/null || true
  rm -rf "$1"
}
