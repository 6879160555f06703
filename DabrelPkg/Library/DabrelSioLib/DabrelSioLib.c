/** @file
  SuperIO enabling of the debug UARTs' logical devices.

  The SuperIO's configuration registers answer at PcdDebugSioIndexPort and
  PcdDebugSioDataPort (0x4E and 0x4F) without an entry key on this
  platform. Each UART of PcdDebugUartRegisterBases has its logical device
  in PcdDebugSioUartDevices and its interrupt in PcdDebugSioUartInterrupts,
  in the same order (device 3 at 0x3F8 on IRQ 4 and device 2 at 0x2F8 on
  IRQ 3 by default). The table of writes is built from those PCDs when it
  is sent, with the bases the UART library writes to, so the two cannot
  disagree. When firmware before us already activated any of the devices
  the SuperIO is taken as configured and left alone, so no resource
  another phase chose is moved.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Guid/DabrelUartState.h>
#include <Library/BaseLib.h>
#include <Library/DabrelSioLib.h>
#include <Library/DabrelBoardLayoutLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

#include "DabrelSioLibInternal.h"

#define R_SIO_LOGICAL_DEVICE  0x07
#define R_SIO_ACTIVATE        0x30
#define R_SIO_BASE_HIGH       0x60
#define R_SIO_BASE_LOW        0x61
#define R_SIO_IRQ             0x70
#define SIO_DEVICE_ACTIVE     0x01

//
// The settings are read with PcdGet, PcdGetPtr and PcdGetSize, each
// module's own value, as the UART library reads them (DabrelUartLib.c
// tells why). The whole layout is checked here as the UART library checks
// it, so that a board whose layout is not sound is never programmed, by
// whichever caller.
//

#define SIO_BASE_HIGH_BYTE(Base)  ((UINT8)(((Base) >> 8) & 0xFF))
#define SIO_BASE_LOW_BYTE(Base)   ((UINT8)((Base) & 0xFF))

/**
  Build the writes that place and activate every UART device, in list
  order: for each, select the device, base high and low byte, interrupt,
  activate.

  @param[out] Table  Room for SIO_UART_ENABLE_TABLE_SIZE pairs.

  @return The number of pairs written to Table; 0 when the board layout is
          not sound.
**/
STATIC
UINTN
SioUartEnableTable (
  OUT SIO_REGISTER_PAIR  *Table
  )
{
  DABREL_UART_LAYOUT  Layout;
  CONST UINT8         *Devices;
  CONST UINT8         *Interrupts;
  UINTN               Index;
  UINTN               Pair;
  UINT16              Base;

  if ((DabrelBoardLayoutCheck (&Layout) != NULL) || (Layout.Count > SIO_MAX_UARTS)) {
    return 0;
  }

  Devices    = (CONST UINT8 *)PcdGetPtr (PcdDebugSioUartDevices);
  Interrupts = (CONST UINT8 *)PcdGetPtr (PcdDebugSioUartInterrupts);
  Pair       = 0;
  for (Index = 0; Index < Layout.Count; Index++) {
    Base = Layout.Bases[Index];

    Table[Pair].Index   = R_SIO_LOGICAL_DEVICE;
    Table[Pair++].Value = Devices[Index];
    Table[Pair].Index   = R_SIO_BASE_HIGH;
    Table[Pair++].Value = SIO_BASE_HIGH_BYTE (Base);
    Table[Pair].Index   = R_SIO_BASE_LOW;
    Table[Pair++].Value = SIO_BASE_LOW_BYTE (Base);
    Table[Pair].Index   = R_SIO_IRQ;
    Table[Pair++].Value = Interrupts[Index];
    Table[Pair].Index   = R_SIO_ACTIVATE;
    Table[Pair++].Value = SIO_DEVICE_ACTIVE;
  }

  return Pair;
}

/**
  Read the activate register of one logical device.

  @param[in] Device  Logical device number.

  @return The register's value.
**/
STATIC
UINT8
SioReadActivate (
  IN UINT8  Device
  )
{
  IoWrite8 (PcdGet16 (PcdDebugSioIndexPort), R_SIO_LOGICAL_DEVICE);
  IoWrite8 (PcdGet16 (PcdDebugSioDataPort), Device);
  IoWrite8 (PcdGet16 (PcdDebugSioIndexPort), R_SIO_ACTIVATE);
  return IoRead8 (PcdGet16 (PcdDebugSioDataPort));
}

/**
  Activate every debug UART's logical device unless one of them is already
  active: the activate register of each device is read, in list order, and
  if any reads exactly 0x01 nothing is programmed. An absent SuperIO reads
  0xFF and is sent the whole table. Nothing is accessed when the board
  layout is not sound (DabrelBoardLayoutLib).
**/
VOID
EFIAPI
EnableSioUarts (
  VOID
  )
{
  SIO_REGISTER_PAIR  Table[SIO_UART_ENABLE_TABLE_SIZE];
  UINTN              Pairs;
  UINTN              Index;
  BOOLEAN            AnyActive;

  Pairs = SioUartEnableTable (Table);
  if (Pairs == 0) {
    return;
  }

  AnyActive = FALSE;
  for (Index = 0; Index < Pairs; Index += SIO_PAIRS_PER_UART) {
    if (SioReadActivate (Table[Index].Value) == SIO_DEVICE_ACTIVE) {
      AnyActive = TRUE;
    }
  }

  if (AnyActive) {
    return;
  }

  for (Index = 0; Index < Pairs; Index++) {
    IoWrite8 (PcdGet16 (PcdDebugSioIndexPort), Table[Index].Index);
    IoWrite8 (PcdGet16 (PcdDebugSioDataPort), Table[Index].Value);
  }
}
