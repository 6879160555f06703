/** @file
  The demo checker's hardware checks: the producer's queue answers, the
  producer's registers after End of DXE, and both UARTs' divisor latches and line
  control.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/IoLib.h>
#include "DemoChecker.h"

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
#define UART_LCR_8N1   0x03

///
/// The producer's registers once the accepted requests of mDemoWrites have
/// been performed in order, worked out by hand from the reset value
/// 0xFFFFFFFF:
///   0  bits 3:0 = 0x5, bits 7:4 = 0xA, bits 31:28 = 0x3
///   1  written whole with 0xCAFEF00D
///   2  bits 15:8 = 0, bit 31 = 0, bits 7:0 = 0xFF (unchanged)
///   3  bits 23:16 = 0x7E and then 0x81
///   4  never written
///
STATIC CONST UINT32  mExpectedRegisters[DEMO_REGISTER_COUNT] = {
  0x3FFFFFA5,
  0xCAFEF00D,
  0x7FFF00FF,
  0xFF81FFFF,
  0xFFFFFFFF
};

/**
  The producer check: every request answered as expected, and the block
  unchanged after queuing.

  @param[in] Producer  The producer's record.
**/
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
  The register check: every register of the producer against the contents
  written down in mExpectedRegisters.

  @param[in] Producer  The producer's record.
**/
VOID
CheckRegisters (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  UINT32  Actual;
  UINTN   Index;
  UINTN   Wrong;

  Wrong = 0;
  for (Index = 0; Index < DEMO_REGISTER_COUNT; Index++) {
    Actual = MmioRead32 (mDemoRegisters[Index]);
    if (Actual != mExpectedRegisters[Index]) {
      Wrong++;
    }

    DemoDebugPortPrint (
      "DABREL-REG: %u 0x%x initial 0x%08x expected 0x%08x read 0x%08x\n",
      (UINT32)Index,
      mDemoRegisters[Index],
      mDemoInitialRegisters[Index],
      mExpectedRegisters[Index],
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
  UINT32               StandIn;

  Expected = DivisorBySelector[(Selector >> 1) & 3];

  //
  // A boot whose COM1 is a dead part (fw_cfg item opt/dabrel/com1-stand-in,
  // tools/qemu-boot.sh --com1-dead) has no UART registers there: only COM2
  // is judged.
  //
  if (!RETURN_ERROR (DemoFwCfgReadMask (DEMO_COM1_STAND_IN_ITEM, &StandIn)) && (StandIn != 0)) {
    Divisor2 = ReadDivisor (DEMO_COM2_BASE, &Lcr2);
    DemoDebugPortPrint ("DABREL-UART: COM2 divisor %u lcr 0x%02x\n", Divisor2, Lcr2);
    Report (
      (BOOLEAN)((Divisor2 == Expected) && ((Lcr2 & 0x3F) == UART_LCR_8N1)),
      "uarts",
      "divisor COM2 %u, expected %u (%u bit/s); line control 0x%02x; COM1 is a stand-in, not a UART",
      Divisor2,
      Expected,
      (UINT32)(115200 / Expected),
      Lcr2
      );
    return;
  }

  Divisor1 = ReadDivisor (DEMO_COM1_BASE, &Lcr1);
  DemoDebugPortPrint ("DABREL-UART: COM1 divisor %u lcr 0x%02x\n", Divisor1, Lcr1);

  //
  // A boot whose COM2 is a stand-in for a wedged port (fw_cfg item
  // opt/dabrel/com2-stand-in, tools/qemu-boot.sh --com2-stuck) has no UART
  // registers there to check: only COM1 is judged.
  //
  if (!RETURN_ERROR (DemoFwCfgReadMask (DEMO_COM2_STAND_IN_ITEM, &StandIn)) && (StandIn != 0)) {
    Report (
      (BOOLEAN)((Divisor1 == Expected) && ((Lcr1 & 0x3F) == UART_LCR_8N1)),
      "uarts",
      "divisor COM1 %u, expected %u (%u bit/s); line control 0x%02x; COM2 is a stand-in, not a UART",
      Divisor1,
      Expected,
      (UINT32)(115200 / Expected),
      Lcr1
      );
    return;
  }

  Divisor2 = ReadDivisor (DEMO_COM2_BASE, &Lcr2);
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
