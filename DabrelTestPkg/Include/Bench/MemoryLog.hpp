/** @file
  A reader of the memory log for the tests, written from the layout as an
  outside reader sees it: the header and record fields are read at their
  documented byte offsets, not through the firmware's structures, and every
  rule of the layout is checked (alignment, sizes, the zero padding).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Bench {

struct LogRecord {
  uint8_t        Phase;
  uint32_t       Level;
  uint64_t       TimeStamp;
  std::string    Module;
  std::string    Text;
};

struct LogView {
  bool                      Valid = false;   ///< Every rule of the layout holds.
  std::string               Fault;           ///< The first rule broken.
  uint8_t                   Guid[16];
  uint16_t                  Version;
  uint16_t                  HeaderSize;
  uint32_t                  Size;
  uint32_t                  Used;
  uint32_t                  Lost;
  uint64_t                  TscFrequency;
  uint32_t                  Flags;
  uint32_t                  Head;
  uint32_t                  Oldest;
  uint32_t                  WrapEnd;
  uint32_t                  Written;         ///< Records: kept plus lost.
  uint32_t                  Overwritten;
  size_t                    GapAt = SIZE_MAX; ///< Wrapped: the index of the first record after the gap.
  std::vector<LogRecord>    Records;
};

template<typename T>
inline T
LeAt (const uint8_t *Bytes, size_t Offset)
{
  T  Value = 0;

  for (size_t Index = 0; Index < sizeof (T); Index++) {
    Value |= (T)((T)Bytes[Offset + Index] << (8 * Index));
  }

  return Value;
}

/// Read the whole records of [Start, End) of a log's records R into V;
/// false, with the fault, at the first that breaks the layout.
inline bool
ReadRange (const uint8_t *R, size_t Start, size_t End, LogView *V)
{
  for (size_t At = Start; At < End;) {
    if (End - At < 20) {
      V->Fault = "record at " + std::to_string (At);
      return false;
    }

    uint16_t  Size   = LeAt<uint16_t>(R, At);
    uint8_t   Module = R[At + 3];
    uint16_t  Text   = LeAt<uint16_t>(R, At + 16);

    if ((Size < 20) || ((Size % 8) != 0) || (At + Size > End) || (20u + Module + Text > Size) ||
        (LeAt<uint16_t>(R, At + 18) != 0))
    {
      V->Fault = "record at " + std::to_string (At);
      return false;
    }

    for (size_t Pad = 20u + Module + Text; Pad < Size; Pad++) {
      if (R[At + Pad] != 0) {
        V->Fault = "padding of the record at " + std::to_string (At);
        return false;
      }
    }

    LogRecord  L;

    L.Phase     = R[At + 2];
    L.Level     = LeAt<uint32_t>(R, At + 4);
    L.TimeStamp = LeAt<uint64_t>(R, At + 8);
    L.Module.assign ((const char *)R + At + 20, Module);
    L.Text.assign ((const char *)R + At + 20 + Module, Text);
    V->Records.push_back (L);
    At += Size;
  }

  return true;
}


/// Read a log of Available readable bytes at Log.
inline LogView
ReadLog (const void *Log, size_t Available)
{
  const auto  *B = (const uint8_t *)Log;
  LogView     V;

  if ((Log == nullptr) || (Available < 64)) {
    V.Fault = "no header";
    return V;
  }

  std::memcpy (V.Guid, B, 16);
  V.Version      = LeAt<uint16_t>(B, 16);
  V.HeaderSize   = LeAt<uint16_t>(B, 18);
  V.Size         = LeAt<uint32_t>(B, 20);
  V.Used         = LeAt<uint32_t>(B, 24);
  V.Lost         = LeAt<uint32_t>(B, 28);
  V.TscFrequency = LeAt<uint64_t>(B, 32);
  V.Flags        = LeAt<uint32_t>(B, 40);
  V.Head         = LeAt<uint32_t>(B, 44);
  V.Oldest       = LeAt<uint32_t>(B, 48);
  V.WrapEnd      = LeAt<uint32_t>(B, 52);
  V.Written      = LeAt<uint32_t>(B, 56);
  V.Overwritten  = LeAt<uint32_t>(B, 60);

  const bool  Wrapped = (V.Flags & 0x20) != 0;

  if ((V.Version != 2) || (V.HeaderSize != 64) || (V.Size > Available) || (V.Size < 64) || (V.Used > V.Size - V.HeaderSize) ||
      ((V.Used % 8) != 0) || (V.Head > V.Used) || ((V.Head % 8) != 0) ||
      (Wrapped && ((V.Used > V.Oldest) || (V.Oldest > V.WrapEnd) || (V.WrapEnd > V.Size - V.HeaderSize) || ((V.Flags & 0x10) == 0))))
  {
    V.Fault = "header";
    return V;
  }

  std::vector<std::pair<size_t, size_t> >  Ranges;

  if (Wrapped) {
    Ranges = { { 0, V.Head }, { V.Oldest, V.WrapEnd }, { V.Head, V.Used } };
  } else {
    Ranges = { { 0, V.Used } };
  }

  const uint8_t  *R = B + V.HeaderSize;

  for (size_t Range = 0; Range < Ranges.size (); Range++) {
    if (Range == 1) {
      V.GapAt = V.Records.size ();
    }

    if (!ReadRange (R, Ranges[Range].first, Ranges[Range].second, &V)) {
      return V;
    }
  }

  if (V.Written - V.Lost != V.Records.size ()) {
    V.Fault = "the header counts " + std::to_string (V.Written - V.Lost) + " records kept, the log holds " + std::to_string (V.Records.size ());
    return V;
  }

  V.Valid = true;
  return V;
}

/// The texts of a log's records, in order.
inline std::vector<std::string>
LogTexts (const LogView &V)
{
  std::vector<std::string>  Out;

  for (const LogRecord &R : V.Records) {
    Out.push_back (R.Text);
  }

  return Out;
}

} // namespace Bench
