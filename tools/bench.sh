#!/usr/bin/env bash
# Debug-output benchmarks. They print figures and judge nothing; they are not
# part of tools/test.sh.
#
#   tools/bench.sh [--access-ns=N]   the host benchmark, then the boot figures
#   tools/bench.sh --host-only [--access-ns=N]
#   tools/bench.sh --boots-only     both boot tables
#   tools/bench.sh --io-only        the I/O-access table alone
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
set -euo pipefail
cd "$(dirname "$0")/.."
REPO="$(pwd)"

host=1 boots=1 bytes=1 args=()
for a in "$@"; do
  case "$a" in
    --host-only) boots=0 ;;
    --boots-only) host=0 ;;
    --io-only) host=0 bytes=0 ;;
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

[ "$boots" -eq 1 ] || exit 0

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
