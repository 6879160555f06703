/** @file
  Legacy I/O resources that more than one library of this package reaches:
  the CMOS index and data ports, the CMOS bytes of the debug mask and the
  secondary debug UART.

  The primary debug UART is not here: its base is PcdDebugUartRegisterBase,
  which the UART library and the SuperIO table both take.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_LEGACY_IO_H_
#define DABREL_LEGACY_IO_H_

///
/// CMOS (RTC) index and data ports. Bit 7 of the index port masks NMI on
/// PC chipsets; DabrelCmosLib keeps it as the platform left it.
///
#define CMOS_INDEX_PORT  0x70
#define CMOS_DATA_PORT   0x71

///
/// CMOS bytes holding the debug mask, least significant first (0x7A gives
/// bits 0 to 7, 0x7D bits 24 to 31), read by the DXE and PEI mask
/// policies alike.
///
#define CMOS_DEBUG_MASK_FIRST  0x7A
#define CMOS_DEBUG_MASK_BYTES  4

///
/// I/O base of the secondary debug UART (the legacy COM2 resources).
///
#define DABREL_UART_SECONDARY_BASE  0x2F8

#endif
