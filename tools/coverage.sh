#!/usr/bin/env bash
# Line and branch coverage of the firmware sources (DabrelPkg) by the host
# tests.
#
#   tools/coverage.sh
#
# Builds DabrelTestPkg/DabrelTestPkgHost.dsc with -D DABREL_COVERAGE=TRUE
# (gcov counters; its own output directory, Build/DabrelTestPkgHostCoverage),
# runs every host test in a process of its own as tools/test.sh does, and
# reports with gcovr (Debian's package; tools/bootstrap.sh installs it when
# missing):
#
#   Build/<edk2>/Build/coverage/index.html   HTML, a page per source file
#   the per-file line and branch figures, printed here
#
# It sets no target and judges nothing: the figures show which behaviour of
# the firmware no test reaches. The exit status is non-zero only when the
# build, a test or the report failed (test failures are listed).
set -uo pipefail
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO" || exit 1

DABREL_EXTRA_TOOLS="gcovr:gcovr ${DABREL_EXTRA_TOOLS:-}" tools/bootstrap.sh >/dev/null || exit 1
# shellcheck disable=SC1091
. tools/env.sh >/dev/null || exit 1

TOOLCHAIN="$DABREL_HOST_TOOLCHAIN"
HOST_DSC=DabrelTestPkg/DabrelTestPkgHost.dsc
OBJ="$WORKSPACE/Build/DabrelTestPkgHostCoverage/NOOPT_$TOOLCHAIN"
BIN="$OBJ/X64"
LOGS="$WORKSPACE/Build/logs"
OUT="$WORKSPACE/Build/coverage"
RUNNER="$REPO/Build/host-tools/RunTests"
mkdir -p "$LOGS" "$OUT" "$(dirname "$RUNNER")"

echo "[coverage] building the host bench with gcov counters (log: $LOGS/coverage-build.log)"
if ! build -p "$HOST_DSC" -a X64 -t "$TOOLCHAIN" -b NOOPT -n "$(nproc)" -D DABREL_COVERAGE=TRUE \
  >"$LOGS/coverage-build.log" 2>&1; then
  grep -E '(^|[^-])([Ee]rror|undefined reference)[ :]' "$LOGS/coverage-build.log" | grep -v '^"' | head -20 >&2
  echo "[coverage] error: the build failed" >&2
  exit 1
fi
"$REPO/tools/host-tools.sh" || exit 1

binaries=()
while read -r inf; do
  name="$(sed -n 's/^[[:space:]]*BASE_NAME[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' "$inf" | head -1)"
  # The AutoGen-order test reads the firmware build's generated text and
  # runs none of DabrelPkg's code.
  [ "$name" = AutoGenOrderTest ] && continue
  [ -x "$BIN/$name" ] && binaries+=("$BIN/$name")
done < <(awk '/^\[Components/ {c=1; next} /^\[/ {c=0} c && $1 ~ /\.inf$/ && $1 !~ /\|/ {print $1}' "$HOST_DSC")

# Counters of an earlier run would add to this one.
find "$OBJ" -name '*.gcda' -delete

echo "[coverage] running ${#binaries[@]} test binaries (log: $LOGS/coverage-tests.log)"
status=0
"$RUNNER" --counts "$LOGS/coverage-counts" "${binaries[@]}" >"$LOGS/coverage-tests.log" 2>&1 || status=1
grep '^FAIL: ' "$LOGS/coverage-tests.log"
read -r p f <"$LOGS/coverage-counts" 2>/dev/null && echo "[coverage] tests: $p passed, $f failed"

gcovr_args=(--root "$REPO" --object-directory "$OBJ" --filter "$REPO/DabrelPkg/" --gcov-ignore-parse-errors)
echo "[coverage] gcovr report: $OUT/index.html"
gcovr "${gcovr_args[@]}" --html-details "$OUT/index.html" --html-title "DabrelPkg coverage by the host tests" \
  >"$LOGS/coverage-gcovr.log" 2>&1 || { cat "$LOGS/coverage-gcovr.log" >&2; exit 1; }
echo
echo "Lines per file:"
gcovr "${gcovr_args[@]}" --txt - || status=1
echo
echo "Branches per file:"
gcovr "${gcovr_args[@]}" --branches --txt - || status=1
exit "$status"
