/** @file
  Demo checker.

  Registers for End of DXE at TPL_CALLBACK. DabrelDxe's notification for the
  same group runs at TPL_NOTIFY, and the notifications of one signal run in
  order of priority, so by the time this one runs the table has been
  applied. The checker then verifies, on its own arithmetic and by reading
  the hardware:

    producer    the queue answered every demo request as expected and left
                the registers alone until End of DXE;
    registers   every register holds its initial contents with the accepted
                writes applied in order, the rest untouched;
    slot        the table slot reads 0;
    uarts       both divisor latches (read through DLAB) hold the divisor
                that CMOS byte 0x6F selects, at 8 data bits, no parity, 1 stop;
    debug-mask  each Debug Mask protocol instance (DabrelDxe's and the
                producer's) reports the mask its sources give it, worked out
                below from what the checker finds itself: the debug-mask
                HOB, the "EFIDebug" variable as OVMF's variable driver
                returns it, the CMOS bytes, and the mask client's
                SetDebugMask call;
    mask-client the mask client read both instances before the producer's
                later print, and its SetDebugMask (when fw_cfg asked for
                one) changed the producer's instance and nothing else;
    hook        the hook received exactly the producer's messages its level
                mask selects, with their lengths, and was asked for its mask
                once per message with the argument 0.

  The masks expected follow from the resolution order of DabrelPkg's debug
  library and from this platform's dispatch order. DabrelDxe and the
  producer depend on the PCD protocol only and are dispatched before OVMF's
  variable driver: in their constructors GetVariable answers
  EFI_NOT_AVAILABLE_YET, so without a HOB the mask stays unsettled, holding
  the CMOS value. DabrelDxe prints afterwards only from its End-of-DXE
  notification at TPL_NOTIFY, where nothing is settled, so it keeps the CMOS
  mask for good: "EFIDebug" never takes effect for it. The producer prints
  again, at TPL_APPLICATION, when the mask client (dispatched after the
  variable driver) asks it to; that print settles its mask, on the variable
  when it holds a non-zero mask, else on the CMOS value. A HOB settles both
  in their constructors, 0 included, and neither the variable nor CMOS is
  consulted then. A SetDebugMask replaces the mask whatever its source.

  Each check prints one "DABREL-CHECK: PASS <name>: ..." or
  "DABREL-CHECK: FAIL <name>: ..." line on the debug console port. The
  producer's messages are listed there too, one escaped line each, with
  whether the mask of their phase lets them through to the UARTs
  ("DABREL-MSG <level> <phase> <0|1> <text>"), and so are the hook's
  ("DABREL-HOOK <length> <text>"): the host's judge (qemu-judge) compares
  them byte for byte with the UART transcripts, without working out a mask
  itself. Last comes the result line, and QEMU is ended through
  isa-debug-exit with the result as its status, unless an S3 cycle or an
  operating system follows: with the fw_cfg item opt/dabrel/os-boot the
  boot goes on to the OS, whose variable (DabrelOsBurst) the checker looks
  for at every boot; the boot after the OS has written it ends QEMU.

  The checks live by concern: CheckHardware.c (producer, registers, uarts),
  CheckMasks.c (the sources, debug-mask, mask-client), CheckHook.c (hook,
  senders) and CheckProtection.c (how the page tables map DabrelDxe, judged
  on the host against the built image).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/EventGroup.h>
#include <Library/BaseLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include "DemoChecker.h"

///
/// Byte that DabrelPkg's UART library reads as its platform mode (bus 0,
/// device 0, function 0, offset 0xFC in a PCI Express window at 0x80000000).
/// Only reported: on q35 that window is not where OVMF puts MMCONFIG.
///
#define DABREL_MODE_BYTE_ADDRESS  0x800000FC

///
/// With the library mapped for every DXE driver DabrelPkg's modules take
/// OVMF's PCI Express window (MMCONFIG), and the byte is read there.
///
#define DABREL_WIDE_MODE_BYTE_ADDRESS  (PcdGet64 (PcdPciExpressBaseAddress) + 0xFC)

#define CHECK_DETAIL_SIZE  200

STATIC UINTN  mFailures;

/**
  Print one check line and count a failure. EFIAPI because its variable
  arguments are handed on as a PrintLib VA_LIST, which follows the UEFI
  calling convention.

  @param[in] Passed  Outcome of the check.
  @param[in] Name    Name of the check.
  @param[in] Format  PrintLib format of the detail text.
  @param[in] ...     Arguments of Format.
**/
VOID
EFIAPI
Report (
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Detail[CHECK_DETAIL_SIZE];
  VA_LIST  Marker;

  VA_START (Marker, Format);
  AsciiVSPrint (Detail, sizeof (Detail), Format, Marker);
  VA_END (Marker);
  if (!Passed) {
    mFailures++;
  }

  DemoDebugPortPrint ("DABREL-CHECK: %a %a: %a\n", Passed ? "PASS" : "FAIL", Name, Detail);
}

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
  Write a message text on one line of the debug console port: carriage
  return, line feed and backslash as \r, \n and \\, other bytes outside
  printable ASCII as \xNN. A cut or garbled message then still ends its own
  line, and the host's judge recovers the exact bytes.

  @param[in] Text  NUL-terminated text.
**/
VOID
DumpEscaped (
  IN CONST CHAR8  *Text
  )
{
  CHAR8  Escape[8];
  UINT8  Byte;

  for ( ; *Text != '\0'; Text++) {
    Byte = (UINT8)*Text;
    if (Byte == '\r') {
      DemoDebugPortWrite ("\\r", 2);
    } else if (Byte == '\n') {
      DemoDebugPortWrite ("\\n", 2);
    } else if (Byte == '\\') {
      DemoDebugPortWrite ("\\\\", 2);
    } else if ((Byte < 0x20) || (Byte > 0x7E)) {
      AsciiSPrint (Escape, sizeof (Escape), "\\x%02x", Byte);
      DemoDebugPortWrite (Escape, 4);
    } else {
      DemoDebugPortWrite (Text, 1);
    }
  }

  DemoDebugPortWrite ("\n", 1);
}

/**
  List the producer's messages on the debug console port, one line each:
  "DABREL-MSG <level> <phase> <uart> <text>", with the level in hex, the
  phase digit, <uart> 1 when the mask of that phase selects the level (the
  message must be on both UARTs) and 0 when it does not, and the escaped
  text.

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
    DemoDebugPortPrint (
      "DABREL-MSG %08x %u %u ",
      (UINT32)Message->Level,
      Message->Phase,
      ((Message->Level & PhaseMask (Sources, Message->Phase)) != 0) ? 1 : 0
      );
    DumpEscaped (Message->Text);
  }
}

/**
  End-of-DXE notification: run every check, report and end QEMU.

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
  EFI_STATUS                     Status;
  DABREL_DEMO_PRODUCER_PROTOCOL  *Producer;
  UINT8                          Selector;
  UINT32                         CmosMask;
  UINTN                          Index;
  UINT64                         Slot;
  UINT32                         S3Cycle;
  UINT32                         OsBoot;
  UINT32                         OsBurst;
  UINT32                         Attributes;
  UINTN                          Size;
  EFI_STATUS                     OsBurstStatus;
  EFI_HANDLE                     Handle;
  MASK_SOURCES                   Sources;
  UINTN                          ModeByte;

  ModeByte  = FixedPcdGetBool (PcdDemoPlatformWide) ? (UINTN)DABREL_WIDE_MODE_BYTE_ADDRESS : DABREL_MODE_BYTE_ADDRESS;
  mFailures = 0;
  Selector  = ReadCmos (DEMO_CMOS_BAUD_SELECTOR);
  CmosMask  = 0;
  for (Index = 0; Index < 4; Index++) {
    CmosMask |= (UINT32)ReadCmos ((UINT8)(DEMO_CMOS_DEBUG_MASK + Index)) << (8 * Index);
  }

  DemoDebugPortPrint ("DABREL-CHECK: End of DXE; CMOS debug mask 0x%08x, baud selector 0x%02x\n", CmosMask, Selector);
  DemoDebugPortPrint (
    "DABREL-INFO: byte at 0x%lx (DabrelPkg's platform mode byte) reads 0x%02x\n",
    (UINT64)ModeByte,
    MmioRead8 (ModeByte)
    );

  FindSources (CmosMask, &Sources);
  Status = gBS->LocateProtocol (&gDabrelDemoProducerProtocolGuid, NULL, (VOID **)&Producer);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "producer", "the demo producer did not publish its record: %r", Status);
  } else {
    ListProducerMessages (Producer, &Sources);
    CheckProducer (Producer);
    CheckRegisters (Producer);
  }

  OsBoot = 0;
  Slot   = PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot);
  Report ((BOOLEAN)(Slot == 0), "slot", "table slot reads 0x%lx", Slot);

  CheckUarts (Selector);
  CheckDebugMasks (&Sources);
  CheckMaskClient (&Sources);
  if (!EFI_ERROR (Status)) {
    CheckHook (Producer);
  }

  ReportDabrelPages ();

  //
  // With an operating system to boot, the variable it writes tells whether
  // it has had its boot already.
  //
  OsBurstStatus = EFI_NOT_FOUND;
  if (!RETURN_ERROR (DemoFwCfgReadMask (DEMO_OS_BOOT_ITEM, &OsBoot)) && (OsBoot != 0)) {
    OsBurst       = 0;
    Size          = sizeof (OsBurst);
    OsBurstStatus = gRT->GetVariable (DEMO_OS_VARIABLE_NAME, &gDabrelDemoOsVariableGuid, &Attributes, &Size, &OsBurst);
    if (EFI_ERROR (OsBurstStatus)) {
      DemoDebugPortPrint ("DABREL-OS: no variable from the operating system (%r): it boots next\n", OsBurstStatus);
      Handle = NULL;
      Status = gBS->InstallMultipleProtocolInterfaces (&Handle, &gDabrelDemoOsBootProtocolGuid, NULL, NULL);
      Report (!EFI_ERROR (Status), "os-boot", "the OS-boot protocol for the producer's last line: %r", Status);
    } else {
      DemoDebugPortPrint (
        "DABREL-OS: the operating system's variable holds %u (%u bytes, attributes 0x%x)\n",
        OsBurst,
        (UINT32)Size,
        Attributes
        );
    }
  }

  DumpMemoryLog ();
  DemoDebugPortPrint ("DABREL-CHECK: RESULT %a (%u failed)\n", (mFailures == 0) ? "PASS" : "FAIL", (UINT32)mFailures);

  //
  // The boot goes on to the operating system; the next boot reports.
  //
  if ((OsBoot != 0) && EFI_ERROR (OsBurstStatus)) {
    return;
  }

  //
  // In an S3 cycle the boot goes on to the suspend, and the waking vector
  // ends QEMU after resume.
  //
  if ((OsBoot == 0) && !RETURN_ERROR (DemoFwCfgReadMask ("opt/dabrel/s3-cycle", &S3Cycle)) && (S3Cycle != 0)) {
    DemoDebugPortPrint ("DABREL-CHECK: S3 cycle %u follows; QEMU is ended after resume\n", S3Cycle);
    return;
  }

  //
  // isa-debug-exit ends QEMU at once. Without the device the write goes
  // nowhere and the boot carries on.
  //
  IoWrite8 (DEMO_EXIT_PORT, (mFailures == 0) ? DEMO_EXIT_PASS : DEMO_EXIT_FAIL);
  DemoDebugPortPrint ("DABREL-CHECK: no isa-debug-exit device; boot continues\n");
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
