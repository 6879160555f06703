#!/usr/bin/env bash
# The main job: build the QEMU test platform (OVMF X64 with DabrelDxe and
# the demo drivers), boot it headless once, and show what happened.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=tools/qemu-lib.sh
. "$REPO/tools/qemu-lib.sh"

usage() {
  cat <<'EOF'
Usage: tools/run.sh [--debug-mask N] [--baud-selector N] [--efidebug N]
                    [--hob-mask N] [--set-mask N] [--timeout SECONDS]
                    [--platform-wide] [--s3 | --s3-rejected | --s3-record-off]
                    [--out DIR] [--rebuild] [--help]

Builds OVMF X64 with DabrelDxe and the demo drivers of DabrelQemuPkg (the
first run takes a few minutes and shows its progress; later runs reuse the
built firmware while the sources are unchanged), boots it in QEMU (q35,
headless, from split flash with a fresh copy of the variable store), and
prints:
  - the debug-mask sources the checker found and the mask each image's Debug
    Mask protocol instance reports;
  - the transcript of COM1, written by DabrelPkg's debug library (COM2 must
    carry the same bytes);
  - the register writes the demo producer queued and the register block as
    the checker read it after End of DXE;
  - the checker's PASS/FAIL lines and the overall result.
The exit status is 0 for PASS and 1 otherwise.

The CMOS bytes the debug library reads are set before the CPU starts:
  --debug-mask N     CMOS 0x7A..0x7D, the 32-bit debug mask, least
                     significant byte first (default 0x80000000, DEBUG_ERROR;
                     0 silences both UARTs; the debug hook keeps receiving
                     under its own mask). Also DABREL_DEBUG_MASK.
  --baud-selector N  CMOS 0x6F; bits 2:1 choose the line rate: 0x00 115200,
                     0x02 57600, 0x04 19200, 0x06 9600 bit/s (divisors 1, 2,
                     6, 12; default 0x00). Also DABREL_BAUD_SELECTOR.
The other sources of the debug mask (see "Changing the debug mask" in
README.md for precedence and which images each one reaches):
  --efidebug N       writes the UEFI variable "EFIDebug" (4 bytes, the mask
                     N little-endian; non-volatile, boot-service and runtime
                     access) into this run's copy of the variable store. It
                     wins over CMOS, when non-zero, for images that settle
                     their mask once the variable service is up: here the
                     producer's lines "later in DXE", not its entry point's,
                     and never DabrelDxe.
  --hob-mask N       QEMU fw_cfg item opt/dabrel/debug-mask-hob: the demo PEI
                     module builds the debug-mask GUID HOB with mask N, which
                     settles every image's mask (0 included) over the
                     variable and CMOS.
  --set-mask N       QEMU fw_cfg item opt/dabrel/set-debug-mask: the demo
                     mask client calls SetDebugMask (N) on the producer's
                     Debug Mask protocol instance; the producer's lines
                     "after SetDebugMask" follow it.
Other options:
  --platform-wide    boot DabrelQemuX64Wide instead: the same platform with
                     DabrelPkg's debug library in every DXE driver, so COM1
                     carries the messages of OVMF's DXE drivers too (try
                     --debug-mask 0x80000040); the images that sent the hook
                     messages are listed
  --s3               one S3 suspend and resume cycle after End of DXE: a demo
                     driver queues writes to HPET comparator registers (which
                     QEMU resets on wake), suspends the guest through the
                     FACS waking vector and PM1a_CNT once the boot script is
                     locked, the monitor wakes it, OVMF replays the boot
                     script and the demo's waking vector reads the registers;
                     prints them at End of DXE, before suspend and after
                     resume
  --s3-rejected      the same, with one more entry that DabrelDxe rejects at
                     End of DXE (asserted; the demo stands in for a debugger
                     at the breakpoint): it must not be replayed either
  --s3-record-off    the --s3 cycle on a build with PcdRecordS3BootScript
                     FALSE: after resume the registers hold their reset
                     values (the control)
  --timeout SECONDS  time limit of the boot (default 240; DABREL_QEMU_TIMEOUT)
  --out DIR          where the run's files go (default Build/qemu/runs/run,
                     Build/qemu/runs/run-wide with --platform-wide):
                     com1.log, com2.log, debug.log (OVMF's debug port 0x402,
                     with the checker's report), postcodes.bin (port 0xCB0),
                     vars.fd (the variable store as the firmware left it)
  --rebuild          build the firmware even when it is up to date
Environment: DABREL_QEMU_ACCEL=tcg|kvm forces the accelerator (default: KVM
when /dev/kvm works, TCG otherwise).
EOF
}

mask="${DABREL_DEBUG_MASK:-0x80000000}"
selector="${DABREL_BAUD_SELECTOR:-0x00}"
limit="${DABREL_QEMU_TIMEOUT:-240}"
out=""
variant=component
sources=()
s3=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --debug-mask) mask="${2:?--debug-mask needs a value}"; shift 2 ;;
    --baud-selector) selector="${2:?--baud-selector needs a value}"; shift 2 ;;
    --efidebug | --hob-mask | --set-mask)
      qemu_is_u32 "${2:-}" || { echo "tools/run.sh: $1 must be a 32-bit number, got '${2:-}'" >&2; exit 2; }
      sources+=("$1" "$2"); shift 2 ;;
    --timeout) limit="${2:?--timeout needs a value}"; shift 2 ;;
    --out) out="${2:?--out needs a directory}"; shift 2 ;;
    --platform-wide) variant=wide; shift ;;
    --s3) s3=1; shift ;;
    --s3-rejected) s3=2; shift ;;
    --s3-record-off) s3=1; variant="s3-off"; shift ;;
    --rebuild) export DABREL_QEMU_REBUILD=1; shift ;;
    *) echo "tools/run.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

# Refuse bad values before a first build spends minutes.
# The checks are qemu-boot.sh's own (tools/qemu-lib.sh).
qemu_is_u32 "$mask" || { echo "tools/run.sh: --debug-mask must be a 32-bit number, got '$mask'" >&2; exit 2; }
qemu_is_byte "$selector" || { echo "tools/run.sh: --baud-selector must be a byte, got '$selector'" >&2; exit 2; }
qemu_is_seconds "$limit" || { echo "tools/run.sh: --timeout must be a number of seconds, got '$limit'" >&2; exit 2; }

[ -n "$out" ] || out="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/runs/run$([ "$variant" = component ] || echo "-$variant")${s3:+-s3-$s3}"

echo "[run] building the firmware (tools/qemu-build.sh --variant $variant)" >&2
if ! fd="$("$REPO/tools/qemu-build.sh" --variant "$variant" | tail -1)" || [ ! -f "$fd" ]; then
  echo "FAIL: the firmware did not build"
  exit 1
fi

[ -z "$s3" ] || sources+=(--s3-cycle "$s3")
"$REPO/tools/qemu-boot.sh" --fd "$fd" --out "$out" --debug-mask "$mask" --baud-selector "$selector" \
  --timeout "$limit" "${sources[@]}"
boot_status=$?
[ "$boot_status" -ne 2 ] || exit 2 # bad arguments, already explained

indent() { tr -d '\r' | sed 's/^/  | /'; }

echo
echo "== Debug-mask sources, as the checker found them at End of DXE =="
if qemu_debug_lines "$out" DABREL-SOURCE: | grep -q .; then
  qemu_debug_lines "$out" DABREL-SOURCE: | tr -d '\r' | sed 's/^DABREL-SOURCE: /  /'
  grep -a '^DemoMaskHob:\|^DemoMaskClient: SetDebugMask' "$out/debug.log" | tr -d '\r' | sed 's/^/  /'
  [ ! -s "$out/vars-before.txt" ] || sed -n 's/^0x[0-9a-f]* state 0x3f (valid)  *\(.*EFIDebug:.*\)/  written into the variable store: \1/p' "$out/vars-before.txt"
  echo "  Debug Mask protocol instances:"
  qemu_debug_lines "$out" DABREL-MASK: | tr -d '\r' | sed 's/^DABREL-MASK: /    /'
else
  echo "  (the checker did not report them)"
fi

echo
printf '== COM1: DabrelPkg debug library (%s build, CMOS debug mask %s, baud selector %s) ==\n' \
  "$variant" "$(sed -n 's/^debug_mask=//p' "$out/settings")" "$(sed -n 's/^baud_selector=//p' "$out/settings")"
if [ -s "$out/com1.log" ]; then
  indent <"$out/com1.log"
else
  echo "  (nothing: no message level shares a bit with the debug mask)"
fi
same=0
if cmp -s "$out/com1.log" "$out/com2.log"; then
  same=1
  echo "  COM2 carried the same $(wc -c <"$out/com1.log") bytes."
else
  echo "  COM2 DIFFERS from COM1 ($(wc -c <"$out/com2.log" 2>/dev/null || echo 0) bytes): see $out/com2.log"
fi

if [ "$variant" = wide ]; then
  echo
  echo "== Images that sent the debug hook messages (hook mask $(qemu_hook_mask "$out")) =="
  qemu_debug_lines "$out" DABREL-SENDER | tr -d '\r' | awk '{ printf "  %-32s %s messages\n", $2, $3 }' | grep . ||
    echo "  (the checker did not list them)"
fi

echo
echo "== Register writes queued by the demo producer (its own record) =="
qemu_expected_transcript "$out" 0xFFFFFFFF | sed -n 's/^DemoProducer: \(write \|register block\)/\1/p' | indent

echo
echo "== Register block after End of DXE (read by the checker) =="
if ! qemu_debug_lines "$out" DABREL-REG: | tr -d '\r' |
  awk '{ printf "  register %s at %s: initial %s, expected %s, read %s%s\n", $2, $3, $5, $7, $9, ($7 == $9 ? "" : "   <-- differs") }' |
  grep .; then
  echo "  (the checker did not report the register block)"
fi

if [ -n "$s3" ]; then
  echo
  echo "== S3 cycle $s3 ($variant build): the registers, as the demo read them =="
  qemu_debug_lines "$out" DABREL-S3: | tr -d '\r' | grep -v ' 0x[0-9A-F]*=0x' | sed 's/^DABREL-S3: /  /'
  # One row per register: End of DXE, before suspend, after resume.
  qemu_debug_lines "$out" DABREL-S3: | tr -d '\r' | awk '
    $2 == "END-OF-DXE" || $2 == "SUSPEND" || $2 == "RESUME" {
      split($3, kv, "="); if (!(kv[1] in seen)) { seen[kv[1]] = 1; order[++n] = kv[1] }; v[kv[1], $2] = kv[2]
    }
    END {
      printf "  %-12s %-12s %-16s %-12s\n", "register", "End of DXE", "before suspend", "after resume"
      for (i = 1; i <= n; i++) {
        r = order[i]; a = v[r, "RESUME"]; if (a == "") a = "(none)"
        printf "  %-12s %-12s %-16s %-12s\n", r, v[r, "END-OF-DXE"], v[r, "SUSPEND"], a
      }
    }'
  grep -a 'suspended\|system_wakeup' "$out/cmos.log" | sed 's/^/  monitor: /'
fi

echo
echo "== Checks at End of DXE (debug port 0x402) =="
qemu_debug_lines "$out" DABREL-CHECK: | tr -d '\r' | sed 's/^DABREL-CHECK: /  /' | grep . || echo "  (no checker output)"
codes="$(qemu_postcodes "$out")"
echo "  post codes on port 0xCB0: ${codes:-none}"

result="$(cat "$out/result" 2>/dev/null || echo error)"
echo
if [ "$result" = pass ] && [ "$same" -eq 1 ]; then
  echo "PASS (boot $(cat "$out/seconds") s with $(sed -n 's/^accel=//p' "$out/settings"); files in $out)"
  exit 0
fi
case "$result" in
  pass) why="COM1 and COM2 differ" ;;
  fail) why="the checker reported FAIL" ;;
  timeout) why="no result within ${limit} s" ;;
  *) why="QEMU ended without a result (see $out/qemu.log)" ;;
esac
echo "FAIL: $why (files in $out)"
exit 1
