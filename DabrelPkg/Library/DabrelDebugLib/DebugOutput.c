/** @file
  Constructor of the platform DebugLib instance: bring up both debug UARTs.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DabrelUartLib.h>

#include "DabrelDebugLibInternal.h"

/**
  Library constructor: program both UARTs. The system table the library
  works with is the one DabrelDebugMaskLib recorded; that library is
  constructed before this one.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  Unused.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return InitializeDebugUarts ();
}
