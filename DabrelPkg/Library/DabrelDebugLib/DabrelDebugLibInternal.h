/** @file
  The constructors and the destructor of the two libraries of this
  directory, DabrelDebugMaskLib (DebugHook.c, DebugMask.c) and the DebugLib
  instance (DebugLib.c, DebugOutput.c).

  No consumer of the DebugLib or DabrelDebugMaskLib classes needs any of it.
  They are called by the generated image entry; they are declared here so
  that their definitions are checked against one prototype, and so that the
  host test bench can run them in the same order by hand. The state of the
  two libraries is each one's own: the DebugLib instance asks
  DabrelDebugMaskLib for the system table, the hook and the mask through
  that class's functions.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_LIB_INTERNAL_H_
#define DABREL_DEBUG_LIB_INTERNAL_H_

#include <Uefi.h>

/**
  Library constructor: locate the debug hook through SystemTable's boot
  services. A hook installed later is never used by this image.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
DebugHookConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/**
  Library constructor: seed the debug mask from the build default or the
  debug-mask GUID HOB, record the system table, install the Debug Mask
  protocol on the image handle and settle the mask.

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
  Library destructor: uninstall the Debug Mask protocol from the image handle.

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

/**
  Library constructor of the DebugLib instance: program both debug UARTs.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/**
  Find the data of the first GUID HOB named Guid that holds at least
  MinimumSize data bytes. The walk ends at the end-of-list HOB or at a HOB
  shorter than a header (a corrupt list); a HOB of that name too short for
  MinimumSize is passed over like any other.

  @param[in] HobList      First HOB.
  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB's data, or NULL.
**/
VOID *
DebugFindGuidHobData (
  IN VOID            *HobList,
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  );

#endif
