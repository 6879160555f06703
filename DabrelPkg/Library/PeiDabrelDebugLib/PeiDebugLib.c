/** @file
  The PEI part of the platform debug-output library: its constructor, and
  the hook and USB sinks, which PEI does not have.

  The DebugLib functions themselves are DebugLib.c of the DXE instance's
  directory, built here unchanged. Nothing here keeps state, so the library
  runs in place from flash.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Library/DabrelUartLib.h>

#include "../DabrelDebugLib/DabrelDebugLibInternal.h"

/**
  Library constructor: enable the UARTs through the platform hook and
  program both ports at the line rate CMOS byte 0x6F selects, as the DXE
  instance does in every image. A port already at that setting is left
  alone, so a PEIM loaded after another costs only the read-back.

  @param[in] FileHandle   Unused.
  @param[in] PeiServices  Unused.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DabrelPeiDebugOutputConstructor (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  return InitializeDebugUarts ();
}

/**
  PEI has no debug hook; never called, since its level mask is 0
  (DabrelDebugMessageMasks).

  @param[in] Message  Unused.
  @param[in] Length   Unused.
**/
VOID
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  )
{
}

/**
  PEI has no USB-serial sink: the adapter's driver is a DXE driver.

  @param[in] Message  Unused.
**/
VOID
DabrelDebugUsbWrite (
  IN CONST CHAR8  *Message
  )
{
}
