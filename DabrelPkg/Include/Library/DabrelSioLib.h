/** @file
  SuperIO enabling of the two legacy UART logical devices: the primary at
  PcdDebugUartRegisterBase on IRQ 4, the secondary at 0x2F8 on IRQ 3.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_SIO_LIB_H_
#define DABREL_SIO_LIB_H_

#include <Uefi.h>

/**
  Activate both UART logical devices unless one of them is already active.
**/
VOID
EFIAPI
EnableSioUarts (
  VOID
  );

#endif
