/** @file
  A reader of DabrelPkg's memory log for the host tools, written from the
  layout as DabrelPkg/Include/Guid/DabrelMemoryLog.h gives it (byte
  offsets, little-endian), with every rule of the layout checked: the
  GUID, the version, the header size, Used within Size, each record's
  size, alignment and zero padding.

  Every size in a log is checked before it is followed, so memory that
  only looks like a log (the previous boot's, or RAM after a cold start)
  is refused or read up to its last whole record, never past its end.
  The host tools and the guest's dabrel-memlog command share this file.

  The file a boot leaves (memlog.bin) holds one log per boot of the run,
  each its Size bytes.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace MemoryLog {
/// gDabrelMemoryLogGuid as it lies in memory.
constexpr uint8_t  kGuid[16] = {
  0x8F, 0x6B, 0x41, 0xF3, 0x14, 0x0D, 0x3F, 0x47, 0x85, 0xCB, 0xBC, 0xD5, 0xDB, 0x1D, 0x52, 0xEB
};

constexpr unsigned  kVersion    = 2;
constexpr size_t    kHeaderSize = 64;
constexpr size_t    kRecordHead = 20;
constexpr uint32_t  kFlagRing    = 0x10;
constexpr uint32_t  kFlagWrapped = 0x20;
constexpr uint32_t  kFlagNotAtAddress = 0x40;

struct Record {
  unsigned       Phase;
  uint32_t       Level;
  uint64_t       TimeStamp;
  std::string    Module;
  std::string    Text;
};

struct Log {
  uint32_t               Size         = 0;
  uint32_t               Used         = 0;
  uint32_t               Lost         = 0;
  uint64_t               TscFrequency = 0;
  uint32_t               Flags        = 0;
  uint32_t               Head         = 0;
  uint32_t               Oldest       = 0;
  uint32_t               WrapEnd      = 0;
  uint32_t               Written      = 0;   ///< Records given to the log: kept plus lost.
  uint32_t               Overwritten  = 0;
  std::vector<Record>    Records;
  size_t                 GapAt = SIZE_MAX;   ///< Wrapped: the index of the first record behind the gap.
  std::string            Cut;                ///< Why the records end before the header says; empty when whole.

  /// Bytes of the records the header names.
  size_t
  Bytes () const
  {
    return ((Flags & kFlagWrapped) != 0) ? (size_t)Head + (WrapEnd - Oldest) + (Used - Head) : Used;
  }
};

/**
  A little-endian field of the file.

  @param[in] B      The file's bytes.
  @param[in] At     The field's offset.
  @param[in] Bytes  Its width, at most 8.

  @return The field's value.
**/
inline uint64_t
Le (
  const std::string  &B,
  size_t             At,
  unsigned           Bytes
  )
{
  uint64_t  V = 0;

  for (unsigned I = 0; I < Bytes; I++) {
    V |= (uint64_t)(uint8_t)B[At + I] << (8 * I);
  }

  return V;
}

/**
  Read the whole records of one range of a log, each checked against the
  range's end before a byte of it is read: at least a record header, a
  size that is a multiple of 8, no shorter than its header, module and
  text, not past the range, and zero padding. The first record that breaks
  this ends the walk (L->Cut says where).

  @param[in]     B      The bytes.
  @param[in]     First  Where the log's records start in B.
  @param[in]     Start  The range's start, from First.
  @param[in]     End    Its end; B holds First + End bytes.
  @param[in,out] L      The log; the records are appended.

  @retval true   The range was read whole.
**/
inline bool
ReadRange (
  const std::string  &B,
  size_t             First,
  size_t             Start,
  size_t             End,
  Log                *L
  )
{
  for (size_t R = Start; R < End;) {
    const size_t  Left = End - R;

    if (Left < kRecordHead) {
      L->Cut = "a record header at offset " + std::to_string (R) + " runs past the end of its range";
      return false;
    }

    const size_t  At     = First + R;
    const size_t  Size   = (size_t)Le (B, At, 2);
    const size_t  Module = (uint8_t)B[At + 3];
    const size_t  Text   = (size_t)Le (B, At + 16, 2);

    if ((Size < kRecordHead) || ((Size % 8) != 0) || (Size > Left) || (kRecordHead + Module + Text > Size) ||
        (Le (B, At + 18, 2) != 0) || (B.find_first_not_of ('\0', At + kRecordHead + Module + Text) < At + Size))
    {
      L->Cut = "the record at offset " + std::to_string (R) + " breaks the layout (size " + std::to_string (Size) + ")";
      return false;
    }

    L->Records.push_back ({ (uint8_t)B[At + 2], (uint32_t)Le (B, At + 4, 4), Le (B, At + 8, 8), B.substr (At + kRecordHead, Module), B.substr (At + kRecordHead + Module, Text) });
    R += Size;
  }

  return true;
}

/**
  Read a log that starts at At of B, trusting nothing in it: the GUID, the
  version and the header size must be this layout's (else the log is
  refused, Fault says why); the room is what the header says or what B
  holds, whichever is less; the ranges the header names must lie in that
  room in their order (else only the head is read); and each record is
  checked before it is read. The records are read up to the last whole
  one; L->Cut says why they end early, and a log whose counts disagree
  with its records says so too.

  @param[in]  B      The bytes.
  @param[in]  At     Where the log starts.
  @param[out] L      The log.
  @param[out] Fault  Why it was refused.

  @retval true   L holds the log's header and its whole records.
  @retval false  No log of this layout at At.
**/
inline bool
ReadLog (
  const std::string  &B,
  size_t             At,
  Log                *L,
  std::string        *Fault
  )
{
  if ((At > B.size ()) || (B.size () - At < kHeaderSize) || (B.compare (At, 16, (const char *)kGuid, 16) != 0)) {
    *Fault = "no log header at byte " + std::to_string (At);
    return false;
  }

  const unsigned  Version = (unsigned)Le (B, At + 16, 2);

  if (Version != kVersion) {
    *Fault = "the log at byte " + std::to_string (At) + " is version " + std::to_string (Version) + "; this reader reads version " +
             std::to_string (kVersion) + " only";
    return false;
  }

  L->Size         = (uint32_t)Le (B, At + 20, 4);
  L->Used         = (uint32_t)Le (B, At + 24, 4);
  L->Lost         = (uint32_t)Le (B, At + 28, 4);
  L->TscFrequency = Le (B, At + 32, 8);
  L->Flags        = (uint32_t)Le (B, At + 40, 4);
  L->Head         = (uint32_t)Le (B, At + 44, 4);
  L->Oldest       = (uint32_t)Le (B, At + 48, 4);
  L->WrapEnd      = (uint32_t)Le (B, At + 52, 4);
  L->Written      = (uint32_t)Le (B, At + 56, 4);
  L->Overwritten  = (uint32_t)Le (B, At + 60, 4);
  if ((Le (B, At + 18, 2) != kHeaderSize) || (L->Size < kHeaderSize)) {
    *Fault = "the log header at byte " + std::to_string (At) + " breaks the layout (header size or log size)";
    return false;
  }

  const size_t  First = At + kHeaderSize;
  const size_t  Room  = std::min<size_t>(L->Size, B.size () - At) - kHeaderSize;

  if (Room < L->Size - kHeaderSize) {
    L->Cut = "the log is " + std::to_string (L->Size) + " bytes, " + std::to_string (Room + kHeaderSize) + " are there";
  }

  std::vector<std::pair<size_t, size_t> >  Ranges;

  if ((L->Flags & kFlagWrapped) == 0) {
    Ranges.push_back ({ 0, std::min<size_t>(L->Used, Room) });
    if (L->Used > Room) {
      L->Cut = "Used (" + std::to_string (L->Used) + ") lies past the log's room";
    }
  } else if ((L->Head <= L->Used) && (L->Used <= L->Oldest) && (L->Oldest <= L->WrapEnd) && (L->WrapEnd <= Room)) {
    Ranges = { { 0, L->Head }, { L->Oldest, L->WrapEnd }, { L->Head, L->Used } };
  } else {
    L->Cut = "the ring's offsets break the layout (Head " + std::to_string (L->Head) + ", Used " + std::to_string (L->Used) + ", Oldest " +
             std::to_string (L->Oldest) + ", WrapEnd " + std::to_string (L->WrapEnd) + "): the head alone is read";
    Ranges.push_back ({ 0, std::min<size_t>(L->Head, Room) });
  }

  for (size_t I = 0; I < Ranges.size (); I++) {
    if (I == 1) {
      L->GapAt = L->Records.size ();
    }

    if (!ReadRange (B, First, Ranges[I].first, Ranges[I].second, L)) {
      return true;
    }
  }

  if (L->Cut.empty () && (L->Written != UINT32_MAX) && (L->Lost != UINT32_MAX) && (L->Written - L->Lost != L->Records.size ())) {
    L->Cut = "the header counts " + std::to_string (L->Written - L->Lost) + " records kept, the log holds " + std::to_string (L->Records.size ());
  }

  return true;
}

/**
  Read the logs of a memlog.bin, in boot order: each a whole log (its
  Size bytes), read as ReadLog does and held to every rule: nothing cut.

  @param[in]  B      The file's bytes.
  @param[out] Logs   The logs read.
  @param[out] Fault  The first rule of the layout broken.

  @retval true   Every log keeps the layout.
  @retval false  One does not; Fault says where.
**/
inline bool
ReadLogs (
  const std::string  &B,
  std::vector<Log>   *Logs,
  std::string        *Fault
  )
{
  for (size_t At = 0; At < B.size ();) {
    Log  L;

    if (!ReadLog (B, At, &L, Fault)) {
      return false;
    }

    if (!L.Cut.empty ()) {
      *Fault = "the log at byte " + std::to_string (At) + ": " + L.Cut;
      return false;
    }

    Logs->push_back (L);
    At += L.Size;
  }

  return true;
}

/**
  @param[in] L  A wrapped log.

  @return The line that stands where its ring wrote over records.
**/
inline std::string
GapLine (
  const Log  &L
  )
{
  return "--- " + std::to_string (L.Overwritten) + " records written over here ---\n";
}

/**
  @param[in] Phase  A record's phase.

  @return Its short name.
**/
inline const char *
PhaseName (
  unsigned  Phase
  )
{
  switch (Phase) {
    case 1: return "PEI-T";
    case 2: return "PEI";
    case 3: return "DXE";
    default: return "?";
  }
}

/**
  A time stamp in microseconds since reset, or ticks when the frequency is
  unknown (0).

  @param[in] TimeStamp  The record's counter reading.
  @param[in] Frequency  The counter's ticks per second, or 0.

  @return The time to print.
**/
inline uint64_t
Microseconds (
  uint64_t  TimeStamp,
  uint64_t  Frequency
  )
{
  if (Frequency == 0) {
    return TimeStamp;
  }

  return (TimeStamp / Frequency) * 1000000 + (TimeStamp % Frequency) * 1000000 / Frequency;
}

/**
  One record as a line: phase, level, time (microseconds since reset when
  the frequency is known, else ticks), module, then the text as it was
  logged.

  @param[in] L  The record's log (for the frequency).
  @param[in] R  The record.

  @return The line.
**/
inline std::string
Line (
  const Log     &L,
  const Record  &R
  )
{
  char  Head[64];

  std::snprintf (Head, sizeof (Head), "%-5s 0x%08x %16llu ", PhaseName (R.Phase), R.Level, (unsigned long long)Microseconds (R.TimeStamp, L.TscFrequency));
  return Head + R.Module + ": " + R.Text;
}
} // namespace MemoryLog
