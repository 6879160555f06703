/** @file
  The table of writes that DabrelSioLib sends, built at run time from the
  board's PCDs. It is not part of the class.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_SIO_LIB_INTERNAL_H_
#define DABREL_SIO_LIB_INTERNAL_H_

#include <Uefi.h>

///
/// One SuperIO configuration write: Value into register Index.
///
typedef struct {
  UINT8    Index;
  UINT8    Value;
} SIO_REGISTER_PAIR;

///
/// Five writes per device: select it, base high and low byte, IRQ, activate.
///
#define SIO_PAIRS_PER_UART  5

///
/// Most UARTs the lists may describe (as the UART library's record holds).
///
#define SIO_MAX_UARTS  8

///
/// Room for the writes that place and activate every UART device.
///
#define SIO_UART_ENABLE_TABLE_SIZE  (SIO_PAIRS_PER_UART * SIO_MAX_UARTS)

#endif
