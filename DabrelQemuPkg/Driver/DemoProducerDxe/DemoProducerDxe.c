/** @file
  Demo producer of deferred register writes.

  The producer programs DEMO_REGISTER_COUNT 32-bit device registers, the
  comparators of HPET timers 3 to 7 (mDemoRegisters; DabrelDemo.h says why
  those). It finds them at their reset value, queues the requests of
  mDemoWrites through DabrelQueueBitFieldWrite, and prints each
  request and its answer with DEBUG, so the text leaves through DabrelPkg's
  debug library on both UARTs (under the debug mask) and reaches the debug
  hook (under the hook's mask). Nothing is written to the registers here:
  DabrelDxe performs the queued writes at End of DXE.

  Every message is also formatted into mProducer.Messages, so the checker
  can compare what the sinks received with what was printed.

  The record's PrintLevels member lets the demo mask client make this image
  print again later in DXE, one line at each of four levels, under whatever
  debug mask this image holds by then: first once the variable service is
  up (the first print at TPL_CALLBACK or below after that settles a mask
  still unsettled, so "EFIDebug" can take effect here), then after the
  client has changed this image's mask with SetDebugMask. Each message
  carries the phase it was printed in.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/EventGroup.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

//
// This module's copies of the tables DabrelDemo.h gives.
//
STATIC CONST UINT32  mDemoRegisters[DEMO_REGISTER_COUNT] = DEMO_REGISTERS;

STATIC CONST DEMO_WRITE  mDemoWrites[] = DEMO_WRITES;

STATIC_ASSERT (ARRAY_SIZE (mDemoWrites) == DEMO_WRITE_COUNT, "DEMO_WRITES and DEMO_WRITE_COUNT disagree");

STATIC UINT32  mPhase = DEMO_PHASE_ENTRY;

/**
  ReadyToBoot: when an operating system boots next (the checker says so
  with its OS-boot protocol), the last line this image prints before the
  OS. After ExitBootServices nothing of the firmware may write the UARTs,
  so on COM2 (which the OS does not use) nothing may follow it, and on COM1
  only the OS's console lines.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DemoProducerOnReadyToBoot (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  VOID  *OsBoot;

  gBS->CloseEvent (Event);
  if (!EFI_ERROR (gBS->LocateProtocol (&gDabrelDemoOsBootProtocolGuid, NULL, &OsBoot))) {
    DEBUG ((DEBUG_ERROR, DEMO_OS_LAST_LINE));
  }
}

/**
  Print one line at each level and keep the texts; defined below, declared
  here for the protocol instance.

  @param[in] Phase  DEMO_PHASE_LATER or DEMO_PHASE_AFTER_SET.
**/
VOID
EFIAPI
DemoProducerPrintLevels (
  IN UINT32  Phase
  );

STATIC DABREL_DEMO_PRODUCER_PROTOCOL  mProducer = {
  DABREL_DEMO_PRODUCER_REVISION,
  DemoProducerPrintLevels,
  DEMO_REGISTER_COUNT
};

/**
  Keep the text of one message as this module formats it. EFIAPI because
  its variable arguments are handed on as a PrintLib VA_LIST, which follows
  the UEFI calling convention.

  @param[in] Level   DebugLib level of the message.
  @param[in] Format  PrintLib format string.
  @param[in] ...     Arguments of Format.
**/
STATIC
VOID
EFIAPI
DemoRecordMessage (
  IN UINTN        Level,
  IN CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST       Marker;
  DEMO_MESSAGE  *Message;

  if (mProducer.MessageCount >= DEMO_MESSAGE_MAX) {
    return;
  }

  Message        = &mProducer.Messages[mProducer.MessageCount++];
  Message->Level = Level;
  Message->Phase = mPhase;
  VA_START (Marker, Format);
  AsciiVSPrint (Message->Text, sizeof (Message->Text), Format, Marker);
  VA_END (Marker);
}

///
/// Print a message through DEBUG and keep its text. The arguments are
/// evaluated twice and must have no side effects.
///
#define DEMO_PRINT(Level, ...)                      \
  do {                                              \
    DemoRecordMessage ((Level), __VA_ARGS__);       \
    DEBUG (((Level), __VA_ARGS__));                 \
  } while (FALSE)

/**
  Print one line at each of DEBUG_ERROR, DEBUG_WARN, DEBUG_INFO and
  DEBUG_VERBOSE through this image's DEBUG macro, so under this image's
  debug mask as it stands now, and keep their texts.

  @param[in] Phase  DEMO_PHASE_LATER or DEMO_PHASE_AFTER_SET.
**/
VOID
EFIAPI
DemoProducerPrintLevels (
  IN UINT32  Phase
  )
{
  CONST CHAR8  *When;

  mPhase = Phase;
  When   = (Phase == DEMO_PHASE_AFTER_SET) ? "after SetDebugMask" : "later in DXE";
  DEMO_PRINT (DEBUG_ERROR, "DemoProducer: %a: a DEBUG_ERROR line\n", When);
  DEMO_PRINT (DEBUG_WARN, "DemoProducer: %a: a DEBUG_WARN line\n", When);
  DEMO_PRINT (DEBUG_INFO, "DemoProducer: %a: a DEBUG_INFO line\n", When);
  DEMO_PRINT (DEBUG_VERBOSE, "DemoProducer: %a: a DEBUG_VERBOSE line\n", When);
}

/**
  Driver entry: set up the register block, queue the demo writes, report
  them and publish the record.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @retval EFI_SUCCESS  The record was published.
  @return              The error of the page allocation or the protocol
                       installation.
**/
EFI_STATUS
EFIAPI
DemoProducerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS        Status;
  UINTN             Index;
  UINTN             Answered;
  UINTN             Accepted;
  CONST DEMO_WRITE  *Write;
  UINT64            Address;
  UINT32            Timers;
  EFI_EVENT         ReadyToBoot;

  //
  // Without enough timers the comparators are not there; the requests are
  // queued all the same and the checker finds the registers wrong.
  //
  Timers = DEMO_HPET_TIMER_COUNT (MmioRead32 (DEMO_HPET_BASE));
  DEMO_PRINT (
    DEBUG_ERROR,
    "DemoProducer: register block: the comparators of HPET timers 3 to 7 at 0x%x, 0x20 apart (%u timers)\n",
    mDemoRegisters[0],
    Timers
    );

  Answered = 0;
  Accepted = 0;
  for (Index = 0; Index < DEMO_WRITE_COUNT; Index++) {
    Write   = &mDemoWrites[Index];
    Address = (UINT64)mDemoRegisters[Write->Register] + Write->Misalign;
    Status  = DabrelQueueBitFieldWrite (Address, Write->StartBit, Write->BitWidth, Write->Value);

    mProducer.QueueStatus[Index] = Status;
    mProducer.WriteCount++;
    if (Status == Write->Expected) {
      Answered++;
    }

    if (!EFI_ERROR (Status)) {
      Accepted++;
    }

    DEMO_PRINT (
      DEBUG_ERROR,
      "DemoProducer: write %u: [0x%lx] start %u width %u value 0x%x: %r\n",
      (UINT32)Index,
      Address,
      (UINT32)Write->StartBit,
      (UINT32)Write->BitWidth,
      Write->Value,
      Status
      );
  }

  for (Index = 0; Index < DEMO_REGISTER_COUNT; Index++) {
    mProducer.AfterQueue[Index] = MmioRead32 (mDemoRegisters[Index]);
  }

  DEMO_PRINT (
    DEBUG_INFO,
    "DemoProducer: %u writes queued, %u refused (DEBUG_INFO)\n",
    (UINT32)Accepted,
    (UINT32)(DEMO_WRITE_COUNT - Accepted)
    );
  DEMO_PRINT (DEBUG_WARN, "DemoProducer: a DEBUG_WARN line, outside the hook's mask\n");
  DEMO_PRINT (
    DEBUG_ERROR,
    "DemoProducer: %u of %u requests answered as expected\n",
    (UINT32)Answered,
    (UINT32)DEMO_WRITE_COUNT
    );

  Status = gBS->CreateEventEx (
                  EVT_NOTIFY_SIGNAL,
                  TPL_CALLBACK,
                  DemoProducerOnReadyToBoot,
                  NULL,
                  &gEfiEventReadyToBootGuid,
                  &ReadyToBoot
                  );
  ASSERT_EFI_ERROR (Status);

  Status = gBS->InstallMultipleProtocolInterfaces (
                  &ImageHandle,
                  &gDabrelDemoProducerProtocolGuid,
                  &mProducer,
                  NULL
                  );
  ASSERT_EFI_ERROR (Status);
  return Status;
}
