/** @file
  The board layout of the debug UARTs and its check, shared by the UART
  library and the SuperIO library: both read it from the module's own PCDs
  (through this library, which reads the PCDs of the module it is linked
  into) and touch nothing when it is not sound.

  Each UART of PcdDebugUartRegisterBases decodes 8 registers x
  PcdDebugUartRegisterStride ports from its base. A sound layout lists 1 to
  DABREL_UART_MAX_PORTS bases, none 0, none whose registers pass port
  0xFFFF, overlap another UART's, or cover the SuperIO ports
  (PcdDebugSioIndexPort, PcdDebugSioDataPort) or the CMOS ports 0x70/0x71;
  PcdDebugSioUartDevices and PcdDebugSioUartInterrupts have one entry per
  base; and the CMOS offsets are sound (DabrelCmosLayoutError).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_BOARD_LAYOUT_LIB_H_
#define DABREL_BOARD_LAYOUT_LIB_H_

#include <Base.h>
#include <Guid/DabrelUartState.h>

///
/// Registers of a 16550: the ports from a base that the layout check keeps
/// apart, 8 registers x the stride.
///
#define DABREL_UART_REGISTER_COUNT  8

///
/// The debug UARTs of a sound board layout, in PcdDebugUartRegisterBases
/// order: a port is named by its index there.
///
typedef struct {
  UINTN     Count;
  UINT16    Bases[DABREL_UART_MAX_PORTS];
} DABREL_UART_LAYOUT;

/**
  Read the board layout of the debug UARTs from this module's settings and
  check it. Nothing is accessed.

  @param[out] Layout  The ports, in list order; Count is 0 when the layout
                      is not sound.

  @return NULL when the layout is sound; otherwise a text that names the
          first setting found wrong.
**/
CONST CHAR8 *
EFIAPI
DabrelBoardLayoutCheck (
  OUT DABREL_UART_LAYOUT  *Layout
  );

#endif
