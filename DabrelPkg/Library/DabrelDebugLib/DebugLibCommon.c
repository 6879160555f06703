/** @file
  DebugLib functions that the DXE and the PEI instance of the platform
  debug-output library share: BASE_LIST printing, assertions and the gates
  the DEBUG and ASSERT macros consult.

  A failed assertion writes one line to the UARTs only, whatever the masks
  hold, writes post code 0xD2 to port 0xCB0 and breaks into the debugger.
  Nothing here keeps state: every function works on its arguments, the
  build settings and the UARTs, so it runs in place from flash as well.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>

#include "DebugLibCommon.h"

///
/// Post-code port and the code written on a failed assertion.
///
#define ASSERT_POST_CODE_PORT  0xCB0
#define ASSERT_POST_CODE       0xD2

/**
  Print a debug message from a BASE_LIST. The text is formatted here and
  routed as a plain string, so it reaches the sinks exactly as DebugPrint's
  text does.

  @param[in] ErrorLevel      DebugLib level of the message.
  @param[in] Format          PrintLib format string.
  @param[in] BaseListMarker  Arguments of Format.
**/
VOID
EFIAPI
DebugBPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  IN  BASE_LIST    BaseListMarker
  )
{
  CHAR8  Buffer[MAX_DEBUG_MESSAGE_LENGTH];

  ASSERT (Format != NULL);
  if (Format == NULL) {
    return;
  }

  AsciiBSPrint (Buffer, sizeof (Buffer), Format, BaseListMarker);
  DebugPrint (ErrorLevel, "%a", Buffer);
}

/**
  Report a failed assertion: one line to both UARTs, post code 0xD2 on port
  0xCB0, then a breakpoint, or a dead loop when the property mask asks for
  that instead (bit 0x20 without bit 0x10). The masks, the hook and the USB
  sink take no part. When the breakpoint is resumed the caller goes on past
  its check. After ExitBootServices the ports belong to the OS: nothing is
  written, and only the breakpoint or the dead loop remains.

  @param[in] FileName     Source file of the assertion.
  @param[in] LineNumber   Line of the assertion.
  @param[in] Description  Text of the failed expression.
**/
VOID
EFIAPI
DebugAssert (
  IN CONST CHAR8  *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8  *Description
  )
{
  CHAR8  Buffer[MAX_DEBUG_MESSAGE_LENGTH];

  AsciiSPrint (
    Buffer,
    sizeof (Buffer),
    "ASSERT [%a] %a(%d): %a\n",
    gEfiCallerBaseName,
    FileName,
    (INT32)LineNumber,
    Description
    );
  if (!DebugLibAtRuntime ()) {
    WriteDebugUarts ((UINT8 *)Buffer, AsciiStrLen (Buffer));
    IoWrite8 (ASSERT_POST_CODE_PORT, ASSERT_POST_CODE);
  }

  if ((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED) != 0) {
    CpuBreakpoint ();
  } else if ((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED) != 0) {
    CpuDeadLoop ();
  }
}

/**
  Fill a buffer with the debug clear-memory value.

  @param[out] Buffer  The buffer.
  @param[in]  Length  Its size in bytes.

  @return Buffer.
**/
VOID *
EFIAPI
DebugClearMemory (
  OUT VOID  *Buffer,
  IN UINTN  Length
  )
{
  ASSERT (Buffer != NULL);
  return SetMem (Buffer, Length, PcdGet8 (PcdDebugClearMemoryValue));
}

/**
  @retval TRUE  The ASSERT macros are enabled (property mask bit 0x01).
**/
BOOLEAN
EFIAPI
DebugAssertEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0);
}

/**
  @retval TRUE  The DEBUG macro is enabled (property mask bit 0x02).
**/
BOOLEAN
EFIAPI
DebugPrintEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0);
}

/**
  @retval TRUE  DEBUG_CODE is enabled (property mask bit 0x04).
**/
BOOLEAN
EFIAPI
DebugCodeEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_CODE_ENABLED) != 0);
}

/**
  @retval TRUE  DEBUG_CLEAR_MEMORY is enabled (property mask bit 0x08).
**/
BOOLEAN
EFIAPI
DebugClearMemoryEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED) != 0);
}

/**
  Level test of the DEBUG macro against the fixed print-level filter.

  @param[in] ErrorLevel  DebugLib level.

  @retval TRUE  The level shares a bit with the filter.
**/
BOOLEAN
EFIAPI
DebugPrintLevelEnabled (
  IN  CONST UINTN  ErrorLevel
  )
{
  return (BOOLEAN)((ErrorLevel & (UINTN)PcdGet32 (PcdFixedDebugPrintErrorLevel)) != 0);
}
