#
# The UEFI Shell's startup script of the shell-log and previous-log scenarios: tools/qemu-boot.sh
# --shell puts it beside the Shell (\EFI\BOOT\BOOTX64.EFI) on a FAT disk
# with DabrelLog.efi at its root, the Shell runs it from there, and the judge
# (qemu-judge) reads the files it writes to the root (ASCII, ">a") after
# QEMU has ended:
#   masks.txt        every image's Debug Mask, as the boot left them
#   set.txt          instance 0 set to 0x80400042 for the rest of the boot
#   masks-after.txt  the list again
#   filtered.txt     DXE's DEBUG_INFO records of DabrelDxe
#   log.txt          the whole memory log, taken last
#   previous.txt     the log the boot before this one left (none after a
#                    cold start)
# then it powers the machine off, which ends QEMU.
#
@echo -off
fs0:
DabrelLog.efi -masks >a masks.txt
DabrelLog.efi -set 0 0x80400042 >a set.txt
DabrelLog.efi -masks >a masks-after.txt
DabrelLog.efi -l 0x40 -p 3 -m DabrelDxe >a filtered.txt
DabrelLog.efi >a log.txt
DabrelLog.efi -previous >a previous.txt
reset -s
