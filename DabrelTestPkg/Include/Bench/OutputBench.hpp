/** @file
  Shared pieces of the debug-output benchmarks: the board clock, the count
  of bus accesses by kind, and the record in which the peer benchmark
  (EDK II's serial debug stack, built as a separate program because it is
  a DebugLib instance of its own) hands its figures to DebugOutputBench,
  which prints the two side by side.

  Record: one line per figure set, fields separated by blanks.

    line <bit/s> <chars> <idle accesses> <idle THR> <idle LSR>
         <back-to-back accesses> <back-to-back LSR> <format calls>
         <bytes/s per port> <lost>
    filtered <accesses> <format calls> <host ns>
    wedged <first ns> <first accesses> <first returned 0/1>
           <later ns> <later accesses> <release ns>

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Bench/FormatCount.hpp>
#include <Sim/Platform.hpp>

extern "C" {
#include <Library/DebugLib.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

namespace Bench {

/// The message lengths every figure is taken for.
inline const size_t  kMessageLengths[] = { 1, 16, 40, 255 };

/// The line rates every figure is taken for.
inline const uint32_t  kLineRates[] = { 115200, 9600 };

/// The platform mode byte (PCI configuration 0:0.0 offset 0xFC through the
/// PCI Express window).
constexpr uint64_t  kModeByte = 0x800000FC;

/// Bus accesses of one stretch of work, by kind.
struct Accesses {
  size_t    Total = 0;
  size_t    Thr   = 0;
  size_t    Lsr   = 0;
  size_t    Iir   = 0;
  size_t    Mode  = 0;
  size_t    Other = 0;
};

inline Accesses
CountAccesses (const std::vector<Sim::Access> &Trace)
{
  Accesses  A;

  for (const Sim::Access &X : Trace) {
    A.Total++;
    if ((X.Where == Sim::Space::Mmio) && (X.Address == kModeByte)) {
      A.Mode++;
    } else if ((X.Where == Sim::Space::Io) && X.IsWrite && ((X.Address == 0x3F8) || (X.Address == 0x2F8))) {
      A.Thr++;
    } else if ((X.Where == Sim::Space::Io) && !X.IsWrite && ((X.Address == 0x3FD) || (X.Address == 0x2FD))) {
      A.Lsr++;
    } else if ((X.Where == Sim::Space::Io) && !X.IsWrite && (X.Address == 0x3FA)) {
      A.Iir++;
    } else {
      A.Other++;
    }
  }

  return A;
}

///
/// One clock for the whole board: every bus access costs AccessNs, during
/// which both UARTs go on sending. Extra runs after each access (the peer
/// benchmark uses it to bound a message that does not come back).
///
class BoardClock {
public:
  BoardClock (Sim::Platform &P, uint64_t AccessNs) : mAccessNs (AccessNs)
  {
    P.Com1.SetLsrStep (0);
    P.Com2.SetLsrStep (0);
    P.Bus.OnAccess = [this, &P] (const Sim::Access &) {
                       P.Com1.Advance (mAccessNs);
                       P.Com2.Advance (mAccessNs);
                       mNowNs += mAccessNs;
                       mAccesses++;
                       if (Extra) {
                         Extra ();
                       }
                     };
  }

  uint64_t Now () const { return mNowNs; }
  uint64_t AccessNs () const { return mAccessNs; }

  /// Bus accesses since the clock started.
  uint64_t Accesses () const { return mAccesses; }

  /// Let Ns pass with no bus access (both UARTs go on sending).
  void Idle (Sim::Platform &P, uint64_t Ns)
  {
    P.Com1.Advance (Ns);
    P.Com2.Advance (Ns);
    mNowNs += Ns;
  }

  std::function<void ()>    Extra;

private:
  uint64_t    mAccessNs;
  uint64_t    mNowNs    = 0;
  uint64_t    mAccesses = 0;
};

/// A text of Length letters.
inline std::string
Letters (size_t Length)
{
  std::string  Text;

  for (size_t Index = 0; Index < Length; Index++) {
    Text.push_back ((char)('a' + Index % 26));
  }

  return Text;
}

///
/// Processor time of one Call on this host, in nanoseconds: the best of
/// five runs of Calls calls, as the machine may be shared. The time is the
/// calling thread's processor time (CLOCK_THREAD_CPUTIME_ID), so a run in
/// which the thread waits for a processor is not charged for the wait.
///
template <typename Work>
double
BestNsPerCall (Work Call, unsigned Calls = 100000)
{
  double  Best = 1e30;

  for (unsigned Run = 0; Run < 5; Run++) {
    struct timespec  Start, End;

    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &Start);
    Call (Calls);
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &End);

    double  Ns = (double)(End.tv_sec - Start.tv_sec) * 1e9 + (double)(End.tv_nsec - Start.tv_nsec);

    Best = std::min (Best, Ns / Calls);
  }

  return Best;
}

/// Figures of one message length at one line rate.
struct LineFigures {
  uint32_t    BitsPerSecond  = 0;
  size_t      Length         = 0;
  size_t      Idle           = 0;    ///< Accesses of one message to idle ports.
  size_t      IdleThr        = 0;
  size_t      IdleLsr        = 0;
  size_t      BackToBack     = 0;    ///< Accesses per message in a run.
  size_t      BackToBackLsr  = 0;
  double      FormatCalls    = 0;
  double      BytesPerSecond = 0;    ///< Per port, run and flush.
  unsigned    Lost           = 0;
};

/// A message the debug mask filters out.
struct FilteredFigures {
  size_t    Accesses    = 0;
  double    FormatCalls = 0;
  double    HostNs      = 0;         ///< Processor time per call, this host.
};

/// The calls a filtered-message figure is taken over.
constexpr unsigned  kFilteredCalls = 100000;

///
/// Calls filtered messages: DebugPrint (DEBUG_INFO, "%a", Text), Calls
/// times. Both programs time this one function, and tools/bench.sh counts
/// its instructions under callgrind (--toggle-collect=BenchFilteredCalls),
/// hence the unmangled name and noinline: the figures are those of this
/// loop, the DebugPrint calls and whatever they call, nothing else.
///
extern "C" inline __attribute__ ((noinline)) void
BenchFilteredCalls (
  unsigned    Calls,
  const char  *Text
  )
{
  for (unsigned Index = 0; Index < Calls; Index++) {
    DebugPrint (DEBUG_INFO, "%a", Text);
  }
}

/// The one port wedged (LSR stuck at 0x00), 255-character messages.
struct WedgedFigures {
  uint64_t    FirstNs       = 0;
  size_t      FirstAccesses = 0;
  bool        FirstReturned = false; ///< FALSE: released by the bench.
  uint64_t    LaterNs       = 0;     ///< Per message; 0 when not measured.
  size_t      LaterAccesses = 0;
  uint64_t    ReleaseNs     = 0;     ///< Board time after which the bench unwedges.
};

///
/// A message the debug mask filters out, through the DebugLib the program
/// links: DebugPrint (DEBUG_INFO, "%a", <40 letters>) while every sink takes
/// DEBUG_ERROR only. The caller has let the ports go idle.
///
inline FilteredFigures
MeasureFilteredMessage (Sim::Platform &P)
{
  FilteredFigures    F;
  const std::string  Text = Letters (40);

  P.Bus.ClearTrace ();
  ResetFormatCalls ();
  BenchFilteredCalls (1, Text.c_str ());
  F.Accesses    = P.Bus.Trace ().size ();
  F.FormatCalls = FormatCalls ();
  F.HostNs      = BestNsPerCall ([&] (unsigned Calls) { BenchFilteredCalls (Calls, Text.c_str ()); }, kFilteredCalls);
  P.Bus.ClearTrace ();
  return F;
}

///
/// For tools/bench.sh's instruction count: one filtered message as above
/// (which settles anything a first message settles), then one run of
/// Calls, the only stretch callgrind is told to collect.
///
inline void
CountFilteredMessages (unsigned Calls)
{
  const std::string  Text = Letters (40);

  DebugPrint (DEBUG_INFO, "%a", Text.c_str ());
  BenchFilteredCalls (Calls, Text.c_str ());
}

struct PeerFigures {
  std::vector<LineFigures>    Lines;
  FilteredFigures             Filtered;
  WedgedFigures               Wedged;
  bool                        HaveFiltered = false;
  bool                        HaveWedged   = false;
};

inline void
WriteFigures (std::FILE *Out, const PeerFigures &F)
{
  for (const LineFigures &L : F.Lines) {
    std::fprintf (
      Out,
      "line %u %zu %zu %zu %zu %zu %zu %.4f %.1f %u\n",
      L.BitsPerSecond,
      L.Length,
      L.Idle,
      L.IdleThr,
      L.IdleLsr,
      L.BackToBack,
      L.BackToBackLsr,
      L.FormatCalls,
      L.BytesPerSecond,
      L.Lost
      );
  }

  std::fprintf (Out, "filtered %zu %.4f %.1f\n", F.Filtered.Accesses, F.Filtered.FormatCalls, F.Filtered.HostNs);
  std::fprintf (
    Out,
    "wedged %llu %zu %d %llu %zu %llu\n",
    (unsigned long long)F.Wedged.FirstNs,
    F.Wedged.FirstAccesses,
    F.Wedged.FirstReturned ? 1 : 0,
    (unsigned long long)F.Wedged.LaterNs,
    F.Wedged.LaterAccesses,
    (unsigned long long)F.Wedged.ReleaseNs
    );
}

/// Read a record written by WriteFigures; FALSE on a malformed line.
inline bool
ReadFigures (std::FILE *In, PeerFigures &F)
{
  char  Line[512];

  while (std::fgets (Line, sizeof (Line), In) != nullptr) {
    LineFigures         L;
    unsigned long long  A, B, C;
    int                 Returned;

    if (std::strncmp (Line, "line ", 5) == 0) {
      if (std::sscanf (
                 Line + 5,
                 "%u %zu %zu %zu %zu %zu %zu %lf %lf %u",
                 &L.BitsPerSecond,
                 &L.Length,
                 &L.Idle,
                 &L.IdleThr,
                 &L.IdleLsr,
                 &L.BackToBack,
                 &L.BackToBackLsr,
                 &L.FormatCalls,
                 &L.BytesPerSecond,
                 &L.Lost
                 ) != 10)
      {
        return false;
      }

      F.Lines.push_back (L);
    } else if (std::strncmp (Line, "filtered ", 9) == 0) {
      if (std::sscanf (Line + 9, "%zu %lf %lf", &F.Filtered.Accesses, &F.Filtered.FormatCalls, &F.Filtered.HostNs) != 3) {
        return false;
      }

      F.HaveFiltered = true;
    } else if (std::strncmp (Line, "wedged ", 7) == 0) {
      if (std::sscanf (Line + 7, "%llu %zu %d %llu %zu %llu", &A, &F.Wedged.FirstAccesses, &Returned, &B, &F.Wedged.LaterAccesses, &C) != 6) {
        return false;
      }

      F.Wedged.FirstNs       = A;
      F.Wedged.FirstReturned = Returned != 0;
      F.Wedged.LaterNs       = B;
      F.Wedged.ReleaseNs     = C;
      F.HaveWedged           = true;
    } else {
      return false;
    }
  }

  return true;
}

} // namespace Bench
