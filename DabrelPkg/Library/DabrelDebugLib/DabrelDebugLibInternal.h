/** @file
  The parts of the platform DebugLib that differ between phases.

  DebugLib.c is one source for every phase: it tests a message against the
  masks, formats it once and hands it to the sinks. The UARTs are reached
  the same way in every phase; the debug hook and the USB-serial adapter
  exist in DXE only. Each instance supplies the two functions below
  (DxeDebugSinks.c for DXE, PeiDebugLib.c for PEI, where they do nothing),
  and its constructor.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_LIB_INTERNAL_H_
#define DABREL_DEBUG_LIB_INTERNAL_H_

#include <Uefi.h>

///
/// Longest message: 255 characters and the NUL. Longer text is cut.
///
#define MAX_DEBUG_MESSAGE_LENGTH  256

/**
  Library constructor of the DXE instance: program both debug UARTs.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/**
  Give a formatted message to the debug hook. Called only when the hook's
  level mask took the message.

  @param[in] Message  The text, NUL-terminated.
  @param[in] Length   Its length without the NUL.
**/
VOID
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  );

/**
  Give a formatted message to the USB-serial adapter, when the adapter may
  be reached from here. Called only when the debug mask took the message,
  after the UARTs.

  @param[in] Message  The text, NUL-terminated.
**/
VOID
DabrelDebugUsbWrite (
  IN CONST CHAR8  *Message
  );

#endif
