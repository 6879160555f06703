/** @file
  DabrelLog's parts: the command line, the listing of the memory log and
  the Debug Mask instances.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_LOG_INTERNAL_H_
#define DABREL_LOG_INTERNAL_H_

#include <Uefi.h>
#include <Guid/DabrelMemoryLog.h>

typedef enum {
  DabrelLogPrint,       ///< Print the memory log, filtered.
  DabrelLogListMasks,   ///< List the Debug Mask instances.
  DabrelLogSetMask      ///< Set the mask of one instance.
} DABREL_LOG_ACTION;

typedef struct {
  DABREL_LOG_ACTION    Action;
  UINT32               Level;       ///< Records whose level shares a bit with it.
  UINT8                Phase;       ///< 0: every phase.
  BOOLEAN              ByModule;
  BOOLEAN              Previous;    ///< DabrelLogPrint: the previous boot's log.
  CHAR8                Module[DABREL_MEMORY_LOG_MAX_MODULE_NAME + 1];
  UINTN                Instance;    ///< DabrelLogSetMask: the instance's number.
  UINT32               Mask;        ///< DabrelLogSetMask: the new mask.
  CONST CHAR16         *Refused;    ///< A refused line: the argument at fault, or NULL.
  CONST CHAR16         *Why;        ///< A refused line: what is wrong with it.
} DABREL_LOG_COMMAND;

/**
  Parse the command line.

  @param[in]  Argc     Arguments, the program's name first.
  @param[in]  Argv     Their texts.
  @param[out] Command  What to do.

  @retval TRUE  The command line is good.
**/
BOOLEAN
DabrelLogParse (
  IN  UINTN               Argc,
  IN  CHAR16              **Argv,
  OUT DABREL_LOG_COMMAND  *Command
  );

/**
  Print the records of the memory log that the command's filters let
  through.

  @param[in] SystemTable  The system table.
  @param[in] Command      The filters.

  @retval EFI_SUCCESS    The log was printed.
  @retval EFI_NOT_FOUND  There is no log of this layout.
**/
EFI_STATUS
DabrelLogPrintRecords (
  IN EFI_SYSTEM_TABLE          *SystemTable,
  IN CONST DABREL_LOG_COMMAND  *Command
  );

///
/// A run of whole records of a log: offsets from the end of its header.
///
typedef struct {
  UINT32    Start;
  UINT32    End;
} DABREL_LOG_RANGE;

#define DABREL_LOG_MAX_RANGES  3

/**
  The ranges of a log's records in their order, each within the log's
  room.

  @param[in]  Log     The log, its header checked and Size bytes readable.
  @param[out] Ranges  The ranges.
  @param[out] Fault   Set when the header's offsets break the layout.

  @return The number of ranges, 0 to 3.
**/
UINTN
DabrelLogRanges (
  IN  CONST DABREL_MEMORY_LOG  *Log,
  OUT DABREL_LOG_RANGE         Ranges[DABREL_LOG_MAX_RANGES],
  OUT BOOLEAN                  *Fault
  );

/**
  A time stamp in microseconds since reset, or in ticks when the
  counter's frequency is unknown.

  @param[in] TimeStamp  The record's time-stamp counter reading.
  @param[in] Frequency  The counter's ticks per second, or 0.

  @return The time to print.
**/
UINT64
DabrelLogTime (
  IN UINT64  TimeStamp,
  IN UINT64  Frequency
  );

/**
  Tell whether the record at Offset is whole within its range.

  @param[in] Records  The log's records.
  @param[in] Offset   The record's offset.
  @param[in] End      The end of its range.

  @retval TRUE  The record may be read.
**/
BOOLEAN
DabrelLogRecordWhole (
  IN CONST UINT8  *Records,
  IN UINT32       Offset,
  IN UINT32       End
  );

/**
  List every Debug Mask protocol instance, or set the mask of one.

  @param[in] SystemTable  The system table.
  @param[in] Command      DabrelLogListMasks, or DabrelLogSetMask.

  @retval EFI_SUCCESS    Listed, or set.
  @retval EFI_NOT_FOUND  No instance, or none of that number.
**/
EFI_STATUS
DabrelLogMasks (
  IN EFI_SYSTEM_TABLE          *SystemTable,
  IN CONST DABREL_LOG_COMMAND  *Command
  );

/**
  Application entry.

  @param[in] ImageHandle  This application's image handle.
  @param[in] SystemTable  The system table.

  @return EFI_SUCCESS, EFI_INVALID_PARAMETER or EFI_NOT_FOUND.
**/
EFI_STATUS
EFIAPI
DabrelLogMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

#endif
