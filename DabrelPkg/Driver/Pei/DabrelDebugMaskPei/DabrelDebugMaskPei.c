/** @file
  Build the debug-mask HOB from the "EFIDebug" variable.

  DXE images read the variable only once the variable driver runs, and an
  image that settles its mask before then (DabrelDxe among them) never
  follows it. The debug-mask HOB, by contrast, settles every DXE image's
  mask in its constructor. This PEIM turns the variable into that HOB, so
  that the variable governs every DXE image of the boot, and every PEI image
  that prints after this one.

  A HOB built earlier, by platform code, is left as it is and wins. A
  variable holding 0 builds no HOB: a HOB of 0 would silence every image,
  while the variable's 0 means "no mask here", leaving CMOS to decide. The
  mask is the low 32 bits of at most 8 bytes, as DXE reads the variable; a
  longer variable is ignored.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Guid/DebugMask.h>
#include <Ppi/ReadOnlyVariable2.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/PeiServicesLib.h>

/**
  Entry point: build the debug-mask HOB from "EFIDebug" unless one exists.

  @param[in] FileHandle   Unused.
  @param[in] PeiServices  Unused.

  @retval EFI_SUCCESS  Always; a missing variable or PPI builds nothing.
**/
EFI_STATUS
EFIAPI
DabrelDebugMaskPeiEntry (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  EFI_STATUS                       Status;
  EFI_PEI_READ_ONLY_VARIABLE2_PPI  *Variables;
  UINT64                           Data;
  UINTN                            Size;
  UINT32                           Mask;

  if (GetFirstGuidHob (&gEfiGenericVariableGuid) != NULL) {
    return EFI_SUCCESS;
  }

  Status = PeiServicesLocatePpi (&gEfiPeiReadOnlyVariable2PpiGuid, 0, NULL, (VOID **)&Variables);
  if (EFI_ERROR (Status)) {
    return EFI_SUCCESS;
  }

  Data   = 0;
  Size   = sizeof (Data);
  Status = Variables->GetVariable (
                        Variables,
                        DEBUG_MASK_VARIABLE_NAME,
                        &gEfiGenericVariableGuid,
                        NULL,
                        &Size,
                        &Data
                        );
  if (EFI_ERROR (Status)) {
    return EFI_SUCCESS;
  }

  Mask = (UINT32)Data;
  if (Mask == 0) {
    return EFI_SUCCESS;
  }

  BuildGuidDataHob (&gEfiGenericVariableGuid, &Mask, sizeof (Mask));
  DEBUG ((DEBUG_INFO, "DabrelDebugMaskPei: debug mask 0x%08x from EFIDebug\n", Mask));
  return EFI_SUCCESS;
}
