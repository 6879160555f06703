/** @file
  The constructors and the destructor of DabrelDebugMaskLib.

  No consumer of the class needs them. They are called by the generated
  image entry; they are declared here so that their definitions are
  checked against one prototype, and so that the host test bench can run
  them in the same order by hand.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_MASK_LIB_INTERNAL_H_
#define DABREL_DEBUG_MASK_LIB_INTERNAL_H_

#include <Uefi.h>
#include <Protocol/DebugHook.h>

///
/// The debug hook, located once by DebugHookConstructor (DebugHook.c); NULL
/// when there is none. Read by every message (DabrelDebugMessageMasks).
///
extern DEBUG_HOOK_PROTOCOL  *mDebugHookInterface;

///
/// Calls into the hook in progress in this image (DebugHook.c): GetLevelMask
/// (0 or 1: a message that comes while it runs is not offered to the hook)
/// and WriteMessage.
///
extern UINT32  mHookQueries;
extern UINT32  mHookWrites;

/**
  Ask the hook for its level mask for a message that came while this image
  is inside the hook (DebugHook.c).

  @return The hook's level mask, or 0 when the message is not offered to
          the hook.
**/
UINT32
EFIAPI
DabrelDebugNestedHookLevelMask (
  VOID
  );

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
  protocol on the image handle, follow ExitBootServices and settle the
  mask.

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
  Library destructor: close the ExitBootServices event and uninstall the
  Debug Mask protocol from the image handle.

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
