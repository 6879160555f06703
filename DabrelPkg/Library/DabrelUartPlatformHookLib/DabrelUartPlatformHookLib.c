/** @file
  Platform preparation for the debug UARTs.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/DabrelSioLib.h>
#include <Library/DabrelUartPlatformHookLib.h>

/**
  Make the legacy UARTs decode by enabling them in the SuperIO.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
UartPlatformHook (
  VOID
  )
{
  EnableSioUarts ();
  return RETURN_SUCCESS;
}
