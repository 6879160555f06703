/** @file
  Polled output to the two legacy 16550 debug UARTs (primary at the base
  given by PcdDebugUartRegisterBase, secondary at 0x2F8). Every byte goes to
  both ports; the line rate is chosen by CMOS byte 0x6F.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_UART_LIB_H_
#define DABREL_UART_LIB_H_

#include <Uefi.h>

/**
  Run the platform hook, then program both ports at the line rate selected
  by CMOS byte 0x6F, leaving alone a port already at that setting.

  @retval RETURN_SUCCESS       Both ports were handled.
  @retval RETURN_DEVICE_ERROR  The primary base is 0.
  @return                      An error from the platform hook.
**/
RETURN_STATUS
EFIAPI
InitializeDebugUarts (
  VOID
  );

/**
  Write a buffer to both UARTs in FIFO-sized chunks, one byte at a time
  while the FIFOs are off. A Count of 0 waits until both transmitters are
  empty (flush).

  @param[in] Buffer  Bytes to send.
  @param[in] Count   Number of bytes.

  @return The number of bytes that went out on at least one port (Count
          when every byte did, fewer when both ports are wedged); 0 for a
          NULL buffer, a flush, or when strict platform mode found the
          FIFOs not working and stopped the write.
**/
UINTN
EFIAPI
WriteDebugUarts (
  IN UINT8  *Buffer,
  IN UINTN  Count
  );

#endif
