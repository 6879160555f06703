#!/usr/bin/env bash
# Build DabrelPkg (all modules) for X64 with GCC5.
# Usage: tools/build.sh [DEBUG|RELEASE|NOOPT ...]   (default: DEBUG)
set -euo pipefail
targets=("$@"); [ ${#targets[@]} -gt 0 ] || targets=(DEBUG)
. "$(dirname "$0")/env.sh"
for t in "${targets[@]}"; do
  echo "[build] DabrelPkg $t X64 GCC5" >&2
  build -p DabrelPkg/DabrelPkg.dsc -a X64 -t GCC5 -b "$t" -n "$(nproc)" >&2
done
