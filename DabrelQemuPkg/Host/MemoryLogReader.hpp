/** @file
  A reader of DabrelPkg's memory log for the host tools, written from the
  layout as DabrelPkg/Include/Guid/DabrelMemoryLog.h gives it (byte
  offsets, little-endian), with every rule of the layout checked: the
  GUID, the version, the header size, Used within Size, each record's
  size, alignment and zero padding.

  The file a boot leaves (memlog.bin) holds one log per boot of the run,
  each its header and Used bytes of records.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace MemoryLog {
/// gDabrelMemoryLogGuid as it lies in memory.
constexpr uint8_t  kGuid[16] = {
  0x8F, 0x6B, 0x41, 0xF3, 0x14, 0x0D, 0x3F, 0x47, 0x85, 0xCB, 0xBC, 0xD5, 0xDB, 0x1D, 0x52, 0xEB
};

constexpr size_t  kHeaderSize = 48;
constexpr size_t  kRecordHead = 20;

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
  std::vector<Record>    Records;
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
  Read the logs of a memlog.bin, in boot order.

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
    if ((B.size () - At < kHeaderSize) || (B.compare (At, 16, (const char *)kGuid, 16) != 0)) {
      *Fault = "no log header at byte " + std::to_string (At);
      return false;
    }

    Log  L;

    L.Size         = (uint32_t)Le (B, At + 20, 4);
    L.Used         = (uint32_t)Le (B, At + 24, 4);
    L.Lost         = (uint32_t)Le (B, At + 28, 4);
    L.TscFrequency = Le (B, At + 32, 8);
    L.Flags        = (uint32_t)Le (B, At + 40, 4);
    if ((Le (B, At + 16, 2) != 1) || (Le (B, At + 18, 2) != kHeaderSize) || (L.Used > L.Size - kHeaderSize) ||
        ((L.Used % 8) != 0) || (B.size () - At - kHeaderSize < L.Used))
    {
      *Fault = "the log header at byte " + std::to_string (At) + " breaks the layout";
      return false;
    }

    const size_t  First = At + kHeaderSize;

    for (size_t R = First; R < First + L.Used;) {
      size_t  Size   = (size_t)Le (B, R, 2);
      size_t  Module = (uint8_t)B[R + 3];
      size_t  Text   = (size_t)Le (B, R + 16, 2);

      if ((Size < kRecordHead) || ((Size % 8) != 0) || (R + Size > First + L.Used) || (kRecordHead + Module + Text > Size) ||
          (Le (B, R + 18, 2) != 0) || (B.find_first_not_of ('\0', R + kRecordHead + Module + Text) < R + Size))
      {
        *Fault = "the record at byte " + std::to_string (R) + " breaks the layout";
        return false;
      }

      L.Records.push_back ({ (uint8_t)B[R + 2], (uint32_t)Le (B, R + 4, 4), Le (B, R + 8, 8), B.substr (R + kRecordHead, Module), B.substr (R + kRecordHead + Module, Text) });
      R += Size;
    }

    Logs->push_back (L);
    At = First + L.Used;
  }

  return true;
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
  One record as a line: phase, level, time (seconds when the frequency is
  known, else ticks), module, then the text as it was logged.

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

  if (L.TscFrequency != 0) {
    std::snprintf (Head, sizeof (Head), "%-5s 0x%08x %12.6f ", PhaseName (R.Phase), R.Level, (double)R.TimeStamp / (double)L.TscFrequency);
  } else {
    std::snprintf (Head, sizeof (Head), "%-5s 0x%08x %16llu ", PhaseName (R.Phase), R.Level, (unsigned long long)R.TimeStamp);
  }

  return Head + R.Module + ": " + R.Text;
}
} // namespace MemoryLog
