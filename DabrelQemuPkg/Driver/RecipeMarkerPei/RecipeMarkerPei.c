/** @file
  Recipe marker, PEIM: one line through the platform's PEIM DebugLib.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Library/DebugLib.h>

/**
  Print the marker line of this module type.

  @param[in] FileHandle   This PEIM's file handle (unused).
  @param[in] PeiServices  The PEI services table (unused).

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
RecipeMarkerPeiEntryPoint (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  DEBUG ((DEBUG_ERROR, "DABREL-RECIPE: PEIM (%a)\n", gEfiCallerBaseName));
  return EFI_SUCCESS;
}
