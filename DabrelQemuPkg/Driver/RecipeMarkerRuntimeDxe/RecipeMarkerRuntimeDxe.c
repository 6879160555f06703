/** @file
  Recipe marker, DXE_RUNTIME_DRIVER: one line through the platform's DebugLib of
  that module type.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DebugLib.h>

/**
  Print the marker line of this module type.

  @param[in] ImageHandle  This image's handle (unused).
  @param[in] SystemTable  The system table (unused).

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
RecipeMarkerRuntimeDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  DEBUG ((DEBUG_ERROR, "DABREL-RECIPE: DXE_RUNTIME_DRIVER (%a)\n", gEfiCallerBaseName));
  return EFI_SUCCESS;
}
