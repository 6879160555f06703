/** @file
  Formatted text on QEMU's debug console port 0x402.

  The isa-debugcon device takes every byte written to its port; there is no
  status to poll and nothing to program. Each character is one 8-bit port
  write.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <DabrelDemo.h>
#include <Library/BaseLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>

#define DEMO_PRINT_BUFFER_SIZE  512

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
  )
{
  UINTN  Index;

  if (Buffer == NULL) {
    return;
  }

  for (Index = 0; Index < Length; Index++) {
    IoWrite8 (DEMO_DEBUG_PORT, (UINT8)Buffer[Index]);
  }
}

/**
  Format text with PrintLib and write it to the debug console port.

  @param[in] Format  PrintLib format string.
  @param[in] ...     Arguments of Format.
**/
VOID
EFIAPI
DemoDebugPortPrint (
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Buffer[DEMO_PRINT_BUFFER_SIZE];
  VA_LIST  Marker;
  UINTN    Length;

  VA_START (Marker, Format);
  Length = AsciiVSPrint (Buffer, sizeof (Buffer), Format, Marker);
  VA_END (Marker);
  DemoDebugPortWrite (Buffer, Length);
}
