/** @file
  Internal routines of the debug UART library: its constructor and the
  register and flow-control primitives that InitializeDebugUarts and
  WriteDebugUarts are built from. Only DabrelUartLib.c and the host test
  bench use them.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_UART_LIB_INTERNAL_H_
#define DABREL_UART_LIB_INTERNAL_H_

#include <Uefi.h>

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
  Flow-control test before a byte is written. The debug ports have no flow
  control: it answers TRUE without a port access.

  @param[in] Base  Register base of the port.

  @retval TRUE  The port may be written (always).
**/
BOOLEAN
EFIAPI
UartWritable (
  IN UINTN  Base
  );

#endif
