/** @file
  Demo checker.

  Registers for End of DXE at TPL_CALLBACK. DabrelDxe's notification for the
  same group runs at TPL_NOTIFY, and the notifications of one signal run in
  order of priority, so by the time this one runs the table has been
  applied. The checker then reports what it finds, for the host's judge
  (qemu-judge), which holds every report to the values its scenario table
  gives:

    DABREL-SOURCE  the debug-mask sources it finds itself: the CMOS bytes,
                   the debug-mask HOB, the "EFIDebug" variable as OVMF's
                   variable driver returns it, and the mask client's
                   SetDebugMask;
    DABREL-PHASE   the mask those sources give the producer in each phase of
                   its messages (below);
    DABREL-MSG     the producer's messages, "<level> <phase> <text>", one
                   escaped line each, and DABREL-HOOK the hook's, "<length>
                   <text>": the judge compares them byte for byte with the
                   UART transcripts;
    DABREL-REG     each producer register as read back after queuing and as
                   read now;
    DABREL-UART    both divisor latches (read through DLAB) and line
                   controls;
    DABREL-MASK    what each Debug Mask protocol instance reports now;
    DABREL-CLIENT  what the mask client read before the producer's later
                   print, and its SetDebugMask;
    DABREL-IMAGE, DABREL-PAGING, DABREL-PAGE
                   how the page tables map DabrelDxe (CheckProtection.c).

  What only the firmware's records hold is judged here, one "DABREL-CHECK:
  PASS <name>: ..." or "DABREL-CHECK: FAIL <name>: ..." line each:

    producer    the queue answered every demo request as expected;
    slot        the table slot reads 0;
    hook        the hook received exactly the producer's messages its level
                mask selects, with their lengths, and was asked for its mask
                once per message with the argument 0 (on the platform-wide
                build, also senders: which images sent them).

  The phase masks follow from the resolution order of DabrelPkg's debug
  library and from this platform's dispatch order. The producer depends on
  the PCD protocol only and is dispatched before OVMF's variable driver: in
  its constructor GetVariable answers EFI_NOT_AVAILABLE_YET, so without a
  HOB the mask stays unsettled, holding the CMOS value (phase 0, its entry
  point). It prints again, at TPL_APPLICATION, when the mask client
  (dispatched after the variable driver) asks it to; that print settles its
  mask, on the variable when it holds a non-zero mask, else on the CMOS
  value (phase 1). A HOB settles the mask in the constructor, 0 included,
  and neither the variable nor CMOS is consulted then. A SetDebugMask
  replaces the mask whatever its source (phase 2).

  Last comes the result line, and QEMU is ended through isa-debug-exit with
  the result as its status, unless an S3 cycle or an operating system
  follows: with the fw_cfg item opt/dabrel/os-boot the boot goes on to the
  OS, whose variable (DabrelOsBurst) the checker looks for at every boot;
  the boot after the OS has written it ends QEMU; with opt/dabrel/shell-boot
  it goes on to OVMF's UEFI Shell, whose startup script ends QEMU.

  The checks and reports live by concern: CheckHardware.c (producer,
  registers, UARTs), CheckMasks.c (the sources, the Debug Mask instances,
  the mask client), CheckHook.c (hook, senders), CheckProtection.c (how
  the page tables map DabrelDxe) and DumpMemoryLog.c (the memory log handed
  to the host). This file calls them; what they share (the check line, the
  count of failures, escaped texts, image names) is CheckCommon.c's, which
  calls none of them.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/EventGroup.h>
#include <Library/BaseLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/DemoImageListLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include "CheckCommon.h"
#include "DemoChecker.h"

///
/// Byte that DabrelPkg's UART library reads as its platform mode: bus 0,
/// device 0, function 0, offset 0xFC in the platform's PCI Express window,
/// at the address the platform gives DabrelPkg's modules
/// (PcdDebugUartPlatformModeAddress: OVMF's PcdPciExpressBaseAddress, where
/// it programs q35's MMCONFIG, + 0xFC; 0 on a platform without the byte).
///
#define DABREL_MODE_BYTE_ADDRESS  PcdGet64 (PcdDebugUartPlatformModeAddress)

/**
  @param[in] Index  CMOS byte index.

  @return The CMOS byte.
**/
STATIC
UINT8
ReadCmos (
  IN UINT8  Index
  )
{
  IoWrite8 (DEMO_CMOS_INDEX_PORT, Index);
  return IoRead8 (DEMO_CMOS_DATA_PORT);
}

/**
  List the masks of the producer's phases, "DABREL-PHASE: <phase> mask
  <mask>", and its messages, one line each: "DABREL-MSG <level> <phase>
  <text>", with the level in hex, the phase digit and the escaped text.

  @param[in] Producer  The producer's record.
  @param[in] Sources   The debug-mask sources found.
**/
STATIC
VOID
ListProducerMessages (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer,
  IN CONST MASK_SOURCES                   *Sources
  )
{
  UINTN               Index;
  CONST DEMO_MESSAGE  *Message;
  UINT32              Phase;

  for (Phase = DEMO_PHASE_ENTRY; Phase <= DEMO_PHASE_AFTER_SET; Phase++) {
    DemoDebugPortPrint ("DABREL-PHASE: %u mask 0x%08x\n", Phase, PhaseMask (Sources, Phase));
  }

  for (Index = 0; (Index < Producer->MessageCount) && (Index < DEMO_MESSAGE_MAX); Index++) {
    Message = &Producer->Messages[Index];
    DemoDebugPortPrint ("DABREL-MSG %08x %u ", (UINT32)Message->Level, Message->Phase);
    DumpEscaped (Message->Text);
  }
}

/**
  The CMOS bytes the debug library reads, where the board layout has them:
  the debug mask (the four bytes from PcdDebugMaskCmosOffset on, least
  significant first) and the baud selector (PcdDebugUartBaudCmosOffset).

  @param[out] Selector  Receives the baud selector.

  @return The CMOS debug mask.
**/
STATIC
UINT32
ReadCmosMask (
  OUT UINT8  *Selector
  )
{
  UINT32  CmosMask;
  UINTN   Index;

  *Selector = ReadCmos (FixedPcdGet8 (PcdDebugUartBaudCmosOffset));
  CmosMask  = 0;
  for (Index = 0; Index < 4; Index++) {
    CmosMask |= (UINT32)ReadCmos ((UINT8)(FixedPcdGet8 (PcdDebugMaskCmosOffset) + Index)) << (8 * Index);
  }

  return CmosMask;
}

/**
  Run every check and report of the boot, in the order the host reads
  them: the producer's messages, its check and registers, the slot, the
  UARTs, the Debug Mask instances, the mask client, the hook, the pages of
  DabrelDxe and every image's range.

  @param[in] Sources  The debug-mask sources found.
**/
STATIC
VOID
RunChecks (
  IN CONST MASK_SOURCES  *Sources
  )
{
  EFI_STATUS                     Status;
  DABREL_DEMO_PRODUCER_PROTOCOL  *Producer;
  UINT64                         Slot;

  Status = gBS->LocateProtocol (&gDabrelDemoProducerProtocolGuid, NULL, (VOID **)&Producer);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "producer", "the demo producer did not publish its record: %r", Status);
  } else {
    ListProducerMessages (Producer, Sources);
    CheckProducer (Producer);
    ReportRegisters (Producer);
  }

  Slot = PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot);
  Report ((BOOLEAN)(Slot == 0), "slot", "table slot reads 0x%lx", Slot);

  ReportUarts ();
  ReportDebugMasks ();
  ReportMaskClient (Sources);
  if (!EFI_ERROR (Status)) {
    CheckHook (Producer);
  }

  ReportDabrelPages ();

  //
  // Every image's range, for the host to find the images loaded into the
  // pages of drivers whose entry points failed.
  //
  DemoReportLoadedImages ();
}

/**
  With an operating system to boot, the variable it writes tells whether
  it has had its boot already. While there is none, install the OS-boot
  protocol, for the producer's last line.

  @param[out] Asked  Receives whether the boot was asked for an operating
                     system (the fw_cfg item opt/dabrel/os-boot).

  @retval TRUE   An operating system boots next: the boot goes on.
  @retval FALSE  None does (none asked for, or it has had its boot).
**/
STATIC
BOOLEAN
OsBootsNext (
  OUT BOOLEAN  *Asked
  )
{
  EFI_STATUS  Status;
  UINT32      OsBoot;
  UINT32      OsBurst;
  UINT32      Attributes;
  UINTN       Size;
  EFI_HANDLE  Handle;

  OsBoot = 0;
  *Asked = (BOOLEAN)(!RETURN_ERROR (DemoFwCfgReadMask (DEMO_OS_BOOT_ITEM, &OsBoot)) && (OsBoot != 0));
  if (!*Asked) {
    return FALSE;
  }

  OsBurst = 0;
  Size    = sizeof (OsBurst);
  Status  = gRT->GetVariable (DEMO_OS_VARIABLE_NAME, &gDabrelDemoOsVariableGuid, &Attributes, &Size, &OsBurst);
  if (!EFI_ERROR (Status)) {
    DemoDebugPortPrint (
      "DABREL-OS: the operating system's variable holds %u (%u bytes, attributes 0x%x)\n",
      OsBurst,
      (UINT32)Size,
      Attributes
      );
    return FALSE;
  }

  DemoDebugPortPrint ("DABREL-OS: no variable from the operating system (%r): it boots next\n", Status);
  Handle = NULL;
  Status = gBS->InstallMultipleProtocolInterfaces (&Handle, &gDabrelDemoOsBootProtocolGuid, NULL, NULL);
  Report (!EFI_ERROR (Status), "os-boot", "the OS-boot protocol for the producer's last line: %r", Status);
  return TRUE;
}

/**
  After the result line: end QEMU through isa-debug-exit with the result,
  unless the boot goes on to an S3 cycle or OVMF's UEFI Shell, which end it
  themselves. The boot after an operating system's ends QEMU at once.

  @param[in] OsAsked  The boot was asked for an operating system.
**/
STATIC
VOID
EndOfReport (
  IN BOOLEAN  OsAsked
  )
{
  UINT32  S3Cycle;
  UINT32  ShellBoot;

  //
  // In an S3 cycle the boot goes on to the suspend, and the waking vector
  // ends QEMU after resume.
  //
  if (!OsAsked && !RETURN_ERROR (DemoFwCfgReadMask ("opt/dabrel/s3-cycle", &S3Cycle)) && (S3Cycle != 0)) {
    DemoDebugPortPrint ("DABREL-CHECK: S3 cycle %u follows; QEMU is ended after resume\n", S3Cycle);
    return;
  }

  //
  // The UEFI Shell follows, and its script powers the machine off.
  //
  if (!OsAsked && !RETURN_ERROR (DemoFwCfgReadMask (DEMO_SHELL_BOOT_ITEM, &ShellBoot)) && (ShellBoot != 0)) {
    DemoDebugPortPrint ("DABREL-CHECK: the UEFI Shell follows; its script ends QEMU\n");
    return;
  }

  //
  // isa-debug-exit ends QEMU at once. Without the device the write goes
  // nowhere and the boot carries on.
  //
  IoWrite8 (DEMO_EXIT_PORT, (FailureCount () == 0) ? DEMO_EXIT_PASS : DEMO_EXIT_FAIL);
  DemoDebugPortPrint ("DABREL-CHECK: no isa-debug-exit device; boot continues\n");
}

/**
  End-of-DXE notification: report, run the checks and end QEMU.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DemoCheckerNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  UINT8         Selector;
  UINT32        CmosMask;
  BOOLEAN       OsAsked;
  BOOLEAN       OsNext;
  MASK_SOURCES  Sources;
  UINTN         ModeByte;

  ModeByte = (UINTN)DABREL_MODE_BYTE_ADDRESS;
  ResetFailures ();
  CmosMask = ReadCmosMask (&Selector);
  DemoDebugPortPrint ("DABREL-CHECK: End of DXE; CMOS debug mask 0x%08x, baud selector 0x%02x\n", CmosMask, Selector);
  if (ModeByte == 0) {
    DemoDebugPortPrint ("DABREL-INFO: the platform has no mode byte (DabrelPkg reads none)\n");
  } else {
    DemoDebugPortPrint (
      "DABREL-INFO: byte at 0x%lx (DabrelPkg's platform mode byte) reads 0x%02x\n",
      (UINT64)ModeByte,
      MmioRead8 (ModeByte)
      );
  }

  FindSources (CmosMask, &Sources);
  RunChecks (&Sources);
  OsNext = OsBootsNext (&OsAsked);
  DumpMemoryLog ();
  DemoDebugPortPrint ("DABREL-CHECK: RESULT %a (%u failed)\n", (FailureCount () == 0) ? "PASS" : "FAIL", (UINT32)FailureCount ());

  //
  // The boot goes on to the operating system; the next boot reports.
  //
  if (OsNext) {
    return;
  }

  EndOfReport (OsAsked);
}

/**
  Driver entry: register the check for End of DXE.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of CreateEventEx.
**/
EFI_STATUS
EFIAPI
DemoCheckerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   Event;

  Status = gBS->CreateEventEx (
                  EVT_NOTIFY_SIGNAL,
                  TPL_CALLBACK,
                  DemoCheckerNotify,
                  NULL,
                  &gEfiEndOfDxeEventGroupGuid,
                  &Event
                  );
  DemoDebugPortPrint ("DemoChecker: End-of-DXE check registered at TPL_CALLBACK: %r\n", Status);
  return Status;
}
