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
    debug-mask  each Debug Mask protocol instance reports the CMOS mask;
    hook        the hook received exactly the producer's messages its level
                mask selects, with their lengths, and was asked for its mask
                once per message with the argument 0.

  Each check prints one "DABREL-CHECK: PASS <name>: ..." or
  "DABREL-CHECK: FAIL <name>: ..." line on the debug console port; the
  producer's and the hook's messages are listed there too, one escaped line
  each ("DABREL-MSG <level> <text>", "DABREL-HOOK <length> <text>"), so the
  host can compare them byte for byte with the UART transcripts. Last comes the result line, and
  QEMU is ended through isa-debug-exit with the result as its status.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/EventGroup.h>
#include <Protocol/DebugMask.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

//
// 16550 registers read by the UART check.
//
#define UART_DLL       0
#define UART_DLM       1
#define UART_LCR       3
#define UART_LCR_DLAB  0x80
#define UART_LCR_8N1   0x03

///
/// Byte that DabrelPkg's UART library reads as its platform mode (bus 0,
/// device 0, function 0, offset 0xFC in a PCI Express window at 0x80000000).
/// Only reported: on q35 that window is not where OVMF puts MMCONFIG.
///
#define DABREL_MODE_BYTE_ADDRESS  0x800000FC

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
STATIC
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
  line, and the host recovers the exact bytes with printf %b.

  @param[in] Text  NUL-terminated text.
**/
STATIC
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
  Replace bits StartBit..StartBit+BitWidth-1 of Register by Value, the way a
  bit-field write is defined, without using the library under test.

  @param[in] Register  The register contents before the write.
  @param[in] StartBit  Lowest bit of the field.
  @param[in] BitWidth  Width of the field.
  @param[in] Value     New field contents.

  @return The register contents after the write.
**/
STATIC
UINT32
ApplyField (
  IN UINT32  Register,
  IN UINT16  StartBit,
  IN UINT16  BitWidth,
  IN UINT32  Value
  )
{
  UINT64  FieldMask;

  FieldMask = ((LShiftU64 (1, BitWidth) - 1) << StartBit) & 0xFFFFFFFF;
  return (UINT32)((Register & ~FieldMask) | (LShiftU64 (Value, StartBit) & FieldMask));
}

/**
  The producer check: every request answered as expected, and the block
  unchanged after queuing.

  @param[in] Producer  The producer's record.
**/
STATIC
VOID
CheckProducer (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  UINTN    Index;
  UINTN    Wrong;
  BOOLEAN  Untouched;

  Wrong = 0;
  for (Index = 0; Index < DEMO_WRITE_COUNT; Index++) {
    if ((Index >= Producer->WriteCount) || (Producer->QueueStatus[Index] != mDemoWrites[Index].Expected)) {
      Wrong++;
      DemoDebugPortPrint (
        "DABREL-INFO: request %u answered %r, expected %r\n",
        (UINT32)Index,
        (Index < Producer->WriteCount) ? Producer->QueueStatus[Index] : EFI_NOT_STARTED,
        mDemoWrites[Index].Expected
        );
    }
  }

  Untouched = (BOOLEAN)(CompareMem (Producer->AfterQueue, mDemoInitialRegisters, sizeof (mDemoInitialRegisters)) == 0);
  Report (
    (BOOLEAN)((Wrong == 0) && Untouched && (Producer->RegisterCount == DEMO_REGISTER_COUNT)),
    "producer",
    "%u of %u requests answered as expected; registers %a until End of DXE",
    (UINT32)(DEMO_WRITE_COUNT - Wrong),
    (UINT32)DEMO_WRITE_COUNT,
    Untouched ? "unchanged" : "CHANGED"
    );
}

/**
  The register check: expected contents from the initial values and the
  requests the queue must accept, applied in order.

  @param[in] Producer  The producer's record.
**/
STATIC
VOID
CheckRegisters (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  UINT32  Expected[DEMO_REGISTER_COUNT];
  UINT32  Actual;
  UINTN   Index;
  UINTN   Wrong;

  CopyMem (Expected, mDemoInitialRegisters, sizeof (Expected));
  for (Index = 0; Index < DEMO_WRITE_COUNT; Index++) {
    if (mDemoWrites[Index].Expected == EFI_SUCCESS) {
      Expected[mDemoWrites[Index].Register] = ApplyField (
                                                Expected[mDemoWrites[Index].Register],
                                                mDemoWrites[Index].StartBit,
                                                mDemoWrites[Index].BitWidth,
                                                mDemoWrites[Index].Value
                                                );
    }
  }

  Wrong = 0;
  for (Index = 0; Index < DEMO_REGISTER_COUNT; Index++) {
    Actual = MmioRead32 ((UINTN)Producer->RegisterBase + Index * sizeof (UINT32));
    if (Actual != Expected[Index]) {
      Wrong++;
    }

    DemoDebugPortPrint (
      "DABREL-REG: %u 0x%lx initial 0x%08x expected 0x%08x read 0x%08x\n",
      (UINT32)Index,
      Producer->RegisterBase + Index * sizeof (UINT32),
      mDemoInitialRegisters[Index],
      Expected[Index],
      Actual
      );
  }

  Report (
    (BOOLEAN)(Wrong == 0),
    "registers",
    "%u of %u registers hold the expected contents",
    (UINT32)(DEMO_REGISTER_COUNT - Wrong),
    (UINT32)DEMO_REGISTER_COUNT
    );
}

/**
  Read a UART's divisor latch through DLAB and restore its line control.

  @param[in]  Base         Register base of the port.
  @param[out] LineControl  LCR as found.

  @return The divisor.
**/
STATIC
UINT16
ReadDivisor (
  IN  UINT16  Base,
  OUT UINT8   *LineControl
  )
{
  UINT8   Lcr;
  UINT16  Divisor;

  Lcr = IoRead8 (Base + UART_LCR);
  IoWrite8 (Base + UART_LCR, (UINT8)(Lcr | UART_LCR_DLAB));
  Divisor  = IoRead8 (Base + UART_DLL);
  Divisor |= (UINT16)(IoRead8 (Base + UART_DLM) << 8);
  IoWrite8 (Base + UART_LCR, Lcr);
  *LineControl = Lcr;
  return Divisor;
}

/**
  The UART check.

  @param[in] Selector  CMOS byte 0x6F.
**/
STATIC
VOID
CheckUarts (
  IN UINT8  Selector
  )
{
  STATIC CONST UINT16  DivisorBySelector[4] = { 1, 2, 6, 12 };
  UINT16               Expected;
  UINT16               Divisor1;
  UINT16               Divisor2;
  UINT8                Lcr1;
  UINT8                Lcr2;

  Expected = DivisorBySelector[(Selector >> 1) & 3];
  Divisor1 = ReadDivisor (DEMO_COM1_BASE, &Lcr1);
  Divisor2 = ReadDivisor (DEMO_COM2_BASE, &Lcr2);
  DemoDebugPortPrint ("DABREL-UART: COM1 divisor %u lcr 0x%02x\n", Divisor1, Lcr1);
  DemoDebugPortPrint ("DABREL-UART: COM2 divisor %u lcr 0x%02x\n", Divisor2, Lcr2);
  Report (
    (BOOLEAN)((Divisor1 == Expected) && (Divisor2 == Expected) &&
              ((Lcr1 & 0x3F) == UART_LCR_8N1) && ((Lcr2 & 0x3F) == UART_LCR_8N1)),
    "uarts",
    "divisors COM1 %u COM2 %u, expected %u (%u bit/s); line control 0x%02x 0x%02x",
    Divisor1,
    Divisor2,
    Expected,
    (UINT32)(115200 / Expected),
    Lcr1,
    Lcr2
    );
}

/**
  The debug-mask check: every image with DabrelPkg's debug library (here
  DabrelDxe and the producer) reports the mask the CMOS bytes gave it.

  @param[in] CmosMask  CMOS bytes 0x7A..0x7D.
**/
STATIC
VOID
CheckDebugMasks (
  IN UINT32  CmosMask
  )
{
  EFI_STATUS               Status;
  UINTN                    HandleCount;
  EFI_HANDLE               *Handles;
  UINTN                    Index;
  UINTN                    Wrong;
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  UINTN                    Mask;

  HandleCount = 0;
  Handles     = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiDebugMaskProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "debug-mask", "no Debug Mask protocol instance: %r", Status);
    return;
  }

  Wrong = 0;
  for (Index = 0; Index < HandleCount; Index++) {
    Mask   = 0;
    Status = gBS->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, (VOID **)&DebugMask);
    if (!EFI_ERROR (Status)) {
      Status = DebugMask->GetDebugMask (DebugMask, &Mask);
    }

    if (EFI_ERROR (Status) || (Mask != CmosMask)) {
      Wrong++;
    }

    DemoDebugPortPrint ("DABREL-INFO: Debug Mask instance %u reports 0x%lx (%r)\n", (UINT32)Index, (UINT64)Mask, Status);
  }

  gBS->FreePool (Handles);
  Report (
    (BOOLEAN)((Wrong == 0) && (HandleCount == 2)),
    "debug-mask",
    "%u instances (DabrelDxe and the producer expected), %u report the CMOS mask 0x%08x",
    (UINT32)HandleCount,
    (UINT32)(HandleCount - Wrong),
    CmosMask
    );
}

/**
  The hook check.

  @param[in] Producer  The producer's record, whose messages the hook must
                       have received under its own mask.
**/
STATIC
VOID
CheckHook (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  EFI_STATUS                        Status;
  DABREL_DEMO_HOOK_RECORD_PROTOCOL  *Record;
  UINTN                             Index;
  UINTN                             Received;
  UINTN                             Expected;
  UINTN                             Wrong;
  CONST DEMO_MESSAGE                *Message;

  Status = gBS->LocateProtocol (&gDabrelDemoHookRecordProtocolGuid, NULL, (VOID **)&Record);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "hook", "the demo hook is not installed: %r", Status);
    return;
  }

  for (Index = 0; (Index < Record->MessageCount) && (Index < DEMO_HOOK_MESSAGE_MAX); Index++) {
    DemoDebugPortPrint ("DABREL-HOOK %u ", (UINT32)Record->Messages[Index].Length);
    DumpEscaped (Record->Messages[Index].Text);
  }

  //
  // Walk the producer's messages; those the hook's mask selects must have
  // arrived in the same order, with the same text and length.
  //
  Received = 0;
  Expected = 0;
  Wrong    = 0;
  for (Index = 0; Index < Producer->MessageCount; Index++) {
    Message = &Producer->Messages[Index];
    if ((Message->Level & Record->LevelMask) == 0) {
      continue;
    }

    Expected++;
    if (Received >= Record->MessageCount) {
      Wrong++;
      continue;
    }

    if ((Received >= DEMO_HOOK_MESSAGE_MAX) ||
        (Record->Messages[Received].Length != AsciiStrLen (Message->Text)) ||
        (AsciiStrCmp (Record->Messages[Received].Text, Message->Text) != 0))
    {
      Wrong++;
    }

    Received++;
  }

  Report (
    (BOOLEAN)((Wrong == 0) && (Record->MessageCount == Expected) &&
              (Record->MaskQueries == Producer->MessageCount) && (Record->NonZeroSelectors == 0)),
    "hook",
    "mask 0x%08x: %u messages received, %u expected, %u differ; mask asked %u times for %u messages, %u with a non-zero argument",
    Record->LevelMask,
    Record->MessageCount,
    (UINT32)Expected,
    (UINT32)Wrong,
    Record->MaskQueries,
    Producer->MessageCount,
    Record->NonZeroSelectors
    );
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

  mFailures = 0;
  Selector  = ReadCmos (DEMO_CMOS_BAUD_SELECTOR);
  CmosMask  = 0;
  for (Index = 0; Index < 4; Index++) {
    CmosMask |= (UINT32)ReadCmos ((UINT8)(DEMO_CMOS_DEBUG_MASK + Index)) << (8 * Index);
  }

  DemoDebugPortPrint ("DABREL-CHECK: End of DXE; CMOS debug mask 0x%08x, baud selector 0x%02x\n", CmosMask, Selector);
  DemoDebugPortPrint (
    "DABREL-INFO: byte at 0x%x (DabrelPkg's platform mode byte) reads 0x%02x\n",
    DABREL_MODE_BYTE_ADDRESS,
    MmioRead8 (DABREL_MODE_BYTE_ADDRESS)
    );

  Status = gBS->LocateProtocol (&gDabrelDemoProducerProtocolGuid, NULL, (VOID **)&Producer);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "producer", "the demo producer did not publish its record: %r", Status);
  } else {
    for (Index = 0; (Index < Producer->MessageCount) && (Index < DEMO_MESSAGE_MAX); Index++) {
      DemoDebugPortPrint ("DABREL-MSG %08x ", (UINT32)Producer->Messages[Index].Level);
      DumpEscaped (Producer->Messages[Index].Text);
    }

    CheckProducer (Producer);
    CheckRegisters (Producer);
  }

  Slot = PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot);
  Report ((BOOLEAN)(Slot == 0), "slot", "table slot reads 0x%lx", Slot);

  CheckUarts (Selector);
  CheckDebugMasks (CmosMask);
  if (!EFI_ERROR (Status)) {
    CheckHook (Producer);
  }

  DemoDebugPortPrint ("DABREL-CHECK: RESULT %a (%u failed)\n", (mFailures == 0) ? "PASS" : "FAIL", (UINT32)mFailures);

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
