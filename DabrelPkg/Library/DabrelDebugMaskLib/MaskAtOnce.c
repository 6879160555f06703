/** @file
  The first test of a message for the phases whose mask is known at once
  (PEI, where ResolveDebugMask works it out from what it kept, and SMM,
  where it was settled at load time): no hook comes before it, so the mask
  is given as it stands.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DabrelDebugMaskLib.h>

/**
  The debug mask in force (ResolveDebugMask).

  @param[out] DebugMask  The debug mask.

  @retval TRUE  Always.
**/
BOOLEAN
EFIAPI
DabrelDebugMaskSettled (
  OUT UINT32  *DebugMask
  )
{
  *DebugMask = ResolveDebugMask ();
  return TRUE;
}
