/** @file
  The SuperIO configuration interface and the table of writes that
  DabrelSioLib sends. They are not part of the class.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_SIO_LIB_INTERNAL_H_
#define DABREL_SIO_LIB_INTERNAL_H_

#include <Uefi.h>

///
/// SuperIO configuration index and data ports (no entry key is needed).
///
#define SIO_INDEX_PORT  0x4E
#define SIO_DATA_PORT   0x4F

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
#define SIO_UART_ENABLE_TABLE_SIZE  10

///
/// The writes that place and activate both UART devices, in order.
///
extern CONST SIO_REGISTER_PAIR  SioUartEnableTable[SIO_UART_ENABLE_TABLE_SIZE];

#endif
