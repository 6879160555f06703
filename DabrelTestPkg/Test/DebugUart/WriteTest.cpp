/** @file
  The chunked write to both UARTs: chunk sizes, the FIFO-status test in
  normal and strict mode, the flush, a NULL buffer, absent ports and status
  polls that never end on their own, with exact access traces.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

#include <optional>

using namespace Uart;

namespace {

/// The chunks of Bytes, 16 at most each, all with the same FIFO status.
Steps
Chunks (uint8_t IirValue, const std::string &Bytes)
{
  Steps  Out;

  for (size_t At = 0; At < Bytes.size (); At += 16) {
    Out += Chunk (IirValue, Bytes.substr (At, 16));
  }

  return Out;
}

} // namespace

//
// Chunks of 16: before each, one IIR read of the primary and a wait for
// each transmitter to be empty; then each byte to the primary, then to the
// secondary.
//
class DebugUartChunkTest : public DebugUartTest, public ::testing::WithParamInterface<size_t> {};

TEST_P (DebugUartChunkTest, SendsSixteenByteChunksToBothPorts) {
  const std::string  Bytes = Text (GetParam ());

  ReadyPorts ();
  EXPECT_EQ (Write (Bytes), Bytes.size ());

  EXPECT_TRACE (WriteStart (0x00) + Chunks (0xC1, Bytes));
  for (Sim::Uart16550 *U : { &Platform.Com1, &Platform.Com2 }) {
    EXPECT_EQ (U->Transmitted (), Bytes);
    EXPECT_EQ (U->Overruns (), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P (Lengths, DebugUartChunkTest, ::testing::Values (1, 15, 16, 17, 40, 255));

//
// The FIFO-status test before each chunk. Normal mode never stops on it:
// IIR bits 7:6 of 0 (FIFOs off, as a 16550 comes out of reset) make that
// chunk a single byte, so each byte waits for an empty transmitter and none
// is dropped. Strict mode (mode byte 0x04) goes on only when both bits are
// set, and resets the primary's FIFOs once before the first chunk; its stop
// drops the rest on both ports and the result is 0, even after earlier
// chunks went out.
//
enum class After {
  Stop,
  Sixteen,      ///< Chunks of 16 go on.
  OneByte       ///< One byte per chunk from there on.
};

struct IirCase {
  const char    *Name;
  uint8_t       Mode;
  uint8_t       FromChunk;   ///< First chunk (0-based) that reads Iir.
  uint8_t       Iir;
  After         Then;
};

void
PrintTo (const IirCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugUartIirTest : public DebugUartTest, public ::testing::WithParamInterface<IirCase> {};

TEST_P (DebugUartIirTest, FifoStatusDecidesHowTheWriteGoesOn) {
  const IirCase      &C    = GetParam ();
  const std::string  Bytes = Text (40);
  const std::string  Rest  = Bytes.substr (16 * C.FromChunk);
  unsigned           IirReads = 0;

  ReadyPorts ();
  Platform.PciExpress.SetModeByte (C.Mode);
  if (C.FromChunk == 0) {
    Platform.Com1.ForceIir (C.Iir);
  } else {
    Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                              if (!A.IsWrite && (A.Address == Primary + Iir) && (++IirReads == C.FromChunk)) {
                                Platform.Com1.ForceIir (C.Iir);
                              }
                            };
  }

  const size_t  Sent = (C.Then == After::Stop) ? 16 * C.FromChunk : Bytes.size ();

  EXPECT_EQ (Write (Bytes), (C.Then == After::Stop) ? 0u : Bytes.size ());

  Steps  Expected = WriteStart (C.Mode) + Chunks (0xC1, Bytes.substr (0, 16 * C.FromChunk));

  switch (C.Then) {
    case After::Stop:
      Expected.push_back (X (Sim::IoRd (Primary + Iir, C.Iir)));
      break;
    case After::Sixteen:
      Expected += Chunks (C.Iir, Rest);
      break;
    case After::OneByte:
      for (char Byte : Rest) {
        Expected += Chunk (C.Iir, std::string (1, Byte));
      }

      break;
  }

  EXPECT_TRACE (Expected);
  EXPECT_EQ (Platform.Com1.Transmitted (), Bytes.substr (0, Sent));
  EXPECT_EQ (Platform.Com2.Transmitted (), Bytes.substr (0, Sent));
}

INSTANTIATE_TEST_SUITE_P (
  Modes,
  DebugUartIirTest,
  ::testing::Values (
    IirCase{ "NormalFifosOffAtFirstChunk", 0x00, 0, 0x01, After::OneByte },
    IirCase{ "NormalFifosOffAtSecondChunk", 0x00, 1, 0x01, After::OneByte },
    IirCase{ "NormalGoesOnAt40", 0x00, 1, 0x41, After::Sixteen },
    IirCase{ "NormalGoesOnAt80", 0x00, 1, 0x81, After::Sixteen },
    IirCase{ "NormalModeByteOtherThan4", 0x05, 1, 0x41, After::Sixteen },
    IirCase{ "StrictGoesOnAtC0", 0x04, 0, 0xC1, After::Sixteen },
    IirCase{ "StrictStopsAt40", 0x04, 1, 0x41, After::Stop },
    IirCase{ "StrictStopsAt80", 0x04, 1, 0x81, After::Stop },
    IirCase{ "StrictStopsAt00", 0x04, 1, 0x01, After::Stop },
    IirCase{ "StrictStopsAtThirdChunk", 0x04, 2, 0x81, After::Stop }
    ),
  [] (const ::testing::TestParamInfo<IirCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A byte count of 0 (an empty message) writes nothing, in either mode: it
// reads the mode byte and waits until both ports have sent everything.
//
class DebugUartFlushTest : public DebugUartTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P (DebugUartFlushTest, WaitsUntilBothPortsAreEmpty) {
  ReadyPorts ();
  Platform.PciExpress.SetModeByte (GetParam ());
  for (char C : std::string ("left over")) {
    Platform.Bus.Write (Sim::Space::Io, Secondary + Thr, 1, (uint8_t)C);
  }

  Platform.Bus.ClearTrace ();
  UINT8  Byte = 'x';

  EXPECT_EQ (WriteDebugUarts (&Byte, 0), 0u);

  MatchResult  M = Match (Platform.Bus.Trace (), Steps{ X (Sim::MmioRd (ModeByte, GetParam (), 1)), Poll (Primary, 0x60), Poll (Secondary, 0x60) });

  ASSERT_TRUE (M.Ok) << M.Why;
  EXPECT_GT (M.PollReads[1], 1u) << "the secondary was still sending";
  EXPECT_EQ (Platform.Com2.Queued (), 0u);
  EXPECT_EQ (Platform.Com2.Transmitted (), "left over");
  EXPECT_EQ (Platform.Com1.Transmitted (), "");
}

INSTANTIATE_TEST_SUITE_P (Modes, DebugUartFlushTest, ::testing::Values (0x00, 0x04));

//
// The waits for an idle port (before reprogramming it, and in a flush) need
// both LSR bits, THRE and TEMT. A port that shows one of them alone, the
// holding register empty while the last byte still shifts out (0x20), or
// the transmitter reported empty with the holding-register bit clear (0x40,
// as a UART that is not quite a 16550 may), is polled until it shows both.
//
struct IdleWaitCase {
  const char    *Name;
  bool          AtStartUp;     ///< The wait before reprogramming; else a flush.
  uint8_t       Shown;         ///< LSR of the first reads.
};

void
PrintTo (const IdleWaitCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugUartIdleWaitTest : public DebugUartTest, public ::testing::WithParamInterface<IdleWaitCase> {};

TEST_P (DebugUartIdleWaitTest, OneOfTheTwoEmptyBitsIsNotEnough) {
  const IdleWaitCase  &C     = GetParam ();
  constexpr size_t    Early  = 3;
  size_t              Reads  = 0;

  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Com1.Preset (0x03, C.AtStartUp ? 12 : 1, true);
  Platform.Com2.Preset (0x03, 1, true);
  Platform.Com1.ForceLsr (C.Shown);
  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if (!A.IsWrite && (A.Where == Sim::Space::Io) && (A.Address == Primary + Lsr) && (++Reads == Early)) {
                              Platform.Com1.ForceLsr (std::nullopt);
                            }
                          };
  Platform.Bus.ClearTrace ();

  UINT8  Byte = 'x';
  Steps  Expected;

  if (C.AtStartUp) {
    ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);
    Expected = SioProbe (1, 0) + BaudSelector (0) + PortProbe (Primary, 0x03, 12) + PortProgram (Primary, 1) + PortProbe (Secondary, 0x03, 1);
  } else {
    EXPECT_EQ (WriteDebugUarts (&Byte, 0), 0u);
    Expected = Steps{ X (Sim::MmioRd (ModeByte, 0x00, 1)), Poll (Primary, 0x60), Poll (Secondary, 0x60) };
  }

  Platform.Bus.OnAccess = nullptr;
  MatchResult  M = Match (Platform.Bus.Trace (), Expected);

  ASSERT_TRUE (M.Ok) << M.Why;
  EXPECT_EQ (M.PollReads[0], Early + 1) << "the wait ended on LSR 0x" << std::hex << (int)C.Shown;
}

INSTANTIATE_TEST_SUITE_P (
  Shown,
  DebugUartIdleWaitTest,
  ::testing::Values (
    IdleWaitCase{ "StartUpThreAlone", true, 0x20 },
    IdleWaitCase{ "StartUpTemtAlone", true, 0x40 },
    IdleWaitCase{ "FlushThreAlone", false, 0x20 },
    IdleWaitCase{ "FlushTemtAlone", false, 0x40 }
    ),
  [] (const ::testing::TestParamInfo<IdleWaitCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (DebugUartTest, NullBufferTouchesNothing) {
  ReadyPorts ();
  Platform.PciExpress.SetModeByte (0x04);
  EXPECT_EQ (WriteDebugUarts (nullptr, 40), 0u);
  EXPECT_EQ (WriteDebugUarts (nullptr, 0), 0u);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}

//
// Absent ports read 0xFF: the FIFO test sees 0xC0 in both modes, LSR shows
// the transmitters empty, and every byte counts as sent.
//
class DebugUartAbsentTest : public DebugUartTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P (DebugUartAbsentTest, AbsentPortsNeverBlockAWrite) {
  const std::string  Bytes = Text (40);

  Platform.Bus.Detach (Platform.Com1);
  Platform.Bus.Detach (Platform.Com2);
  Platform.PciExpress.SetModeByte (GetParam ());

  EXPECT_EQ (Write (Bytes), 40u);
  EXPECT_TRACE (WriteStart (GetParam ()) + Chunks (0xFF, Bytes));
}

INSTANTIATE_TEST_SUITE_P (Modes, DebugUartAbsentTest, ::testing::Values (0x00, 0x04));

//
// A port whose LSR never shows the transmitter empty costs one poll bound
// per boot, not one per chunk: the first wait that runs out leaves the port
// out of every later wait and data write, from the chunk in hand on, and
// the other port goes on alone. At the start of each later call the wedged
// port gets exactly one LSR read; when that shows the transmitter empty it
// rejoins and both ports are written in lockstep again.
//
class DebugUartWedgeTest : public DebugUartTest, public ::testing::WithParamInterface<uint16_t> {
protected:
  uint16_t          Bad  = GetParam ();
  uint16_t          Good = (GetParam () == Primary) ? Secondary : Primary;
  Sim::Uart16550    &BadUart  = (GetParam () == Primary) ? Platform.Com1 : Platform.Com2;
  Sim::Uart16550    &GoodUart = (GetParam () == Primary) ? Platform.Com2 : Platform.Com1;

  /// Chunks of Bytes to the live port only.
  Steps Alone (const std::string &Bytes)
  {
    Steps  Out;

    for (size_t At = 0; At < Bytes.size (); At += 16) {
      Out += ChunkTo (Good, 0xC1, Bytes.substr (At, 16));
    }

    return Out;
  }
};

TEST_P (DebugUartWedgeTest, WedgedPortIsLeftOutUntilOneReadShowsItReady) {
  const std::string  First  = Text (40);
  const std::string  Second = Text (20);
  const std::string  Third  = Text (33);

  ReadyPorts ();
  BadUart.ForceLsr (0x00);

  //
  // First message: the bad port's first wait runs out, once.
  //
  EXPECT_EQ (Write (First), 40u);
  Steps  Expected = WriteStart (0x00) + Steps{ X (Sim::IoRd (Primary + Iir, 0xC1)) };

  if (Bad == Primary) {
    //
    // The port that sized the chunk wedged in its wait: the chunk is sized
    // again from the secondary's FIFO state before a byte is written.
    //
    Expected += Steps{ PollRunsOut (Primary, 0x40, PollLimit), Poll (Secondary, 0x40), X (Sim::IoRd (Secondary + Iir, 0xC1)), Poll (Secondary, 0x40) };
  } else {
    Expected += Steps{ Poll (Primary, 0x40), PollRunsOut (Secondary, 0x40, PollLimit) };
  }

  for (char C : First.substr (0, 16)) {
    Expected.push_back (X (Sim::IoWr (Good + Thr, (uint8_t)C)));
  }

  Expected += Alone (First.substr (16));
  EXPECT_TRACE (Expected);

  //
  // While it stays wedged: one LSR read per call, a flush included, and
  // nothing else on that port.
  //
  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Second), 20u);
  EXPECT_TRACE (WriteStart (0x00) + Steps{ X (Sim::IoRd (Bad + Lsr, 0x00)) } + Alone (Second));

  Platform.Bus.ClearTrace ();
  UINT8  Byte = 'x';

  EXPECT_EQ (WriteDebugUarts (&Byte, 0), 0u);
  EXPECT_TRACE ((Steps{ X (Sim::MmioRd (ModeByte, 0x00, 1)), X (Sim::IoRd (Bad + Lsr, 0x00)), Poll (Good, 0x60) }));

  //
  // A read with the holding register empty but the last byte still
  // shifting out (THRE without TEMT) is not yet the empty transmitter that
  // lets the port rejoin.
  //
  BadUart.ForceLsr (0x20);
  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Second), 20u);
  EXPECT_TRACE (WriteStart (0x00) + Steps{ X (Sim::IoRd (Bad + Lsr, 0x20)) } + Alone (Second));

  //
  // The port recovers: the one read at the start of the next message sees
  // its transmitter empty, and that message goes to both ports in lockstep.
  //
  BadUart.ForceLsr (std::nullopt);
  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Third), 33u);
  EXPECT_TRACE (WriteStart (0x00) + Steps{ X (Sim::IoRd (Bad + Lsr, 0x60)) } + Chunks (0xC1, Third));

  EXPECT_EQ (GoodUart.Transmitted (), First + Second + Second + Third);
  EXPECT_EQ (BadUart.Transmitted (), Third);
  EXPECT_EQ (GoodUart.Overruns () + BadUart.Overruns (), 0u);

  //
  // Healthy again: no extra read at the start of a call.
  //
  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write ("ok"), 2u);
  EXPECT_TRACE (WriteStart (0x00) + Chunks (0xC1, "ok"));
}

//
// A wait that runs out while start-up programs the port counts too: a port
// whose LSR never reports empty cannot stop start-up. The wait gives up
// after exactly the poll bound and the port is programmed as if it were
// ready (here at the 9600 bit/s of CMOS selector 0x06); the other port is
// programmed normally after one LSR read; the first message already leaves
// the wedged port out.
//
TEST_P (DebugUartWedgeTest, PortWedgedAtStartUpIsLeftOutOfTheFirstMessage) {
  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Cmos.Set (0x6F, 0x06);
  BadUart.ForceLsr (0x00);

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);
  EXPECT_EQ (LsrReads (Bad), (size_t)PollLimit);
  EXPECT_EQ (LsrReads (Good), 1u);
  for (Sim::Uart16550 *U : { &BadUart, &GoodUart }) {
    EXPECT_EQ (U->Divisor (), 12);
    EXPECT_EQ (U->Lcr (), 0x03);
    EXPECT_TRUE (U->FifoEnabled ());
  }

  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_TRACE (WriteStart (0x00) + Steps{ X (Sim::IoRd (Bad + Lsr, 0x00)) } + Alone (Text (20)));
  EXPECT_EQ (GoodUart.Transmitted (), Text (20));
  EXPECT_EQ (BadUart.Transmitted (), "");
}

INSTANTIATE_TEST_SUITE_P (
  Port,
  DebugUartWedgeTest,
  ::testing::Values (Primary, Secondary),
  [] (const ::testing::TestParamInfo<uint16_t> &Info) { return Info.param == Primary ? "Primary" : "Secondary"; }
  );

//
// The poll bound must not run out on a healthy port at the slowest line
// rate: at 9600 bit/s a full FIFO takes 16.7 ms to drain, and even with LSR
// reads four times faster than an ISA cycle (250 ns) every wait must end
// with the transmitter empty, so no byte is lost.
//
TEST_F (DebugUartTest, PollBoundOutlastsAFullFifoAt9600) {
  const std::string  Bytes = Text (255);

  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Com1.Preset (0x03, 12, true);
  Platform.Com2.Preset (0x03, 12, true);
  Platform.Com1.SetLsrStep (250);
  Platform.Com2.SetLsrStep (250);

  EXPECT_EQ (Write (Bytes), 255u);
  EXPECT_TRACE (WriteStart (0x00) + Chunks (0xC1, Bytes));
  for (Sim::Uart16550 *U : { &Platform.Com1, &Platform.Com2 }) {
    EXPECT_EQ (U->Transmitted (), Bytes);
    EXPECT_EQ (U->Overruns (), 0u);
  }
}
