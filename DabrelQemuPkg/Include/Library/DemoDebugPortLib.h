/** @file
  Formatted text on QEMU's debug console port, 0x402 (isa-debugcon), where
  OVMF writes its own debug log. The demo hook and checker report here so
  that the two debug UARTs carry nothing but the output of DabrelPkg's
  debug library.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEMO_DEBUG_PORT_LIB_H_
#define DEMO_DEBUG_PORT_LIB_H_

#include <Uefi.h>

/**
  Write bytes to the debug console port as they are.

  @param[in] Buffer  Bytes to write.
  @param[in] Length  Number of bytes.
**/
VOID
EFIAPI
DemoDebugPortWrite (
  IN CONST CHAR8  *Buffer,
  IN UINTN        Length
  );

/**
  Format text with PrintLib and write it to the debug console port. Text
  longer than 511 characters is cut.

  @param[in] Format  PrintLib format string.
  @param[in] ...     Arguments of Format.
**/
VOID
EFIAPI
DemoDebugPortPrint (
  IN CONST CHAR8  *Format,
  ...
  );

#endif
