/** @file
  The demo checker's hardware reports: the producer's queue answers (judged
  here, since only the producer's record holds them), and the producer's
  registers and both UARTs' divisor latches and line control as read after
  End of DXE (reported for the host's judge).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Library/BaseLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include "CheckCommon.h"
#include "DemoChecker.h"

//
// This module's copies of the tables DabrelDemo.h gives.
//
STATIC CONST UINT32  mDemoRegisters[DEMO_REGISTER_COUNT] = DEMO_REGISTERS;

STATIC CONST DEMO_WRITE  mDemoWrites[] = DEMO_WRITES;

STATIC_ASSERT (ARRAY_SIZE (mDemoWrites) == DEMO_WRITE_COUNT, "DEMO_WRITES and DEMO_WRITE_COUNT disagree");

///
/// fw_cfg item that says COM2 is a stand-in for a wedged port.
///
#define DEMO_COM2_STAND_IN_ITEM  "opt/dabrel/com2-stand-in"

///
/// fw_cfg item that says COM1 is a stand-in for a dead part.
///
#define DEMO_COM1_STAND_IN_ITEM  "opt/dabrel/com1-stand-in"

//
// 16550 registers read by the UART check.
//
#define UART_DLL       0
#define UART_DLM       1
#define UART_LCR       3
#define UART_LCR_DLAB  0x80

/**
  The producer check: every request answered as the queue's rules say, and
  the record holding every register. The queue's answers reach only the
  producer's record, so this is judged here; what the registers hold is
  reported by ReportRegisters and judged on the host.

  @param[in] Producer  The producer's record.
**/
VOID
CheckProducer (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  UINTN  Index;
  UINTN  Wrong;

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

  Report (
    (BOOLEAN)((Wrong == 0) && (Producer->RegisterCount == DEMO_REGISTER_COUNT)),
    "producer",
    "%u of %u requests answered as expected; %u of %u registers in the record",
    (UINT32)(DEMO_WRITE_COUNT - Wrong),
    (UINT32)DEMO_WRITE_COUNT,
    Producer->RegisterCount,
    (UINT32)DEMO_REGISTER_COUNT
    );
}

/**
  Report every register of the producer, one line each: "DABREL-REG:
  <index> <address> queued <value> read <value>", with the value the
  producer read back right after queuing its requests and the value read
  now, after End of DXE. The host's judge holds them to what they must be.

  @param[in] Producer  The producer's record.
**/
VOID
ReportRegisters (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  UINTN  Index;

  for (Index = 0; (Index < DEMO_REGISTER_COUNT) && (Index < Producer->RegisterCount); Index++) {
    DemoDebugPortPrint (
      "DABREL-REG: %u 0x%08x queued 0x%08x read 0x%08x\n",
      (UINT32)Index,
      mDemoRegisters[Index],
      Producer->AfterQueue[Index],
      MmioRead32 (mDemoRegisters[Index])
      );
  }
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
  Report every debug UART's divisor latch and line control, one line each,
  COM1 first, in the order of the board layout's bases
  (PcdDebugUartRegisterBases, the same list the debug library programs):
  "DABREL-UART: COM<n> divisor <d> lcr <value>", or "DABREL-UART: COM<n>
  stand-in" for a port that is no UART in this boot (fw_cfg items
  opt/dabrel/com1-stand-in, tools/qemu-boot.sh --com1-dead, and
  opt/dabrel/com2-stand-in, --com2-stuck): it has no registers to read. The
  host's judge holds the divisors to the line rate the boot selected.
**/
VOID
ReportUarts (
  VOID
  )
{
  STATIC CONST CHAR8  *StandInItems[] = { DEMO_COM1_STAND_IN_ITEM, DEMO_COM2_STAND_IN_ITEM };
  CONST UINT16        *Bases;
  UINTN               Count;
  UINTN               Index;
  UINT16              Base;
  UINT32              StandIn;
  UINT16              Divisor;
  UINT8               Lcr;

  Bases = (CONST UINT16 *)FixedPcdGetPtr (PcdDebugUartRegisterBases);
  Count = FixedPcdGetSize (PcdDebugUartRegisterBases) / sizeof (UINT16);
  for (Index = 0; Index < Count; Index++) {
    if ((Index < ARRAY_SIZE (StandInItems)) && !RETURN_ERROR (DemoFwCfgReadMask (StandInItems[Index], &StandIn)) && (StandIn != 0)) {
      DemoDebugPortPrint ("DABREL-UART: COM%u stand-in\n", (UINT32)(Index + 1));
      continue;
    }

    //
    // The list is a byte array as BaseTools builds it; a base is read
    // without assuming its alignment.
    //
    Base    = ReadUnaligned16 (&Bases[Index]);
    Divisor = ReadDivisor (Base, &Lcr);
    DemoDebugPortPrint ("DABREL-UART: COM%u divisor %u lcr 0x%02x\n", (UINT32)(Index + 1), Divisor, Lcr);
  }
}
