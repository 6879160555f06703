#!/usr/bin/env bash
# The test command: builds and runs every test and ends with one line
# "N passed, M failed" (exit status non-zero when anything failed).
#
#   1. bootstrap the EDK II workspace (tools/env.sh);
#   2. build the host test bench (DabrelTestPkg/DabrelTestPkgHost.dsc) and
#      DabrelPkg DEBUG (tools/build.sh), whose generated AutoGen.c the
#      AutoGen-order test reads;
#   3. run every test of every host test binary, each in its own process;
#   4. run the QEMU scenarios (tools/qemu-test.sh; the OS scenarios, Linux
#      on top, only when DABREL_TEST_SCOPE is not core);
#   5. unless DABREL_TEST_SCOPE=core, the checks that CI runs on the default
#      EDK II release only (each a script called through "stage").
# A failed build counts as a failure, never as "0 failed".
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
REPO="$(pwd)"

passed=0
failed=0
say() { printf '[test] %s\n' "$*"; }
fail() { # fail <name> [log]
  echo "FAIL: $1"
  if [ -n "${2:-}" ] && [ -f "$2" ]; then
    # The compiler's and the build tool's error lines, then the log's end.
    grep -E '(^|[^-])([Ee]rror|undefined reference)[ :]' "$2" | grep -v '^"' | head -20 | sed 's/^/    /'
    echo "    ..."
    tail -15 "$2" | sed 's/^/    /'
  fi
  failed=$((failed + 1))
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

say "preparing the EDK II workspace"
if ! "$REPO/tools/bootstrap.sh" >/dev/null; then
  fail "bootstrap"
  finish
fi
# shellcheck disable=SC1091
. "$REPO/tools/env.sh" >/dev/null

LOGS="$WORKSPACE/Build/logs"
mkdir -p "$LOGS"
JOBS="$(nproc)"
HOST_DSC=DabrelTestPkg/DabrelTestPkgHost.dsc
HOST_BIN="$WORKSPACE/Build/DabrelTestPkgHost/NOOPT_$DABREL_HOST_TOOLCHAIN/X64"
AUTOGEN="$WORKSPACE/Build/DabrelPkg/DEBUG_$DABREL_TOOLCHAIN/X64/DabrelPkg/Driver/Dxe/DabrelDxe/DabrelDxe/DEBUG/AutoGen.c"
RUNNER="$REPO/Build/host-tools/RunTests"

say "building the host test bench ($HOST_DSC, NOOPT; log: $LOGS/host-build.log)"
host_ok=1
if ! build -p "$HOST_DSC" -a X64 -t "$DABREL_HOST_TOOLCHAIN" -b NOOPT -n "$JOBS" >"$LOGS/host-build.log" 2>&1; then
  host_ok=0
  fail "build $HOST_DSC" "$LOGS/host-build.log"
fi

say "building DabrelPkg DEBUG (log: $LOGS/firmware-build.log)"
if "$REPO/tools/build.sh" DEBUG >"$LOGS/firmware-build.log" 2>&1 && [ -f "$AUTOGEN" ]; then
  export DABREL_DXE_AUTOGEN="$AUTOGEN"
else
  unset DABREL_DXE_AUTOGEN
  fail "build DabrelPkg DEBUG" "$LOGS/firmware-build.log"
fi

say "building the host tools (tools/host-tools.sh; log: $LOGS/host-tools.log)"
if ! { "$REPO/tools/host-tools.sh" && "$REPO/tools/host-tools.sh" --edk2 "$DABREL_EDK2" --out "$WORKSPACE/host"; } >"$LOGS/host-tools.log" 2>&1; then
  host_ok=0
  fail "build the host tools (tools/host-tools.sh)" "$LOGS/host-tools.log"
fi

if [ "$host_ok" -eq 1 ]; then
  # The test binaries are the components of the host DSC, named by BASE_NAME
  # (library overrides inside a component's braces also end in .inf but
  # carry a "Class|" prefix).
  binaries=()
  while read -r inf; do
    name="$(sed -n 's/^[[:space:]]*BASE_NAME[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' "$REPO/$inf" | head -1)"
    if [ -x "$HOST_BIN/$name" ]; then
      binaries+=("$HOST_BIN/$name")
    else
      fail "$inf (no test binary $name)"
    fi
  done < <(awk '/^\[Components/ {c=1; next} /^\[/ {c=0} c && $1 ~ /\.inf$/ && $1 !~ /\|/ {print $1}' "$HOST_DSC")

  say "running host tests (each in its own process)"
  counts="$LOGS/host-counts"
  rm -f "$counts"
  "$RUNNER" --counts "$counts" "${binaries[@]}"
  if read -r p f <"$counts" 2>/dev/null; then
    passed=$((passed + p))
    failed=$((failed + f))
  else
    fail "test runner (no result)"
  fi
fi

# stage <script> [args...]: run a test script that prints PASS:/FAIL:
# lines (and may end with its own "N passed, M failed", which is not
# shown); its PASS/FAIL lines are counted here. A script that fails without
# a FAIL line, or reports nothing (not even a SKIPPED: line, which counts
# neither way), counts as one failure.
stage() {
  local script="$1" log
  log="$LOGS/$(basename "$script" .sh).log"
  "$@" 2>&1 | tee "$log" | grep -Ev '^[0-9]+ passed, [0-9]+ failed$'
  local status=${PIPESTATUS[0]} p f
  p=$(grep -c '^PASS: ' "$log")
  f=$(grep -c '^FAIL: ' "$log")
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
    fail "$script (exit status $status; log: $log)"
  elif [ "$p" -eq 0 ] && [ "$f" -eq 0 ] && ! grep -q '^SKIPPED: ' "$log"; then
    fail "$script (reported no test)"
  fi
}

say "running the scripts and host tools on bad arguments (qemu-tools-test)"
stage "$WORKSPACE/host/qemu-tools-test" "$REPO" "$WORKSPACE/host/qemu-varstore"

say "running the QEMU scenarios (tools/qemu-test.sh)"
stage "$REPO/tools/qemu-test.sh"

# Checks beyond the builds, the host tests and the boots (sanitizers,
# fuzzing, source checks) run once per CI run, on the default EDK II
# release: DABREL_TEST_SCOPE=core, which CI sets for its other releases,
# leaves them out.
if [ "${DABREL_TEST_SCOPE:-all}" != core ]; then
  say "running the host tests under ASan and UBSan (tools/sanitize.sh)"
  stage "$REPO/tools/sanitize.sh"
  say "running every fuzz target for 30 s (tools/fuzz.sh)"
  stage "$REPO/tools/fuzz.sh" --seconds 30
  say "running the source and image checks (tools/checks.sh)"
  stage "$REPO/tools/checks.sh"
  say "running EDK II's own CI plugins over the three packages on the upstream tree (tools/edk2-ci.sh)"
  stage "$REPO/tools/edk2-ci.sh"
else
  # The image's PE headers depend on the tree's GenFw: read on every release.
  say "running the image checks (tools/checks.sh --image)"
  stage "$REPO/tools/checks.sh" --image
fi

finish
