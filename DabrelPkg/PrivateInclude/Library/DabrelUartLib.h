/** @file
  Polled output to the legacy 16550 debug UARTs at the bases of
  PcdDebugUartRegisterBases (0x3F8 and 0x2F8 by default). Every byte goes to
  every port; the line rate is chosen by a CMOS byte
  (PcdDebugUartBaudCmosOffset, 0x6F).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_UART_LIB_H_
#define DABREL_UART_LIB_H_

#include <Uefi.h>

/**
  Check the board layout, run the platform hook, then program every port
  at the line rate selected by the CMOS selector byte, leaving alone a port
  already at that setting.

  @retval RETURN_SUCCESS       Every port was handled.
  @retval RETURN_DEVICE_ERROR  The board layout is not sound
                               (DebugUartLayoutError tells why); no port,
                               SuperIO or CMOS access was made.
  @return                      An error from the platform hook.
**/
RETURN_STATUS
EFIAPI
InitializeDebugUarts (
  VOID
  );

/**
  Write a buffer to every UART in FIFO-sized chunks, one byte at a time
  while the FIFOs are off. A Count of 0 waits until every transmitter is
  empty (flush).

  @param[in] Buffer  Bytes to send.
  @param[in] Count   Number of bytes.

  @return The number of bytes that went out on at least one port (Count
          when every byte did, fewer when every port is wedged); 0 for a
          NULL buffer, a flush, a board layout that is not sound, or when
          strict platform mode found the FIFOs not working and stopped the
          write.
**/
UINTN
EFIAPI
WriteDebugUarts (
  IN UINT8  *Buffer,
  IN UINTN  Count
  );

/**
  Check the board layout of the debug UARTs (PcdDebugUartRegisterBases, the
  SuperIO settings, the CMOS offsets) without any access.

  @return NULL when the layout is sound; otherwise a text that names the
          first setting found wrong.
**/
CONST CHAR8 *
EFIAPI
DebugUartLayoutError (
  VOID
  );

#endif
