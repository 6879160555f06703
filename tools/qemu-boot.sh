#!/usr/bin/env bash
# Boot the QEMU test platform once, headless, with chosen CMOS bytes and
# debug-mask sources.
#
# Usage: tools/qemu-boot.sh --fd CODE --out DIR [--vars VARS] [--debug-mask N]
#                           [--baud-selector N] [--efidebug N] [--hob-mask N]
#                           [--set-mask N] [--s3-cycle N] [--timeout SECONDS]
#                           [--com2-stuck | --com1-dead] [--os | --shell]
#                           [--memory-log] [--smm] [--layout FILE]
#                           [--decoy-mask N] [--decoy-selector N]
#
# The firmware is split flash: CODE (read-only) on pflash unit 0, and on
# unit 1 a fresh copy of VARS (default: the _VARS.fd beside a _CODE.fd) in
# DIR/vars.fd, so no boot sees what another one wrote. --efidebug N writes
# the "EFIDebug" variable (the 32-bit mask N, 4 bytes little-endian, under
# the debug-mask GUID, non-volatile + boot-service + runtime) into that copy
# before QEMU starts, with the host tool qemu-varstore that
# tools/qemu-build.sh builds; the store as written is listed in
# DIR/vars-before.txt, and as the firmware left it in DIR/vars-after.txt.
# --hob-mask N and --set-mask N become QEMU fw_cfg string items
# (opt/dabrel/debug-mask-hob, read by DabrelQemuPkg's PEI module, which
# builds the debug-mask HOB from it; opt/dabrel/set-debug-mask, read by the
# demo mask client, which hands it to the producer's SetDebugMask).
# --s3-cycle N becomes the fw_cfg item opt/dabrel/s3-cycle, read by the demo
# S3 driver: 1 queues writes to registers QEMU resets on wake from S3 and
# suspends the guest once the boot script is locked, 2 adds an entry that
# DabrelDxe rejects. The monitor client then wakes the guest
# (system_wakeup) as soon as it has suspended; the waking vector reports
# the registers and ends QEMU. Its timings are in DIR/cmos.log.
#
# --os boots Linux after the firmware (the OS scenarios): Debian's kernel
# and an initramfs with DabrelQemuPkg/Os/init (tools/linux-guest.sh) go to
# QEMU's -kernel, -initrd and -append; OVMF's BDS loads the kernel. The
# fw_cfg item opt/dabrel/os-boot tells the checker to let the boot go on
# and the producer to print its last line at ReadyToBoot. The guest's
# console is COM1 only (console=ttyS0: Linux never writes
# COM2); it writes its variables and the CMOS bytes and reboots (QEMU runs
# without -no-reboot here), and the next boot's checker ends QEMU. With
# --s3-cycle 3 the demo queues the S3 writes without suspending, the guest
# suspends (mem_sleep_default=deep) and the monitor client wakes it.
#
# --shell lets the boot go on after the checker's report (fw_cfg item
# opt/dabrel/shell-boot) to OVMF's UEFI Shell: a FAT disk (virtio-blk,
# DIR/shell.img, made with mtools) holds the Shell.efi of the component
# build as its loader (\EFI\BOOT\BOOTX64.EFI), which BDS boots, with
# DabrelQemuPkg/Shell/startup.nsh beside it, and the DabrelLog.efi built
# beside CODE at its root. The script runs DabrelLog, writes its output to
# files on that disk and powers the machine off. The files are copied to DIR/shell/ afterwards; the result is
# the checker's line.
#
# --smm boots a firmware built with SMM_REQUIRE (the recipe test's SMM
# build): the machine with SMM (smm=on) and the flash writable from SMM
# only (secure=on), as OVMF's SMM variable store needs.
#
# Every boot offers S3 (-global ICH9-LPC.disable_s3=0), as a platform
# that supports it does: OVMF then produces the S3 Save State protocol and
# DabrelDxe records its writes.
#
# The HPET has 8 timers (-global hpet.timers=8, QEMU's default is 3): the
# demo producer's registers are the comparators of timers 3 to 7, device
# registers that neither OVMF nor an OS uses and that QEMU resets on every
# wake from S3 (DabrelQemuPkg/Include/DabrelDemo.h).
#
# The board layout of the firmware (--layout FILE; default the
# _Layout.dsc.inc that tools/qemu-build.sh keeps beside a _CODE.fd, or,
# for a firmware built elsewhere on the package's own values, such as the
# recipe test's, DabrelQemuPkg/Layout/Default.dsc.inc) says where the
# UARTs, the post-code port and the CMOS bytes are; it is read through
# "qemu-judge layout" and copied to DIR/layout.dsc.inc for the judge.
# --decoy-mask N and --decoy-selector N write N at the Default layout's
# mask bytes and selector byte as well, which must be none of this
# layout's: a firmware that read them there would show it.
#
# The machine is q35 with -nodefaults and only these devices:
#   one 16550 (isa-serial) per UART of the layout, COM1 first, at its base
#   and interrupt (the Default layout: COM1 0x3F8 IRQ 4, COM2 0x2F8 IRQ 3)
#                                                 -> DIR/com1.log, DIR/com2.log, ...
#   at each base of the Default layout's UARTs that this layout lacks, an
#   isa-debugcon that records what is written there (its transmit
#   register)                                     -> DIR/unused-<base>.log
#   isa-debugcon at 0x402 (OVMF's debug log)      -> DIR/debug.log
#   isa-debugcon at the layout's post-code port   -> DIR/postcodes.bin
#   isa-debugcon at 0x404 (the memory log, handed over by the checker at
#                 End of DXE with --memory-log)   -> DIR/memlog.bin
#   isa-debug-exit at 0xF4 (the checker's status)
#   the human monitor on a UNIX socket in a private directory under $TMPDIR
#   (socket paths are limited to 107 bytes; the repository may lie deeper)
# QEMU starts with the CPU stopped (-S); the CMOS baud selector and the
# four debug-mask bytes (least significant first) at the layout's offsets
# (0x6F and 0x7A..0x7D in the Default layout) are written and read
# back through the monitor, then the CPU is started. KVM is used when
# /dev/kvm can be opened, TCG otherwise. The run is killed after the time
# limit (default 240 s, or DABREL_QEMU_TIMEOUT). DABREL_QEMU_EXTRA_ARGS, split
# at blanks, is appended to QEMU's command line (trace options, say).
#
# DIR/result holds one word: pass, fail, timeout or error. Exit status 0
# only for pass: the checker reported PASS through isa-debug-exit, or, in
# an S3 cycle, the waking vector ended QEMU after the checker's PASS line.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
say() { printf '[qemu-boot] %s\n' "$*" >&2; }
die() { printf '[qemu-boot] error: %s\n' "$*" >&2; exit 2; }

# The host tools (tools/host-tools.sh): the monitor client, and the judge,
# whose number grammar every numeric option goes through.
"$REPO/tools/host-tools.sh" || die "the host tools do not build"
TOOLS="$REPO/Build/host-tools"
cmos_tool="$TOOLS/qemu-cmos"
# number KIND OPTION VALUE: VALUE in decimal, or exit 2 with the judge's
# message.
number() { "$TOOLS/qemu-judge" number "$@" || exit 2; }

fd="" vars="" out="" mask=0x80000000 selector=0x00 limit="${DABREL_QEMU_TIMEOUT:-240}"
efidebug="" hob_mask="" set_mask="" s3_cycle="" com2_stuck=0 com1_dead=0 os=0 shell=0 memory_log=0 smm=0
layout="" decoy_mask="" decoy_selector=""
while [ $# -gt 0 ]; do
  if [ "$1" = --com2-stuck ] || [ "$1" = --com1-dead ] || [ "$1" = --os ] || [ "$1" = --shell ] || [ "$1" = --memory-log ] || [ "$1" = --smm ]; then
    [ "$1" = --com2-stuck ] && com2_stuck=1
    [ "$1" = --com1-dead ] && com1_dead=1
    [ "$1" = --os ] && os=1
    [ "$1" = --shell ] && shell=1
    [ "$1" = --memory-log ] && memory_log=1
    [ "$1" = --smm ] && smm=1
    [ $((com2_stuck + com1_dead)) -le 1 ] || die "--com2-stuck and --com1-dead cannot be combined: one port must carry the transcript"
    shift
    continue
  fi
  case "$1" in
    --fd | --vars | --out | --debug-mask | --baud-selector | --efidebug | --hob-mask | --set-mask | --s3-cycle | --timeout | \
      --layout | --decoy-mask | --decoy-selector)
      [ $# -ge 2 ] || die "$1 needs a value" ;;
  esac
  case "$1" in
    --fd) fd="$2" ;;
    --vars) vars="$2" ;;
    --out) out="$2" ;;
    --debug-mask) mask="$2" ;;
    --baud-selector) selector="$2" ;;
    --efidebug) efidebug="$2" ;;
    --hob-mask) hob_mask="$2" ;;
    --set-mask) set_mask="$2" ;;
    --s3-cycle) s3_cycle="$2" ;;
    --timeout) limit="$2" ;;
    --layout) layout="$2" ;;
    --decoy-mask) decoy_mask="$2" ;;
    --decoy-selector) decoy_selector="$2" ;;
    *) die "unknown argument: $1" ;;
  esac
  shift 2
done
mask="$(number u32 --debug-mask "$mask")" || exit 2
selector="$(number byte --baud-selector "$selector")" || exit 2
limit="$(number seconds --timeout "$limit")" || exit 2
[ -z "$efidebug" ] || efidebug="$(number u32 --efidebug "$efidebug")" || exit 2
[ -z "$hob_mask" ] || hob_mask="$(number u32 --hob-mask "$hob_mask")" || exit 2
[ -z "$set_mask" ] || set_mask="$(number u32 --set-mask "$set_mask")" || exit 2
[ -z "$s3_cycle" ] || s3_cycle="$(number byte --s3-cycle "$s3_cycle")" || exit 2
[ -z "$decoy_mask" ] || decoy_mask="$(number u32 --decoy-mask "$decoy_mask")" || exit 2
[ -z "$decoy_selector" ] || decoy_selector="$(number byte --decoy-selector "$decoy_selector")" || exit 2
[ "$os" -eq 0 ] || [ "$com2_stuck" -eq 0 ] || die "--os and --com2-stuck cannot be combined: the OS's checks read COM2"
[ "$os" -eq 0 ] || [ "$com1_dead" -eq 0 ] || die "--os and --com1-dead cannot be combined: the OS's console is COM1"
[ "$os" -eq 1 ] || [ "$s3_cycle" != 3 ] || die "--s3-cycle 3 leaves the suspend to the operating system: it needs --os"
[ "$os" -eq 0 ] || [ -z "$s3_cycle" ] || [ "$s3_cycle" = 3 ] ||
  die "--os takes --s3-cycle 3 only (the OS suspends; cycles 1 and 2 suspend from the firmware)"
[ $((os + shell)) -le 1 ] || die "--os and --shell cannot be combined: the boot goes on to one of them"
[ "$shell" -eq 0 ] || [ -z "$s3_cycle" ] || die "--shell and --s3-cycle cannot be combined: the Shell ends the boot"
[ -n "$fd" ] && [ -f "$fd" ] || die "no CODE flash image (--fd)"
[ -n "$vars" ] || vars="${fd%_CODE.fd}_VARS.fd"
[ "$vars" != "$fd" ] && [ -f "$vars" ] || die "no VARS flash image (--vars, or a _VARS.fd beside the _CODE.fd)"
[ -n "$out" ] || die "no output directory (--out)"

# The board layout: uart_bases, uart_irqs, mask_cmos, selector_cmos,
# post_port, post_code (numbers the judge's parser checked).
default_layout="$REPO/DabrelQemuPkg/Layout/Default.dsc.inc"
if [ -z "$layout" ]; then
  layout="${fd%_CODE.fd}_Layout.dsc.inc"
  [ -f "$layout" ] || layout="$default_layout"
fi
layout_vars="$("$TOOLS/qemu-judge" layout "$layout")" || die "no usable board layout (--layout $layout)"
uart_bases="" uart_irqs="" mask_cmos="" selector_cmos="" post_port=""
eval "$layout_vars"
read -ra bases <<<"$uart_bases"
read -ra irqs <<<"$uart_irqs"
# The Default layout's bytes and bases, for the decoys and the watched ports.
default_vars="$("$TOOLS/qemu-judge" layout "$default_layout")" || die "no usable board layout $default_layout"
default_bases="$(sed -n "s/^uart_bases='\(.*\)'$/\1/p" <<<"$default_vars")"
default_mask_cmos="$(sed -n 's/^mask_cmos=//p' <<<"$default_vars")"
default_selector_cmos="$(sed -n 's/^selector_cmos=//p' <<<"$default_vars")"
overlap() { [ $(($1 + $2)) -gt $(($3)) ] && [ $(($3 + $4)) -gt $(($1)) ]; } # overlap AT LEN AT LEN
if [ -n "$decoy_mask" ] && { overlap "$default_mask_cmos" 4 "$mask_cmos" 4 || overlap "$default_mask_cmos" 4 "$selector_cmos" 1; }; then
  die "--decoy-mask: the Default layout's mask bytes are this layout's own CMOS bytes"
fi
if [ -n "$decoy_selector" ] && { overlap "$default_selector_cmos" 1 "$mask_cmos" 4 || overlap "$default_selector_cmos" 1 "$selector_cmos" 1; }; then
  die "--decoy-selector: the Default layout's selector byte is one of this layout's own CMOS bytes"
fi
[ -z "$decoy_mask" ] || [ -z "$decoy_selector" ] || ! overlap "$default_mask_cmos" 4 "$default_selector_cmos" 1 ||
  die "--decoy-mask and --decoy-selector: the Default layout's bytes overlap"
[ "$com1_dead" -eq 0 ] || [ "${#bases[@]}" -ge 1 ] || die "--com1-dead needs a layout with a COM1"
[ "$com2_stuck" -eq 0 ] || [ "${#bases[@]}" -ge 2 ] || die "--com2-stuck needs a layout with a COM2"

# QEMU comes with the bootstrap's tools (installed as root, or named as an
# apt-get command otherwise).
if ! command -v qemu-system-x86_64 >/dev/null 2>&1; then
  DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }qemu-system-x86_64:qemu-system-x86" \
    "$REPO/tools/bootstrap.sh" >/dev/null || die "QEMU is not available"
fi
host_dir="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/host"
mkdir -p "$host_dir"

# KVM is tried when /dev/kvm opens. Some hosts open it but cannot run
# firmware from the flash region under KVM ("KVM internal error"); such a
# host is remembered and the run is repeated with TCG.
kvm_note="$host_dir/kvm-unusable-$(uname -r)"
accel=tcg
if [ -n "${DABREL_QEMU_ACCEL:-}" ]; then
  accel="$DABREL_QEMU_ACCEL"
elif [ -r /dev/kvm ] && [ -w /dev/kvm ] && [ ! -f "$kvm_note" ]; then
  accel=kvm
fi

rm -rf "$out"
mkdir -p "$out"
monitor_dir="$(mktemp -d "${TMPDIR:-/tmp}/dabrel-qemu.XXXXXX")"
monitor="$monitor_dir/monitor.sock"
cleanup() {
  [ -z "${qemu_pid:-}" ] || kill "$qemu_pid" 2>/dev/null || true
  [ -z "${counter_pid:-}" ] || kill "$counter_pid" 2>/dev/null || true
  rm -rf "$monitor_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
m=$((mask))
# mask_bytes AT MASK: the four CMOS assignments of MASK from byte AT on.
mask_bytes() {
  local at=$(($1)) k
  for k in 0 1 2 3; do printf '0x%02x=%d ' $((at + k)) $((($2 >> (8 * k)) & 0xFF)); done
}
read -ra cmos <<<"$(printf '0x%02x=%d ' $((selector_cmos)) $((selector)))$(mask_bytes "$mask_cmos" "$m")"
[ -z "$decoy_mask" ] || read -ra cmos <<<"${cmos[*]} $(mask_bytes "$default_mask_cmos" "$decoy_mask")"
[ -z "$decoy_selector" ] || cmos+=("$(printf '0x%02x=%d' $((default_selector_cmos)) "$decoy_selector")")
cp "$layout" "$out/layout.dsc.inc"
printf 'debug_mask=0x%08x\nbaud_selector=0x%02x\naccel=%s\ntimeout=%s\n' "$m" "$((selector))" "$accel" "$limit" >"$out/settings"
hex32() { [ -z "$1" ] || printf '0x%08x' "$(($1))"; }
printf 'efidebug=%s\nhob_mask=%s\nset_mask=%s\ns3_cycle=%s\nos=%s\nshell=%s\nsmm=%s\n' "$(hex32 "$efidebug")" "$(hex32 "$hob_mask")" "$(hex32 "$set_mask")" "$s3_cycle" "$os" "$shell" "$smm" >>"$out/settings"
printf 'decoy_mask=%s\ndecoy_selector=%s\n' "$(hex32 "$decoy_mask")" "${decoy_selector:+$(printf '0x%02x' "$decoy_selector")}" >>"$out/settings"

# The variable store of a boot: a fresh copy of the built one, with the
# "EFIDebug" record added when asked for (again for a repeated boot).
# tools/qemu-build.sh builds the tool into the firmware's own workspace,
# beside the flash images, against that EDK II tree's headers.
varstore_tool="$(dirname "$fd")/host/qemu-varstore"
[ -z "$efidebug" ] || [ -x "$varstore_tool" ] || die "no $varstore_tool: run tools/qemu-build.sh first"
fresh_vars() {
  cp "$vars" "$out/vars.fd"
  if [ -n "$efidebug" ]; then
    "$varstore_tool" "$out/vars.fd" efidebug "$efidebug" >"$out/vars-before.txt" ||
      die "cannot write the EFIDebug variable into $out/vars.fd"
  fi
}
fw_cfg=()
[ -z "$hob_mask" ] || fw_cfg+=(-fw_cfg "name=opt/dabrel/debug-mask-hob,string=$(hex32 "$hob_mask")")
[ -z "$set_mask" ] || fw_cfg+=(-fw_cfg "name=opt/dabrel/set-debug-mask,string=$(hex32 "$set_mask")")
[ "$memory_log" -eq 0 ] || fw_cfg+=(-fw_cfg "name=opt/dabrel/memory-log,string=1")
wake=()
if [ -n "$s3_cycle" ]; then
  fw_cfg+=(-fw_cfg "name=opt/dabrel/s3-cycle,string=$s3_cycle")
  wake=(--wake-on-suspend "$limit")
fi
# The Linux guest and its command line.
os_args=()
reboot=(-no-reboot)
if [ "$os" -eq 1 ]; then
  guest="$("$REPO/tools/linux-guest.sh" | tail -1)" && [ -f "$guest/vmlinuz" ] && [ -f "$guest/initrd.gz" ] ||
    die "the Linux guest is not available (tools/linux-guest.sh)"
  # earlycon: the kernel's first line comes right after ExitBootServices,
  # before it calls any runtime service, so that the judge can tell the
  # firmware's bytes before the OS from any written after it.
  # The console is COM1 of the layout, named as Linux names the legacy
  # ports (ttyS0..3 at 0x3F8, 0x2F8, 0x3E8, 0x2E8); the init script finds
  # the mask bytes at dabrel.mask_cmos.
  tty=""
  for k in 0 1 2 3; do
    [ $((bases[0])) -ne $((0x3F8 - (k & 1) * 0x100 - (k >> 1) * 0x10)) ] || tty="ttyS$k"
  done
  [ -n "$tty" ] || die "--os: COM1 at ${bases[0]} is none of Linux's legacy ports, which its console names"
  append="earlycon=uart8250,io,${bases[0]},115200 console=$tty,115200 panic=0 hpet=disable mem_sleep_default=deep"
  append+=" $(printf 'dabrel.mask_cmos=0x%02X' $((mask_cmos)))"
  [ "$s3_cycle" != 3 ] || append+=" dabrel.s3=1"
  [ "$memory_log" -eq 0 ] || append+=" dabrel.memlog=1"
  fw_cfg+=(-fw_cfg "name=opt/dabrel/os-boot,string=1")
  os_args=(-kernel "$guest/vmlinuz" -initrd "$guest/initrd.gz" -append "$append")
  reboot=()
  echo "$append" >"$out/os-cmdline"
fi
# The UEFI Shell's disk: FAT (mtools, which the bootstrap installs like
# QEMU), with the application and the startup script, made again for a
# repeated boot.
shell_args=()
shell_disk="$out/shell.img"
if [ "$shell" -eq 1 ]; then
  if ! command -v mcopy >/dev/null 2>&1; then
    DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }mcopy:mtools" \
      "$REPO/tools/bootstrap.sh" >/dev/null || die "mtools is not available"
  fi
  log_app="${fd%_CODE.fd}_DabrelLog.efi"
  shell_app="${fd%_CODE.fd}_Shell.efi"
  [ -f "$log_app" ] && [ -f "$shell_app" ] ||
    die "no DabrelLog.efi and Shell.efi beside the firmware ($log_app, $shell_app): --shell boots the component build"
  fw_cfg+=(-fw_cfg "name=opt/dabrel/shell-boot,string=1")
  # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
  shell_args=(-drive "if=none,id=shelldisk,format=raw,file=$shell_disk" -device virtio-blk-pci,drive=shelldisk)
fi
fresh_shell_disk() {
  [ "$shell" -eq 1 ] || return 0
  rm -f "$shell_disk"
  mformat -i "$shell_disk" -C -t 16 -h 64 -s 32 :: &&
    mmd -i "$shell_disk" ::EFI ::EFI/BOOT &&
    mcopy -i "$shell_disk" "$shell_app" ::EFI/BOOT/BOOTX64.EFI &&
    mcopy -i "$shell_disk" "$REPO/DabrelQemuPkg/Shell/startup.nsh" ::EFI/BOOT/startup.nsh &&
    mcopy -i "$shell_disk" "$log_app" ::DabrelLog.efi ||
    die "cannot make the Shell's disk $shell_disk"
}
sources=""
[ "$os" -eq 0 ] || sources+=", Linux"
[ "$shell" -eq 0 ] || sources+=", UEFI Shell"
[ -z "$efidebug" ] || sources+=", EFIDebug $(hex32 "$efidebug")"
[ -z "$hob_mask" ] || sources+=", HOB $(hex32 "$hob_mask")"
[ -z "$set_mask" ] || sources+=", SetDebugMask $(hex32 "$set_mask")"
[ -z "$s3_cycle" ] || sources+=", S3 cycle $s3_cycle"
[ "$smm" -eq 0 ] || sources+=", SMM"
[ -z "$decoy_mask" ] || sources+=", decoy mask $(hex32 "$decoy_mask") at $default_mask_cmos"
[ -z "$decoy_selector" ] || sources+=", decoy selector $(printf '0x%02x' "$decoy_selector") at $default_selector_cmos"

# COM2: a 16550, or with --com2-stuck a stand-in for a wedged one: an
# isa-debugcon on port 0x2FD alone (COM2's LSR) that reads 0 (readback=0),
# so that its transmitter never shows empty, with every read of it traced
# (QEMU's memory_region_ops_read event, through a pipe: a boot traces some
# tens of millions of reads) and counted into DIR/com2-lsr-reads: the reads
# of an isa-debugcon region that return its readback 0 (OVMF's debug
# console ports read 0xE9).
# The other COM2 ports then float (read 0xFF, writes go nowhere).
# The checker is told, through the fw_cfg item opt/dabrel/com2-stand-in,
# that COM2's registers are not a UART's.
# COM1: a 16550, or with --com1-dead no UART at 0x3F8 at all, only two
# isa-debugcon stand-ins that read 0 (readback=0), at its IIR (0x3FA) and
# its LSR (0x3FD): a part that is there but dead, whose FIFO status reads
# "off" and whose transmitter never shows empty. Its other ports float.
# The checker is told, through the fw_cfg item opt/dabrel/com1-stand-in,
# and judges COM2 alone.
# Every other UART of the layout (COM3 and on among them): a 16550.
# shellcheck disable=SC2054 # QEMU option values are comma-separated lists
uarts=()
for k in "${!bases[@]}"; do
  n=$((k + 1))
  if [ "$n" -eq 1 ] && [ "$com1_dead" -eq 1 ]; then
    fw_cfg+=(-fw_cfg "name=opt/dabrel/com1-stand-in,string=1")
    # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
    uarts+=(-chardev null,id=com1iir -device "isa-debugcon,iobase=$(printf '0x%x' $((bases[k] + 2))),readback=0,chardev=com1iir"
      -chardev null,id=com1lsr -device "isa-debugcon,iobase=$(printf '0x%x' $((bases[k] + 5))),readback=0,chardev=com1lsr")
  elif [ "$n" -eq 2 ] && [ "$com2_stuck" -eq 1 ]; then
    : >"$out/com2.log"
    fw_cfg+=(-fw_cfg "name=opt/dabrel/com2-stand-in,string=1")
    # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
    uarts+=(-chardev null,id=com2 -device "isa-debugcon,iobase=$(printf '0x%x' $((bases[k] + 5))),readback=0,chardev=com2"
      -trace enable=memory_region_ops_read -D "$monitor_dir/trace")
  else
    uarts+=(-chardev "file,id=com$n,path=$out/com$n.log" -device "isa-serial,chardev=com$n,iobase=${bases[k]},irq=${irqs[k]}")
  fi
done
# The Default layout's UART bases this layout has no UART at: a port that
# records the bytes written to it (none may be), listed in the settings.
watched=""
for base in $default_bases; do
  case " $uart_bases " in
    *" $base "*) ;;
    *) watched+="${watched:+ }$base"
       uarts+=(-chardev "file,id=unused$base,path=$out/unused-$base.log" -device "isa-debugcon,iobase=$base,chardev=unused$base") ;;
  esac
done
echo "watched=$watched" >>"$out/settings"

# The SMM build's machine and flash.
machine="q35"
smm_args=()
if [ "$smm" -eq 1 ]; then
  machine="q35,smm=on"
  # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
  smm_args=(-global driver=cfi.pflash01,property=secure,value=on)
fi

# Extra QEMU arguments, split at blanks, for tools that watch a boot
# (tools/bench.sh passes trace options this way); none by default.
read -ra extra_args <<<"${DABREL_QEMU_EXTRA_ARGS:-}"

# run_qemu ACCEL: one boot; sets status (QEMU's exit status, 124/137 when
# the time limit stopped it, 255 when KVM could not run the firmware).
run_qemu() {
  local accel="$1"
  # shellcheck disable=SC2054 # QEMU option values are comma-separated lists
  local qemu=(
    qemu-system-x86_64
    -machine "$machine,accel=$accel" -m 512 -smp 1
    "${smm_args[@]}"
    -nodefaults -display none "${reboot[@]}" -S
    -global ICH9-LPC.disable_s3=0
    -global hpet.timers=8
    -drive "if=pflash,format=raw,unit=0,readonly=on,file=$fd"
    -drive "if=pflash,format=raw,unit=1,file=$out/vars.fd"
    "${fw_cfg[@]}"
    "${os_args[@]}"
    "${shell_args[@]}"
    "${uarts[@]}"
    -chardev "file,id=debugcon,path=$out/debug.log" -device isa-debugcon,iobase=0x402,chardev=debugcon
    -chardev "file,id=postcode,path=$out/postcodes.bin" -device "isa-debugcon,iobase=$post_port,chardev=postcode"
    -chardev "file,id=memlog,path=$out/memlog.bin" -device isa-debugcon,iobase=0x404,chardev=memlog
    -device isa-debug-exit,iobase=0xf4,iosize=0x04
    -chardev "socket,id=monitor,path=$monitor,server=on,wait=off" -mon chardev=monitor,mode=readline
    "${extra_args[@]}"
  )
  local keep=""
  [ "$com2_stuck" -eq 0 ] || keep=com2.log
  find "$out" -maxdepth 1 \( -name 'com*.log' -o -name 'unused-*.log' \) ! -name "${keep:-.}" -delete
  rm -f "$out"/debug.log "$out"/postcodes.bin "$out"/memlog.bin "$monitor"
  fresh_vars
  fresh_shell_disk
  printf '%q ' "${qemu[@]}" >"$out/command"
  echo >>"$out/command"
  counter_pid=""
  if [ "$com2_stuck" -eq 1 ]; then
    rm -f "$monitor_dir/trace"
    mkfifo "$monitor_dir/trace"
    (grep -c "^memory_region_ops_read .* value 0x0 size 1 name 'isa-debugcon'" <"$monitor_dir/trace" >"$out/com2-lsr-reads" || true) &
    counter_pid=$!
  fi
  say "booting ($accel, CMOS debug mask $(printf '0x%08x' "$m") at $mask_cmos, baud selector $(printf '0x%02x' "$((selector))") at $selector_cmos, UARTs $uart_bases$sources, limit ${limit} s)"
  timeout -k 5 "$limit" "${qemu[@]}" >"$out/qemu.log" 2>&1 &
  qemu_pid=$!

  if ! "$cmos_tool" "${wake[@]}" "$monitor" "${cmos[@]}" >"$out/cmos.log" 2>&1; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
    qemu_pid=""
    if [ "$accel" = kvm ] && grep -qi kvm "$out/qemu.log"; then status=255; return; fi
    cat "$out/cmos.log" >&2
    echo error >"$out/result"
    say "could not set the CMOS bytes${s3_cycle:+ or complete the S3 cycle}; QEMU said:"
    cat "$out/qemu.log" >&2
    exit 1
  fi

  # Wait for QEMU; under KVM, watch for the emulation failure that leaves
  # a stopped machine behind instead of an exit.
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if [ "$accel" = kvm ] && grep -q "KVM internal error" "$out/qemu.log" 2>/dev/null; then
      kill "$qemu_pid" 2>/dev/null || true
      wait "$qemu_pid" 2>/dev/null || true
      qemu_pid=""
      status=255
      return
    fi
    sleep 0.2
  done
  set +e
  wait "$qemu_pid"
  status=$?
  [ -z "$counter_pid" ] || wait "$counter_pid"
  counter_pid=""
  set -e
  qemu_pid=""
}

start=$SECONDS
run_qemu "$accel"
if [ "$status" -eq 255 ]; then
  say "KVM cannot run the firmware on this host (see $out/qemu.kvm.log); using TCG from now on"
  cp "$out/qemu.log" "$out/qemu.kvm.log"
  : >"$kvm_note"
  accel=tcg
  sed -i "s/^accel=.*/accel=$accel/" "$out/settings"
  start=$SECONDS
  run_qemu "$accel"
fi
elapsed=$((SECONDS - start))
echo "$elapsed" >"$out/seconds"
[ ! -x "$varstore_tool" ] || "$varstore_tool" "$out/vars.fd" list >"$out/vars-after.txt" 2>&1 || true
if [ "$shell" -eq 1 ]; then
  mkdir -p "$out/shell"
  mcopy -n -i "$shell_disk" '::*.txt' "$out/shell/" 2>/dev/null || true
fi
# isa-debug-exit makes QEMU exit with (value << 1) | 1.
case "$status" in
  1) result=pass; say "checker reported PASS after ${elapsed} s" ;;
  3) result=fail; say "checker reported FAIL after ${elapsed} s" ;;
  5) # The S3 waking vector's exit: the checker's verdict is its line.
     if grep -aq '^DABREL-CHECK: RESULT PASS' "$out/debug.log"; then result=pass; else result=fail; fi
     verdict="the checker reported ${result^^}"
     grep -aq '^DABREL-CHECK: ' "$out/debug.log" || verdict="no checker in this firmware (result fail; the caller judges the cycle)"
     say "resumed from S3; $verdict; $(grep -a 'suspended\|after system_wakeup' "$out/cmos.log" | paste -sd ';' - | sed 's/;/; /g')" ;;
  0) # Powered off: with --shell, the Shell's script did it, and the
     # checker's verdict is its line.
     if [ "$shell" -eq 0 ]; then
       result=error; say "QEMU powered off after ${elapsed} s without a checker result"
     else
       if grep -aq '^DABREL-CHECK: RESULT PASS' "$out/debug.log"; then result=pass; else result=fail; fi
       say "the Shell powered the machine off after ${elapsed} s; the checker reported ${result^^}; the Shell wrote $(find "$out/shell" -name '*.txt' | wc -l) files"
     fi ;;
  124 | 137) result=timeout; say "no result within ${limit} s: QEMU was stopped" ;;
  *) result=error; say "QEMU ended with status $status after ${elapsed} s without a checker result"
     tail -5 "$out/qemu.log" >&2 ;;
esac
echo "$result" >"$out/result"
if [ "$com2_stuck" -eq 1 ]; then
  say "COM2's LSR was read $(cat "$out/com2-lsr-reads") times"
fi
[ "$result" = pass ]
