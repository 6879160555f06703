/** @file
  Wedged state of the debug UARTs for SMM images: a flag per port in the
  image's own SMRAM. SMI handlers run while the OS owns the machine, when the
  boot's shared record (boot-services memory) is no longer the firmware's,
  so the image neither reads nor writes it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Guid/DabrelUartState.h>

#include "DabrelUartLibInternal.h"

STATIC BOOLEAN  mSmmUartWedged[DABREL_UART_MAX_PORTS];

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
  Call->Local = mSmmUartWedged;
}

/**
  SMM keeps no boot-wide record.

  @param[in, out] Call  Unused.
**/
VOID
DabrelUartStateCreate (
  IN OUT DABREL_UART_CALL  *Call
  )
{
}
