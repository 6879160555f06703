/** @file
  SuperIO enabling of the debug UARTs' logical devices: each device of
  PcdDebugSioUartDevices at its base of PcdDebugUartRegisterBases on its
  interrupt of PcdDebugSioUartInterrupts (by default device 3 at 0x3F8 on
  IRQ 4, device 2 at 0x2F8 on IRQ 3).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_SIO_LIB_H_
#define DABREL_SIO_LIB_H_

#include <Uefi.h>

/**
  Activate every debug UART's logical device unless one of them is already
  active. Nothing is accessed when the board layout of the debug UARTs is
  not sound.
**/
VOID
EFIAPI
EnableSioUarts (
  VOID
  );

#endif
