#!/usr/bin/env bash
# Source and image checks of the test command, as EDK II's CI runs them on a
# package. One "PASS: check/<name>" or "FAIL: check/<name>" line per check,
# details indented below a failure.
#
#   format     TianoCore's uncrustify (tools/uncrustify.sh) with EDK II's own
#              configuration as it is, from the EDK II tree
#              (.pytool/Plugin/UncrustifyCheck/uncrustify.cfg), over every C
#              source and header of the three packages, each as a CRLF copy.
#              Without TianoCore's build, Debian's uncrustify 0.72, which
#              lacks three options of the configuration; tools/check/
#              FormatCompare.cpp says which of its differences are
#              tolerated for that and why. format-reference runs the same comparison over EDK II files
#              that EDK II's CI accepts (they must pass unchanged) and
#              format-sees-fault over a package file with a misaligned
#              #define (it must fail).
#   spelling   cspell (npm, pinned, installed into the cache) with EDK II's
#              cspell.base.yaml and tools/check/project-words.txt, over the
#              sources, build descriptions, scripts and documents;
#              spelling-sees-fault checks that a misspelt comment fails.
#   headers    tools/check/HeaderCheck.cpp: file header (@file, description,
#              Copyright, SPDX) of every C file and build description of the
#              packages, and a comment block with @param/@retval lines for
#              every function; headers-sees-fault drops one @param line.
#   shell      shellcheck (warnings and errors) over tools/*.sh, .ci/run and
#              the Linux guest's init script (DabrelQemuPkg/Os/init).
#   links      tools/check/DocLinkCheck.cpp over every Markdown page: each
#              relative link names a file that exists and, with a #fragment,
#              a heading of the page it leads to; every page is linked from
#              README.md. links-sees-fault: a copy of README.md with a dead
#              file link and a dead anchor, and a page nothing links to.
#   message-flow  docs/message-flow.svg drawn again by
#              tools/check/MessageFlowSvg.cpp from the debug library's
#              sources must equal the repository's (tools/figures.sh draws
#              it); message-flow-sees-fault: sources with another post code
#              give another picture, and sources without a sink's call give
#              none.
#   library-graph  the dependency graph in docs/layout.md must be the one
#              tools/check/LibraryGraph.cpp reads from the [LibraryClasses]
#              of DabrelPkg's INFs; library-graph-sees-fault: an INF with
#              one more class, and the page with one edge fewer, must fail.
#   guids      tools/check/DecGuidCheck.cpp: no GUID C name or value that the
#              repository's DEC files declare repeats one that a DEC file of
#              the EDK II tree declares (or another of ours);
#              guids-sees-fault runs it over a copy of DabrelPkg.dec that
#              declares the Debug Mask protocol of MdeModulePkg again and gives
#              its debug-mask GUID a name of our own (two findings).
#   image      tools/check/PeImageCheck.cpp over DabrelDxe.efi of DabrelPkg,
#              DEBUG and RELEASE, built with the toolchain tag of tools/env.sh
#              and with CLANGDWARF (the tags the scripts build): 4 KiB
#              section alignment, no section both
#              writable and executable, and IMAGE_DLLCHARACTERISTICS_NX_COMPAT
#              when the tree's GenFw can set it (BaseTools that know
#              --nonxcompat set it on page-aligned images; older GenFw
#              cannot, and the check then prints what the image carries).
#
# tools/checks.sh --image runs the image checks alone (test.sh does so on
# the EDK II releases CI does not run the source checks on).
#
# Missing tools (uncrustify, shellcheck, node, npm) are installed by
# tools/bootstrap.sh like the rest; cspell goes into
# ${DABREL_CACHE:-~/.cache/dabrel}/npm. Exit status non-zero when a check
# failed.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO" || exit 1

failed=0
report() { # report <name> [details...]: FAIL when any detail was given
  local name="$1"
  shift
  if [ $# -gt 0 ]; then
    echo "FAIL: check/$name"
    printf '    %s\n' "$@" | head -40
    failed=$((failed + 1))
  else
    echo "PASS: check/$name"
  fi
}
say() { printf '[checks] %s\n' "$*" >&2; }

image_only=0
case "${1:-}" in
  "") ;;
  --image) image_only=1 ;;
  *) echo "usage: tools/checks.sh [--image]" >&2; exit 2 ;;
esac

[ "$image_only" -eq 1 ] ||
  export DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }uncrustify:uncrustify shellcheck:shellcheck node:nodejs npm:npm"
# shellcheck disable=SC1091
. "$REPO/tools/env.sh" >/dev/null || { report setup "tools/env.sh failed"; exit 1; }

EDK2="$DABREL_EDK2"
CACHE_ROOT="${DABREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dabrel}"
SCRATCH="$WORKSPACE/Build/checks"
LOGS="$WORKSPACE/Build/logs"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH" "$LOGS"

# The check tools (tools/host-tools.sh builds every host tool).
"$REPO/tools/host-tools.sh" 2>"$LOGS/check-tools-build.log" ||
  report "build-check-tools" "$(head -5 "$LOGS/check-tools-build.log")"
TOOLS="$REPO/Build/host-tools"

# source_checks: format, spelling, headers, shell.
source_checks() {
  mapfile -t c_files < <(git ls-files 'DabrelPkg/*.[ch]' 'DabrelQemuPkg/*.[ch]' 'DabrelTestPkg/*.[ch]')

  # ------------------------------------------------------------------ format
  UNCRUSTIFY_CFG="$EDK2/.pytool/Plugin/UncrustifyCheck/uncrustify.cfg"
  # TianoCore's uncrustify, the build EDK II's CI formats with, and EDK II's
  # configuration as it is. The packages keep LF line endings and the
  # configuration asks for CRLF, as EDK II's tree stores its files: each
  # file is checked as a CRLF copy, as it is once vendored into such a tree.
  # Where TianoCore's build cannot be made (tools/uncrustify.sh), Debian's
  # uncrustify 0.72 stands in: it lacks three of the configuration's options
  # (indent_func_call_edk2_style, align_edk2_style,
  # cmt_align_doxygen_javadoc_tags), which are left out, and
  # tools/check/FormatCompare.cpp says which of its differences are
  # tolerated for that and why. Any other unknown option stops either build:
  # a configuration this check was not made for.
  KNOWN_MISSING='indent_func_call_edk2_style|align_edk2_style|cmt_align_doxygen_javadoc_tags'
  TIANO_UNCRUSTIFY="$("$REPO/tools/uncrustify.sh" 2>"$LOGS/uncrustify-build.log")" || TIANO_UNCRUSTIFY=""

  # format_files FILE...: the problems, one per line, on stdout.
  format_files() {
    local f out line
    for f in "$@"; do
      out="$SCRATCH/uncrustify.out"
      if [ -n "$TIANO_UNCRUSTIFY" ]; then
        sed 's/\r*$/\r/' "$f" >"$SCRATCH/uncrustify.in"
        if ! "$TIANO_UNCRUSTIFY" -q -c "$UNCRUSTIFY_CFG" -f "$SCRATCH/uncrustify.in" -o "$out" 2>"$SCRATCH/uncrustify.err"; then
          echo "$f: uncrustify failed: $(head -1 "$SCRATCH/uncrustify.err")"
        elif ! cmp -s "$SCRATCH/uncrustify.in" "$out"; then
          line="$(cmp "$SCRATCH/uncrustify.in" "$out" 2>/dev/null | sed -nE 's/.* line ([0-9]+).*/\1/p')"
          echo "$f:${line:-?}: not as EDK II's uncrustify formats it"
        fi
        continue
      fi
      if ! uncrustify -q -c "$SCRATCH/uncrustify.cfg" -f "$f" -o "$out" 2>"$SCRATCH/uncrustify.err"; then
        echo "$f: uncrustify failed: $(head -1 "$SCRATCH/uncrustify.err")"
        continue
      fi
      "$TOOLS/FormatCompare" "$f" "$out" 2>/dev/null
    done
  }

  if [ ! -f "$UNCRUSTIFY_CFG" ]; then
    report format "no uncrustify configuration in the EDK II tree ($UNCRUSTIFY_CFG)"
  else
    if [ -n "$TIANO_UNCRUSTIFY" ]; then
      say "TianoCore's $("$TIANO_UNCRUSTIFY" --version 2>&1), configuration $UNCRUSTIFY_CFG as it is"
    else
      grep -v -E "^[[:space:]]*($KNOWN_MISSING)[[:space:]]*=" "$UNCRUSTIFY_CFG" >"$SCRATCH/uncrustify.cfg"
      say "no TianoCore uncrustify (tools/uncrustify.sh: $(tail -1 "$LOGS/uncrustify-build.log" 2>/dev/null || echo 'no source tarball')): Debian's $(uncrustify --version 2>&1), configuration $UNCRUSTIFY_CFG without $KNOWN_MISSING"
    fi
    mapfile -t problems < <(format_files "${c_files[@]}")
    report format "${problems[@]}"

    # EDK II sources that EDK II's CI accepts, which must pass as they are;
    # with Debian's 0.72 they hold each of the differences tolerated
    # (continuation lines, DEBUG ((, typedef heads).
    mapfile -t problems < <(format_files "$EDK2/MdePkg/Library/BaseLib/BitField.c" \
      "$EDK2/MdePkg/Library/BaseLib/X86Msr.c" "$EDK2/OvmfPkg/VirtioBlkDxe/VirtioBlk.c" \
      "$EDK2/MdePkg/Include/Protocol/SerialIo.h" "$EDK2/MdePkg/Include/Protocol/SpiSmmHc.h")
    report format-reference "${problems[@]}"

    sed 's/^#define DABREL_TABLE_SLOT_EMPTY  /#define DABREL_TABLE_SLOT_EMPTY    /' \
      DabrelPkg/Include/Library/DabrelLib.h >"$SCRATCH/MisalignedDefine.h"
    if [ -n "$(format_files "$SCRATCH/MisalignedDefine.h")" ]; then
      report format-sees-fault
    else
      report format-sees-fault "a misaligned #define in a copy of DabrelLib.h passed the format check"
    fi
  fi

  # ---------------------------------------------------------------- spelling
  CSPELL_VERSION=9.6.0
  # cspell 9 needs Node 20; Debian 12's nodejs is 18, for which the last 8.x
  # release is taken.
  node_major="$(node --version 2>/dev/null | sed -E 's/^v([0-9]+).*/\1/')"
  if [ -n "$node_major" ] && [ "$node_major" -lt 20 ]; then
    CSPELL_VERSION=8.19.4
  fi
  CSPELL_DIR="$CACHE_ROOT/npm/cspell-$CSPELL_VERSION"
  CSPELL="$CSPELL_DIR/node_modules/.bin/cspell"
  if [ ! -x "$CSPELL" ]; then
    say "installing cspell $CSPELL_VERSION into $CSPELL_DIR"
    mkdir -p "$CSPELL_DIR"
    npm install --prefix "$CSPELL_DIR" --no-audit --no-fund --loglevel=error "cspell@$CSPELL_VERSION" >"$LOGS/cspell-install.log" 2>&1 ||
      rm -rf "$CSPELL_DIR/node_modules"
  fi

  # spell_files FILE...: cspell's findings on stdout. cspell checks only
  # files below the current directory, and none that .gitignore names.
  spell_files() {
    "$CSPELL" lint --no-progress --no-summary --no-color --no-gitignore -c "$SCRATCH/cspell.json" "$@" 2>&1
  }

  if [ ! -x "$CSPELL" ]; then
    report spelling "cspell $CSPELL_VERSION could not be installed (see $LOGS/cspell-install.log)"
  elif [ ! -f "$EDK2/.pytool/Plugin/SpellCheck/cspell.base.yaml" ]; then
    report spelling "no cspell configuration in the EDK II tree"
  else
    cat >"$SCRATCH/cspell.json" <<EOF
{
  "version": "0.2",
  "import": ["$EDK2/.pytool/Plugin/SpellCheck/cspell.base.yaml"],
  "dictionaryDefinitions": [{ "name": "dabrel", "path": "$REPO/tools/check/project-words.txt" }],
  "dictionaries": ["dabrel"]
}
EOF
    mapfile -t spell_targets < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp' '*.inf' '*.dec' '*.dsc' '*.dsc.inc' '*.fdf.inc' '*.md' '*.sh' .ci/run)
    mapfile -t problems < <(spell_files "${spell_targets[@]}" | sed "s|^$REPO/||")
    report spelling "${problems[@]}"

    # cspell:disable-next-line
    printf '/** @file\n  The transmitter must recieve nothing.\n**/\n' >"$SCRATCH/Misspelt.c"
    if [ -n "$(cd "$SCRATCH" && spell_files Misspelt.c)" ]; then
      report spelling-sees-fault
    else
      report spelling-sees-fault "a misspelt comment passed the spelling check"
    fi
  fi

  # ----------------------------------------------------------------- headers
  mapfile -t header_targets < <(git ls-files 'DabrelPkg/*' 'DabrelQemuPkg/*' 'DabrelTestPkg/*' |
    grep -E '\.(c|h|inf|dec|dsc|dsc\.inc|fdf|fdf\.inc)$')
  mapfile -t problems < <("$TOOLS/HeaderCheck" "${header_targets[@]}" 2>&1)
  report headers "${problems[@]}"

  sed '/@param\[in\] Count   Number of bytes/d' DabrelPkg/PrivateInclude/Library/DabrelUartLib.h >"$SCRATCH/MissingParam.h"
  if "$TOOLS/HeaderCheck" "$SCRATCH/MissingParam.h" >/dev/null 2>&1; then
    report headers-sees-fault "a function without its @param line passed the header check"
  else
    report headers-sees-fault
  fi

  # ------------------------------------------------------------------- links
  mapfile -t pages < <(git ls-files '*.md' | grep -vx 'README.md')
  mapfile -t problems < <("$TOOLS/DocLinkCheck" --front README.md "${pages[@]}" 2>&1)
  report links "${problems[@]}"

  {
    cat README.md
    printf '\n[a page](docs/no-such-page.md) and [a heading](#no-such-heading)\n'
  } >"$SCRATCH/DeadLinks.md"
  printf '# A page\n\nNothing links here.\n' >"$SCRATCH/Orphan.md"
  "$TOOLS/DocLinkCheck" --front "README.md=$SCRATCH/DeadLinks.md" "${pages[@]}" "docs/orphan.md=$SCRATCH/Orphan.md" >"$SCRATCH/links.out" 2>&1
  found="$(grep -c -e 'README.md:[0-9]*: link to docs/no-such-page.md: no such file' \
    -e 'README.md:[0-9]*: link to #no-such-heading: README.md has no heading' \
    -e '^docs/orphan.md: not linked from README.md' "$SCRATCH/links.out")"
  if [ "$found" -eq 3 ] && [ "$(wc -l <"$SCRATCH/links.out")" -eq 3 ]; then
    report links-sees-fault
  else
    report links-sees-fault "a dead file link, a dead anchor and a page not linked from README.md gave $found of the 3 findings:" "$(cat "$SCRATCH/links.out")"
  fi

  # ----------------------------------------------------------------- figures
  # The documents' figures, drawn again from the sources they show
  # (tools/figures.sh draws them for a commit).
  if ! "$TOOLS/MessageFlowSvg" "$REPO" "$SCRATCH/message-flow.svg" 2>"$SCRATCH/message-flow.err"; then
    report message-flow "$(cat "$SCRATCH/message-flow.err")"
  elif ! cmp -s "$SCRATCH/message-flow.svg" docs/message-flow.svg; then
    report message-flow "docs/message-flow.svg is not what tools/check/MessageFlowSvg.cpp draws from the sources; run tools/figures.sh and commit it:" \
      "$(diff docs/message-flow.svg "$SCRATCH/message-flow.svg" | head -8)"
  else
    report message-flow
  fi

  flow="$SCRATCH/flow"
  mkdir -p "$flow/DabrelPkg/Library/DabrelDebugLib"
  sed 's/\(\.PcdDebugAssertPostCode|\)0xD2|/\10xD3|/' DabrelPkg/DabrelPkg.dec >"$flow/DabrelPkg/DabrelPkg.dec"
  cp DabrelPkg/Library/DabrelDebugLib/DebugLib.c "$flow/DabrelPkg/Library/DabrelDebugLib/DebugLib.c"
  slips=()
  if ! "$TOOLS/MessageFlowSvg" "$flow" "$SCRATCH/message-flow-d3.svg" >/dev/null 2>&1 ||
    cmp -s "$SCRATCH/message-flow-d3.svg" docs/message-flow.svg ||
    ! grep -q 'Post code 0xD3' "$SCRATCH/message-flow-d3.svg"; then
    slips+=("sources whose assertion post code is 0xD3 did not give a picture other than docs/message-flow.svg, with 0xD3")
  fi
  sed '/DabrelMemoryLogAppend (Log,/d' DabrelPkg/Library/DabrelDebugLib/DebugLib.c >"$flow/DabrelPkg/Library/DabrelDebugLib/DebugLib.c"
  if "$TOOLS/MessageFlowSvg" "$flow" "$SCRATCH/message-flow-nolog.svg" >/dev/null 2>"$SCRATCH/message-flow-nolog.err" ||
    ! grep -q 'does not call DabrelMemoryLogAppend' "$SCRATCH/message-flow-nolog.err"; then
    slips+=("a DebugLib.c whose router no longer calls the memory log was drawn all the same")
  fi
  report message-flow-sees-fault "${slips[@]}"

  mapfile -t package_infs < <(git ls-files 'DabrelPkg/*.inf')
  if "$TOOLS/LibraryGraph" --check docs/layout.md "${package_infs[@]}" >"$SCRATCH/library-graph.out" 2>&1; then
    report library-graph
  else
    mapfile -t problems <"$SCRATCH/library-graph.out"
    report library-graph "${problems[@]}" "(tools/figures.sh writes the graph the INFs give)"
  fi

  slips=()
  cmos_inf=DabrelPkg/Library/DabrelCmosLib/DabrelCmosLib.inf
  sed 's/^\[LibraryClasses\]$/[LibraryClasses]\n  DabrelSioLib/' "$cmos_inf" >"$SCRATCH/DabrelCmosLib.inf"
  grep -q '^  DabrelSioLib$' "$SCRATCH/DabrelCmosLib.inf" || slips+=("could not add a class to a copy of $cmos_inf")
  mapfile -t slip_infs < <(printf '%s\n' "${package_infs[@]}" | sed "s|^$cmos_inf\$|$SCRATCH/DabrelCmosLib.inf|")
  if "$TOOLS/LibraryGraph" --check docs/layout.md "${slip_infs[@]}" >/dev/null 2>&1; then
    slips+=("DabrelCmosLib with DabrelSioLib in its [LibraryClasses] passed against docs/layout.md")
  fi
  sed 's/^\(DabrelDebugMaskLib  *-> \)DabrelCmosLib, /\1/' docs/layout.md >"$SCRATCH/layout.md"
  if cmp -s docs/layout.md "$SCRATCH/layout.md"; then
    slips+=("could not drop an edge from a copy of docs/layout.md")
  elif "$TOOLS/LibraryGraph" --check "$SCRATCH/layout.md" "${package_infs[@]}" >/dev/null 2>&1; then
    slips+=("docs/layout.md without DabrelDebugMaskLib's edge to DabrelCmosLib passed")
  fi
  report library-graph-sees-fault "${slips[@]}"

  # ------------------------------------------------------------------- guids
  mapfile -t package_decs < <(git ls-files '*.dec')
  mapfile -t tree_decs < <(find "$EDK2" -name '*.dec' -not -path "$REPO/*" | sort)
  mapfile -t problems < <("$TOOLS/DecGuidCheck" "${package_decs[@]}" --against "${tree_decs[@]}" 2>&1)
  report guids "${problems[@]}"

  {
    cat DabrelPkg/DabrelPkg.dec
    printf '[Guids]\n  gDabrelDebugMaskGuid = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } }\n'
    printf '[Protocols]\n  gEfiDebugMaskProtocolGuid = { 0x4C8A2451, 0xC207, 0x405B, { 0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41 } }\n'
  } >"$SCRATCH/RepeatedGuids.dec"
  found="$("$TOOLS/DecGuidCheck" "$SCRATCH/RepeatedGuids.dec" --against "${tree_decs[@]}" 2>&1 | grep -c -e 'gDabrelDebugMaskGuid .* repeats the value of gEfiGenericVariableGuid' -e 'gEfiDebugMaskProtocolGuid is declared again')"
  if [ "$found" -eq 2 ]; then
    report guids-sees-fault
  else
    report guids-sees-fault "a DEC repeating the debug-mask GUID and protocol of MdeModulePkg gave $found of the 2 findings"
  fi

  # -------------------------------------------------------------- shellcheck
  mapfile -t problems < <(shellcheck -S warning -x -P SCRIPTDIR -f gcc tools/*.sh .ci/run DabrelQemuPkg/Os/init 2>&1)
  report shell "${problems[@]}"
}

[ "$image_only" -eq 1 ] || source_checks

# ------------------------------------------------------------------- image
# GenFw sets NX_COMPAT on page-aligned images from the release that added
# its --nonxcompat option; older ones have no way to set it.
nx_flag=()
if "$EDK_TOOLS_PATH/Source/C/bin/GenFw" --help 2>&1 | grep -q -- '--nonxcompat'; then
  nx_flag=(--require-nx-compat)
else
  say "this tree's GenFw cannot set IMAGE_DLLCHARACTERISTICS_NX_COMPAT; the image check prints DllCharacteristics without requiring it"
fi
# warning_lines LOG: the compiler's and linker's diagnostics in a build log
# that say "warning" (not the command lines BaseTools echoes, which start
# with a quote and carry -W flags).
warning_lines() {
  grep -v '^"' "$1" | grep -E '(^|[: ])warning[: ]' || true
}

tags=("$DABREL_TOOLCHAIN")
[ "$DABREL_TOOLCHAIN" = CLANGDWARF ] || tags+=(CLANGDWARF)
for tag in "${tags[@]}"; do
  for target in DEBUG RELEASE; do
    image="$WORKSPACE/Build/DabrelPkg/${target}_$tag/X64/DabrelDxe.efi"
    name="image-${target}_$tag"
    log="$LOGS/checks-build-${target}_$tag.log"
    # From an empty output directory, so that every compiler and linker of
    # the build runs and its log holds all their diagnostics.
    rm -rf "$WORKSPACE/Build/DabrelPkg/${target}_$tag"
    if ! DABREL_TOOLCHAIN="$tag" "$REPO/tools/build.sh" "$target" >"$log" 2>&1 || [ ! -f "$image" ]; then
      report "$name" "DabrelPkg $target $tag did not build (see $log)"
      continue
    fi
    mapfile -t problems < <(warning_lines "$log")
    report "warnings-${target}_$tag" "${problems[@]}"
    if "$TOOLS/PeImageCheck" "${nx_flag[@]}" "$image" >"$SCRATCH/$name.log" 2>&1; then
      report "$name"
      sed 's/^/    /' "$SCRATCH/$name.log" | tail -n +2
    else
      mapfile -t problems <"$SCRATCH/$name.log"
      report "$name" "${problems[@]}"
    fi
  done
  # The warning search must see a warning that -Werror does not stop: the
  # probe module's, built with this tag on its own.
  probe_log="$LOGS/checks-build-WarningProbe_$tag.log"
  rm -rf "$WORKSPACE/Build/WarningProbe"
  if ! build -p DabrelTestPkg/WarningProbe/WarningProbe.dsc -a X64 -t "$tag" -b DEBUG -n "$(nproc)" >"$probe_log" 2>&1; then
    report "warnings-sees-fault-$tag" "the warning probe did not build (see $probe_log)"
  elif ! warning_lines "$probe_log" | grep -q 'WarningProbe\.c'; then
    report "warnings-sees-fault-$tag" "no warning found in the probe's build log ($probe_log)"
  else
    report "warnings-sees-fault-$tag"
  fi
done

# ------------------------------------------------------------- image size
# DabrelDxe.efi against the smallest DXE drivers of the same OVMF build, DEBUG
# and RELEASE: a figure, not a check. DEBUG is the QEMU test platform's
# component variant, when it has been built; RELEASE is its release variant,
# built here (tools/qemu-build.sh; each variant has a workspace of its own).
# A module's type is read from the INF BaseTools writes beside its image.
# The RELEASE build is one more OVMF build, for a figure: with
# DABREL_TEST_SCOPE=core (CI's other EDK II releases) it is left out, and
# the DEBUG figure alone is printed.
qemu_workspace="${DABREL_QEMU_WORKSPACE:-$WORKSPACE-qemu}"
release_log="$LOGS/checks-build-ovmf-release.log"
if [ "${DABREL_TEST_SCOPE:-all}" = core ]; then
  say "image size: no RELEASE build of the test platform with DABREL_TEST_SCOPE=core"
elif "$REPO/tools/qemu-build.sh" --variant release >"$release_log" 2>&1; then
  report "ovmf-release-build"
else
  report "ovmf-release-build" "the test platform did not build RELEASE (see $release_log)"
fi
sized=0
for ovmf in "$qemu_workspace"/Build/OvmfX64/*_*/X64 "$qemu_workspace"-release/Build/OvmfX64/*_*/X64; do
  [ -f "$ovmf/DabrelDxe.efi" ] || continue
  sized=1
  peers=()
  while IFS= read -r inf; do
    case "$(sed -n 's/^[[:space:]]*MODULE_TYPE[[:space:]]*=[[:space:]]*\([A-Z_]*\).*/\1/p' "$inf" | head -1)" in
      DXE_DRIVER | DXE_RUNTIME_DRIVER) ;;
      *) continue ;;
    esac
    efi="${inf%.inf}.efi"
    case "$(basename "$efi")" in
      Dabrel* | Demo*) continue ;; # this project's own modules
    esac
    [ ! -f "$efi" ] || peers+=("$efi")
  done < <(find "$ovmf" -path '*/OUTPUT/*.inf')
  say "image size: DabrelDxe.efi against the smallest DXE drivers of OVMF $(basename "$(dirname "$ovmf")")"
  "$TOOLS/PeImageCheck" --compare-size "$ovmf/DabrelDxe.efi" "${peers[@]}" | sed "s/^/[checks] OVMF $(basename "$(dirname "$ovmf")"): /" >&2
done
[ "$sized" -eq 1 ] || say "image size: no OVMF build of the QEMU test platform under $qemu_workspace (tools/qemu-build.sh makes one), so no comparison"

[ "$failed" -eq 0 ]
