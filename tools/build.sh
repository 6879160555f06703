#!/usr/bin/env bash
# Build DabrelPkg (all modules) for X64, and its PEI side for IA32 too, with
# the toolchain tag that tools/env.sh chose (DABREL_TOOLCHAIN overrides it).
# Usage: tools/build.sh [DEBUG|RELEASE|NOOPT ...]   (default: DEBUG)
# The driver lands in $WORKSPACE/Build/DabrelPkg/<TARGET>_<TAG>/X64/DabrelDxe.efi.
set -euo pipefail
targets=("$@"); [ ${#targets[@]} -gt 0 ] || targets=(DEBUG)
# shellcheck disable=SC1091
. "$(dirname "$0")/env.sh"
for t in "${targets[@]}"; do
  echo "[build] DabrelPkg $t IA32+X64 $DABREL_TOOLCHAIN ($DABREL_EDK2_LABEL)" >&2
  build -p DabrelPkg/DabrelPkg.dsc -a IA32 -a X64 -t "$DABREL_TOOLCHAIN" -b "$t" -n "$(nproc)" >&2
  echo "[build] $WORKSPACE/Build/DabrelPkg/${t}_$DABREL_TOOLCHAIN/X64/DabrelDxe.efi" >&2
done
