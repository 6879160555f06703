#!/usr/bin/env bash
# The host tests under AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer.
#
# Builds DabrelTestPkg/DabrelTestPkgHost.dsc again with -D DABREL_SANITIZE=TRUE
# (its own output directory, Build/DabrelTestPkgHostSanitize) and runs every
# test of every test binary in a process of its own, as tools/test.sh does.
# Any sanitizer report ends the test's process with a non-zero status, so the
# test fails. UBSan reports only what DabrelTestPkg/Sanitizer/UndefinedBehavior.supp does
# not list (EDK II's own code, documented there).
#
# Prints "PASS: sanitized/<test>" or "FAIL: sanitized/<test>" per test and
# ends with "N passed, M failed"; exit status non-zero on any failure.
#
#   tools/sanitize.sh
set -uo pipefail
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO" || exit 1
# shellcheck disable=SC1091
. tools/env.sh >/dev/null

TOOLCHAIN="$DABREL_HOST_TOOLCHAIN"
HOST_DSC=DabrelTestPkg/DabrelTestPkgHost.dsc
BIN="$WORKSPACE/Build/DabrelTestPkgHostSanitize/NOOPT_$TOOLCHAIN/X64"
LOGS="$WORKSPACE/Build/logs"
RUNNER="$REPO/Build/host-tools/RunTests"
mkdir -p "$LOGS" "$(dirname "$RUNNER")"

fail_build() { # fail_build <what> <log>
  echo "FAIL: sanitized/$1"
  grep -E '(^|[^-])([Ee]rror|undefined reference)[ :]' "$2" | grep -v '^"' | head -20 | sed 's/^/    /'
  echo "0 passed, 1 failed"
  exit 1
}

echo "[sanitize] building the host bench with ASan and UBSan (log: $LOGS/sanitize-build.log)"
build -p "$HOST_DSC" -a X64 -t "$TOOLCHAIN" -b NOOPT -n "$(nproc)" -D DABREL_SANITIZE=TRUE \
  >"$LOGS/sanitize-build.log" 2>&1 || fail_build "build $HOST_DSC" "$LOGS/sanitize-build.log"
"$REPO/tools/host-tools.sh" >"$LOGS/runner-build.log" 2>&1 || fail_build "build the host tools (tools/host-tools.sh)" "$LOGS/runner-build.log"

binaries=()
while read -r inf; do
  name="$(sed -n 's/^[[:space:]]*BASE_NAME[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' "$inf" | head -1)"
  # The AutoGen-order test reads the firmware build's AutoGen.c; it checks
  # text, not code, and runs in tools/test.sh.
  [ "$name" = AutoGenOrderTest ] && continue
  [ -x "$BIN/$name" ] || fail_build "$inf (no test binary $name)" /dev/null
  binaries+=("$BIN/$name")
done < <(awk '/^\[Components/ {c=1; next} /^\[/ {c=0} c && $1 ~ /\.inf$/ && $1 !~ /\|/ {print $1}' "$HOST_DSC")

# halt_on_error makes a UBSan report end the process (the build keeps UBSan
# recoverable only so that the suppression file can apply); LSan runs at
# exit of every test process.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$REPO/DabrelTestPkg/Sanitizer/UndefinedBehavior.supp"
export LSAN_OPTIONS="report_objects=1"

counts="$LOGS/sanitize-counts"
rm -f "$counts"
echo "[sanitize] running ${#binaries[@]} test binaries, every test in its own process"
"$RUNNER" --counts "$counts" "${binaries[@]}" | sed -E 's/^(PASS|FAIL): /\1: sanitized\//'
if ! read -r p f <"$counts" 2>/dev/null; then
  echo "FAIL: sanitized/test runner (no result)"
  p=0
  f=1
fi
echo "$p passed, $f failed"
[ "$f" -eq 0 ]
