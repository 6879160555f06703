/** @file
  DebugLib print functions of the PEI instance of the platform debug-output
  library.

  A message that shares a bit with the debug mask goes to both UARTs. There
  is no hook and no USB sink in PEI. The message is formatted into a buffer
  in the frame of its own call and nothing is remembered between messages,
  so the library runs in place from flash.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Library/BaseLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

#include "DebugLibCommon.h"

/**
  Library constructor: enable the UARTs through the platform hook and
  program both ports at the line rate CMOS byte 0x6F selects, as the DXE
  instance does in every image. A port already at that setting is left
  alone, so a PEIM loaded after another costs only the read-back.

  @param[in] FileHandle   Unused.
  @param[in] PeiServices  Unused.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
PeiDebugOutputConstructor (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  return InitializeDebugUarts ();
}

/**
  Print a debug message from a VA_LIST: test it against the debug mask,
  format it and write it to both UARTs.

  @param[in] ErrorLevel    DebugLib level of the message.
  @param[in] Format        PrintLib format string.
  @param[in] VaListMarker  Arguments of Format.
**/
VOID
EFIAPI
DebugVPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  IN  VA_LIST      VaListMarker
  )
{
  CHAR8  Buffer[MAX_DEBUG_MESSAGE_LENGTH];

  ASSERT (Format != NULL);
  if (Format == NULL) {
    return;
  }

  if ((ErrorLevel & ResolveDebugMask ()) == 0) {
    return;
  }

  AsciiVSPrint (Buffer, sizeof (Buffer), Format, VaListMarker);
  WriteDebugUarts ((UINT8 *)Buffer, AsciiStrLen (Buffer));
}

/**
  Print a debug message; the DEBUG macro's target.

  @param[in] ErrorLevel  DebugLib level of the message.
  @param[in] Format      PrintLib format string.
  @param[in] ...         Arguments of Format.
**/
VOID
EFIAPI
DebugPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;

  VA_START (Marker, Format);
  DebugVPrint (ErrorLevel, Format, Marker);
  VA_END (Marker);
}
