/** @file
  Constructor of the platform DebugLib instance: record the system table and
  bring up both debug UARTs.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DabrelUartLib.h>

#include "DabrelDebugLibInternal.h"

/**
  Library constructor: record the system table for the debug library (the
  same value DebugMaskConstructor stored) and program both UARTs.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  The system table.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  mDebugSystemTable = SystemTable;
  return InitializeDebugUarts ();
}
