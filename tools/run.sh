#!/usr/bin/env bash
# The main job: build the QEMU test platform (OVMF X64 with DabrelDxe and
# the demo drivers), boot it headless once, and show what happened.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  cat <<'EOF'
Usage: tools/run.sh [--debug-mask N] [--baud-selector N] [--efidebug N]
                    [--hob-mask N] [--set-mask N] [--timeout SECONDS]
                    [--platform-wide] [--s3 | --s3-rejected | --s3-record-off]
                    [--log] [--out DIR] [--rebuild]
       tools/run.sh --os [--platform-wide | --s3-record-off] [--timeout SECONDS]
                    [--out DIR] [--rebuild]
       tools/run.sh --help

What combines: the mask options with each other and with one S3 option;
--log with everything but --os;
--platform-wide with --s3 or --s3-rejected (not --s3-record-off, whose
control build exists for the component platform only); --os with
--platform-wide or --s3-record-off alone. Each option is given at most
once; anything else is refused with exit status 2 before a build starts.

Builds OVMF X64 with DabrelDxe and the demo drivers of DabrelQemuPkg (the
first run takes a few minutes and shows its progress; later runs reuse the
built firmware while the sources are unchanged), boots it in QEMU (q35,
headless, from split flash with a fresh copy of the variable store), and
prints:
  - the debug-mask sources the checker found and the mask each image's Debug
    Mask protocol instance reports;
  - the transcript of COM1, written by DabrelPkg's debug library (every
    other UART of the board layout must carry the same bytes);
  - the register writes the demo producer queued, the register block as
    the checker read it after End of DXE beside the values it must hold,
    and every UART's divisor latch;
  - the checker's PASS/FAIL lines (what only the firmware's records show)
    and the judge's verdict, which holds everything the checker reported to
    what it must be, with each problem it found.
The exit status is 0 for PASS, 1 for FAIL and 2 for a bad argument.

Numbers are decimal without leading zeros (010 is refused, not read as
octal) or 0x hex, and must fit their field; a bad one, or an option without
its value, ends the run with exit status 2 before the firmware is built.

The CMOS bytes the debug library reads are set before the CPU starts, at
the offsets of the firmware's board layout (DabrelQemuPkg/Layout/, the
Default layout's given here):
  --debug-mask N     CMOS 0x7A..0x7D, the 32-bit debug mask, least
                     significant byte first (default 0x80000000, DEBUG_ERROR;
                     0 silences both UARTs; the debug hook keeps receiving
                     under its own mask). Also DABREL_DEBUG_MASK.
  --baud-selector N  CMOS 0x6F; bits 2:1 choose the line rate: 0x00 115200,
                     0x02 57600, 0x04 19200, 0x06 9600 bit/s (divisors 1, 2,
                     6, 12; default 0x00). Also DABREL_BAUD_SELECTOR.
The other sources of the debug mask (see docs/debug-mask.md for
precedence and which images each one reaches):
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
  --layout NAME      boot the component platform built with the board layout
                     DabrelQemuPkg/Layout/NAME.dsc.inc: Moved (the mask
                     bytes at 0x48..0x4B, the selector at 0x47, a third UART
                     at 0x3E8) or OneUart (COM1 alone); not with
                     --platform-wide, --s3-record-off or --os
  --platform-wide    boot DabrelQemuX64Wide instead: the same platform with
                     DabrelPkg's debug library in OVMF's PEIMs and every
                     DXE driver, so COM1 carries their messages too (try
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
  --os               boot Linux on top of the firmware (Debian's kernel and
                     busybox, fetched once into the cache by
                     tools/linux-guest.sh): the OS scenario of the build
                     (os-component; os-wide with --platform-wide; os-s3-off
                     with --s3-record-off). Linux calls the variable
                     services, suspends to RAM and is woken, writes EFIDebug and the CMOS debug mask
                     as docs/debug-mask.md shows and reboots; the next boot reports.
                     Prints the firmware's transcript, the OS's console and
                     the judge's checks. The masks are the scenario's: the
                     options that set them, --s3 and --s3-rejected are
                     refused (exit status 2)
  --log              print the boot's memory log after the COM1 transcript:
                     the demo checker hands it to the host at End of DXE
                     (DIR/memlog.bin), one line per record with its phase
                     (PEI-T before memory, PEI, DXE), level, time stamp
                     (ticks: QEMU's TCG reports no TSC frequency), module
                     and text. It keeps every level, whatever the debug
                     mask let through to COM1 (try --debug-mask 0, or
                     --platform-wide for PEI and every driver)
  --timeout SECONDS  time limit of the boot (default 240; DABREL_QEMU_TIMEOUT)
  --out DIR          where the run's files go (default Build/qemu/runs/run,
                     with "-wide" for --platform-wide, "-s3-1" for --s3,
                     "-s3-2" for --s3-rejected and "-s3-off-s3-1" for
                     --s3-record-off added, e.g. run-wide-s3-2; run-os,
                     run-os-wide and run-os-s3-off for --os): com1.log,
                     com2.log, ... (one per UART), layout.dsc.inc (the board
                     layout), debug.log (OVMF's debug port 0x402, with the
                     checker's report), postcodes.bin (the layout's post-code
                     port, 0xCB0 in the Default layout), vars.fd
                     (the variable store as the firmware left it), and with
                     an S3 option cmos.log (the monitor's timings of the
                     suspend and the wake-up)
  --rebuild          build the firmware even when it is up to date
Environment: DABREL_QEMU_ACCEL=tcg|kvm forces the accelerator (default: KVM
when /dev/kvm works, TCG otherwise).
EOF
}

wide=0
record_off=0
mask="${DABREL_DEBUG_MASK:-0x80000000}"
selector="${DABREL_BAUD_SELECTOR:-0x00}"
limit="${DABREL_QEMU_TIMEOUT:-240}"
out=""
variant=component
sources=()
s3=""
os=0
log=0
layout=""
given=()
cycle=""
seen=" "
bad() { echo "tools/run.sh: $*" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --debug-mask | --baud-selector | --efidebug | --hob-mask | --set-mask | --timeout | --out | --layout)
      [ $# -ge 2 ] || bad "$1 needs a value (see --help)" ;;
  esac
  # Each option once: a second one would silently win over the first.
  case "$1" in
    --*) case "$seen" in *" $1 "*) bad "$1 is given twice" ;; esac
         seen+="$1 " ;;
  esac
  # The S3 options are alternatives.
  case "$1" in
    --s3 | --s3-rejected | --s3-record-off)
      [ -z "$cycle" ] || bad "$cycle and $1 are alternatives: give one of --s3, --s3-rejected, --s3-record-off"
      cycle="$1" ;;
  esac
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --debug-mask) mask="$2"; given+=("$1"); shift 2 ;;
    --baud-selector) selector="$2"; given+=("$1"); shift 2 ;;
    --efidebug | --hob-mask | --set-mask) sources+=("$1" "$2"); given+=("$1"); shift 2 ;;
    --timeout) limit="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --platform-wide) wide=1; shift ;;
    --layout) layout="$2"; shift 2 ;;
    --s3) s3=1; given+=("$1"); shift ;;
    --s3-rejected) s3=2; given+=("$1"); shift ;;
    --os) os=1; shift ;;
    --log) log=1; shift ;;
    --s3-record-off) s3=1; record_off=1; shift ;;
    --rebuild) export DABREL_QEMU_REBUILD=1; shift ;;
    *) bad "unknown argument '$1' (see --help)" ;;
  esac
done
# Options combine whatever their order: the build follows from all of them.
if [ "$os" -eq 1 ] && [ "$log" -eq 1 ]; then
  bad "--os and --log cannot be combined: the OS scenario's boot is the judge's row"
fi
if [ "$wide" -eq 1 ] && [ "$record_off" -eq 1 ]; then
  bad "--platform-wide and --s3-record-off cannot be combined: the recording-off control is a build of the component platform only"
fi
[ "$wide" -eq 0 ] || variant=wide
[ "$record_off" -eq 0 ] || variant="s3-off"
if [ -n "$layout" ]; then
  [ "$variant" = component ] && [ "$os" -eq 0 ] ||
    bad "--layout builds the component platform for a boot of its own; it cannot be combined with --platform-wide, --s3-record-off or --os"
  case "$layout" in
    Default) ;;
    Moved) variant="layout-moved" ;;
    OneUart) variant="layout-one-uart" ;;
    *) bad "--layout must be Default, Moved or OneUart (DabrelQemuPkg/Layout/), got '$layout'" ;;
  esac
fi

# Refuse bad values before a first build spends minutes: every number goes
# through the judge's grammar (the one tools/qemu-boot.sh applies again).
"$REPO/tools/host-tools.sh" || { echo "FAIL: the host tools do not build"; exit 1; }
JUDGE="$REPO/Build/host-tools/qemu-judge"
# number KIND OPTION VALUE: the judge's verdict, its refusal under this
# script's name as every other refusal here.
number() {
  local said
  said="$("$JUDGE" number "$@" 2>&1 >/dev/null)" || bad "$said"
}
number u32 --debug-mask "$mask"
number byte --baud-selector "$selector"
number seconds --timeout "$limit"
for ((i = 0; i < ${#sources[@]}; i += 2)); do
  number u32 "${sources[i]}" "${sources[i + 1]}"
done

# The OS boot is a scenario of the judge's table: its boot options and its
# checks are the row's, so nothing that changes them can be honoured.
if [ "$os" -eq 1 ]; then
  [ ${#given[@]} -eq 0 ] ||
    bad "--os boots the OS scenario with its own masks and S3 cycle; it cannot be combined with ${given[*]}"
  [ -z "${DABREL_DEBUG_MASK:-}${DABREL_BAUD_SELECTOR:-}" ] ||
    bad "--os boots the OS scenario with its own masks; unset DABREL_DEBUG_MASK and DABREL_BAUD_SELECTOR"
  case "$variant" in
    component) scenario="os-component" ;;
    wide) scenario="os-wide" ;;
    s3-off) scenario="os-s3-off" ;;
  esac
  [ "$variant" != s3-off ] || s3=""
  [ -n "$out" ] || out="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/runs/run-os$([ "$variant" = component ] || echo "-$variant")"
fi

[ -n "$out" ] || out="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/runs/run$([ "$variant" = component ] || echo "-$variant")${s3:+-s3-$s3}"

echo "[run] building the firmware (tools/qemu-build.sh --variant $variant)" >&2
if ! fd="$("$REPO/tools/qemu-build.sh" --variant "$variant" | tail -1)" || [ ! -f "$fd" ]; then
  echo "FAIL: the firmware did not build"
  exit 1
fi

if [ "$os" -eq 1 ]; then
  read -r -a options < <("$JUDGE" scenarios | awk -v n="$scenario" '$1 == n { for (i = 3; i <= NF; i++) printf "%s ", $i }')
  [ ${#options[@]} -gt 0 ] || { echo "FAIL: the judge has no scenario $scenario"; exit 1; }
  "$REPO/tools/qemu-boot.sh" --fd "$fd" --out "$out" --timeout "$limit" "${options[@]}"
  boot_status=$?
  [ "$boot_status" -ne 2 ] || exit 2
  "$JUDGE" show-os "$out" "$scenario" "${fd%_CODE.fd}_DabrelDxe.efi"
  exit $?
fi

[ -z "$s3" ] || sources+=(--s3-cycle "$s3")
[ "$log" -eq 0 ] || sources+=(--memory-log)
"$REPO/tools/qemu-boot.sh" --fd "$fd" --out "$out" --debug-mask "$mask" --baud-selector "$selector" \
  --timeout "$limit" "${sources[@]}"
boot_status=$?
[ "$boot_status" -ne 2 ] || exit 2 # bad arguments, already explained

# What happened, and the verdict: the judge's (qemu-judge show).
"$JUDGE" show "$out" "$variant" "${fd%_CODE.fd}_DabrelDxe.efi"
verdict=$?
if [ "$log" -eq 1 ]; then
  echo
  echo "== memory log, as the checker handed it over at End of DXE ($out/memlog.bin)"
  "$REPO/Build/host-tools/qemu-memlog" "$out/memlog.bin" || verdict=1
fi
exit "$verdict"
