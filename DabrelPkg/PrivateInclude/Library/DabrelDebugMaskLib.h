/** @file
  Debug mask and hook of the platform debug-output library.

  This class is the first-constructed part of the library: its constructors
  locate the debug hook and install the Debug Mask protocol, so the mask and
  the hook are in place before the UARTs are programmed and before any later
  constructor prints. It owns the library's copy of the system table, the
  debug mask and the hook; the DebugLib instance of this package asks for
  them through the functions below and keeps no copy.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_MASK_LIB_H_
#define DABREL_DEBUG_MASK_LIB_H_

#include <Uefi.h>
#include <Protocol/DebugHook.h>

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
  Return the system table the debug library was constructed with. Boot and
  runtime services are reached through it only, never through gBS or gRT,
  because the library is constructed before UefiBootServicesTableLib.

  @return The system table, or NULL before the library is constructed.
**/
EFI_SYSTEM_TABLE *
EFIAPI
DebugLibSystemTable (
  VOID
  );

/**
  Return the debug hook, located once by the library's first constructor.
  A hook installed later is never used by this image.

  @return The hook protocol, or NULL when there is none.
**/
DEBUG_HOOK_PROTOCOL *
EFIAPI
DebugLibHook (
  VOID
  );

#endif
