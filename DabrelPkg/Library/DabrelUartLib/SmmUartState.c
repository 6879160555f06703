/** @file
  Wedged state of the debug UARTs for SMM images: two flags in the image's
  own SMRAM. SMI handlers run while the OS owns the machine, when the
  boot's shared record (boot-services memory) is no longer the firmware's,
  so the image neither reads nor writes it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>

#include "DabrelUartLibInternal.h"

STATIC BOOLEAN  mSmmUartWedged[2] = { FALSE, FALSE };

/**
  Library constructor: SMM keeps no record to find or publish.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
DebugUartConstructor (
  VOID
  )
{
  return RETURN_SUCCESS;
}

/**
  The flags are the image's own: nothing to look up.

  @param[out] Call  The call's view, set here.
**/
VOID
DabrelUartStateLocate (
  OUT DABREL_UART_CALL  *Call
  )
{
  Call->State = NULL;
}

/**
  Tell whether a debug UART is taken as wedged by this image.

  @param[in] Call  Unused.
  @param[in] Port  DABREL_UART_PRIMARY or DABREL_UART_SECONDARY.

  @retval TRUE   The port is wedged.
  @retval FALSE  The port is in use.
**/
BOOLEAN
DabrelUartWedged (
  IN CONST DABREL_UART_CALL  *Call,
  IN UINTN                   Port
  )
{
  return mSmmUartWedged[Port];
}

/**
  Record a port as wedged or ready again, for this image.

  @param[in, out] Call    Unused.
  @param[in]      Port    DABREL_UART_PRIMARY or DABREL_UART_SECONDARY.
  @param[in]      Wedged  The port's new state.
**/
VOID
DabrelUartSetWedged (
  IN OUT DABREL_UART_CALL  *Call,
  IN     UINTN             Port,
  IN     BOOLEAN           Wedged
  )
{
  mSmmUartWedged[Port] = Wedged;
}
