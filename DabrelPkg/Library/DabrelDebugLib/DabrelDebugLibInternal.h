/** @file
  The parts of the platform DebugLib that differ between phases.

  DebugLib.c is one source for every phase: it tests a message against the
  masks, formats it once and hands it to the sinks. The UARTs are reached
  the same way in every phase; the debug hook and the USB-serial adapter
  exist in DXE only. The memory log exists in both phases, in a place of
  each phase's own; MemoryLog.c writes its records for both. Each instance
  supplies the USB and memory-log functions below (DxeDebugSinks.c for
  DXE, PeiDebugLib.c for PEI, where the USB one does nothing), and its
  constructor; the hook is DabrelDebugMaskLib's, which locates it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_LIB_INTERNAL_H_
#define DABREL_DEBUG_LIB_INTERNAL_H_

#include <Uefi.h>
#include <Guid/DabrelMemoryLog.h>

///
/// Longest message: 255 characters and the NUL. Longer text is cut.
///
#define MAX_DEBUG_MESSAGE_LENGTH  256

/**
  Program the debug UARTs (InitializeDebugUarts). When the board layout is
  not sound no port is touched, and one DEBUG_ERROR line names the setting
  that is wrong: the hook and the memory log take it.

  @return The status of InitializeDebugUarts.
**/
RETURN_STATUS
DabrelDebugInitializeUarts (
  VOID
  );

/**
  Library constructor of the DXE instance: program the debug UARTs.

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
  Give a formatted message to the USB-serial adapter, when the adapter may
  be reached from here. Called only when the debug mask took the message,
  after the UARTs.

  @param[in] Message  The text, NUL-terminated.
**/
VOID
DabrelDebugUsbWrite (
  IN CONST CHAR8  *Message
  );

/**
  The memory log a message of this image goes to, and the phase its record
  names. Called only when the memory log's mask took the message.

  @param[out] Phase  DABREL_MEMORY_LOG_PHASE_* of the record.

  @return The log, or NULL when the message is not logged (no log in this
          phase yet, no room to make one, boot services ended, or an S3
          resume).
**/
DABREL_MEMORY_LOG *
DabrelDebugMemoryLog (
  OUT UINT8  *Phase
  );

/**
  Lay out an empty log.

  @param[out] Log   The log's memory, Size bytes.
  @param[in]  Size  Bytes of the log, header included; at least a header.
**/
VOID
DabrelMemoryLogInit (
  OUT DABREL_MEMORY_LOG  *Log,
  IN  UINT32             Size
  );

/**
  Tell whether a log that came from another image is this layout and
  self-consistent.

  @param[in] Log        The log, or NULL.
  @param[in] Available  Bytes known to be readable at Log.

  @retval TRUE  The log may be read and appended to.
**/
BOOLEAN
DabrelMemoryLogValid (
  IN CONST DABREL_MEMORY_LOG  *Log,
  IN UINTN                    Available
  );

/**
  Append one message to a log, or count it as lost when it does not fit.

  @param[in, out] Log         The log.
  @param[in]      Phase       DABREL_MEMORY_LOG_PHASE_* of the writer.
  @param[in]      Level       DebugLib level of the message.
  @param[in]      Module      Base name of the sending module, NUL-terminated.
  @param[in]      Text        The formatted message.
  @param[in]      TextLength  Characters of Text to log; at most 255 are kept.
**/
VOID
DabrelMemoryLogAppend (
  IN OUT DABREL_MEMORY_LOG  *Log,
  IN     UINT8              Phase,
  IN     UINTN              Level,
  IN     CONST CHAR8        *Module,
  IN     CONST CHAR8        *Text,
  IN     UINTN              TextLength
  );

/**
  Carry the records of an earlier phase's log behind the records a log
  already holds, in order; what does not fit counts as lost.

  @param[in, out] To    The log that takes the records.
  @param[in]      From  A valid log.
**/
VOID
DabrelMemoryLogCarry (
  IN OUT DABREL_MEMORY_LOG        *To,
  IN     CONST DABREL_MEMORY_LOG  *From
  );

/**
  @return The time-stamp counter's frequency in Hz, or 0 when unknown.
**/
UINT64
DabrelMemoryLogTscFrequency (
  VOID
  );

#endif
