/** @file
  Platform preparation the debug UART library runs before it touches a port.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_UART_PLATFORM_HOOK_LIB_H_
#define DABREL_UART_PLATFORM_HOOK_LIB_H_

#include <Uefi.h>

/**
  Make the debug UARTs decode (enable them in the SuperIO).

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
UartPlatformHook (
  VOID
  );

#endif
