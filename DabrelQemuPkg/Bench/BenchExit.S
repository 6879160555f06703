# BenchExit.efi: the smallest UEFI application that ends a QEMU boot, the
# end point of tools/bench.sh's whole-boot figure. OVMF's BDS loads it as
# QEMU's -kernel, signals ReadyToBoot and starts it; its third instruction
# writes 0 to isa-debug-exit (port 0xF4), which ends QEMU with status 1
# ((0 << 1) | 1). Any image the boot is measured on reaches it the same way,
# so the instructions counted up to that write end at the same point of
# the boot on OVMF's own DebugLib and on DabrelPkg's.
#
# Built by tools/bench.sh with binutils alone (as, objcopy to PE/COFF, ld's
# i386pep emulation, subsystem 10: EFI application); position independent,
# so its empty relocation section is all a loader needs.
#
# Copyright (c) 2027, Dabrel Dev. All rights reserved.<BR>
# SPDX-License-Identifier: BSD-2-Clause-Patent

  .text
  .globl _start
_start:
  xorl  %eax, %eax
  movw  $0xf4, %dx
  outb  %al, %dx
1:
  hlt
  jmp   1b
