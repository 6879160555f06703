/** @file
  The memory log's records, one source for every phase: laying out a log,
  appending a record, checking a log another image made and carrying the
  PEI records into the DXE log.

  Nothing here keeps state or calls a service, so it runs in place from
  flash as well; the log itself is the caller's (a HOB in PEI, runtime
  data in DXE). A record is written whole with interrupts off, and Used
  moves past it last: on the boot processor the only other writer is a
  notification at a higher TPL, which cannot run while interrupts are off,
  so two records never interleave and a reader that takes Used first sees
  whole records only. Interrupts are off for one copy of at most 530 bytes,
  not for a boot service, so this is allowed at every TPL.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/DabrelMemoryLog.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/PcdLib.h>

#include "DabrelDebugLibInternal.h"

/**
  Lay out an empty log.

  @param[out] Log   The log's memory, Size bytes.
  @param[in]  Size  Bytes of the log, header included; at least a header.
**/
VOID
DabrelMemoryLogInit (
  OUT DABREL_MEMORY_LOG  *Log,
  IN  UINT32             Size
  )
{
  ZeroMem (Log, Size);
  CopyGuid (&Log->Guid, &gDabrelMemoryLogGuid);
  Log->Version      = DABREL_MEMORY_LOG_VERSION;
  Log->HeaderSize   = (UINT16)sizeof (DABREL_MEMORY_LOG);
  Log->Size         = Size;
  Log->TscFrequency = DabrelMemoryLogTscFrequency ();
}

/**
  Tell whether a log that came from another image, perhaps built from
  another version of this library, is this layout and self-consistent.

  @param[in] Log        The log, or NULL.
  @param[in] Available  Bytes known to be readable at Log.

  @retval TRUE  The log may be read and appended to.
**/
BOOLEAN
DabrelMemoryLogValid (
  IN CONST DABREL_MEMORY_LOG  *Log,
  IN UINTN                    Available
  )
{
  if ((Log == NULL) || (Available < sizeof (DABREL_MEMORY_LOG))) {
    return FALSE;
  }

  return (BOOLEAN)(CompareGuid (&Log->Guid, &gDabrelMemoryLogGuid) &&
                   (Log->Version == DABREL_MEMORY_LOG_VERSION) &&
                   (Log->HeaderSize == sizeof (DABREL_MEMORY_LOG)) &&
                   (Log->Size >= sizeof (DABREL_MEMORY_LOG)) &&
                   (Log->Size <= Available) &&
                   (Log->Used <= Log->Size - sizeof (DABREL_MEMORY_LOG)) &&
                   ((Log->Used % DABREL_MEMORY_LOG_ALIGNMENT) == 0));
}

/**
  Take one record's room, or count the record as lost. Called with
  interrupts off.

  @param[in, out] Log   The log.
  @param[in]      Size  Bytes of the record, a multiple of 8.

  @return Where the record goes, or NULL when it was counted as lost.
**/
STATIC
DABREL_MEMORY_LOG_RECORD *
ReserveRecord (
  IN OUT DABREL_MEMORY_LOG  *Log,
  IN     UINTN              Size
  )
{
  UINTN  Free;

  Free = Log->Size - sizeof (DABREL_MEMORY_LOG) - Log->Used;
  if (((Log->Flags & DABREL_MEMORY_LOG_FLAG_FULL) != 0) || (Size > Free)) {
    //
    // Once one record is lost every later one is too, however small: the
    // log holds the first records of the boot and no gaps.
    //
    Log->Flags |= DABREL_MEMORY_LOG_FLAG_FULL;
    if (Log->LostRecords != MAX_UINT32) {
      Log->LostRecords++;
    }

    return NULL;
  }

  return (DABREL_MEMORY_LOG_RECORD *)((UINT8 *)Log + sizeof (DABREL_MEMORY_LOG) + Log->Used);
}

/**
  Append one message to a log.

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
  )
{
  UINTN                     ModuleLength;
  UINTN                     Size;
  BOOLEAN                   InterruptState;
  DABREL_MEMORY_LOG_RECORD  *Record;
  UINT8                     *Bytes;

  ModuleLength = AsciiStrnLenS (Module, DABREL_MEMORY_LOG_MAX_MODULE_NAME);
  TextLength   = MIN (TextLength, DABREL_MEMORY_LOG_MAX_TEXT);
  Size         = ALIGN_VALUE (sizeof (DABREL_MEMORY_LOG_RECORD) + ModuleLength + TextLength, DABREL_MEMORY_LOG_ALIGNMENT);

  InterruptState = SaveAndDisableInterrupts ();
  Record         = ReserveRecord (Log, Size);
  if (Record != NULL) {
    Record->Size         = (UINT16)Size;
    Record->Phase        = Phase;
    Record->ModuleLength = (UINT8)ModuleLength;
    Record->Level        = (UINT32)Level;
    Record->TimeStamp    = AsmReadTsc ();
    Record->TextLength   = (UINT16)TextLength;
    Record->Reserved     = 0;
    Bytes                = (UINT8 *)(Record + 1);
    CopyMem (Bytes, Module, ModuleLength);
    CopyMem (Bytes + ModuleLength, Text, TextLength);
    ZeroMem (Bytes + ModuleLength + TextLength, Size - sizeof (*Record) - ModuleLength - TextLength);
    Log->Used += (UINT32)Size;
  }

  SetInterruptState (InterruptState);
}

/**
  Carry the records of an earlier phase's log behind the records a log
  already holds: the whole records that fit, in order; the rest, and the
  records the earlier log had lost already, count as lost. The earlier
  log's flags stay its own: a full PEI log does not make the DXE log full.

  @param[in, out] To    The log that takes the records.
  @param[in]      From  A valid log (DabrelMemoryLogValid).
**/
VOID
DabrelMemoryLogCarry (
  IN OUT DABREL_MEMORY_LOG        *To,
  IN     CONST DABREL_MEMORY_LOG  *From
  )
{
  CONST UINT8                     *Records;
  CONST DABREL_MEMORY_LOG_RECORD  *Record;
  UINT32                          Offset;
  UINT32                          Kept;
  UINT32                          Room;

  Records = (CONST UINT8 *)From + sizeof (DABREL_MEMORY_LOG);
  Room    = ((To->Flags & DABREL_MEMORY_LOG_FLAG_FULL) != 0) ? 0 : To->Size - sizeof (DABREL_MEMORY_LOG) - To->Used;
  Offset  = 0;
  Kept    = 0;
  while (Offset + sizeof (DABREL_MEMORY_LOG_RECORD) <= From->Used) {
    Record = (CONST DABREL_MEMORY_LOG_RECORD *)(Records + Offset);
    if ((Record->Size < sizeof (DABREL_MEMORY_LOG_RECORD)) ||
        ((Record->Size % DABREL_MEMORY_LOG_ALIGNMENT) != 0) ||
        (Record->Size > From->Used - Offset))
    {
      //
      // Not a record this library wrote: keep what came before it.
      //
      break;
    }

    if ((Kept == Offset) && (Record->Size <= Room - Offset)) {
      Kept = Offset + Record->Size;
    } else {
      To->Flags |= DABREL_MEMORY_LOG_FLAG_FULL;
      if (To->LostRecords != MAX_UINT32) {
        To->LostRecords++;
      }
    }

    Offset += Record->Size;
  }

  CopyMem ((UINT8 *)To + sizeof (DABREL_MEMORY_LOG) + To->Used, Records, Kept);
  To->Used       += Kept;
  To->LostRecords = (From->LostRecords > MAX_UINT32 - To->LostRecords) ? MAX_UINT32 : To->LostRecords + From->LostRecords;
  if ((To->TscFrequency == 0) && (From->TscFrequency != 0)) {
    To->TscFrequency = From->TscFrequency;
  }
}

/**
  The time-stamp counter's frequency, for the log header: the build
  setting when non-zero, else what CPUID reports (leaf 0x15: the crystal
  clock times the TSC/crystal ratio; else leaf 0x16: the base frequency in
  MHz), else 0.

  @return Ticks per second, or 0 when unknown.
**/
UINT64
DabrelMemoryLogTscFrequency (
  VOID
  )
{
  UINT64  Frequency;
  UINT32  MaxLeaf;
  UINT32  Denominator;
  UINT32  Numerator;
  UINT32  Crystal;
  UINT32  BaseMhz;

  Frequency = PcdGet64 (PcdMemoryLogTscFrequency);
  if (Frequency != 0) {
    return Frequency;
  }

  AsmCpuid (0, &MaxLeaf, NULL, NULL, NULL);
  if (MaxLeaf >= 0x15) {
    AsmCpuid (0x15, &Denominator, &Numerator, &Crystal, NULL);
    if ((Denominator != 0) && (Numerator != 0) && (Crystal != 0)) {
      return DivU64x32 (MultU64x32 (Crystal, Numerator), Denominator);
    }
  }

  if (MaxLeaf >= 0x16) {
    AsmCpuid (0x16, &BaseMhz, NULL, NULL, NULL);
    BaseMhz &= 0xFFFF;
    if (BaseMhz != 0) {
      return MultU64x32 (1000000, BaseMhz);
    }
  }

  return 0;
}
