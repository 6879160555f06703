/** @file
  Platform serial hook with an injectable result, for start-up tests of a
  failing UART initialization.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/DabrelSioLib.h>
#include <Library/DabrelUartPlatformHookLib.h>

///
/// The result the next calls return; an error skips the SuperIO.
///
RETURN_STATUS  gInjectedPlatformHookStatus = RETURN_SUCCESS;

/**
  Enable the UARTs, or fail as the test asked.

  @return gInjectedPlatformHookStatus.
**/
RETURN_STATUS
EFIAPI
UartPlatformHook (
  VOID
  )
{
  if (RETURN_ERROR (gInjectedPlatformHookStatus)) {
    return gInjectedPlatformHookStatus;
  }

  EnableSioUarts ();
  return RETURN_SUCCESS;
}
