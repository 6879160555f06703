/** @file
  Fixture of the dual-UART tests: builders of the access sequences the
  SuperIO enabling, the line-rate selector, the port probe, the port
  programming and the chunked write make, and a trace matcher that lets a
  status poll take as many reads as the simulated line needs.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Bench/Bench.hpp>
#include <Bench/LibraryConstructors.hpp>

extern "C" {
#include <PrivateInclude/Library/DabrelUartLib.h>
#include <Library/PcdLib.h>
}

#include <sstream>
#include <string>
#include <vector>

namespace Uart {

constexpr uint16_t  Primary   = 0x3F8;
constexpr uint16_t  Secondary = 0x2F8;
constexpr uint64_t  ModeByte  = 0x800000FC;   ///< PCI 0:0.0 offset 0xFC in the ECAM window.

enum : uint16_t {
  Thr = 0, Dll = 0, Ier = 1, Dlm = 1, Iir = 2, Fcr = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6
};

///
/// One step of an expected trace: an exact access, or a status poll (reads
/// of one LSR, every one but the last without all of Bits, the last with
/// them), or a poll that runs out (exactly Reads reads, none with all of
/// Bits).
///
struct Step {
  bool           IsPoll;
  Sim::Access    Exact;
  uint64_t       Port;
  uint8_t        Bits;
  size_t         Reads = 0;
};

using Steps = std::vector<Step>;

inline Step
X (const Sim::Access &A)
{
  return { false, A, 0, 0 };
}

inline Step
Poll (uint16_t Base, uint8_t Bits)
{
  return { true, {}, (uint64_t)Base + Lsr, Bits };
}

/// A poll of Base's LSR that gives up after exactly Reads reads.
inline Step
PollRunsOut (uint16_t Base, uint8_t Bits, size_t Reads)
{
  return { true, {}, (uint64_t)Base + Lsr, Bits, Reads };
}

inline Steps &
operator+= (Steps &A, const Steps &B)
{
  A.insert (A.end (), B.begin (), B.end ());
  return A;
}

inline Steps
operator+ (Steps A, const Steps &B)
{
  A += B;
  return A;
}

/// Statistics of a matched trace.
struct MatchResult {
  bool                   Ok;
  std::string            Why;
  std::vector<size_t>    PollReads;    ///< Reads taken by each poll, in order.
};

inline MatchResult
Match (const std::vector<Sim::Access> &Trace, const Steps &Expected)
{
  MatchResult  R{ true, "", {} };
  size_t       At = 0;

  auto  Fail = [&] (size_t Index, const std::string &What) {
                 std::ostringstream  Os;

                 Os << "step " << Index << ", access " << At << ": " << What << "\n  trace from there:";
                 for (size_t I = At; I < Trace.size () && I < At + 6; I++) {
                   Os << "\n    " << ::testing::PrintToString (Trace[I]);
                 }

                 R.Ok  = false;
                 R.Why = Os.str ();
                 return R;
               };

  for (size_t Index = 0; Index < Expected.size (); Index++) {
    const Step  &S = Expected[Index];

    if (!S.IsPoll) {
      if ((At >= Trace.size ()) || !(Trace[At] == S.Exact)) {
        return Fail (Index, "expected " + ::testing::PrintToString (S.Exact));
      }

      At++;
      continue;
    }

    size_t  Reads = 0;

    if (S.Reads > 0) {
      for (Reads = 0; Reads < S.Reads; Reads++) {
        if ((At >= Trace.size ()) || Trace[At].IsWrite || (Trace[At].Address != S.Port) || (Trace[At].Where != Sim::Space::Io) ||
            ((Trace[At].Value & S.Bits) == S.Bits))
        {
          std::ostringstream  What;

          What << "expected read " << Reads << " of " << S.Reads << " of a poll of port 0x" << std::hex << S.Port
               << " that never sees bits 0x" << (unsigned)S.Bits;
          return Fail (Index, What.str ());
        }

        At++;
      }

      R.PollReads.push_back (Reads);
      continue;
    }

    for (;;) {
      if ((At >= Trace.size ()) || Trace[At].IsWrite || (Trace[At].Address != S.Port) || (Trace[At].Where != Sim::Space::Io)) {
        std::ostringstream  What;

        What << "expected a poll of port 0x" << std::hex << S.Port << " to end with bits 0x" << (unsigned)S.Bits << " set";
        return Fail (Index, What.str ());
      }

      Reads++;
      bool  Ready = (Trace[At++].Value & S.Bits) == S.Bits;

      if (Ready) {
        break;
      }
    }

    R.PollReads.push_back (Reads);
  }

  if (At != Trace.size ()) {
    return Fail (Expected.size (), "unexpected further accesses");
  }

  return R;
}

//
// Sequences.
//

/// EnableSioUarts' reads of the two activate registers.
inline Steps
SioProbe (uint8_t Device3, uint8_t Device2)
{
  return {
    X (Sim::IoWr (0x4E, 0x07)), X (Sim::IoWr (0x4F, 0x03)), X (Sim::IoWr (0x4E, 0x30)), X (Sim::IoRd (0x4F, Device3)),
    X (Sim::IoWr (0x4E, 0x07)), X (Sim::IoWr (0x4F, 0x02)), X (Sim::IoWr (0x4E, 0x30)), X (Sim::IoRd (0x4F, Device2)),
  };
}

/// The ten (index, value) pairs of the enable table.
inline Steps
SioTable ()
{
  static const uint8_t  Pairs[10][2] = {
    { 0x07, 0x03 }, { 0x60, 0x03 }, { 0x61, 0xF8 }, { 0x70, 0x04 }, { 0x30, 0x01 },
    { 0x07, 0x02 }, { 0x60, 0x02 }, { 0x61, 0xF8 }, { 0x70, 0x03 }, { 0x30, 0x01 },
  };
  Steps                 Out;

  for (auto &P : Pairs) {
    Out.push_back (X (Sim::IoWr (0x4E, P[0])));
    Out.push_back (X (Sim::IoWr (0x4F, P[1])));
  }

  return Out;
}

/// The read of the CMOS line-rate selector: the index port read for its
/// NMI-disable bit (Before: the index written last), the index with that
/// bit kept, the data.
inline Steps
BaudSelector (uint8_t Value, uint8_t Before = 0x00)
{
  return { X (Sim::IoRd (0x70, Before)), X (Sim::IoWr (0x70, 0x6F | (Before & 0x80))), X (Sim::IoRd (0x71, Value)) };
}

/// The probe every port gets: LCR test, divisor read-back through DLAB.
inline Steps
PortProbe (uint16_t Base, uint8_t FoundLcr, uint16_t FoundDivisor)
{
  uint8_t  Set = FoundLcr | 0x80;

  return {
    X (Sim::IoRd (Base + Lcr, FoundLcr)), X (Sim::IoRd (Base + Lcr, FoundLcr)), X (Sim::IoWr (Base + Lcr, Set)),
    X (Sim::IoRd (Base + Dlm, FoundDivisor >> 8)), X (Sim::IoRd (Base + Dll, FoundDivisor & 0xFF)),
    X (Sim::IoRd (Base + Lcr, Set)), X (Sim::IoWr (Base + Lcr, Set & 0x7F)),
  };
}

/// The programming of a port that was not already set up (line control
/// and FIFO control as written with this package's default settings).
inline Steps
PortProgram (uint16_t Base, uint16_t Divisor, uint8_t LineControl = 0x03, uint8_t FifoControl = 0x01)
{
  return {
    Poll (Base, 0x60),
    X (Sim::IoWr (Base + Lcr, 0x80)), X (Sim::IoWr (Base + Dlm, Divisor >> 8)), X (Sim::IoWr (Base + Dll, Divisor & 0xFF)),
    X (Sim::IoWr (Base + Lcr, LineControl)), X (Sim::IoWr (Base + Fcr, 0x00)), X (Sim::IoWr (Base + Fcr, FifoControl)),
    X (Sim::IoWr (Base + Ier, 0x00)), X (Sim::IoWr (Base + Mcr, 0x00)),
  };
}

/// One chunk of a write: the FIFO test, both transmitter-empty waits, the
/// bytes to both ports.
inline Steps
Chunk (uint8_t IirValue, const std::string &Bytes)
{
  Steps  Out{ X (Sim::IoRd (Primary + Iir, IirValue)), Poll (Primary, 0x40), Poll (Secondary, 0x40) };

  for (char C : Bytes) {
    Out.push_back (X (Sim::IoWr (Primary + Thr, (uint8_t)C)));
    Out.push_back (X (Sim::IoWr (Secondary + Thr, (uint8_t)C)));
  }

  return Out;
}

/// One chunk written to one port only (the other is wedged): the FIFO
/// test of that port, its transmitter-empty wait, its bytes.
inline Steps
ChunkTo (uint16_t Base, uint8_t IirValue, const std::string &Bytes)
{
  Steps  Out{ X (Sim::IoRd (Base + Iir, IirValue)), Poll (Base, 0x40) };

  for (char C : Bytes) {
    Out.push_back (X (Sim::IoWr (Base + Thr, (uint8_t)C)));
  }

  return Out;
}

/// A write's first accesses: the mode byte, and in strict mode the FIFO
/// reset of the primary port, once its transmitter has sent what it held.
inline Steps
WriteStart (uint8_t Mode)
{
  Steps  Out{ X (Sim::MmioRd (ModeByte, Mode, 1)) };

  if (Mode == 0x04) {
    Out.push_back (Poll (Primary, 0x40));
    Out.push_back (X (Sim::IoWr (Primary + Fcr, 0x07)));
  }

  return Out;
}

//
// Sequences for any board layout: the ports in list order, the SuperIO at
// its ports, the selector at its CMOS offset.
//

/// EnableSioUarts' reads of every device's activate register, in order.
inline Steps
SioProbeOf (uint16_t Index, uint16_t Data, const std::vector<uint8_t> &Devices, const std::vector<uint8_t> &Found)
{
  Steps  Out;

  for (size_t At = 0; At < Devices.size (); At++) {
    Out += Steps{
      X (Sim::IoWr (Index, 0x07)), X (Sim::IoWr (Data, Devices[At])), X (Sim::IoWr (Index, 0x30)), X (Sim::IoRd (Data, Found[At])),
    };
  }

  return Out;
}

/// The five (index, value) pairs per device that place and activate it.
inline Steps
SioTableOf (
  uint16_t                     Index,
  uint16_t                     Data,
  const std::vector<uint16_t>  &Bases,
  const std::vector<uint8_t>   &Devices,
  const std::vector<uint8_t>   &Irqs
  )
{
  Steps  Out;

  for (size_t At = 0; At < Bases.size (); At++) {
    const uint8_t  Pairs[5][2] = {
      { 0x07, Devices[At] }, { 0x60, (uint8_t)(Bases[At] >> 8) }, { 0x61, (uint8_t)Bases[At] }, { 0x70, Irqs[At] }, { 0x30, 0x01 },
    };

    for (auto &P : Pairs) {
      Out.push_back (X (Sim::IoWr (Index, P[0])));
      Out.push_back (X (Sim::IoWr (Data, P[1])));
    }
  }

  return Out;
}

/// One CMOS byte read at Offset (Before: the index written last; NMI bit
/// clear).
inline Steps
BaudSelectorAt (uint8_t Offset, uint8_t Value, uint8_t Before = 0x00)
{
  return { X (Sim::IoRd (0x70, Before)), X (Sim::IoWr (0x70, Offset)), X (Sim::IoRd (0x71, Value)) };
}

/// One chunk to the Live ports, in list order: the FIFO test of the first,
/// a transmitter-empty wait for each, each byte to each port.
inline Steps
ChunkToPorts (const std::vector<uint16_t> &Live, uint8_t IirValue, const std::string &Bytes)
{
  Steps  Out{ X (Sim::IoRd (Live.front () + Iir, IirValue)) };

  for (uint16_t Base : Live) {
    Out.push_back (Poll (Base, 0x40));
  }

  for (char C : Bytes) {
    for (uint16_t Base : Live) {
      Out.push_back (X (Sim::IoWr (Base + Thr, (uint8_t)C)));
    }
  }

  return Out;
}

/// Chunks of 16 of Bytes to the Live ports.
inline Steps
ChunksToPorts (const std::vector<uint16_t> &Live, const std::string &Bytes)
{
  Steps  Out;

  for (size_t At = 0; At < Bytes.size (); At += 16) {
    Out += ChunkToPorts (Live, 0xC1, Bytes.substr (At, 16));
  }

  return Out;
}

/// Text of Length characters that shows where each byte belongs.
inline std::string
Text (size_t Length)
{
  std::string  Out;

  for (size_t Index = 0; Index < Length; Index++) {
    Out.push_back ((char)('A' + Index % 26));
  }

  return Out;
}

} // namespace Uart

#define EXPECT_TRACE(Expected)                                         \
  do {                                                                 \
    Uart::MatchResult  Matched = Uart::Match (Platform.Bus.Trace (), (Expected)); \
    EXPECT_TRUE (Matched.Ok) << Matched.Why;                           \
  } while (0)

class DebugUartTest : public Bench::BenchTest {
protected:
  static constexpr uint32_t  PollLimit = FixedPcdGet32 (PcdDebugUartPollLimit);

  /// Both ports as earlier firmware or InitializeDebugUarts leaves them at
  /// 115200 bit/s, and the SuperIO with device 3 active.
  void ReadyPorts ()
  {
    Platform.SuperIo.Set (3, 0x30, 0x01);
    Platform.Com1.Preset (0x03, 1, true);
    Platform.Com2.Preset (0x03, 1, true);
  }

  UINTN Write (const std::string &Bytes)
  {
    return WriteDebugUarts ((UINT8 *)const_cast<char *>(Bytes.data ()), Bytes.size ());
  }

  /// LSR reads of one port in the trace.
  size_t LsrReads (uint16_t Base) const
  {
    return Platform.Bus.TraceIn (Sim::Space::Io, Base + Uart::Lsr, 1).size ();
  }
};
