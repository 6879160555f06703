/** @file
  The SMM part of the platform debug-output library: its constructor, and
  the USB sink, which SMM does not have (nor a hook).

  The DebugLib functions themselves are DebugLib.c of the DXE instance's
  directory, built here unchanged.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Library/DabrelUartLib.h>

#include "DabrelDebugLibInternal.h"

/**
  Library constructor: enable the UARTs through the platform hook and
  program every port at the line rate the CMOS selector byte selects, as the DXE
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
  return DabrelDebugInitializeUarts ();
}

/**
  SMM keeps no memory log: the boot's log is boot-time memory that DXE
  images write without SMM's knowledge, and SMRAM code must not write
  memory outside SMRAM that the OS may own. SMM's messages go to the UARTs
  only.

  @param[out] Phase  DABREL_MEMORY_LOG_PHASE_DXE.

  @return NULL.
**/
DABREL_MEMORY_LOG *
DabrelDebugMemoryLog (
  OUT UINT8  *Phase
  )
{
  *Phase = DABREL_MEMORY_LOG_PHASE_DXE;
  return NULL;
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
