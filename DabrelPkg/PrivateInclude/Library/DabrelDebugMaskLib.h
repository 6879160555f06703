/** @file
  Debug mask, hook and the boot-wide wedged state of the debug UARTs of the
  platform debug-output library.

  This class is the first-constructed part of the library: its constructors
  locate the debug hook and install the Debug Mask protocol, so the mask and
  the hook are in place before the UARTs are programmed and before any later
  constructor prints. It owns the library's copy of the system table, the
  debug mask, the hook and the wedged state of the two UARTs; the DebugLib
  instance and the UART library of this package ask for them through the
  functions below and keep no copy. Its PEI instance has the mask and the
  wedged state only.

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

/**
  Tell whether boot services have ended for this image. From the first
  ExitBootServices notification on, the OS owns the memory map, the ports
  and all boot-services memory: the debug library then writes nothing, to
  the hook, the UARTs, the USB adapter or the shared wedged-port record.
  The PEI instance always answers FALSE.

  @retval TRUE   ExitBootServices has begun.
  @retval FALSE  Boot services are in force.
**/
BOOLEAN
EFIAPI
DebugLibAtRuntime (
  VOID
  );

/**
  Return the boot services for a call made from inside a message, when
  UEFI allows one there: the library is constructed, boot services have not
  ended, and the TPL in force is at most MaxTpl. DXE instance only.

  @param[in] MaxTpl  Highest TPL at which the caller's services may run.

  @return The boot services table, or NULL when no call may be made.
**/
EFI_BOOT_SERVICES *
EFIAPI
DebugLibBootServices (
  IN EFI_TPL  MaxTpl
  );

///
/// The two debug UARTs, as DebugUartWedged and SetDebugUartWedged name them.
///
#define DEBUG_UART_PRIMARY    0
#define DEBUG_UART_SECONDARY  1

/**
  Tell whether a debug UART is taken as wedged: an earlier status poll of
  it ran out, in this image or in an earlier one of the same boot, and no
  later read has found it ready.

  @param[in] Port  DEBUG_UART_PRIMARY or DEBUG_UART_SECONDARY.

  @retval TRUE   The port is wedged; it is neither polled nor written.
  @retval FALSE  The port is in use.
**/
BOOLEAN
EFIAPI
DebugUartWedged (
  IN UINTN  Port
  );

/**
  Record that a debug UART is wedged, or that it is ready again, where every
  image of the same boot that carries the debug library finds it.

  @param[in] Port    DEBUG_UART_PRIMARY or DEBUG_UART_SECONDARY.
  @param[in] Wedged  TRUE when the port's status poll ran out; FALSE when
                     it has been found ready again.
**/
VOID
EFIAPI
SetDebugUartWedged (
  IN UINTN    Port,
  IN BOOLEAN  Wedged
  );

#endif
