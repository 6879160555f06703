#!/usr/bin/env bash
# Checks of the bootstrap with a user's own EDK II tree (EDK2_PATH), on a
# stand-in for one: a hard-linked copy of the cached default release, without
# the marks that make the cache the bootstrap's own.
#   - the package and the host test bench build from it, and nothing in the
#     tree is created, changed or removed by that;
#   - a tree without a submodule the builds need, or without built BaseTools,
#     is refused before anything is built, with the path and the command
#     that supplies it.
# Ends with "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
REPO="$(pwd)"

passed=0
failed=0
check() { # check <name> <condition...>
  local name="$1"
  shift
  if "$@"; then echo "PASS: user-tree/$name"; passed=$((passed + 1)); else echo "FAIL: user-tree/$name"; failed=$((failed + 1)); fi
}
finish() { echo "$passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit $?; }

if ! cached="$(tools/bootstrap.sh | tail -1)" || [ ! -f "$cached/.dabrel-complete" ]; then
  check "bootstrap of the cached tree" false
  finish
fi
work="$(dirname "$cached")/user-tree-check"
tree="$work/edk2"
rm -rf "$work"
mkdir -p "$work"
cp -al "$cached" "$tree" 2>/dev/null || cp -a "$cached" "$tree"
rm -f "$tree/.dabrel-complete" "$tree/.dabrel-release"
logs="$REPO/Build/ci"
mkdir -p "$logs"

# ------------------------------------------------- builds, and no writes
stamp="$work/stamp"
sleep 1
touch "$stamp"
sleep 1
check "package build" env EDK2_PATH="$tree" tools/build.sh DEBUG >"$logs/user-tree-build.log" 2>&1
check "host bench build" env EDK2_PATH="$tree" bash -c '
  . tools/env.sh >/dev/null &&
  build -p DabrelTestPkg/DabrelTestPkgHost.dsc -a X64 -t "$DABREL_HOST_TOOLCHAIN" -b NOOPT -n "$(nproc)"
' >"$logs/user-tree-host.log" 2>&1
# Anything created or modified below the tree since the stamp, and the
# entry count against the cache's (a removal).
written="$(find "$tree" -newer "$stamp" -print 2>/dev/null | head -20)"
[ -z "$written" ] || printf 'written into the tree:\n%s\n' "$written"
check "tree not written" test -z "$written"
check "nothing removed" test "$(find "$tree" | wc -l)" -eq "$(($(find "$cached" | wc -l) - 2))"

# ----------------------------------------------- refused before building
# refused <name> <path> <pattern>: with <path> moved out of the tree, the
# bootstrap must fail and its message must match <pattern> (grep -E).
refused() {
  local out status
  mv "$2" "$2.away"
  out="$(EDK2_PATH="$tree" tools/bootstrap.sh 2>&1)"
  status=$?
  mv "$2.away" "$2"
  printf '%s\n' "$out" | tail -1
  check "$1 refused" test "$status" -ne 0
  check "$1 named with its command" grep -qE "$3" <<<"$out"
}
refused "missing submodule" "$tree/UnitTestFrameworkPkg/Library/GoogleTestLib/googletest" \
  "git -C .* submodule update --init .*UnitTestFrameworkPkg/Library/GoogleTestLib/googletest"
refused "unbuilt BaseTools" "$tree/BaseTools/Source/C/bin/GenFw" "make -C $tree/BaseTools"

rm -rf "$work"
finish
