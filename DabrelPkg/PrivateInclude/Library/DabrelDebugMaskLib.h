/** @file
  Debug mask policy of the platform debug-output library.

  The class decides the debug mask (build default, debug-mask HOB,
  "EFIDebug" variable, CMOS bytes 0x7A..0x7D, and the Debug Mask protocol
  through which other drivers change it), as EDK II's
  DebugPrintErrorLevelLib does for its DebugLibs: the DebugLib instance asks
  it for the mask and knows nothing of where the mask comes from. It
  reaches the firmware through DabrelDebugContextLib.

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

/**
  The debug mask for the first test of a message, when it is settled. Only
  SetDebugMask changes a settled mask, so the value given is the one in
  force. An unsettled mask is left to ResolveDebugMask, which the caller
  asks after the hook has had the message, so that settling it (the
  variable query, the CMOS read) comes after the hook, as for every
  message.

  @param[out] DebugMask  The settled debug mask, when TRUE is returned.

  @retval TRUE   DebugMask holds the mask in force.
  @retval FALSE  The mask is not settled: ask ResolveDebugMask.
**/
BOOLEAN
EFIAPI
DabrelDebugMaskSettled (
  OUT UINT32  *DebugMask
  );

#endif
