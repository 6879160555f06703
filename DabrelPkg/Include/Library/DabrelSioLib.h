/** @file
  SuperIO enabling of the two legacy UART logical devices (3 at 0x3F8 on
  IRQ 4, 2 at 0x2F8 on IRQ 3) through the configuration ports 0x4E/0x4F.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_SIO_LIB_H_
#define DABREL_SIO_LIB_H_

#include <Uefi.h>

#define SIO_INDEX_PORT  0x4E
#define SIO_DATA_PORT   0x4F

///
/// One SuperIO configuration write: Value into register Index.
///
typedef struct {
  UINT8    Index;
  UINT8    Value;
} SIO_REGISTER_PAIR;

#define SIO_UART_ENABLE_TABLE_SIZE  10

///
/// The writes that place and activate both UART devices, in order.
///
extern CONST SIO_REGISTER_PAIR  SioUartEnableTable[SIO_UART_ENABLE_TABLE_SIZE];

/**
  Activate both UART logical devices unless one of them is already active.
**/
VOID
EFIAPI
EnableSioUarts (
  VOID
  );

#endif
