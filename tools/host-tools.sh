#!/usr/bin/env bash
# The host tools, built in one place with one set of compiler options; every
# script that runs one asks this script first (it rebuilds a tool only when
# its sources or the options changed).
#
# Usage: tools/host-tools.sh                 the tools any EDK II tree shares,
#                                            into Build/host-tools/ of the repo
#        tools/host-tools.sh --edk2 TREE --out DIR
#                                            qemu-varstore and qemu-tools-test,
#                                            against TREE's
#                                            variable-store and firmware-volume
#                                            headers, into DIR
# The tools:
#   RunTests       DabrelTestPkg/Runner/RunTests.cpp (the host test runner)
#   FormatCompare, HeaderCheck, PeImageCheck, DecGuidCheck, DocLinkCheck,
#   LibraryGraph, MessageFlowSvg   tools/check/*.cpp (tools/checks.sh's
#                  tools; the last two also draw the documents' figures,
#                  tools/figures.sh)
#   qemu-judge     DabrelQemuPkg/Host/QemuJudge.cpp and Judge*.cpp (scenarios
#                  and the judge of a boot, one file per judgement; also
#                  checks the scripts' numeric arguments)
#   qemu-cmos      DabrelQemuPkg/Host/QemuCmos.cpp (CMOS through the monitor)
#   qemu-iocount   DabrelQemuPkg/Host/QemuIoCount.cpp (tools/bench.sh's I/O
#                  access counts)
#   qemu-insn-count.so  DabrelQemuPkg/Host/QemuInsnCount.cpp (a QEMU TCG
#                  plugin: tools/bench.sh's instruction count of a boot)
#   qemu-varstore  DabrelQemuPkg/Host/QemuVarStore.cpp
#   qemu-tools-test  DabrelQemuPkg/Host/QemuToolsTest.cpp (the scripts' and
#                  tools' bad arguments and images, without a build or boot)
# Exit status non-zero when a tool does not build (its errors on stderr).
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# -fshort-wchar: EDK II headers' L"" strings are UTF-16, as in the firmware.
CXXFLAGS=(-std=c++17 -O2 -fshort-wchar -Wall -Wextra -Werror)

# build_tool OUT 'OTHER INPUTS' SOURCE... [-- COMPILER OPTIONS...]: OUT
# from the SOURCEs (the first one names the tool in messages), unless the
# key of its inputs (the sources, the headers beside them, the other input
# files that exist, the options) is the one it was built with.
build_tool() {
  local out="$1" src=() other key f
  read -r -a other <<<"$2"
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    src+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  key="$( {
    printf '%s\n' "${CXXFLAGS[*]} $*"
    cat "${src[@]}" "$(dirname "${src[0]}")"/*.h "$(dirname "${src[0]}")"/*.hpp
    for f in "${other[@]}"; do [ ! -f "$f" ] || cat "$f"; done
  } 2>/dev/null | sha256sum | cut -d' ' -f1)"
  [ -x "$out" ] && [ "$(cat "$out.key" 2>/dev/null)" = "$key" ] && return 0
  mkdir -p "$(dirname "$out")"
  g++ "${CXXFLAGS[@]}" "$@" -o "$out.tmp" "${src[@]}" || { echo "[host-tools] error: cannot build ${src[0]}" >&2; return 1; }
  mv "$out.tmp" "$out"
  echo "$key" >"$out.key"
}

# A fresh machine may have no C++ compiler yet: the bootstrap installs the
# host tools (as root) or names the apt-get line that does.
command -v g++ >/dev/null 2>&1 || "$REPO/tools/bootstrap.sh" --tools >/dev/null

if [ "${1:-}" = --edk2 ]; then
  [ $# -eq 4 ] && [ "$3" = --out ] || { echo "usage: tools/host-tools.sh [--edk2 TREE --out DIR]" >&2; exit 2; }
  tree="$2"
  build_tool "$4/qemu-varstore" \
    "$tree/MdeModulePkg/Include/Guid/VariableFormat.h $tree/MdeModulePkg/Include/Guid/DebugMask.h" \
    "$REPO/DabrelQemuPkg/Host/QemuVarStore.cpp" -- \
    -I"$tree/MdePkg/Include" -I"$tree/MdePkg/Include/X64" -I"$tree/MdeModulePkg/Include"
  build_tool "$4/qemu-tools-test" \
    "$tree/MdeModulePkg/Include/Guid/VariableFormat.h" \
    "$REPO/DabrelQemuPkg/Host/QemuToolsTest.cpp" -- \
    -I"$tree/MdePkg/Include" -I"$tree/MdePkg/Include/X64" -I"$tree/MdeModulePkg/Include"
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: tools/host-tools.sh [--edk2 TREE --out DIR]" >&2; exit 2; }

OUT="$REPO/Build/host-tools"
status=0
build_tool "$OUT/RunTests" "" "$REPO/DabrelTestPkg/Runner/RunTests.cpp" || status=1
for tool in FormatCompare HeaderCheck PeImageCheck DecGuidCheck DocLinkCheck LibraryGraph MessageFlowSvg; do
  build_tool "$OUT/$tool" "" "$REPO/tools/check/$tool.cpp" || status=1
done
HOST="$REPO/DabrelQemuPkg/Host"
# The memory log's reader is DabrelPkg/Linux/MemoryLogReader.hpp, which the
# Linux command dabrel-memlog shares.
LINUX="$REPO/DabrelPkg/Linux"
build_tool "$OUT/qemu-judge" "$LINUX/MemoryLogReader.hpp" "$HOST/QemuJudge.cpp" "$HOST"/Judge*.cpp -- -I"$LINUX" || status=1
build_tool "$OUT/qemu-cmos" "" "$HOST/QemuCmos.cpp" || status=1
build_tool "$OUT/qemu-iocount" "" "$HOST/QemuIoCount.cpp" || status=1
build_tool "$OUT/qemu-memlog" "$LINUX/MemoryLogReader.hpp" "$HOST/QemuMemLog.cpp" -- -I"$LINUX" || status=1
# The Linux command, for the host's tests of it (tools/linux-guest.sh builds
# the guest's copy, linked statically).
build_tool "$OUT/dabrel-memlog" "" "$LINUX/DabrelMemLog.cpp" || status=1
build_tool "$OUT/qemu-insn-count.so" "" "$HOST/QemuInsnCount.cpp" -- -shared -fPIC || status=1
exit "$status"
