/** @file
  The constructor and the destructor of the DXE instance of
  DabrelDebugMaskLib.

  No consumer of the class needs them. They are called by the generated
  image entry; they are declared here so that their definitions are
  checked against one prototype.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_MASK_LIB_INTERNAL_H_
#define DABREL_DEBUG_MASK_LIB_INTERNAL_H_

#include <Uefi.h>

/**
  Library constructor: start the library's hold on the firmware, seed the
  debug mask from the build default or the debug-mask GUID HOB, install the
  Debug Mask protocol on the image handle and settle the mask.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the protocol installation.
**/
EFI_STATUS
EFIAPI
DebugMaskConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/**
  Library destructor: uninstall the Debug Mask protocol from the image
  handle and undo every registration of the library's hold on the
  firmware.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the uninstallation.
**/
EFI_STATUS
EFIAPI
DebugMaskDestructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

#endif
