/** @file
  What the DXE instance's sources share: the debug hook and the calls into
  it in progress (DebugHook.c), which the first test of every message
  reads (DxeDebugContext.c), and the library's constructor.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_CONTEXT_LIB_INTERNAL_H_
#define DABREL_DEBUG_CONTEXT_LIB_INTERNAL_H_

#include <Uefi.h>
#include <Protocol/DebugHook.h>

///
/// The debug hook, located once by DebugHookConstructor; NULL when there is
/// none.
///
extern DEBUG_HOOK_PROTOCOL  *mDebugHookInterface;

///
/// Calls into the hook in progress in this image: GetLevelMask (0 or 1: a
/// message that comes while it runs is not offered to the hook) and
/// WriteMessage.
///
extern UINT32  mHookQueries;
extern UINT32  mHookWrites;

/**
  Ask the hook for its level mask for a message that came while this image
  is inside the hook.

  @return The hook's level mask, or 0 when the message is not offered to
          the hook.
**/
UINT32
EFIAPI
DabrelDebugNestedHookLevelMask (
  VOID
  );

/**
  Library constructor, the first of the image: locate the debug hook
  through SystemTable's boot services (gBS does not exist yet). A hook
  installed later is never used by this image.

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

#endif
