#!/usr/bin/env bash
# Build and run the host benchmarks of the debug-output path
# (DabrelTestPkg/DabrelTestPkgBench.dsc). They print figures over the
# simulated platform and judge nothing; they are not part of tools/test.sh.
#
#   tools/bench.sh [--access-ns=N]    (arguments go to DebugOutputBench)
#
# The build log is Build/workspace/Build/logs/bench-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC1091
. tools/env.sh >/dev/null
LOGS="$WORKSPACE/Build/logs"
mkdir -p "$LOGS"
if ! build -p DabrelTestPkg/DabrelTestPkgBench.dsc -a X64 -t "$DABREL_HOST_TOOLCHAIN" -b NOOPT -n "$(nproc)" >"$LOGS/bench-build.log" 2>&1; then
  echo "bench: build failed; see $LOGS/bench-build.log" >&2
  tail -20 "$LOGS/bench-build.log" >&2
  exit 1
fi
exec "$WORKSPACE/Build/DabrelTestPkgBench/NOOPT_$DABREL_HOST_TOOLCHAIN/X64/DebugOutputBench" "$@"
