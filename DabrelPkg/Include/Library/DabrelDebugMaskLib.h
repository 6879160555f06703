/** @file
  Debug mask of the platform debug-output library.

  This class is the first-constructed part of the library: its constructors
  locate the debug hook and install the Debug Mask protocol, so the mask and
  the hook are in place before the UARTs are programmed and before any later
  constructor prints. It is consumed by the DebugLib instance of this package
  and by nothing else; the state the two share is declared in the library
  directory's DabrelDebugLibInternal.h.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_MASK_LIB_H_
#define DABREL_DEBUG_MASK_LIB_H_

#include <Uefi.h>

/**
  Return the debug mask in force, settling its source on the first call made
  at TPL_CALLBACK or below. Callable at any TPL and before construction
  (it then returns the build default and touches nothing).

  @return The 32-bit debug mask.
**/
UINT32
EFIAPI
ResolveDebugMask (
  VOID
  );

#endif
