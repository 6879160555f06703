/** @file
  The memory log's records, one source for every phase: laying out a log,
  appending a record, checking a log another image made and carrying the
  PEI records into the DXE log.

  Nothing here keeps state or calls a service, so it runs in place from
  flash as well; the log itself is the caller's (a HOB in PEI, runtime
  data in DXE). A record is written whole with interrupts off: on the boot
  processor the only other writer is a notification at a higher TPL, which
  cannot run while interrupts are off, so two records never interleave.
  Oldest passes a record before its bytes are written over, and Used
  passes a new record after its bytes are in place, so a log cut off by a
  reset between two records names whole records only; a reader still
  checks every size (a reset inside a record's interrupts-off window is
  not ruled out). Interrupts are off for one copy
  of at most 530 bytes and, in a full ring, the steps over the few records
  it writes over, not for a boot service, so this is allowed at every TPL.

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
  Log->Head         = 0;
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

  if (!CompareGuid (&Log->Guid, &gDabrelMemoryLogGuid) ||
      (Log->Version != DABREL_MEMORY_LOG_VERSION) ||
      (Log->HeaderSize != sizeof (DABREL_MEMORY_LOG)) ||
      (Log->Size < sizeof (DABREL_MEMORY_LOG)) ||
      (Log->Size > Available) ||
      (Log->Used > Log->Size - sizeof (DABREL_MEMORY_LOG)) ||
      (Log->Head > Log->Used) ||
      (((Log->Used | Log->Head) % DABREL_MEMORY_LOG_ALIGNMENT) != 0))
  {
    return FALSE;
  }

  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_WRAPPED) == 0) {
    return TRUE;
  }

  return (BOOLEAN)(((Log->Flags & DABREL_MEMORY_LOG_FLAG_RING) != 0) &&
                   (Log->Used <= Log->Oldest) && (Log->Oldest <= Log->WrapEnd) &&
                   (Log->WrapEnd <= Log->Size - sizeof (DABREL_MEMORY_LOG)) &&
                   (((Log->Oldest | Log->WrapEnd) % DABREL_MEMORY_LOG_ALIGNMENT) == 0));
}

/**
  Count one more record as lost.

  @param[in, out] Log  The log.
**/
STATIC
VOID
CountLost (
  IN OUT DABREL_MEMORY_LOG  *Log
  )
{
  if (Log->LostRecords != MAX_UINT32) {
    Log->LostRecords++;
  }
}

/**
  The end of the part of a ringing log that is kept whole: the records
  that end within the first quarter of its room.

  @param[in] Log  The log.

  @return The bound Head stays within, a multiple of 8.
**/
STATIC
UINT32
HeadLimit (
  IN CONST DABREL_MEMORY_LOG  *Log
  )
{
  return ((Log->Size - (UINT32)sizeof (DABREL_MEMORY_LOG)) / 4) & ~(UINT32)(DABREL_MEMORY_LOG_ALIGNMENT - 1);
}

/**
  Make room in a wrapped ring for a record at Used: step Oldest over the
  oldest records, counting each as overwritten, until the record fits in
  front of them; when the older pass is used up and the record does not
  fit behind the newer one either, the newer pass becomes the older and
  the ring starts again behind the head. The caller has checked that the
  record fits in the ring's room (Room - Head), so this ends. Called with
  interrupts off; the log is this boot's own, its records sized by
  DabrelMemoryLogAppend, and a size that breaks that (memory written over
  by something else) drops the rest of the older pass rather than walking
  on.

  @param[in, out] Log   The wrapped log.
  @param[in]      Size  Bytes of the record, a multiple of 8.
**/
STATIC
VOID
MakeRingRoom (
  IN OUT DABREL_MEMORY_LOG  *Log,
  IN     UINT32             Size
  )
{
  UINT8                           *Records;
  CONST DABREL_MEMORY_LOG_RECORD  *Oldest;
  UINT32                          Room;

  Records = (UINT8 *)Log + sizeof (DABREL_MEMORY_LOG);
  Room    = Log->Size - (UINT32)sizeof (DABREL_MEMORY_LOG);
  for ( ; ;) {
    if (Log->Oldest < Log->WrapEnd) {
      if (Size <= Log->Oldest - Log->Used) {
        return;
      }

      Oldest = (CONST DABREL_MEMORY_LOG_RECORD *)(Records + Log->Oldest);
      if ((Oldest->Size < sizeof (DABREL_MEMORY_LOG_RECORD)) || ((Oldest->Size % DABREL_MEMORY_LOG_ALIGNMENT) != 0) ||
          (Oldest->Size > Log->WrapEnd - Log->Oldest))
      {
        Log->Oldest = Log->WrapEnd;
      } else {
        Log->Oldest += Oldest->Size;
      }

      CountLost (Log);
      if (Log->Overwritten != MAX_UINT32) {
        Log->Overwritten++;
      }

      continue;
    }

    if (Size <= Room - Log->Used) {
      return;
    }

    //
    // Wrap: the newer pass becomes the older one.
    //
    Log->WrapEnd = Log->Used;
    Log->Oldest  = Log->Head;
    Log->Used    = Log->Head;
  }
}

/**
  Take one record's room, or count the record as lost. A linear log (PEI)
  that is full counts every later record as lost; a ring writes over its
  oldest records behind the head. Called with interrupts off.

  @param[in, out] Log   The log.
  @param[in]      Size  Bytes of the record, a multiple of 8.

  @return Where the record goes, or NULL when it was counted as lost.
**/
STATIC
DABREL_MEMORY_LOG_RECORD *
ReserveRecord (
  IN OUT DABREL_MEMORY_LOG  *Log,
  IN     UINT32             Size
  )
{
  UINT32  Room;

  Room = Log->Size - (UINT32)sizeof (DABREL_MEMORY_LOG);
  if (Log->Records != MAX_UINT32) {
    Log->Records++;
  }

  if (((Log->Flags & DABREL_MEMORY_LOG_FLAG_WRAPPED) == 0) && ((Log->Flags & DABREL_MEMORY_LOG_FLAG_FULL) == 0) &&
      (Size <= Room - Log->Used))
  {
    return (DABREL_MEMORY_LOG_RECORD *)((UINT8 *)Log + sizeof (DABREL_MEMORY_LOG) + Log->Used);
  }

  if (((Log->Flags & DABREL_MEMORY_LOG_FLAG_RING) == 0) || (Size > Room - Log->Head)) {
    //
    // A linear log keeps the first records of the boot and no gaps: once
    // one record is lost every later one is too, however small.
    //
    Log->Flags |= DABREL_MEMORY_LOG_FLAG_FULL;
    CountLost (Log);
    return NULL;
  }

  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_WRAPPED) == 0) {
    Log->WrapEnd = Log->Used;
    Log->Oldest  = Log->Used;
    Log->Flags  |= DABREL_MEMORY_LOG_FLAG_WRAPPED;
  }

  MakeRingRoom (Log, Size);
  return (DABREL_MEMORY_LOG_RECORD *)((UINT8 *)Log + sizeof (DABREL_MEMORY_LOG) + Log->Used);
}

/**
  Move Used past a record just written, and Head with it while the log
  has not wrapped and the record ends within the part kept whole.

  @param[in, out] Log   The log.
  @param[in]      Size  Bytes of the record.
**/
STATIC
VOID
CommitRecord (
  IN OUT DABREL_MEMORY_LOG  *Log,
  IN     UINT32             Size
  )
{
  Log->Used += Size;
  if (((Log->Flags & DABREL_MEMORY_LOG_FLAG_WRAPPED) == 0) && (Log->Used <= HeadLimit (Log))) {
    Log->Head = Log->Used;
  }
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
  Record         = ReserveRecord (Log, (UINT32)Size);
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
    CommitRecord (Log, (UINT32)Size);
  }

  SetInterruptState (InterruptState);
}

/**
  Carry the records of an earlier phase's log behind the records a log
  already holds, in order, each as DabrelMemoryLogAppend would place it: a
  linear log takes those that fit and counts the rest as lost, a ring
  writes over its oldest. The records the earlier log had lost already
  count as written and lost. The earlier log's flags stay its own: a full
  PEI log does not make the DXE log full. Called before the log is
  published, so nothing else writes to it meanwhile.

  @param[in, out] To    The log that takes the records.
  @param[in]      From  A valid linear log (DabrelMemoryLogValid).
**/
VOID
DabrelMemoryLogCarry (
  IN OUT DABREL_MEMORY_LOG        *To,
  IN     CONST DABREL_MEMORY_LOG  *From
  )
{
  CONST UINT8                     *Records;
  CONST DABREL_MEMORY_LOG_RECORD  *Record;
  DABREL_MEMORY_LOG_RECORD        *Place;
  UINT32                          Offset;

  Records = (CONST UINT8 *)From + sizeof (DABREL_MEMORY_LOG);
  Offset  = 0;
  while (((From->Flags & DABREL_MEMORY_LOG_FLAG_WRAPPED) == 0) && (Offset + sizeof (DABREL_MEMORY_LOG_RECORD) <= From->Used)) {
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

    Place = ReserveRecord (To, Record->Size);
    if (Place != NULL) {
      CopyMem (Place, Record, Record->Size);
      CommitRecord (To, Record->Size);
    }

    Offset += Record->Size;
  }

  To->Records     = (From->LostRecords > MAX_UINT32 - To->Records) ? MAX_UINT32 : To->Records + From->LostRecords;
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
