#!/usr/bin/env bash
# Build the QEMU test platform: OVMF X64 from the EDK II tree as it is, with
# DabrelDxe and the demo drivers of DabrelQemuPkg in its DXE firmware volume.
#
# The platform description is DabrelQemuPkg/DabrelQemuX64.dsc: it includes
# OvmfPkg/OvmfPkgX64.dsc unchanged and adds DabrelPkg's modules with
# component-scoped includes of DabrelPkg's library and PCD files. Only the
# flash description is derived, into the build directory (never into the
# EDK II tree):
#   DabrelQemuGen/DabrelQemuX64.fdf  is OvmfPkg/OvmfPkgX64.fdf with the demo
#       hook on the DXE APRIORI list, DabrelQemuPkg/Platform/
#       DabrelQemuDxe.fdf.inc included in FV.DXEFV and DabrelQemuPei.fdf.inc
#       in FV.PEIFV, and OVMF's ISA serial driver (PciSioSerialDxe) left
#       out, so that no OVMF console ever programs or writes COM1/COM2.
#
# The firmware comes as split flash: DabrelQemuX64_CODE.fd (read-only, the
# firmware volumes) and DabrelQemuX64_VARS.fd beside it (the variable store
# as built, empty); tools/qemu-boot.sh boots a fresh copy of the VARS image
# every time. The host tool that writes variable records into such a copy,
# host/qemu-varstore, is built here too, against the EDK II tree's own
# variable-store headers.
#
# The build is skipped when neither the sources nor this script changed
# since the last successful one. Progress goes to stderr; the last line on
# stdout is the path of the CODE image.
#
# Usage: tools/qemu-build.sh [--variant component|wide|s3-off|fifo-off|layout-moved|layout-one-uart|release]
#   component  DabrelQemuPkg/DabrelQemuX64.dsc (default): DabrelPkg's
#              libraries for DabrelDxe and the producer only;
#   wide       DabrelQemuPkg/DabrelQemuX64Wide.dsc: the same platform with
#              the debug library mapped for every DXE driver;
#   s3-off     DabrelQemuX64.dsc with -D DABREL_S3_BOOT_SCRIPT=FALSE:
#              DabrelDxe records nothing in the S3 boot script (the control
#              of the S3 scenarios);
#   fifo-off   DabrelQemuX64.dsc with -D DABREL_UART_FIFO_CONTROL=0x00: the
#              debug UARTs with their FIFOs off, one byte per wait for an
#              empty transmitter. It differs from the component build in
#              two modules only, so it builds incrementally in the component
#              variant's workspace and keeps flash images of its own
#              (DabrelQemuX64FifoOff_*), copied out only after a build that
#              succeeded;
#   layout-moved, layout-one-uart
#              DabrelQemuX64.dsc with -D DABREL_QEMU_LAYOUT=Moved or OneUart:
#              the board layout of DabrelQemuPkg/Layout/Moved.dsc.inc (the
#              mask bytes and the selector at other CMOS offsets, a third
#              UART) or OneUart.dsc.inc (COM1 alone) instead of
#              Default.dsc.inc. Like fifo-off they differ from the component
#              build only in the modules that read the layout, build
#              incrementally in its workspace and keep flash images of their
#              own (DabrelQemuX64Moved_*, DabrelQemuX64OneUart_*);
#   release    DabrelQemuX64.dsc built RELEASE: not booted, only measured
#              (tools/checks.sh sets DabrelDxe.efi beside OVMF's own RELEASE
#              drivers).
# Every variant keeps the layout file it was built with beside its flash
# images (<label>_Layout.dsc.inc), where tools/qemu-boot.sh takes the
# boot's devices and CMOS offsets from.
# Both descriptions end up with OVMF's output directory, Build/OvmfX64 of
# the workspace (OVMF's description, which they include, sets it last), so
# each variant builds in a workspace of its own: an interrupted build can
# only ever leave its own variant's output behind.
#
# Environment: DABREL_QEMU_WORKSPACE (default Build/<EDK II label>-qemu in
# the repo, see tools/env.sh; another variant's is the same name with
# "-<variant>" added),
# DABREL_QEMU_REBUILD=1 to build even when up to date.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
say() { printf '[qemu-build] %s\n' "$*" >&2; }
die() { printf '[qemu-build] error: %s\n' "$*" >&2; exit 1; }

VARIANT=component
while [ $# -gt 0 ]; do
  case "$1" in
    --variant) VARIANT="${2:-}"; shift 2 || shift ;;
    *) die "unknown argument: $1" ;;
  esac
done
VARIANT_DEFINES=()
WORKSPACE_OF="$VARIANT"
# The board layout (DabrelQemuPkg/Layout/<name>.dsc.inc) and the name of
# this variant's flash images, log and stamp in the workspace.
LAYOUT=Default
case "$VARIANT" in
  component) PLATFORM=DabrelQemuX64 ;;
  wide) PLATFORM=DabrelQemuX64Wide ;;
  s3-off) PLATFORM=DabrelQemuX64 VARIANT_DEFINES=(-D DABREL_S3_BOOT_SCRIPT=FALSE) ;;
  fifo-off) PLATFORM=DabrelQemuX64 VARIANT_DEFINES=(-D DABREL_UART_FIFO_CONTROL=0x00) WORKSPACE_OF=component ;;
  layout-moved) PLATFORM=DabrelQemuX64 LAYOUT=Moved WORKSPACE_OF=component ;;
  layout-one-uart) PLATFORM=DabrelQemuX64 LAYOUT=OneUart WORKSPACE_OF=component ;;
  release) PLATFORM=DabrelQemuX64 ;;
  *) die "unknown variant '$VARIANT' (component, wide, s3-off, fifo-off, layout-moved, layout-one-uart or release)" ;;
esac
LABEL="$PLATFORM"
[ "$VARIANT" != fifo-off ] || LABEL=DabrelQemuX64FifoOff
[ "$LAYOUT" = Default ] || LABEL="DabrelQemuX64$LAYOUT"
[ "$LAYOUT" = Default ] || VARIANT_DEFINES+=(-D "DABREL_QEMU_LAYOUT=$LAYOUT")
LAYOUT_FILE="$REPO/DabrelQemuPkg/Layout/$LAYOUT.dsc.inc"

# The OVMF build needs iasl (ACPI tables), the boots need QEMU and the
# UEFI Shell's FAT disk mtools; the bootstrap installs them with the rest
# when run as root, or names the apt-get command otherwise.
export DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }iasl:acpica-tools qemu-system-x86_64:qemu-system-x86 mcopy:mtools"
# A workspace of its own per variant (Build/<EDK II label>-qemu and
# Build/<EDK II label>-qemu-wide), so that this build and the package build
# never share BaseTools' configuration or output directories, and neither do
# two EDK II trees or two variants.
suffix=""
[ "$WORKSPACE_OF" = component ] || suffix="-$WORKSPACE_OF"
if [ -n "${DABREL_QEMU_WORKSPACE:-}" ]; then
  export DABREL_WORKSPACE="$DABREL_QEMU_WORKSPACE$suffix"
else
  unset DABREL_WORKSPACE
  export DABREL_WORKSPACE_SUFFIX="-qemu$suffix"
fi
# shellcheck disable=SC1091
. "$REPO/tools/env.sh"

TARGET=DEBUG
[ "$VARIANT" != release ] || TARGET=RELEASE
TOOLCHAIN="$DABREL_TOOLCHAIN"
# OVMF's UEFI Shell in the component build (and its FIFO-off variant,
# which shares its workspace), whose Shell.efi the shell-log scenario boots
# from a FAT disk to run DabrelLog (a disk's loader, because current
# upstream OVMF registers its built-in Shell as an application that BDS
# does not boot by itself); the other variants boot no Shell and leave it
# out for build time. (The network stack stays: OVMF's description sets network PCDs
# unconditionally and fails to build with NETWORK_ENABLE=FALSE.)
SHELL_BUILT=FALSE
[ "$WORKSPACE_OF" != component ] || SHELL_BUILT=TRUE
BUILD_DEFINES=(-D "BUILD_SHELL=$SHELL_BUILT" "${VARIANT_DEFINES[@]}")
GEN="$WORKSPACE/DabrelQemuGen"
OUTPUT="$WORKSPACE/Build/OvmfX64"
FV_BUILT="$OUTPUT/${TARGET}_${TOOLCHAIN}/FV"
CODE="$WORKSPACE/${LABEL}_CODE.fd"
VARS="$WORKSPACE/${LABEL}_VARS.fd"
# DabrelDxe.efi as built into CODE, whose section layout the boots' image
# protection check reads (qemu-judge, DabrelQemuPkg/Host/ImageProtection.hpp).
DABREL_IMAGE="$WORKSPACE/${LABEL}_DabrelDxe.efi"
# The memory log's Shell application, and in the component build the
# Shell, for the Shell's disk (tools/qemu-boot.sh --shell), beside the
# flash images.
LOG_APP="$WORKSPACE/${LABEL}_DabrelLog.efi"
SHELL_APP="$WORKSPACE/${LABEL}_Shell.efi"
# The layout the firmware was built with, for the boots.
LAYOUT_COPY="$WORKSPACE/${LABEL}_Layout.dsc.inc"
STAMP="$WORKSPACE/$LABEL.stamp"
LOG="$WORKSPACE/$LABEL-build.log"
mkdir -p "$GEN"

DSC="$REPO/DabrelQemuPkg/$PLATFORM.dsc"

# ------------------------------------------------------ derived flash layout
generate_fdf() {
  # Every edit is tied to one anchor line of OVMF's flash description and
  # must match exactly once; a changed EDK II tree stops the build here
  # instead of producing a firmware without the demo.
  awk '
    BEGIN { apriori = 0; hook = 0; fv = 0; serial = 0; pei = 0 }
    /^APRIORI DXE[[:space:]]*\{/ { apriori = 1 }
    apriori && /^\}/ { apriori = 0 }
    # The copy lives outside OvmfPkg: its own includes are OvmfPkg-relative.
    /^!include[[:space:]]+[^\/]+$/ { sub(/^!include[[:space:]]+/, "!include OvmfPkg/"); print; next }
    /^[[:space:]]*INF[[:space:]]+MdeModulePkg\/Bus\/Pci\/PciSioSerialDxe\/PciSioSerialDxe\.inf[[:space:]]*$/ {
      print "# DabrelQemuX64: OVMF ISA serial driver left out; COM1 and COM2 belong to DabrelPkg'"'"'s debug library."
      serial++; next
    }
    { print }
    apriori && /^[[:space:]]*INF[[:space:]]+MdeModulePkg\/Universal\/PCD\/Dxe\/Pcd\.inf[[:space:]]*$/ {
      print "  # DabrelQemuX64: the debug hook exists before any module with DabrelPkg'"'"'s debug library starts."
      print "  INF  DabrelQemuPkg/Driver/DemoHookDxe/DemoHookDxe.inf"
      hook++
    }
    !apriori && /^INF[[:space:]]+MdeModulePkg\/Universal\/BdsDxe\/BdsDxe\.inf[[:space:]]*$/ {
      print "!include DabrelQemuPkg/Platform/DabrelQemuDxe.fdf.inc"
      fv++
    }
    /^INF[[:space:]]+OvmfPkg\/PlatformPei\/PlatformPei\.inf[[:space:]]*$/ {
      print "!include DabrelQemuPkg/Platform/DabrelQemuPei.fdf.inc"
      pei++
    }
    END {
      if (hook != 1 || fv != 1 || serial != 1 || pei != 1) {
        printf "anchors in OvmfPkgX64.fdf: APRIORI DXE Pcd.inf %d, BdsDxe.inf %d, PciSioSerialDxe.inf %d, PlatformPei.inf %d (each must be 1)\n", hook, fv, serial, pei > "/dev/stderr"
        exit 1
      }
    }
  ' "$EDK2/OvmfPkg/OvmfPkgX64.fdf" >"$GEN/DabrelQemuX64.fdf.tmp" ||
    die "cannot derive the flash description from $EDK2/OvmfPkg/OvmfPkgX64.fdf"
  {
    echo "# Generated by tools/qemu-build.sh from OvmfPkg/OvmfPkgX64.fdf; do not edit."
    cat "$GEN/DabrelQemuX64.fdf.tmp"
  } >"$GEN/DabrelQemuX64.fdf"
  rm -f "$GEN/DabrelQemuX64.fdf.tmp"
}

# ------------------------------------------------------------- up to date?
inputs_digest() {
  {
    echo "edk2=$EDK2 $(stat -c '%i %Y' "$EDK2/OvmfPkg/OvmfPkgX64.dsc" "$EDK2/OvmfPkg/OvmfPkgX64.fdf" 2>/dev/null | tr '\n' ' ')"
    echo "build=$LABEL $PLATFORM $TARGET $TOOLCHAIN ${BUILD_DEFINES[*]}"
    (cd "$REPO" && find DabrelPkg DabrelQemuPkg tools/qemu-build.sh -type f \
        ! -path 'DabrelQemuPkg/Host/*' ! -path 'DabrelQemuPkg/Os/*' ! -name '*.md' -print0 | sort -z | xargs -0 sha256sum)
  } | sha256sum | cut -d' ' -f1
}

# ------------------------------------------------ variable-store host tool
# Built (by tools/host-tools.sh) against the variable-store and
# firmware-volume headers of the tree the firmware is built from, beside
# the flash images, where tools/qemu-boot.sh looks for it.
"$REPO/tools/host-tools.sh" --edk2 "$EDK2" --out "$WORKSPACE/host" || die "cannot build the variable-store tool"
# The layout must be one the boots can put devices for (the judge's parser
# says why not) before anything is built with it.
"$REPO/tools/host-tools.sh" || die "cannot build the host tools"
"$REPO/Build/host-tools/qemu-judge" layout "$LAYOUT_FILE" >/dev/null || die "no usable board layout $LAYOUT_FILE"

digest="$(inputs_digest)"
if [ "${DABREL_QEMU_REBUILD:-0}" != 1 ] && [ -f "$CODE" ] && [ -f "$VARS" ] && [ -f "$DABREL_IMAGE" ] && [ -f "$LOG_APP" ] &&
  { [ "$SHELL_BUILT" = FALSE ] || [ -f "$SHELL_APP" ]; } && [ -f "$STAMP" ] &&
  cmp -s "$LAYOUT_FILE" "$LAYOUT_COPY" &&
  [ "$(cat "$STAMP")" = "$digest" ]; then
  say "firmware up to date: $CODE"
  echo "$CODE"
  exit 0
fi

generate_fdf

# ------------------------------------------------------------------- build
if [ -f "$FV_BUILT/OVMF_CODE.fd" ]; then
  say "sources changed: rebuilding $PLATFORM, $VARIANT variant (incremental)"
else
  say "building $PLATFORM, $VARIANT variant: OVMF X64 with DabrelDxe and the demo drivers ($TARGET, $TOOLCHAIN, $(nproc) jobs)"
  say "the first build compiles every module of the platform; its progress follows, the count and the seconds at its end"
fi
say "full log: $LOG"
rm -f "$STAMP"
start=$SECONDS
: >"$LOG.start" # the modules linked from here on are the ones this build made
# Condense BaseTools' output to a progress line every few dozen modules.
progress() {
  local line n=0 fds=0
  while IFS= read -r line; do
    case "$line" in
      "Processing meta-data"*) say "reading the platform description" ;;
      "Building ... "*)
        n=$((n + 1))
        [ $((n % 25)) -ne 0 ] || say "$n modules started ($((SECONDS - start)) s)" ;;
      "GenFds "* | "Generating FD"* | "Generate Region"*)
        if [ "$fds" -eq 0 ]; then say "all $n modules compiled; creating the flash image ($((SECONDS - start)) s)"; fds=1; fi ;;
      *": error "* | *"build.py..."*) printf '%s\n' "$line" >&2 ;;
    esac
  done
}
set +e
build -p "$DSC" -f "$GEN/DabrelQemuX64.fdf" -a X64 -t "$TOOLCHAIN" -b "$TARGET" \
  -n "$(nproc)" "${BUILD_DEFINES[@]}" 2>&1 | tee "$LOG" | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ] || [ ! -f "$FV_BUILT/OVMF_CODE.fd" ] || [ ! -f "$FV_BUILT/OVMF_VARS.fd" ]; then
  echo "----- last lines of $LOG -----" >&2
  tail -40 "$LOG" >&2
  die "OVMF build failed (status $status)"
fi
cp "$FV_BUILT/OVMF_CODE.fd" "$CODE.tmp"
cp "$FV_BUILT/OVMF_VARS.fd" "$VARS.tmp"
cp "$OUTPUT/${TARGET}_${TOOLCHAIN}/X64/DabrelDxe.efi" "$DABREL_IMAGE.tmp"
cp "$OUTPUT/${TARGET}_${TOOLCHAIN}/X64/DabrelLog.efi" "$LOG_APP.tmp"
mv "$CODE.tmp" "$CODE"
mv "$VARS.tmp" "$VARS"
mv "$DABREL_IMAGE.tmp" "$DABREL_IMAGE"
mv "$LOG_APP.tmp" "$LOG_APP"
cp "$LAYOUT_FILE" "$LAYOUT_COPY"
if [ "$SHELL_BUILT" = TRUE ]; then
  cp "$OUTPUT/${TARGET}_${TOOLCHAIN}/X64/Shell.efi" "$SHELL_APP.tmp"
  mv "$SHELL_APP.tmp" "$SHELL_APP"
fi
rm -f "$WORKSPACE/$PLATFORM.fd" # the single image of earlier builds
echo "$digest" >"$STAMP"
say "firmware built in $((SECONDS - start)) s ($(find "$OUTPUT/${TARGET}_${TOOLCHAIN}/X64" -maxdepth 1 -name '*.efi' -newer "$LOG.start" | wc -l) modules linked, layout $LAYOUT): $CODE and $(basename "$VARS")"
echo "$CODE"
