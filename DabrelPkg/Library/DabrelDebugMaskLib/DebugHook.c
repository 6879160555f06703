/** @file
  Location of the platform debug hook.

  The hook is looked up once, by the first constructor of the image, through
  the boot services of the system table it is given (gBS does not exist
  yet). A hook installed later is not picked up.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DabrelDebugMaskLib.h>

#include "DabrelDebugMaskLibInternal.h"

DEBUG_HOOK_PROTOCOL  *mDebugHookInterface = NULL;

/**
  Return the debug hook located by DebugHookConstructor.

  @return The hook protocol, or NULL when there is none.
**/
DEBUG_HOOK_PROTOCOL *
EFIAPI
DabrelDebugHook (
  VOID
  )
{
  return mDebugHookInterface;
}

/**
  Library constructor: locate the debug hook.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @retval EFI_SUCCESS  Always; without a hook the hook sink stays off.
**/
EFI_STATUS
EFIAPI
DebugHookConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  VOID        *Interface;

  if ((SystemTable == NULL) || (SystemTable->BootServices == NULL)) {
    return EFI_SUCCESS;
  }

  Interface = NULL;
  Status    = SystemTable->BootServices->LocateProtocol (&gDabrelDebugHookProtocolGuid, NULL, &Interface);
  if (!EFI_ERROR (Status)) {
    mDebugHookInterface = (DEBUG_HOOK_PROTOCOL *)Interface;
  }

  return EFI_SUCCESS;
}
