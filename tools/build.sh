#!/usr/bin/env bash
# Build DabrelPkg (all modules) for X64, and its PEI and DXE sides for IA32 too, with
# the toolchain tag that tools/env.sh chose (DABREL_TOOLCHAIN overrides it).
# Usage: tools/build.sh [DEBUG|RELEASE|NOOPT ...]   (default: DEBUG)
# The driver lands in $WORKSPACE/Build/DabrelPkg/<TARGET>_<TAG>/X64/DabrelDxe.efi.
set -euo pipefail
targets=("$@"); [ ${#targets[@]} -gt 0 ] || targets=(DEBUG)
# shellcheck disable=SC1091
. "$(dirname "$0")/env.sh"
# IA32 with CLANGDWARF needs a tools_def that gives clang an i686 target
# (CLANGDWARF_IA32_TARGET) and lets lld link text relocations; without them
# (EDK II 2022.11's tools_def) every IA32 module fails to link with an
# undefined _GLOBAL_OFFSET_TABLE_. Such a tree builds X64 alone with that tag.
arches=(-a IA32 -a X64) label=IA32+X64
if [ "$DABREL_TOOLCHAIN" = CLANGDWARF ] &&
  ! grep -q 'CLANGDWARF_IA32_TARGET' "$DABREL_EDK2/BaseTools/Conf/tools_def.template" 2>/dev/null; then
  arches=(-a X64) label="X64 (this tree's CLANGDWARF has no IA32 target)"
fi
for t in "${targets[@]}"; do
  echo "[build] DabrelPkg $t $label $DABREL_TOOLCHAIN ($DABREL_EDK2_LABEL)" >&2
  build -p DabrelPkg/DabrelPkg.dsc "${arches[@]}" -t "$DABREL_TOOLCHAIN" -b "$t" -n "$(nproc)" >&2
  echo "[build] $WORKSPACE/Build/DabrelPkg/${t}_$DABREL_TOOLCHAIN/X64/DabrelDxe.efi" >&2
done
