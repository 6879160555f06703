/** @file
  Set the flash addresses of the variable store and the fault-tolerant-write
  areas in PEI, as OVMF's flash driver sets them in DXE.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Library/PcdLib.h>

/**
  Entry point: copy OVMF's fixed flash layout into the dynamic PCDs that
  EDK II's fault-tolerant-write and variable PEIMs read.

  @param[in] FileHandle   Unused.
  @param[in] PeiServices  Unused.

  @return The first error from setting a PCD, or EFI_SUCCESS.
**/
EFI_STATUS
EFIAPI
DemoFlashPcdEntryPoint (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  RETURN_STATUS  Status;

  Status = PcdSet64S (PcdFlashNvStorageVariableBase64, (UINT64)PcdGet32 (PcdOvmfFlashNvStorageVariableBase));
  if (!RETURN_ERROR (Status)) {
    Status = PcdSet32S (PcdFlashNvStorageFtwWorkingBase, PcdGet32 (PcdOvmfFlashNvStorageFtwWorkingBase));
  }

  if (!RETURN_ERROR (Status)) {
    Status = PcdSet32S (PcdFlashNvStorageFtwSpareBase, PcdGet32 (PcdOvmfFlashNvStorageFtwSpareBase));
  }

  return (EFI_STATUS)Status;
}
