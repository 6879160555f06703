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

#define DABREL_UART_SECONDARY_BASE  0x2F8

/**
  Library constructor of the UART library. The ports are programmed later,
  by the debug library's own constructor, once the system table is known.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
DebugUartConstructor (
  VOID
  );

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
  Write a buffer to both UARTs in FIFO-sized chunks. A Count of 0 waits
  until both transmitters are empty (flush).

  @param[in] Buffer  Bytes to send.
  @param[in] Count   Number of bytes.

  @return Count when every byte went out; 0 for a NULL buffer, a flush, or
          when the primary port's FIFO status stopped the write.
**/
UINTN
EFIAPI
WriteDebugUarts (
  IN UINT8  *Buffer,
  IN UINTN  Count
  );

/**
  Read one UART register: one 8-bit I/O read of Base + Offset * stride.

  @param[in] Base    Register base of the port.
  @param[in] Offset  Register offset.

  @return The byte read.
**/
UINT8
EFIAPI
UartRegisterRead (
  IN UINTN  Base,
  IN UINTN  Offset
  );

/**
  Write one UART register: one 8-bit I/O write of Base + Offset * stride.

  @param[in] Base    Register base of the port.
  @param[in] Offset  Register offset.
  @param[in] Value   Byte to write.

  @return Value.
**/
UINT8
EFIAPI
UartRegisterWrite (
  IN UINTN  Base,
  IN UINTN  Offset,
  IN UINT8  Value
  );

/**
  @return The register base of the primary debug UART.
**/
UINTN
EFIAPI
PrimaryUartBase (
  VOID
  );

/**
  Flow-control test before a byte is written.

  @param[in] Base  Register base of the port.

  @retval TRUE   The port may be written.
  @retval FALSE  The peer holds the line.
**/
BOOLEAN
EFIAPI
UartWritable (
  IN UINTN  Base
  );

#endif
