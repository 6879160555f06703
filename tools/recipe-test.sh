#!/usr/bin/env bash
# The recipe test: way B of docs/integration.md, the integration guide,
# applied as written to copies of the EDK II tree's own, unmodified OVMF
# descriptions, built with EDK II's build and booted.
#
# The snippets are taken out of docs/integration.md (RECIPE_PAGE below),
# never retyped here: each fenced block that follows a line
# "<!-- recipe: KIND [ARG] [for PLATFORM...] -->" is one, its indentation
# removed; with a "for" list it is for those platforms only (the page's
# text says for which boards: the components of the DXE architecture,
# Microvm's settings, each platform's serial console). KIND says what the
# page tells a platform to do with it:
#   dsc              append to the platform's DSC (the page's first rule:
#                    at the end, after the platform's own sections);
#   fdf SECTION      add to the flash description's [SECTION];
#   fdf-remove       delete these INF lines from the flash description.
# The test adds nothing of the recipe's itself. It only adds, to each copy,
# marker modules of its own (DabrelQemuPkg/Driver/RecipeMarker*), one per
# module type the recipe maps (PEIM, DXE_DRIVER, DXE_RUNTIME_DRIVER,
# UEFI_DRIVER, and DXE_SMM_DRIVER in the SMM build), each in the components
# of its phase's architecture: each prints one line through whatever
# DebugLib its type is mapped to, and the DXE marker ends QEMU at
# ReadyToBoot, once BDS has connected the devices and is about to boot.
# The builds that go through S3 also get the QEMU platform's S3 cycle
# modules: the demo producer (DemoProducerDxe, which queues its writes to
# HPET comparators 3 to 7) and the S3 demo (DemoS3Dxe, which queues its
# own, suspends once the boot script is locked and reports the registers
# from its waking vector).
#
# The platforms (platform_info): OvmfPkgX64; OvmfPkgIa32X64, PEI in IA32
# and DXE in X64, built with SMM_REQUIRE so that it is the SMM build too;
# OvmfPkgIa32, every phase in IA32; MicrovmX64 (OvmfPkg/Microvm), QEMU's
# microvm machine. One that the EDK II tree lacks is skipped ("SKIP:
# recipe/<platform>", counted neither way). Per platform:
#   1. build: EDK II's build on the copied DSC and FDF (DEBUG, no Shell);
#   2. mapping: from the build's generated makefiles, every module of a
#      mapped type links the library's instance of its phase (the modules
#      the page names as overrides excepted, and required to keep the
#      platform's), and SEC, the PEI core and the DXE core keep the
#      platform's; counts per module type are printed;
#   3. boot (TCG; DABREL_QEMU_ACCEL=kvm for KVM): QEMU q35 (the SMM build
#      with smm=on and the flash secure, as OVMF's SMM variable store
#      needs), or microvm twice, with pcie=on and pcie=off; -kernel the DXE
#      marker's own image (any PE image makes OVMF's BDS signal ReadyToBoot
#      before it starts it); every UART of the board layout must carry
#      COM1's bytes (on microvm, whose one UART is COM1, the port the test
#      watches at 0x2F8 must receive nothing), COM1 every marker line, and
#      neither port, OVMF's debug
#      console (0x402) nor the post-code port (0xCB0) may show an
#      assertion; no marker line may reach OVMF's debug console (a marker
#      there printed through the platform's DebugLib);
#   4. the SMM build and OvmfPkgIa32: S3. On the SMM build the S3 Save
#      State driver and S3Resume2Pei must link the SMM lock box libraries
#      (from the makefiles). A second boot of the same image,
#      tools/qemu-boot.sh [--smm] --s3-cycle 1, goes through a suspend and
#      resume: the registers DabrelDxe wrote at End of DXE, which QEMU
#      resets on wake, must hold those values again at the waking vector
#      (qemu-judge s3-cycle, the QEMU platform's S3 rules); COM1 must equal
#      COM2 and no assertion show;
#   5. the SMM build: Linux on the same image (tools/qemu-boot.sh --smm
#      --os --s3-cycle 3: through ExitBootServices, a suspend from Linux and
#      the resume, a reboot into a second boot that ends QEMU), judged by
#      qemu-judge recipe-os by the OS scenarios' rules; Microvm: the same
#      guest without S3 (microvm has no sleep state) on microvm with PCIe,
#      judged by qemu-judge recipe-os DIR microvm (nothing on the watched
#      COM2 port throughout).
# Every build also carries drivers whose entry points fail
# (DabrelQemuPkg/Driver/DemoUnsupported, one per mapped DXE type and, in
# the SMM build, the SMM one), each right before the marker of its type,
# which is then loaded into its pages; the boots that end at ReadyToBoot are
# judged by qemu-judge recipe-boot (the markers, COM1 against COM2, no
# assertion, and those drivers ran, failed and left their pages to others).
# And once, on the first platform built: the recipe's DSC snippets pasted
# before the platform's own sections (right after [Defines]) must be
# caught: the same mapping check, on that copy's generated makefiles (build
# genmake, nothing compiled), must find the platform's DebugLib.
#
# One "PASS: recipe/<platform>" or "FAIL: recipe/<platform>" line per
# platform, "PASS/FAIL: recipe/misplaced-snippet", details indented; figures
# (build, boot, S3 boot and Linux boot seconds) on stderr. Exit status non-zero on any failure.
#
# Usage: tools/recipe-test.sh [--platform OvmfPkgX64|OvmfPkgIa32X64|OvmfPkgIa32|MicrovmX64]...
#   (default: all four)
# Environment: DABREL_RECIPE_WORKSPACE (default Build/<EDK II label>-recipe),
# DABREL_QEMU_TIMEOUT (seconds per boot, default 240), DABREL_QEMU_ACCEL.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The page whose way B this test applies: the integration guide.
RECIPE_PAGE="$REPO/docs/integration.md"
say() { printf '[recipe-test] %s\n' "$*" >&2; }
die() { printf '[recipe-test] error: %s\n' "$*" >&2; exit 2; }

platforms=()
while [ $# -gt 0 ]; do
  case "$1" in
    --platform)
      [ $# -ge 2 ] || die "--platform needs a value"
      case "$2" in
        OvmfPkgX64 | OvmfPkgIa32X64 | OvmfPkgIa32 | MicrovmX64) platforms+=("$2") ;;
        *) die "unknown platform '$2' (OvmfPkgX64, OvmfPkgIa32X64, OvmfPkgIa32 or MicrovmX64)" ;;
      esac
      shift 2 ;;
    *) die "unknown argument: $1" ;;
  esac
done
[ ${#platforms[@]} -gt 0 ] || platforms=(OvmfPkgX64 OvmfPkgIa32X64 OvmfPkgIa32 MicrovmX64)

export DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }iasl:acpica-tools qemu-system-x86_64:qemu-system-x86"
if [ -n "${DABREL_RECIPE_WORKSPACE:-}" ]; then
  export DABREL_WORKSPACE="$DABREL_RECIPE_WORKSPACE"
else
  unset DABREL_WORKSPACE
  export DABREL_WORKSPACE_SUFFIX="-recipe"
fi
# shellcheck disable=SC1091
. "$REPO/tools/env.sh" || die "cannot set up the EDK II environment"
TOOLCHAIN="$DABREL_TOOLCHAIN"
GEN="$WORKSPACE/RecipeGen"
mkdir -p "$GEN"
failed=0

# ------------------------------------------------------------- snippets
# extract KIND PLATFORM: every snippet of that kind for PLATFORM, in the
# page's order. A marker "<!-- recipe: KIND [ARG] [for PLATFORM...] -->"
# with a "for" list holds for the platforms it names only (the page's
# words beside it say which boards those are); without one, for every
# platform. ARG-less kinds print the lines; the fdf kind prints
# "SECTION<TAB>line" for each line.
extract() {
  awk -v want="$1" -v platform="$2" '
    /^[[:space:]]*<!-- recipe: .* -->[[:space:]]*$/ {
      line = $0
      sub(/^[[:space:]]*<!-- recipe: /, "", line); sub(/ -->[[:space:]]*$/, "", line)
      n = split(line, w, " "); kind = w[1]; arg = ""; listed = 0; mine = 0
      for (i = 2; i <= n; i++) {
        if (w[i] == "for") { listed = 1 } else if (listed) { if (w[i] == platform) mine = 1 } else { arg = w[i] }
      }
      armed = (kind == want) && (!listed || mine); next
    }
    armed && !inside && /^[[:space:]]*```/ {
      inside = 1; fence = $0; sub(/^[[:space:]]+/, "", fence); indent = length($0) - length(fence); next
    }
    inside && /^[[:space:]]*```[[:space:]]*$/ { inside = 0; armed = 0; print ""; next }
    inside {
      text = $0
      if (substr(text, 1, indent) ~ /^[[:space:]]*$/) { text = substr(text, indent + 1) }
      if (arg != "") { print arg "\t" text } else { print text }
    }
    armed && !inside && NF > 0 && !/^[[:space:]]*```/ { armed = 0 }
  ' "$RECIPE_PAGE"
}

# snippets PLATFORM: the platform's snippets into DSC_SNIPPETS, FDF_SNIPPETS
# and FDF_REMOVE; 1 (with the reason on stderr) when a kind has none.
snippets() {
  local kind
  DSC_SNIPPETS="$(extract dsc "$1")"
  FDF_SNIPPETS="$(extract fdf "$1")"
  FDF_REMOVE="$(extract fdf-remove "$1" | sed '/^[[:space:]]*$/d')"
  for kind in DSC_SNIPPETS FDF_SNIPPETS FDF_REMOVE; do
    if [ -z "${!kind}" ]; then
      printf '    %s has no recipe snippet of kind %s for %s (<!-- recipe: ... --> before a fenced block)\n' "${RECIPE_PAGE#"$REPO/"}" "$(echo "${kind%%_*}" | tr 'A-Z_' 'a-z-')" "$1"
      return 1
    fi
  done
}

# ------------------------------------------------------------ platforms
# platform_info PLATFORM: where OVMF keeps its descriptions (dsc_in and
# fdf_in, in the EDK II tree), the architectures its PEI and DXE phases
# are built for (pei_arch, dxe_arch; arch_args for build), whether it is
# the SMM build (smm), whether it goes through the S3 cycle (s3: the SMM
# build, with the boot script in SMM's lock box; OvmfPkgIa32, the only
# build whose DabrelDxe, table and boot script records are IA32 code), its
# output folder (out) and the QEMU machine it boots on (machine: q35, with
# split CODE and VARS flash; microvm, one image on -bios, and one UART,
# the one QEMU's microvm has).
platform_info() {
  dsc_in="OvmfPkg/$1.dsc" fdf_in="OvmfPkg/$1.fdf" pei_arch=IA32 dxe_arch=X64 smm=0 s3=0 machine=q35
  case "$1" in
    OvmfPkgX64) pei_arch=X64 out=OvmfX64 ;;
    OvmfPkgIa32X64) smm=1 s3=1 out=OvmfIa32X64 ;;
    OvmfPkgIa32) dxe_arch=IA32 s3=1 out=OvmfIa32 ;;
    MicrovmX64)
      dsc_in=OvmfPkg/Microvm/MicrovmX64.dsc fdf_in=OvmfPkg/Microvm/MicrovmX64.fdf
      pei_arch=X64 out=MicrovmX64 machine=microvm ;;
  esac
  arch_args=(-a "$pei_arch")
  [ "$dxe_arch" = "$pei_arch" ] || arch_args+=(-a "$dxe_arch")
}

# ------------------------------------------------------ derived descriptions
# derive_dsc PLATFORM OUT PLACE OUTPUT: OVMF's DSC with the platform's
# recipe snippets at the end (PLACE "end") or right after its [Defines]
# section ("early", the misplacement the page warns of), then the markers,
# each in the components of the architecture its phase is built for.
# platform_info and snippets must have run for PLATFORM.
derive_dsc() {
  local platform="$1" out="$2" place="$3" output="$4"
  # The DXE, runtime and UEFI markers and the drivers whose entry points
  # fail, each failed driver loaded right before the marker of its type,
  # are linked with 64 KiB sections: every one of them is then the same
  # number of pages (headers, code, data and relocations, each under 64
  # KiB), so the marker takes the failed driver's pages again whatever
  # else is free. The core gives an image the highest free range that
  # fits: a marker with more pages fits the freed range only when the
  # pages below it are free too (IA32 packs sections to 0x40 bytes, and
  # its DXE marker is some 0x900 bytes larger than the failed driver), one
  # with fewer may fit a higher hole the failed driver did not.
  local same_pages="    <BuildOptions>
      GCC:*_*_*_DLINK_FLAGS = -z common-page-size=0x10000"
  awk -v place="$place" -v snippets="$DSC_SNIPPETS" -v output="$output" '
    function flush() { if (!done) { print "# ---- the recipe (docs/integration.md), pasted before the platform'"'"'s own sections"; print snippets; done = 1 } }
    place == "early" && /^[[:space:]]*\[/ && seen_defines && !/^[[:space:]]*\[Defines\]/ { flush() }
    /^[[:space:]]*\[Defines\]/ { seen_defines = 1 }
    /^[[:space:]]*OUTPUT_DIRECTORY[[:space:]]*=/ { print "  OUTPUT_DIRECTORY = " output; next }
    { print }
  ' "$EDK2/$dsc_in" >"$out.tmp" || return 1
  {
    cat "$out.tmp"
    if [ "$place" = end ]; then
      echo "# ---- the recipe (docs/integration.md), at the end"
      printf '%s\n' "$DSC_SNIPPETS"
    fi
    echo "# ---- tools/recipe-test.sh: one marker module per mapped module type"
    echo "[Components.$pei_arch]"
    echo "  DabrelQemuPkg/Driver/RecipeMarkerPei/RecipeMarkerPei.inf"
    echo "[Components.$dxe_arch]"
    echo "  DabrelQemuPkg/Driver/RecipeMarkerDxe/RecipeMarkerDxe.inf {"
    echo "    <LibraryClasses>"
    echo "      DemoDebugPortLib|DabrelQemuPkg/Library/DemoDebugPortLib/DemoDebugPortLib.inf"
    echo "      DemoImageListLib|DabrelQemuPkg/Library/DemoImageListLib/DemoImageListLib.inf"
    echo "$same_pages"
    echo "  }"
    echo "  DabrelQemuPkg/Driver/RecipeMarkerRuntimeDxe/RecipeMarkerRuntimeDxe.inf {"
    echo "$same_pages"
    echo "  }"
    echo "  DabrelQemuPkg/Driver/RecipeMarkerUefiDriver/RecipeMarkerUefiDriver.inf {"
    echo "$same_pages"
    echo "  }"
    echo "# ---- tools/recipe-test.sh: drivers whose entry points fail, one per mapped DXE module type"
    echo "  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedDxe.inf {"
    echo "$same_pages"
    echo "  }"
    echo "  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedRuntimeDxe.inf {"
    echo "$same_pages"
    echo "  }"
    echo "  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedUefiDriver.inf {"
    echo "$same_pages"
    echo "  }"
    echo "!if \$(SMM_REQUIRE) == TRUE"
    echo "  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedSmm.inf"
    echo "  DabrelQemuPkg/Driver/RecipeMarkerSmm/RecipeMarkerSmm.inf"
    echo "!endif"
    if [ "$s3" = 1 ]; then
      echo "# ---- tools/recipe-test.sh: the S3 cycle's modules"
      echo "  DabrelQemuPkg/Driver/DemoProducerDxe/DemoProducerDxe.inf"
      echo "  DabrelQemuPkg/Driver/DemoS3Dxe/DemoS3Dxe.inf {"
      echo "    <LibraryClasses>"
      echo "      DemoDebugPortLib|DabrelQemuPkg/Library/DemoDebugPortLib/DemoDebugPortLib.inf"
      echo "      DemoFwCfgMaskLib|DabrelQemuPkg/Library/DemoFwCfgMaskLib/DemoFwCfgMaskLib.inf"
      echo "  }"
    fi
  } >"$out"
  rm -f "$out.tmp"
}

# derive_fdf PLATFORM OUT: OVMF's FDF with the platform's recipe lines
# added to and removed from their sections, then the markers. Every removed
# line must be found once.
derive_fdf() {
  local platform="$1" out="$2"
  awk -v adds="$FDF_SNIPPETS" -v removes="$FDF_REMOVE" -v dir="$(dirname "$fdf_in")" -v s3="$s3" '
    function norm(s) { gsub(/[[:space:]]+/, " ", s); sub(/^ /, "", s); sub(/ $/, "", s); return s }
    function close_section() {
      if (section == "FV.DXEFV") {
        print "# ---- tools/recipe-test.sh: the markers, each after a driver of its type whose entry point"
        print "# fails: the marker is the next image of that type and is loaded into the failed one'"'"'s pages"
        print "INF  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedDxe.inf"
        print "INF  DabrelQemuPkg/Driver/RecipeMarkerDxe/RecipeMarkerDxe.inf"
        print "INF  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedRuntimeDxe.inf"
        print "INF  DabrelQemuPkg/Driver/RecipeMarkerRuntimeDxe/RecipeMarkerRuntimeDxe.inf"
        print "INF  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedUefiDriver.inf"
        print "INF  DabrelQemuPkg/Driver/RecipeMarkerUefiDriver/RecipeMarkerUefiDriver.inf"
        print "!if $(SMM_REQUIRE) == TRUE"
        print "INF  DabrelQemuPkg/Driver/DemoUnsupported/DemoUnsupportedSmm.inf"
        print "INF  DabrelQemuPkg/Driver/RecipeMarkerSmm/RecipeMarkerSmm.inf"
        print "!endif"
        if (s3) {
          print "# ---- tools/recipe-test.sh: the S3 cycle'"'"'s modules"
          print "INF  DabrelQemuPkg/Driver/DemoProducerDxe/DemoProducerDxe.inf"
          print "INF  DabrelQemuPkg/Driver/DemoS3Dxe/DemoS3Dxe.inf"
        }
      }
      if (section == "FV.PEIFV") {
        print "# ---- tools/recipe-test.sh: the marker"
        print "INF  DabrelQemuPkg/Driver/RecipeMarkerPei/RecipeMarkerPei.inf"
      }
      if (section in add) { print "# ---- the recipe (docs/integration.md)"; printf "%s", add[section]; added[section] = 1 }
    }
    BEGIN {
      n = split(adds, a, "\n")
      for (i = 1; i <= n; i++) {
        if (split(a[i], f, "\t") == 2 && f[2] !~ /^[[:space:]]*$/) { add[f[1]] = add[f[1]] f[2] "\n" }
      }
      n = split(removes, r, "\n")
      for (i = 1; i <= n; i++) { drop[norm(r[i])] = 0 }
    }
    /^!include[[:space:]]+[^\/]+$/ { sub(/^!include[[:space:]]+/, "!include " dir "/") }
    /^[[:space:]]*\[/ {
      close_section()
      section = $0; gsub(/^[[:space:]]*\[|\][[:space:]]*$/, "", section)
    }
    (norm($0) in drop) { drop[norm($0)]++; print "# ---- removed by the recipe (docs/integration.md): " $0; next }
    { print }
    END {
      close_section()
      bad = 0
      for (s in add) if (!(s in added)) { printf "no section [%s] for the recipe'"'"'s lines\n", s > "/dev/stderr"; bad = 1 }
      for (l in drop) if (drop[l] != 1) { printf "the recipe removes \"%s\", found %d times (must be 1)\n", l, drop[l] > "/dev/stderr"; bad = 1 }
      exit bad
    }
  ' "$EDK2/$fdf_in" >"$out"
}

# -------------------------------------------------------------- mapping
# mapping_check BUILD_DIR STRICT: which DebugLib every module links, from
# the generated makefiles: "ok" lines, "bad" lines; returns 1 when a module
# of a mapped type keeps another DebugLib (or an override or a core takes
# the library), printing each. STRICT=0 only counts.
mapping_check() {
  local dir="$1"
  find "$dir" -name GNUmakefile -path '*/X64/*' -o -name GNUmakefile -path '*/IA32/*' | sort |
    while read -r mk; do
      type="$(sed -n 's/^MODULE_TYPE = //p' "$mk" | head -1)"
      name="$(sed -n 's/^MODULE_NAME = //p' "$mk" | head -1)"
      # Libraries have makefiles too; only modules list the libraries they link.
      grep -q '^STATIC_LIBRARY_FILES' "$mk" || continue
      lib=other
      if grep -q 'DabrelDebugLib/PeiDabrelDebugLib/OUTPUT/PeiDabrelDebugLib.lib' "$mk"; then
        lib=pei
      elif grep -q 'DabrelDebugLib/SmmDabrelDebugLib/OUTPUT/SmmDabrelDebugLib.lib' "$mk"; then
        lib=smm
      elif grep -q 'DabrelDebugLib/DxeDabrelDebugLib/OUTPUT/DxeDabrelDebugLib.lib' "$mk"; then
        lib=dxe
      fi
      printf '%s %s %s\n' "$type" "$name" "$lib"
    done
}

# judge_mapping LIST: the mapping verdict for one build (prints problems).
judge_mapping() {
  awk '
    function want(type, name) {
      if (name == "PcdDxe" || name == "DevicePathDxe") return "other"   # the page names them: BasePcdLibNull
      if (type == "PEIM") return "pei"
      if (type == "DXE_DRIVER" || type == "DXE_RUNTIME_DRIVER" || type == "UEFI_DRIVER") return "dxe"
      if (type == "DXE_SMM_DRIVER") return "smm"
      return "other"                                                    # SEC, the cores, applications
    }
    {
      type = $1; name = $2; lib = $3; total[type]++
      if (lib != "other") on[type]++
      if (lib != want(type, name)) { printf "    %s %s links %s DebugLib, the recipe gives it %s\n", type, name, lib, want(type, name); bad++ }
    }
    END {
      for (t in total) printf "    %s: %d of %d modules on the library\n", t, on[t] + 0, total[t] > "/dev/stderr"
      exit bad > 0
    }
  ' "$1"
}

# lockbox_check BUILD_DIR: on the SMM build, the boot script DabrelDxe's
# records go into is kept in SMM's lock box: the S3 Save State driver saves
# it through the lock box library that talks to SMM, and S3Resume2Pei
# restores it through the PEI one. Problems on stdout.
lockbox_check() {
  local dir="$1" module lib mk
  while read -r module lib; do
    mk="$(find "$dir" -path "*/$module/$module/GNUmakefile" | head -1)"
    if [ -z "$mk" ]; then
      echo "    the SMM build has no $module"
    elif ! grep -q "/$lib/OUTPUT/$lib.lib" "$mk"; then
      echo "    $module does not link $lib: the boot script is not kept in SMM's lock box"
    fi
  done <<'EOF_LIBS'
S3SaveStateDxe SmmLockBoxDxeLib
S3Resume2Pei SmmLockBoxPeiLib
EOF_LIBS
}

# ---------------------------------------------------------------- boot
# layout_of RUN_DIR: the board layout the platform's firmware is built
# with, into RUN_DIR/layout.dsc.inc for the judge: the package's values,
# the Default layout (DabrelQemuPkg/Layout/Default.dsc.inc), with each of
# its settings that the platform's recipe snippets set taken from them
# (Microvm's one UART). platform_info and snippets must have run.
layout_of() {
  awk -v snippets="$DSC_SNIPPETS" '
    BEGIN {
      n = split(snippets, l, "\n")
      for (i = 1; i <= n; i++) {
        if (l[i] ~ /^[[:space:]]*gDabrelDebugTokenSpaceGuid\.Pcd[A-Za-z]+\|/) {
          name = l[i]; sub(/^[[:space:]]*/, "", name); sub(/\|.*/, "", name); set[name] = l[i]
        }
      }
    }
    /^[[:space:]]*gDabrelDebugTokenSpaceGuid\.Pcd[A-Za-z]+\|/ {
      name = $0; sub(/^[[:space:]]*/, "", name); sub(/\|.*/, "", name)
      if (name in set) { print set[name]; next }
    }
    { print }
  ' "$REPO/DabrelQemuPkg/Layout/Default.dsc.inc" >"$1/layout.dsc.inc"
}

# boot RUN_DIR KERNEL [PCIE [GUEST]]: one boot of the build in $built, on
# the platform's machine (platform_info), with the devices of its board
# layout (layout_of): one 16550 per UART of the layout at its base and
# interrupt, and at each base of the Default layout's UARTs that this
# layout lacks an isa-debugcon that records what is written there
# (unused-<base>.log, listed in the run's settings: nothing may be), and
# the post-code port of the layout. q35 has CODE and VARS flash (the SMM
# build with smm=on and the flash secure, as OVMF's SMM variable store
# needs); microvm its one flash image on -bios, PCIe as PCIE says (on or
# off), and as COM1 its own ISA UART at 0x3F8 (-serial; microvm has that
# one only, a second -serial gives it no second port).
#
# With GUEST (microvm only), Linux instead: the OS scenarios' guest
# (tools/linux-guest.sh, its kernel, initramfs and command line as
# tools/qemu-boot.sh gives them, without S3) on -kernel, the fw_cfg item
# that makes the DXE marker let the first boot go on, and no -no-reboot:
# the guest reboots into a second boot, which the marker ends. The run's
# settings and result are written as tools/qemu-boot.sh writes them.
boot() {
  local run="$1" kernel="$2" pcie="${3:-off}" guest="${4:-}" accel="${DABREL_QEMU_ACCEL:-tcg}" status
  local machine_args=() firmware=() uarts=() os_args=() reboot=(-no-reboot) watched="" base k n
  local uart_bases uart_irqs mask_cmos selector_cmos post_port post_code sio_index sio_data bases irqs default_bases
  rm -rf "$run"
  mkdir -p "$run"
  layout_of "$run"
  eval "$("$REPO/Build/host-tools/qemu-judge" layout "$REPO/DabrelQemuPkg/Layout/Default.dsc.inc")" || return 1
  default_bases="$uart_bases"
  eval "$("$REPO/Build/host-tools/qemu-judge" layout "$run/layout.dsc.inc")" || return 1
  read -ra bases <<<"$uart_bases"
  read -ra irqs <<<"$uart_irqs"
  for k in "${!bases[@]}"; do
    n=$((k + 1))
    if [ "$machine" = microvm ] && [ "$k" -eq 0 ] && [ $((bases[k])) -eq $((0x3f8)) ]; then
      uarts+=(-serial "file:$run/com1.log")
    else
      uarts+=(-chardev "file,id=com$n,path=$run/com$n.log" -device "isa-serial,chardev=com$n,iobase=${bases[k]},irq=${irqs[k]}")
    fi
  done
  for base in $default_bases; do
    case " $uart_bases " in
      *" $base "*) ;;
      *) watched+="${watched:+ }$base"
         uarts+=(-chardev "file,id=unused$base,path=$run/unused-$base.log" -device "isa-debugcon,iobase=$base,chardev=unused$base") ;;
    esac
  done
  printf 'accel=%s\nwatched=%s\n' "$accel" "$watched" >"$run/settings"
  if [ -n "$guest" ]; then
    reboot=()
    # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
    # COM1 is 0x3F8 (microvm's own UART), Linux's ttyS0; the init script
    # finds the mask bytes at dabrel.mask_cmos, the layout's.
    os_args=(-fw_cfg name=opt/dabrel/os-boot,string=1 -initrd "$guest/initrd.gz"
      -append "earlycon=uart8250,io,0x3f8,115200 console=ttyS0,115200 panic=0 hpet=disable $(printf 'dabrel.mask_cmos=0x%02X' $((mask_cmos)))")
    kernel="$guest/vmlinuz"
    printf 'os=1\nsmm=0\npcie=%s\n' "$pcie" >>"$run/settings"
  fi
  # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
  if [ "$machine" = microvm ]; then
    # OVMF's Microvm port needs the RTC (its README); ACPI is the default.
    machine_args=(-machine "microvm,rtc=on,pcie=$pcie,accel=$accel")
    firmware=(-bios "$built/FV/MICROVM.fd")
    echo "pcie=$pcie" >"$run/machine"
  else
    machine_args=(-machine "q35,smm=$([ "$smm" = 0 ] && echo off || echo on),accel=$accel")
    # OVMF built with SMM_REQUIRE keeps its variable store behind SMM: the
    # flash is writable from SMM only.
    [ "$smm" = 0 ] || machine_args+=(-global driver=cfi.pflash01,property=secure,value=on)
    cp "$built/FV/OVMF_VARS.fd" "$run/vars.fd"
    firmware=(-drive if=pflash,format=raw,unit=0,readonly=on,file="$built/FV/OVMF_CODE.fd"
      -drive if=pflash,format=raw,unit=1,file="$run/vars.fd")
  fi
  # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
  timeout "${DABREL_QEMU_TIMEOUT:-240}" qemu-system-x86_64 "${machine_args[@]}" -m 512 -smp 1 \
    -nodefaults -display none -monitor none "${reboot[@]}" \
    "${firmware[@]}" "${uarts[@]}" "${os_args[@]}" \
    -chardev file,id=dbg,path="$run/debug.log" -device isa-debugcon,iobase=0x402,chardev=dbg \
    -chardev file,id=post,path="$run/postcodes.bin" -device isa-debugcon,iobase="$post_port",chardev=post \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -kernel "$kernel" >"$run/qemu.log" 2>&1
  status=$?
  echo "$status" >"$run/status"
  # The DXE marker ends QEMU with isa-debug-exit value 0: status (0 << 1) | 1.
  if [ "$status" -eq 1 ]; then echo pass >"$run/result"; elif [ "$status" -ge 124 ]; then echo timeout >"$run/result"; else echo error >"$run/result"; fi
  [ "$status" -eq 1 ]
}

# judge_boot RUN_DIR: the boot that ends at ReadyToBoot, by the judge
# (qemu-judge recipe-boot: every marker's line on COM1 and none on OVMF's
# debug console, every UART of the run's board layout equal to COM1 and
# nothing on a watched port, no assertion, the drivers whose entry points
# fail ran, failed and left their pages to later images); problems on
# stdout, 1 on any.
judge_boot() {
  local run="$1" kind=x64
  [ "$smm" = 0 ] || kind=smm
  "$REPO/Build/host-tools/qemu-judge" recipe-boot "$run" "$kind" >"$run/recipe-boot.verdict" 2>&1 && return 0
  sed -n '/^FAIL: recipe-boot/,$p' "$run/recipe-boot.verdict" | tail -n +3
  return 1
}

judge_clean() { # judge_clean RUN_DIR: every UART equal to COM1, no assertion anywhere
  # shellcheck disable=SC2034 # set by the layout's assignments, some unused here
  local run="$1" bad=0 f uart_bases uart_irqs mask_cmos selector_cmos post_port post_code sio_index sio_data
  eval "$("$REPO/Build/host-tools/qemu-judge" layout "$run/layout.dsc.inc")" || { echo "    no board layout in $run"; return 1; }
  for f in "$run"/com*.log; do
    if ! cmp -s "$run/com1.log" "$f"; then
      echo "    COM1 and $(basename "$f" .log | tr a-z A-Z) differ: $(cmp "$run/com1.log" "$f" 2>&1 | head -1)"
      bad=1
    fi
  done
  for f in com1.log debug.log; do
    if grep -qa "ASSERT" "$run/$f"; then
      echo "    an assertion in $f: $(grep -a ASSERT "$run/$f" | head -1)"
      bad=1
    fi
  done
  if [ -s "$run/postcodes.bin" ] && od -An -tx1 "$run/postcodes.bin" | grep -qw "${post_code#0x}"; then
    echo "    post code $post_code (a failed assertion) on port $post_port"
    bad=1
  fi
  return "$bad"
}

# ------------------------------------------------------------- platforms
skipped=0
for platform in "${platforms[@]}"; do
  platform_info "$platform"
  # A platform the tree does not have (OVMF added and removed some over
  # the releases) is skipped, and counted neither way.
  if [ ! -f "$EDK2/$dsc_in" ] || [ ! -f "$EDK2/$fdf_in" ]; then
    printf 'SKIP: recipe/%s\n    this EDK II tree (%s) has no %s\n' "$platform" "$EDK2" "$dsc_in"
    skipped=$((skipped + 1))
    continue
  fi
  defines=(-D BUILD_SHELL=FALSE)
  [ "$smm" = 0 ] || defines+=(-D SMM_REQUIRE=TRUE)
  output="Build/Recipe$out"
  dsc="$GEN/$platform.dsc" fdf="$GEN/$platform.fdf"
  log="$WORKSPACE/Recipe$platform-build.log"
  if ! snippets "$platform" || ! derive_dsc "$platform" "$dsc" end "$output" || ! derive_fdf "$platform" "$fdf"; then
    printf 'FAIL: recipe/%s\n    the recipe cannot be applied to %s (see above)\n' "$platform" "$EDK2/$dsc_in"
    failed=$((failed + 1))
    continue
  fi
  say "$platform: building with the recipe ($TOOLCHAIN DEBUG ${arch_args[*]} ${defines[*]}, $(nproc) jobs; log: $log)"
  start=$SECONDS
  build -p "$dsc" -f "$fdf" "${arch_args[@]}" -t "$TOOLCHAIN" -b DEBUG -n "$(nproc)" "${defines[@]}" >"$log" 2>&1
  status=$?
  built="$WORKSPACE/$output/DEBUG_$TOOLCHAIN"
  say "$platform: build took $((SECONDS - start)) s (status $status)"
  image="$built/FV/OVMF_CODE.fd"
  [ "$machine" != microvm ] || image="$built/FV/MICROVM.fd"
  if [ "$status" -ne 0 ] || [ ! -f "$image" ]; then
    # OVMF's own description may not build on this tree at all (2022.11's
    # Microvm lists the Shell, whose SecureBootVariableLib it maps only with
    # secure boot): then the platform is skipped, as one the tree lacks.
    # Only a description that EDK II's build refuses before the recipe is
    # applied is excused so, and only when the recipe's copy failed too.
    if ! build -p "$dsc_in" "${arch_args[@]}" -t "$TOOLCHAIN" -b DEBUG -n "$(nproc)" "${defines[@]}" genmake >"$log.unmodified" 2>&1; then
      printf 'SKIP: recipe/%s\n    OVMF'"'"'s own %s does not build on this tree either (log: %s)\n' "$platform" "$dsc_in" "$log.unmodified"
      grep -E 'error [0-9A-F]{4}' "$log.unmodified" | head -1 | sed 's/^[^:]*: /    /'
      skipped=$((skipped + 1))
      continue
    fi
    derived="${derived:-$platform}"
    printf 'FAIL: recipe/%s\n    the build failed (status %s; log: %s)\n' "$platform" "$status" "$log"
    grep -E ': error |error [0-9A-F]{4}' "$log" | head -5 | sed 's/^/    /'
    failed=$((failed + 1))
    continue
  fi
  derived="${derived:-$platform}"
  problems=""
  mapping_check "$built" >"$GEN/$platform.mapping"
  problems+="$(judge_mapping "$GEN/$platform.mapping")" || true
  # Microvm boots with PCIe and without: the library reads no platform mode
  # byte there (the recipe's setting for a board without a fixed PCI Express
  # window), so both boots must go the same way.
  pcie_modes=(off)
  [ "$machine" != microvm ] || pcie_modes=(on off)
  for pcie in "${pcie_modes[@]}"; do
    run="$WORKSPACE/runs/$platform"
    [ "$machine" != microvm ] || run+="-pcie-$pcie"
    start=$SECONDS
    boot "$run" "$built/$dxe_arch/RecipeMarkerDxe.efi" "$pcie" ||
      problems+=$'\n'"    the boot$([ "$machine" != microvm ] || echo " with pcie=$pcie") did not end at ReadyToBoot (QEMU status $(cat "$run/status"); see $run)"
    say "$platform: boot$([ "$machine" != microvm ] || echo " (pcie=$pcie)") took $((SECONDS - start)) s"
    problems+=$'\n'"$(judge_boot "$run" | sed "s/^    /    $([ "$machine" != microvm ] || echo "pcie=$pcie: ")/")"
  done
  if [ "$machine" = microvm ]; then
    # Linux on Microvm, with PCIe: the OS scenarios' guest without S3
    # (microvm offers no sleep state), through ExitBootServices, its
    # variable calls, the debug mask it writes and its reboot into a second
    # boot; judged by qemu-judge recipe-os DIR microvm.
    os_run="$WORKSPACE/runs/$platform-os"
    start=$SECONDS
    if guest="$("$REPO/tools/linux-guest.sh" 2>"$GEN/$platform-guest.log" | tail -1)" && [ -f "$guest/vmlinuz" ]; then
      boot "$os_run" "" on "$guest" || true
      say "$platform: Linux boot took $((SECONDS - start)) s"
      if ! "$REPO/Build/host-tools/qemu-judge" recipe-os "$os_run" microvm >"$GEN/$platform-os.verdict" 2>&1; then
        problems+=$'\n'"    Linux on Microvm (see $os_run):"
        problems+=$'\n'"$(sed -n '/^FAIL: recipe-os/,$p' "$GEN/$platform-os.verdict" | tail -n +3 | sed 's/^/  /')"
      fi
    else
      problems+=$'\n'"    the Linux guest is not available (tools/linux-guest.sh; log: $GEN/$platform-guest.log)"
    fi
  fi
  if [ "$s3" = 1 ]; then
    # The S3 cycle, on the same image: tools/qemu-boot.sh's boot of the QEMU
    # platform (HPET with 8 timers, S3 offered, the monitor's wake-up), the
    # SMM build with SMM, and the recipe boot's accelerator (TCG unless
    # DABREL_QEMU_ACCEL says otherwise: not every KVM host offers SMM). The
    # S3 demo queues its writes and suspends once the boot script is
    # locked, and its waking vector ends QEMU after the resume path
    # replayed the script: DabrelDxe applied the table at End of DXE (the
    # registers hold its values then) and recorded it in the boot script.
    smm_arg=()
    if [ "$smm" = 1 ]; then
      problems+=$'\n'"$(lockbox_check "$built")"
      smm_arg=(--smm)
    fi
    s3run="$WORKSPACE/runs/$platform-s3"
    start=$SECONDS
    DABREL_QEMU_ACCEL="${DABREL_QEMU_ACCEL:-tcg}" "$REPO/tools/qemu-boot.sh" --fd "$built/FV/OVMF_CODE.fd" --vars "$built/FV/OVMF_VARS.fd" --out "$s3run" \
      "${smm_arg[@]}" --s3-cycle 1 --timeout "${DABREL_QEMU_TIMEOUT:-240}" >"$GEN/$platform-s3-boot.log" 2>&1
    say "$platform: S3 boot took $((SECONDS - start)) s ($(grep -o 'guest suspended.*' "$GEN/$platform-s3-boot.log" || echo 'no suspend seen'))"
    if ! "$REPO/Build/host-tools/qemu-judge" s3-cycle "$s3run" >"$GEN/$platform-s3.verdict" 2>&1; then
      problems+=$'\n'"    the S3 cycle (see $s3run and $GEN/$platform-s3-boot.log):"
      problems+=$'\n'"$(sed -n '/^FAIL: s3-cycle/,$p' "$GEN/$platform-s3.verdict" | tail -n +2 | sed 's/^/  /')"
    fi
    problems+=$'\n'"$(judge_clean "$s3run" | sed 's/^    /    S3 boot: /')"
  fi
  if [ "$smm" = 1 ]; then
    # Linux on the same image, by the OS scenarios' rules (qemu-judge
    # recipe-os): through ExitBootServices (where the SMM core signals its
    # own ExitBootServices protocol to every SMM driver's notification, the
    # failed driver's too if its library left one behind), a suspend from
    # Linux and the resume, a reboot into a second boot, which ends QEMU.
    os_run="$WORKSPACE/runs/$platform-os"
    start=$SECONDS
    DABREL_QEMU_ACCEL="${DABREL_QEMU_ACCEL:-tcg}" "$REPO/tools/qemu-boot.sh" --fd "$built/FV/OVMF_CODE.fd" --vars "$built/FV/OVMF_VARS.fd" --out "$os_run" \
      --smm --os --s3-cycle 3 --timeout "${DABREL_QEMU_TIMEOUT:-240}" >"$GEN/$platform-os-boot.log" 2>&1
    say "$platform: Linux boot took $((SECONDS - start)) s ($(grep -o 'guest suspended.*' "$os_run/cmos.log" 2>/dev/null || echo 'no suspend seen'))"
    if ! "$REPO/Build/host-tools/qemu-judge" recipe-os "$os_run" >"$GEN/$platform-os.verdict" 2>&1; then
      problems+=$'\n'"    Linux on the SMM build (see $os_run and $GEN/$platform-os-boot.log):"
      problems+=$'\n'"$(sed -n '/^FAIL: recipe-os/,$p' "$GEN/$platform-os.verdict" | tail -n +3 | sed 's/^/  /')"
    fi
  fi
  problems="$(printf '%s\n' "$problems" | sed '/^[[:space:]]*$/d')"
  if [ -z "$problems" ]; then
    echo "PASS: recipe/$platform"
  else
    echo "FAIL: recipe/$platform"
    printf '%s\n' "$problems"
    failed=$((failed + 1))
  fi
done

# ---------------------------------------------- the misplaced snippet, once
# The recipe pasted before OVMF's own sections: only the makefiles are
# generated (build genmake), and the mapping check must see that OVMF's
# DebugLib won.
# On the first platform that was not skipped.
platform="${derived:-${platforms[0]}}"
platform_info "$platform"
dsc="$GEN/$platform-misplaced.dsc" fdf="$GEN/$platform.fdf"
output="Build/RecipeMisplaced$platform"
log="$WORKSPACE/RecipeMisplaced$platform-genmake.log"
start=$SECONDS
if [ -z "${derived:-}" ]; then
  printf 'SKIP: recipe/misplaced-snippet\n    no platform was built\n'
  skipped=$((skipped + 1))
elif snippets "$platform" && derive_dsc "$platform" "$dsc" early "$output" && [ -f "$fdf" ] &&
  build -p "$dsc" -f "$fdf" "${arch_args[@]}" -t "$TOOLCHAIN" -b DEBUG -n "$(nproc)" -D BUILD_SHELL=FALSE genmake >"$log" 2>&1; then
  mapping_check "$WORKSPACE/$output/DEBUG_$TOOLCHAIN" >"$GEN/$platform-misplaced.mapping"
  say "misplaced snippet: makefiles generated in $((SECONDS - start)) s"
  if [ ! -s "$GEN/$platform-misplaced.mapping" ]; then
    printf 'FAIL: recipe/misplaced-snippet\n    no module makefile generated (log: %s)\n' "$log"
    failed=$((failed + 1))
  elif judge_mapping "$GEN/$platform-misplaced.mapping" >/dev/null 2>&1; then
    printf 'FAIL: recipe/misplaced-snippet\n    the recipe pasted before OVMF'"'"'s sections passed the mapping check\n'
    failed=$((failed + 1))
  else
    echo "PASS: recipe/misplaced-snippet"
    echo "    pasted before OVMF's sections, $(awk '$3 == "other" && ($1 == "DXE_DRIVER" || $1 == "UEFI_DRIVER" || $1 == "PEIM")' "$GEN/$platform-misplaced.mapping" | wc -l) PEIMs, DXE and UEFI drivers keep OVMF's DebugLib: caught"
  fi
else
  printf 'FAIL: recipe/misplaced-snippet\n    cannot generate the misplaced copy'"'"'s makefiles (log: %s)\n' "$log"
  failed=$((failed + 1))
fi

echo "$((${#platforms[@]} - skipped + 1 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
