/** @file
  The SMM part of the platform debug-output library: its constructor, and
  the hook and USB sinks, which SMM does not have.

  The DebugLib functions themselves are DebugLib.c of the DXE instance's
  directory, built here unchanged.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Library/DabrelUartLib.h>

#include "../DabrelDebugLib/DabrelDebugLibInternal.h"

/**
  Library constructor: enable the UARTs through the platform hook and
  program both ports at the line rate CMOS byte 0x6F selects, as the DXE
  instance does in every image. A port already at that setting is left
  alone.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  Unused.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DabrelSmmDebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return InitializeDebugUarts ();
}

/**
  SMM has no debug hook: its producer is a boot-service driver.

  @return 0.
**/
UINT32
DabrelDebugHookLevelMask (
  VOID
  )
{
  return 0;
}

/**
  SMM has no debug hook; never called, since its level mask is 0.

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
  SMM has no USB-serial sink: the adapter is reached through boot services.

  @param[in] Message  Unused.
**/
VOID
DabrelDebugUsbWrite (
  IN CONST CHAR8  *Message
  )
{
}
