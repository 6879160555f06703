#!/usr/bin/env bash
# Debug-output benchmarks. They print figures and judge nothing; they are not
# part of tools/test.sh.
#
#   tools/bench.sh [--access-ns=N]   the host benchmark, then the boot figures
#   tools/bench.sh --host-only [--access-ns=N]
#   tools/bench.sh --boots-only     both boot tables
#   tools/bench.sh --io-only        the I/O-access table alone
#   tools/bench.sh --platform-only  the whole-platform tables alone
#
# Host: builds DabrelTestPkg/DabrelTestPkgBench.dsc, runs PeerDebugBench (EDK
# II's own serial debug stack over the simulated platform), whose record goes
# to Build/<edk2-label>/Build/logs/bench-peer.txt, then DebugOutputBench,
# which prints its figures and the two side by side (--access-ns goes to
# both). The build log is Build/<edk2-label>/Build/logs/bench-build.log.
# Before them each program runs once under callgrind (valgrind, which the
# bootstrap installs) with --count-filtered: the instructions of one message
# the mask filters out, which DebugOutputBench prints beside its processor
# time (callgrind-<program>.out and .log in the same folder).
# PeiDebugOutputBench follows: the PEI instance's accesses per message
# against the DXE instance's. MemoryLogBench last: the processor time of a
# memory log record, alone and as a message no other sink takes.
#
# Boots: what printing through DabrelPkg's debug library in every DXE driver
# costs. The platform-wide QEMU variant (tools/qemu-build.sh --variant wide)
# is booted once per debug mask; for each the bytes COM1 carried from reset
# to End of DXE are counted (COM2 carries the same), with the time those
# bytes take on the line at 115200 and 9600 bit/s. QEMU's UARTs send at
# once, so the time is computed: 8 data bits, no parity, 1 stop bit is 10
# bit times per byte. The component-scoped build is booted once for
# comparison. Runs go to Build/qemu/runs/bench-<mask>. Then each variant
# is booted once with COM2 wedged (a stand-in whose LSR reads 0,
# tools/qemu-boot.sh --com2-stuck) and the reads of that LSR are counted:
# the platform-wide cost of a dead port per boot.
#
# I/O accesses: the platform-wide variant booted at masks 0, DEBUG_ERROR and
# every level with QEMU's memory-region trace on (passed through
# DABREL_QEMU_EXTRA_ARGS); the host tool qemu-iocount
# (DabrelQemuPkg/Host/QemuIoCount.cpp, built here) counts every I/O-port
# access the processor made from reset to End of DXE, by device. Under KVM,
# ports that the kernel emulates (PIT, PIC) never reach QEMU and are missing
# from "other"; the scenario hosts here run TCG. Runs go to
# Build/qemu/runs/bench-io-<mask>, each with its trace, io-trace.log.
#
# Whole platform (last): what way B of docs/integration.md costs a whole
# OVMF boot. The recipe test's OvmfPkgX64 description (tools/recipe-test.sh
# derives it into Build/<edk2-label>-recipe/RecipeGen; the script runs the
# recipe test for OvmfPkgX64 when it is missing or older than the
# integration guide; the copy built here leaves out the recipe test's
# markers and failing drivers) and OVMF's own OvmfPkgX64.dsc, unmodified,
# are built
# (DEBUG, -D BUILD_SHELL=FALSE, DABREL_BENCH_JOBS jobs, default 5; with
# DABREL_BENCH_REUSE=1 the images of an earlier run are booted again
# without a build) once per
# verbosity with --pcd PcdDebugPrintErrorLevel at that level, in the
# workspace Build/<edk2-label>-platform-bench; the recipe image is booted
# with the same value as its CMOS debug mask (the cores and SEC keep
# OVMF's DebugLib and print at the PCD's level). Levels: 0, DEBUG_ERROR,
# DEBUG_ERROR | DEBUG_INFO. Each image is booted twice through
# tools/qemu-boot.sh under TCG with -icount shift=0,sleep=off (the virtual
# clock follows the instruction count, so timers fire at the same
# instruction on every run), a fixed RTC on the virtual clock, the TCG
# plugin qemu-insn-count.so (DabrelQemuPkg/Host/QemuInsnCount.cpp: every
# executed instruction) and the memory-region trace (qemu-iocount, as
# above). The end point is the same on both images: BenchExit.efi
# (DabrelQemuPkg/Bench/BenchExit.S) as QEMU's -kernel, which OVMF's BDS
# starts after it has signalled ReadyToBoot and whose third instruction
# ends QEMU (the recipe's DXE marker is told, through fw_cfg
# opt/dabrel/os-boot, to let the boot go on). The recipe is built twice
# per level: as the recipe test has it, and with the memory log's mask 0
# ("no log"), which shows what the log's records cost. Printed:
# instructions of each image, their ratio to OVMF's own, whether the two
# runs of each image agreed; per phase, where the DXE IPL prints the DXE
# core's entry point (DEBUG_INFO), a third boot with that address marked
# (SEC+PEI up to it, DXE+BDS after); the I/O accesses by device; the bytes
# each firmware volume holds (the build's FV space report) and the firmware
# files of the uncompressed volumes (PEIFV, DXEFV) by module type; last,
# DabrelDxe.efi (DabrelPkg.dsc, DEBUG) against OVMF's own DXE images, all
# of them and those linked on 4 KiB pages (PeImageCheck --compare-size).
# Runs and images go to Build/<edk2-label>-platform-bench/PlatformBench;
# each run keeps its I/O row (io-count) and, only with
# DABREL_BENCH_KEEP_TRACES=1, its trace (some hundreds of MB a boot).
set -euo pipefail
cd "$(dirname "$0")/.."
REPO="$(pwd)"

host=1 boots=1 bytes=1 platform=1 args=()
for a in "$@"; do
  case "$a" in
    --host-only) boots=0 platform=0 ;;
    --boots-only) host=0 platform=0 ;;
    --io-only) host=0 bytes=0 platform=0 ;;
    --platform-only) host=0 boots=0 ;;
    *) args+=("$a") ;;
  esac
done

if [ "$host" -eq 1 ]; then
  (
    # callgrind counts the instructions of a filtered message.
    export DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:-} valgrind:valgrind"
    # shellcheck disable=SC1091
    . tools/env.sh >/dev/null
    LOGS="$WORKSPACE/Build/logs"
    mkdir -p "$LOGS"
    if ! build -p DabrelTestPkg/DabrelTestPkgBench.dsc -a X64 -t "$DABREL_HOST_TOOLCHAIN" -b NOOPT -n "$(nproc)" >"$LOGS/bench-build.log" 2>&1; then
      echo "bench: build failed; see $LOGS/bench-build.log" >&2
      tail -20 "$LOGS/bench-build.log" >&2
      exit 1
    fi
    BIN="$WORKSPACE/Build/DabrelTestPkgBench/NOOPT_$DABREL_HOST_TOOLCHAIN/X64"
    # Instructions of one filtered message, each program's: callgrind counts
    # only inside BenchFilteredCalls, one run of that many calls after the
    # board's start-up, so the count is the same on every run and machine
    # load leaves it alone.
    calls=100000
    count_filtered() { # count_filtered PROGRAM: instructions per call
      local out="$LOGS/callgrind-$1.out"
      valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=BenchFilteredCalls \
        "$BIN/$1" --count-filtered="$calls" >"$LOGS/callgrind-$1.log" 2>&1 || return 1
      awk -v n="$calls" '/^(summary|totals):/ { t = $2 } END { if (t == "") exit 1; printf "%.1f", t / n }' "$out"
    }
    instructions=()
    if ours="$(count_filtered DebugOutputBench)" && peer="$(count_filtered PeerDebugBench)"; then
      instructions=(--instructions="$ours:$peer")
    else
      echo "bench: callgrind did not count the filtered messages; see $LOGS/callgrind-*.log" >&2
    fi
    "$BIN/PeerDebugBench" "${args[@]}" >"$LOGS/bench-peer.txt"
    "$BIN/DebugOutputBench" "${args[@]}" --peer="$LOGS/bench-peer.txt" "${instructions[@]}"
    echo
    "$BIN/PeiDebugOutputBench"
    echo
    "$BIN/MemoryLogBench"
  )
fi

# ------------------------------------------------------------ whole platform
# The levels of the whole-platform figures: PcdDebugPrintErrorLevel of both
# builds and the recipe image's CMOS debug mask.
PLATFORM_LEVELS=(0x00000000 0x80000000 0x80000040)

# platform_build KIND LEVEL: one DEBUG build of OVMF's own description
# (KIND ovmf) or the recipe's (KIND recipe; recipe-nolog: the same with the
# memory log's mask 0) at that print level, its firmware, build log and
# module list kept in $BENCH/KIND-LEVEL. The recipe's DSC snippet sets the
# library's build-time mask (DefaultDebugMask, which wins over every other
# source); the recipe builds get the level there too, so that with 0 the
# CMOS bytes decide (they hold the level as well).
platform_build() {
  local kind="$1" level="$2" dir="$BENCH/$1-$2" built args
  if [ "$kind" = ovmf ]; then
    args=(-p OvmfPkg/OvmfPkgX64.dsc)
    built="$WORKSPACE/Build/OvmfX64/DEBUG_$DABREL_TOOLCHAIN"
  else
    args=(-p "$BENCH/Recipe.dsc" -f "$BENCH/Recipe.fdf" --pcd "gDabrelDebugTokenSpaceGuid.DefaultDebugMask=$level")
    [ "$kind" = recipe ] || args+=(--pcd gDabrelDebugTokenSpaceGuid.PcdMemoryLogMask=0)
    built="$WORKSPACE/Build/RecipeOvmfX64/DEBUG_$DABREL_TOOLCHAIN"
  fi
  mkdir -p "$dir"
  if [ "${DABREL_BENCH_REUSE:-0}" = 1 ] && [ -f "$dir/OVMF_CODE.fd" ] && [ -f "$dir/files" ] && [ -f "$dir/fv-space" ] && [ -f "$dir/PEIFV.Fv.map" ]; then
    echo "[bench] reusing $dir (DABREL_BENCH_REUSE=1)" >&2
    return 0
  fi
  echo "[bench] building $kind OvmfPkgX64 at PcdDebugPrintErrorLevel $level" >&2
  if ! build "${args[@]}" -a X64 -t "$DABREL_TOOLCHAIN" -b DEBUG -n "${DABREL_BENCH_JOBS:-5}" -D BUILD_SHELL=FALSE \
      --pcd "gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel=$level" >"$dir/build.log" 2>&1 ||
      [ ! -f "$built/FV/OVMF_CODE.fd" ]; then
    echo "bench: the $kind build at $level failed; see $dir/build.log" >&2
    return 1
  fi
  cp "$built/FV/OVMF_CODE.fd" "$built/FV/OVMF_VARS.fd" "$built/FV/PEIFV.Fv.map" "$dir/"
  # The firmware files of the uncompressed volumes: "FV TYPE NAME BYTES",
  # the module type from the module's generated makefile (files that are
  # no module's, the a priori list say, are "file").
  find "$built" -name GNUmakefile -path '*/X64/*' -exec awk '
      /^MODULE_TYPE = / && !t { t = $3 } /^BASE_NAME = / && $3 !~ /\$/ { n = $3 }
      END { if (t != "" && n != "") print n, t }' {} \; | sort -u >"$dir/module-types"
  for fv in PEIFV DXEFV; do
    sed -n 's/^EFI_FILE_NAME = //p' "$built/FV/$fv.inf" | while read -r ffs; do
      printf '%s %s %s\n' "$fv" "$(basename "$(dirname "$ffs")" | cut -c37-)" "$(stat -c %s "$ffs")"
    done
  done | awk 'NR == FNR { type[$1] = $2; next } { print $1, ($2 in type) ? type[$2] : "file", $2, $3 }' "$dir/module-types" - >"$dir/files"
  # "NAME [n%Full] TOTAL (hex) total, USED (hex) used, FREE (hex) free"
  grep -E '^[A-Z0-9_]+ \[[0-9]+%Full\] [0-9]+ .* used' "$dir/build.log" >"$dir/fv-space" || true
}

# platform_boot KIND LEVEL RUN [ADDR...]: one boot of that image to
# BenchExit.efi, with the plugin marking each guest address ADDR (hex);
# prints "INSTRUCTIONS AT-ADDR..." (AT-ADDR "-" for an address that never
# ran), or nothing when the boot did not end there.
platform_boot() {
  local image="$BENCH/$1-$2" out="$BENCH/runs/$1-$2-$3" kind_label="$1" mask="$2" marks="" addr
  shift 3
  for addr in "$@"; do marks+=",mark=$addr"; done
  mkdir -p "$out"
  rm -f "$out/instructions" "$out/io-trace.log"
  DABREL_QEMU_ACCEL=tcg DABREL_QEMU_EXTRA_ARGS="-icount shift=0,sleep=off -rtc base=2027-01-01T00:00:00,clock=vm -plugin $TOOLS/qemu-insn-count.so,out=$out/instructions$marks -kernel $BENCH/BenchExit.efi -fw_cfg name=opt/dabrel/os-boot,string=1 -trace enable=memory_region_ops_read -trace enable=memory_region_ops_write -D $out/io-trace.log" \
    "$REPO/tools/qemu-boot.sh" --fd "$image/OVMF_CODE.fd" --vars "$image/OVMF_VARS.fd" --layout "$REPO/DabrelQemuPkg/Layout/Default.dsc.inc" \
    --out "$out" --debug-mask "$mask" >/dev/null 2>&1 || true
  # The trace takes hundreds of megabytes per boot: its row is kept
  # (io-count), the trace itself only with DABREL_BENCH_KEEP_TRACES=1.
  "$TOOLS/qemu-iocount" "$kind_label $mask" "$out/io-trace.log" "$out/layout.dsc.inc" >"$out/io-count" 2>&1 ||
    echo "$kind_label $mask: no trace in $out" >"$out/io-count"
  [ "${DABREL_BENCH_KEEP_TRACES:-0}" = 1 ] || rm -f "$out/io-trace.log"
  # Status 1 is a write of 0 to isa-debug-exit: BenchExit.efi's, the only
  # one either image makes on this command line.
  [ "$(cat "$out/result" 2>/dev/null)" = pass ] || return 0
  awk -v want="$*" '
    $1 == "instructions" { n = $2 } $1 == "mark" { at[tolower($2)] = $3 }
    END {
      if (n == "") exit
      k = split(want, w, " "); line = n
      for (i = 1; i <= k; i++) { a = "0x" tolower(w[i]); sub(/^0x0*/, "0x", a); line = line " " ((a in at) ? at[a] : "-") }
      print line
    }' "$out/instructions" 2>/dev/null || true
}

# pei_core_entry IMAGE_DIR: the PEI core's entry point, from the PEI
# firmware volume's map (it runs in place there, so the build fixes it).
pei_core_entry() {
  sed -n 's/^PeiCore (.*EntryPoint=0x\([0-9A-Fa-f]*\),.*/\1/p' "$1/PEIFV.Fv.map" 2>/dev/null | head -1
}

# dxe_core_entry RUN_DIR: the DXE core's entry point as the DXE IPL prints
# it at DEBUG_INFO ("Loading DXE CORE at 0x... EntryPoint=0x..."), on
# OVMF's debug port or, through DabrelPkg's PEI instance, on COM1; nothing
# at levels that leave the line out.
dxe_core_entry() {
  cat "$1/debug.log" "$1/com1.log" 2>/dev/null | tr -d '\r' |
    sed -n 's/.*Loading DXE CORE at 0x[0-9A-Fa-f]* EntryPoint=0x\([0-9A-Fa-f]*\).*/\1/p' | head -1
}

# ratio A B: A / B to four places, or ? when either is not a count.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/ && b > 0) printf "%.4f", a / b; else print "?" }'
}

platform_bench() (
  TOOLS="$REPO/Build/host-tools"
  "$REPO/tools/host-tools.sh" || { echo "bench: the host tools do not build" >&2; exit 1; }
  export DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }iasl:acpica-tools qemu-system-x86_64:qemu-system-x86"
  label="$(unset DABREL_WORKSPACE; . "$REPO/tools/env.sh" >/dev/null 2>&1; echo "$DABREL_EDK2_LABEL")"
  gen="${DABREL_RECIPE_WORKSPACE:-$REPO/Build/$label-recipe}/RecipeGen"
  if [ ! -f "$gen/OvmfPkgX64.dsc" ] || [ ! -f "$gen/OvmfPkgX64.fdf" ] || [ "$REPO/docs/integration.md" -nt "$gen/OvmfPkgX64.dsc" ]; then
    echo "[bench] running the recipe test for OvmfPkgX64 (its derived description)" >&2
    "$REPO/tools/recipe-test.sh" --platform OvmfPkgX64 >&2 || echo "bench: the recipe test did not pass; measuring its description anyway" >&2
  fi
  [ -f "$gen/OvmfPkgX64.dsc" ] || { echo "bench: no recipe description in $gen" >&2; exit 1; }
  unset DABREL_WORKSPACE
  export DABREL_WORKSPACE_SUFFIX=-platform-bench
  # shellcheck disable=SC1091
  . "$REPO/tools/env.sh" >/dev/null
  BENCH="$WORKSPACE/PlatformBench"
  mkdir -p "$BENCH/runs"
  # The copy leaves out the recipe test's own instruments (its marker
  # modules and the drivers whose entry points fail, which it pads to
  # 256 KiB each to see where later images are loaded): they are no part of
  # the recipe, and their size alone would cost the boot millions of
  # instructions. The recipe test appends them to the DSC after the recipe
  # under a "# ---- tools/recipe-test.sh:" line, and they are the only
  # DabrelQemuPkg modules in the flash description.
  sed '/^# ---- tools\/recipe-test.sh: one marker module per mapped module type/,$d' "$gen/OvmfPkgX64.dsc" >"$BENCH/Recipe.dsc"
  sed '/^INF[[:space:]][[:space:]]*DabrelQemuPkg\//d' "$gen/OvmfPkgX64.fdf" >"$BENCH/Recipe.fdf"
  as --64 -o "$BENCH/BenchExit.o" "$REPO/DabrelQemuPkg/Bench/BenchExit.S"
  objcopy -O pe-x86-64 "$BENCH/BenchExit.o" "$BENCH/BenchExit.obj"
  ld -m i386pep --subsystem 10 -e _start --image-base 0x10000000 --no-insert-timestamp --enable-reloc-section \
    -o "$BENCH/BenchExit.efi" "$BENCH/BenchExit.obj"
  local level kind a b
  for level in "${PLATFORM_LEVELS[@]}"; do
    for kind in ovmf recipe recipe-nolog; do
      platform_build "$kind" "$level" || exit 1
    done
  done

  echo
  echo "Whole OvmfPkgX64 boot, reset to the first instruction of the -kernel image (after ReadyToBoot), TCG -icount shift=0,sleep=off"
  echo "ovmf: OvmfPkgX64.dsc unmodified; recipe: the recipe test's description (way B) without its markers and failing drivers; no log: the same, memory log mask 0"
  echo "level: PcdDebugPrintErrorLevel of every build, the recipe builds' DefaultDebugMask and the recipe images' CMOS mask"
  printf '%-11s %13s %13s %7s %13s %7s  %s\n' level "ovmf" "recipe" ratio "no log" ratio "two runs"
  # Both runs mark the PEI core's entry point (from the volume's map); the
  # second also the DXE core's, where the first run's log gives it
  # (DEBUG_INFO). A mark adds no guest instruction.
  declare -A phases=()
  local pei dxe all at_pei at_dxe
  for level in "${PLATFORM_LEVELS[@]}"; do
    declare -A count=()
    same=""
    for kind in ovmf recipe recipe-nolog; do
      pei="$(pei_core_entry "$BENCH/$kind-$level")"
      a="$(platform_boot "$kind" "$level" 1 $pei)"
      dxe="$(dxe_core_entry "$BENCH/runs/$kind-$level-1")"
      b="$(platform_boot "$kind" "$level" 2 $pei $dxe)"
      count[$kind]="${a%% *}"
      count[$kind]="${count[$kind]:-?}"
      read -r all at_pei at_dxe <<<"$b"
      phases[$kind-$level]="${at_pei:--} ${at_dxe:--} ${all:--}"
      if [ -z "$a" ] || [ -z "$b" ]; then
        same+="$kind: a boot did not reach the end point (see $BENCH/runs/$kind-$level-*); "
      elif [ "${a%% *}" = "${b%% *}" ]; then
        same+="$kind equal; "
      else
        same+="$kind ${a%% *} vs ${b%% *}; "
      fi
    done
    printf '%-11s %13s %13s %7s %13s %7s  %s\n' "$level" "${count[ovmf]}" "${count[recipe]}" \
      "$(ratio "${count[recipe]}" "${count[ovmf]}")" "${count[recipe-nolog]}" "$(ratio "${count[recipe-nolog]}" "${count[ovmf]}")" \
      "${same%; }"
    unset count
  done

  # Per phase: SEC runs from reset to the PEI core's entry point, PEI from
  # there to the DXE core's, DXE and BDS from there to the -kernel image
  # (BDS starts from the DXE core's dispatcher and prints no line that
  # every image shares, so the two stay together). Without the DXE core's
  # entry point (the levels below DEBUG_INFO) PEI, DXE and BDS stay
  # together.
  echo
  echo "Per phase (second run): SEC to the PEI core's entry point (PEIFV's map), PEI to the DXE core's (the DXE IPL's DEBUG_INFO line), DXE+BDS to the -kernel image"
  printf '%-11s %-17s %11s %11s %11s %13s\n' level image SEC PEI DXE+BDS "PEI+DXE+BDS"
  local sec peip dxep rest o r
  declare -A split=()
  for level in "${PLATFORM_LEVELS[@]}"; do
    for kind in ovmf recipe recipe-nolog; do
      read -r at_pei at_dxe all <<<"${phases[$kind-$level]}"
      sec="$at_pei" peip=- dxep=- rest=-
      if [ "$at_pei" != - ] && [ "$all" != - ]; then
        rest=$((all - at_pei))
        if [ "$at_dxe" != - ]; then peip=$((at_dxe - at_pei)) dxep=$((all - at_dxe)); fi
      fi
      printf '%-11s %-17s %11s %11s %11s %13s\n' "$level" "$kind" "$sec" "$peip" "$dxep" "$rest"
      split[$kind]="$sec $peip $dxep $rest"
    done
    read -ra o <<<"${split[ovmf]}"
    for kind in recipe recipe-nolog; do
      read -ra r <<<"${split[$kind]}"
      printf '%-11s %-17s %11s %11s %11s %13s\n' "$level" "$kind/ovmf" "$(ratio "${r[0]}" "${o[0]}")" \
        "$(ratio "${r[1]}" "${o[1]}")" "$(ratio "${r[2]}" "${o[2]}")" "$(ratio "${r[3]}" "${o[3]}")"
    done
  done

  echo
  echo "I/O-port accesses of the same boots (first run of each; QEMU memory-region trace, processor accesses only)"
  "$TOOLS/qemu-iocount" --header
  for level in "${PLATFORM_LEVELS[@]}"; do
    for kind in ovmf recipe recipe-nolog; do
      cat "$BENCH/runs/$kind-$level-1/io-count"
    done
  done

  echo
  echo "Firmware volumes, bytes used (the build's FV space report)"
  printf '%-11s %-15s %10s %10s %10s\n' level volume ovmf recipe recipe-ovmf
  for level in "${PLATFORM_LEVELS[@]}"; do
    awk -v level="$level" '
      { fv = $1; used = $6; if (FNR == NR) o[fv] = used; else { r[fv] = used; order[++k] = fv } }
      END { for (i = 1; i <= k; i++) { f = order[i]; printf "%-11s %-15s %10d %10d %+10d\n", level, f, o[f], r[f], r[f] - o[f] } }
    ' "$BENCH/ovmf-$level/fv-space" "$BENCH/recipe-$level/fv-space"
  done

  echo
  echo "Firmware files of PEIFV and DXEFV by module type, bytes (uncompressed; FVMAIN_COMPACT holds them LZMA-compressed)"
  echo "both: the files of modules both images hold (DabrelDxe is the recipe's alone; the recipe drops PciSioSerialDxe); growth: of those, per file and as a share of the recipe's bytes"
  printf '%-11s %-6s %-19s %5s %9s %5s %9s %11s %5s %8s %7s\n' level volume "module type" files ovmf files recipe recipe-ovmf "both" "per file" share
  for level in "${PLATFORM_LEVELS[@]}"; do
    awk -v level="$level" '
      {
        key = $1 " " $2
        if (FNR == NR) { on[key]++; ob[key] += $4; size[$1 " " $3] = $4 }
        else {
          rn[key]++; rb[key] += $4
          if (($1 " " $3) in size) { bn[key]++; bo[key] += size[$1 " " $3]; br[key] += $4 }
        }
        seen[key] = 1
      }
      END {
        for (k in seen) keys[++n] = k
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (keys[j] < keys[i]) { t = keys[i]; keys[i] = keys[j]; keys[j] = t }
        for (i = 1; i <= n; i++) {
          k = keys[i]; split(k, p, " ")
          printf "%-11s %-6s %-19s %5d %9d %5d %9d %+11d %5d %8s %7s\n", level, p[1], p[2], on[k], ob[k], rn[k], rb[k], rb[k] - ob[k], bn[k], \
            (bn[k] > 0) ? sprintf("%+.0f", (br[k] - bo[k]) / bn[k]) : "-", (br[k] > 0) ? sprintf("%.1f%%", 100 * (br[k] - bo[k]) / br[k]) : "-"
        }
      }
    ' "$BENCH/ovmf-$level/files" "$BENCH/recipe-$level/files"
  done

  # DabrelDxe.efi against OVMF's own DXE images of the last ovmf build (the
  # highest level): all of them, and those linked on 4 KiB pages, as a DXE
  # image that protects its pages has to be (upstream links every X64 image
  # so; older trees link OVMF's drivers on 64-byte pages, which makes them
  # smaller than any page-aligned image can be).
  echo "[bench] building DabrelDxe (DabrelPkg.dsc, DEBUG)" >&2
  if ! build -p DabrelPkg/DabrelPkg.dsc -m DabrelPkg/Driver/Dxe/DabrelDxe/DabrelDxe.inf -a X64 -t "$DABREL_TOOLCHAIN" -b DEBUG \
      -n "${DABREL_BENCH_JOBS:-5}" >"$BENCH/dabreldxe-build.log" 2>&1; then
    echo "bench: DabrelDxe did not build; see $BENCH/dabreldxe-build.log" >&2
    exit 1
  fi
  local dxe peers=() aligned=() inf efi
  dxe="$(find "$WORKSPACE/Build" -path "*/DEBUG_$DABREL_TOOLCHAIN/X64/DabrelDxe.efi" ! -path '*/OvmfX64/*' ! -path '*/RecipeOvmfX64/*' | head -1)"
  while IFS= read -r inf; do
    case "$(sed -n 's/^[[:space:]]*MODULE_TYPE[[:space:]]*=[[:space:]]*\([A-Z_]*\).*/\1/p' "$inf" | head -1)" in
      DXE_DRIVER | DXE_RUNTIME_DRIVER) ;;
      *) continue ;;
    esac
    efi="${inf%.inf}.efi"
    [ -f "$efi" ] || continue
    peers+=("$efi")
    [ "$(objdump -p "$efi" | awk '$1 == "SectionAlignment" { print $2 }')" != 00001000 ] || aligned+=("$efi")
  done < <(find "$WORKSPACE/Build/OvmfX64/DEBUG_$DABREL_TOOLCHAIN/X64" -path '*/OUTPUT/*.inf')
  echo
  echo "DabrelDxe.efi (DEBUG) against OVMF's own DXE_DRIVER and DXE_RUNTIME_DRIVER images ($DABREL_EDK2_LABEL, DEBUG, PcdDebugPrintErrorLevel ${PLATFORM_LEVELS[-1]})"
  echo "all of them:"
  "$TOOLS/PeImageCheck" --compare-size "$dxe" "${peers[@]}" | sed 's/^/  /'
  if [ ${#aligned[@]} -gt 0 ]; then
    echo "those linked on 4 KiB pages (SectionAlignment 0x1000), ${#aligned[@]} of ${#peers[@]}:"
    "$TOOLS/PeImageCheck" --compare-size "$dxe" "${aligned[@]}" | sed 's/^/  /'
  else
    echo "none of the ${#peers[@]} is linked on 4 KiB pages in this tree"
  fi
)

if [ "$boots" -eq 0 ]; then
  [ "$platform" -eq 0 ] || platform_bench
  exit 0
fi

RUNS="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/runs"
# mask | what it lets through
MASKS=(
  "0x00000000|nothing"
  "0x80000000|DEBUG_ERROR"
  "0x80000002|DEBUG_ERROR, DEBUG_WARN"
  "0x80000040|DEBUG_ERROR, DEBUG_INFO"
  "0x8000004F|OVMF's print level (ERROR, INFO, WARN, LOAD, FS, INIT)"
  "0xFFFFFFFF|every level"
)

# line_time BYTES RATE: milliseconds on the line, 10 bit times per byte.
line_time() {
  awk -v b="$1" -v r="$2" 'BEGIN { printf "%.1f", b * 10 * 1000 / r }'
}

# boot_row VARIANT FD MASK WHAT: one boot, one table row.
boot_row() {
  local dir="$RUNS/bench-$1-$3" bytes lines
  if ! "$REPO/tools/qemu-boot.sh" --fd "$2" --out "$dir" --debug-mask "$3" 2>/dev/null; then
    printf '%-9s %-10s  boot did not pass (%s), see %s\n' "$1" "$3" "$(cat "$dir/result" 2>/dev/null)" "$dir"
    return
  fi
  bytes=$(wc -c <"$dir/com1.log")
  lines=$(tr -cd '\n' <"$dir/com1.log" | wc -c)
  for com in "$dir"/com*.log; do
    cmp -s "$dir/com1.log" "$com" || echo "  ($(basename "$com" .log | tr a-z A-Z) differs from COM1 in $dir)"
  done
  printf '%-9s %-10s %8s %6s %12s %10s  %s\n' "$1" "$3" "$bytes" "$lines" \
    "$(line_time "$bytes" 115200)" "$(line_time "$bytes" 9600)" "$4"
}

# io_row MASK: one traced boot of the platform-wide variant, one table row.
io_row() {
  local dir="$RUNS/bench-io-$1"
  mkdir -p "$dir"
  rm -f "$dir/io-trace.log"
  if ! DABREL_QEMU_EXTRA_ARGS="-trace enable=memory_region_ops_read -trace enable=memory_region_ops_write -D $dir/io-trace.log" \
      "$REPO/tools/qemu-boot.sh" --fd "$fd_wide" --out "$dir" --debug-mask "$1" 2>/dev/null; then
    printf '%-22s boot did not pass (%s), see %s\n' "wide $1" "$(cat "$dir/result" 2>/dev/null)" "$dir"
    return
  fi
  "$iocount" "wide $1" "$dir/io-trace.log" "$dir/layout.dsc.inc"
}

# wedged_row VARIANT FD: one boot with COM2 replaced by a stand-in whose LSR
# always reads 0 (tools/qemu-boot.sh --com2-stuck), its LSR reads counted.
# The checker reports FAIL for COM2's registers, which float there; the
# figure is the count.
wedged_row() {
  local dir="$RUNS/bench-$1-com2-stuck" reads limit=200000
  "$REPO/tools/qemu-boot.sh" --fd "$2" --out "$dir" --debug-mask 0x80000040 --com2-stuck >/dev/null 2>&1 || true
  reads="$(cat "$dir/com2-lsr-reads" 2>/dev/null || echo '?')"
  printf '%-9s %12s %12s  %s\n' "$1" "$reads" \
    "$(awk -v r="$reads" -v l="$limit" 'BEGIN { if (r ~ /^[0-9]+$/) printf "%d", r / l; else print "?" }')" \
    "$(awk -v r="$reads" 'BEGIN { if (r ~ /^[0-9]+$/) printf "%.2f s at 1 us per read", r / 1e6; else print "" }')"
}

# The I/O counter is a host tool like the others (tools/host-tools.sh).
"$REPO/tools/host-tools.sh" || { echo "bench: the host tools do not build" >&2; exit 1; }
iocount="$REPO/Build/host-tools/qemu-iocount"

echo "[bench] building the QEMU platforms" >&2
[ "$bytes" -eq 0 ] || fd_component="$("$REPO/tools/qemu-build.sh" --variant component | tail -1)"
fd_wide="$("$REPO/tools/qemu-build.sh" --variant wide | tail -1)"

if [ "$bytes" -eq 1 ]; then
echo
echo "Debug output of one boot, reset to End of DXE (COM1; COM2 carries the same bytes)"
echo "line time: 10 bit times per byte (8N1), computed from the byte count"
printf '%-9s %-10s %8s %6s %12s %10s  %s\n' build mask bytes lines "ms@115200" "ms@9600" levels
boot_row component "$fd_component" 0x80000000 "DEBUG_ERROR (DabrelDxe and the producer only)"
for m in "${MASKS[@]}"; do
  boot_row wide "$fd_wide" "${m%%|*}" "${m#*|}"
done

echo
echo "A wedged COM2 (LSR stuck at 0), mask 0x80000040: LSR reads of COM2 per boot, reset to End of DXE"
printf '%-9s %12s %12s  %s\n' build "LSR reads" "poll bounds" "board time"
wedged_row component "$fd_component"
wedged_row wide "$fd_wide"
fi

echo
echo "I/O-port accesses of one platform-wide boot, reset to End of DXE (QEMU memory-region trace, processor accesses only)"
echo "mask selects: CMOS index writes of the first mask byte (the board layout's, $("$REPO/Build/host-tools/qemu-judge" layout "$REPO/DabrelQemuPkg/Layout/Default.dsc.inc" | sed -n 's/^mask_cmos=//p')), one per read of the mask bytes; 0x402 log: OVMF's own debug port; memory: traced memory-space accesses"
"$iocount" --header
for m in 0x00000000 0x80000000 0xFFFFFFFF; do
  io_row "$m"
done

[ "$platform" -eq 0 ] || platform_bench
