/** @file
  What a real board presents and the write must survive without losing a
  byte: FIFOs left off by earlier firmware, a dead primary that reads 0x00
  in every register, strict mode back to back on a slow line, and both
  ports dead, where the result must say that nothing went out.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

#include <functional>

using namespace Uart;

struct LossCase {
  const char                                *Name;
  std::function<void (Sim::Platform &)>     Board;         ///< The board before start-up.
  uint8_t                                   Mode;          ///< Platform mode byte.
  bool                                      Com1Carries;   ///< Both messages reach COM1.
  bool                                      Com2Carries;
  UINTN                                     Result;        ///< Of each write: 40 or 0.
};

void
PrintTo (const LossCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

//
// Start-up, then two messages back to back. Each port that is alive carries
// both messages whole, with no byte overrun and none thrown away by a FIFO
// reset, and each write's result is what went out.
//
class DebugUartNoLossTest : public DebugUartTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P (DebugUartNoLossTest, EveryLivePortCarriesEveryByte) {
  const LossCase     &C     = GetParam ();
  const std::string  First  = Text (40);
  const std::string  Second = Text (40).substr (3) + "xyz";

  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.PciExpress.SetModeByte (C.Mode);
  C.Board (Platform);
  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  EXPECT_EQ (Write (First), C.Result);
  EXPECT_EQ (Write (Second), C.Result);

  const Sim::Uart16550  *Ports[2]   = { &Platform.Com1, &Platform.Com2 };
  const bool            Carries[2]  = { C.Com1Carries, C.Com2Carries };

  for (unsigned Index = 0; Index < 2; Index++) {
    SCOPED_TRACE (Index == 0 ? "COM1" : "COM2");
    EXPECT_EQ (Ports[Index]->Transmitted (), Carries[Index] ? First + Second : "");
    EXPECT_EQ (Ports[Index]->Overruns (), 0u);
    EXPECT_EQ (Ports[Index]->Dropped (), 0u) << "a FIFO reset threw away queued bytes";
  }
}

INSTANTIATE_TEST_SUITE_P (
  Boards,
  DebugUartNoLossTest,
  ::testing::Values (
    //
    // Earlier firmware left both ports at 8N1 and 115200 bit/s with the
    // FIFOs off: start-up leaves them so, and the write sends one byte per
    // wait for an empty transmitter.
    //
    LossCase{ "FifosLeftOffByEarlierFirmware",
              [] (Sim::Platform &P) {
                P.Com1.Preset (0x03, 1, false);
                P.Com2.Preset (0x03, 1, false);
              },
              0x00, true, true, 40 },
    //
    // No UART answers at 0x3F8: every register reads 0x00, IIR included,
    // which alone would look like FIFOs off. COM2 goes on alone.
    //
    LossCase{ "DeadPrimaryReadingZero",
              [] (Sim::Platform &P) { P.Com1.SetDead (0x00); },
              0x00, false, true, 40 },
    LossCase{ "DeadPrimaryReadingZeroStrict",
              [] (Sim::Platform &P) { P.Com1.SetDead (0x00); },
              0x04, false, true, 40 },
    LossCase{ "DeadSecondaryReadingZero",
              [] (Sim::Platform &P) { P.Com2.SetDead (0x00); },
              0x00, true, false, 40 },
    //
    // Strict mode on a 9600 bit/s line: the FIFO reset at the start of the
    // second message must wait until the first has left the primary.
    //
    LossCase{ "StrictBackToBackAt9600",
              [] (Sim::Platform &P) {
                P.Cmos.Set (0x6F, 0x06);
                P.Com1.Preset (0x03, 12, true);
                P.Com2.Preset (0x03, 12, true);
              },
              0x04, true, true, 40 },
    //
    // Neither transmitter ever shows empty, while IIR reports working
    // FIFOs: nothing goes out, and the result says so.
    //
    LossCase{ "BothPortsWedged",
              [] (Sim::Platform &P) {
                P.Com1.Preset (0x03, 1, true);
                P.Com2.Preset (0x03, 1, true);
                P.Com1.ForceLsr (0x00);
                P.Com2.ForceLsr (0x00);
              },
              0x00, false, false, 0 },
    //
    // Neither port answers: nothing goes out, and the result says so.
    //
    LossCase{ "BothPortsDead",
              [] (Sim::Platform &P) {
                P.Com1.SetDead (0x00);
                P.Com2.SetDead (0x00);
              },
              0x00, false, false, 0 }
    ),
  [] (const ::testing::TestParamInfo<LossCase> &Info) { return std::string (Info.param.Name); }
  );

//
// The primary dies between two messages, after both ports were healthy:
// the first wait that runs out on it hands the FIFO test to the secondary,
// which gets the rest of the message in chunks of 16, none of it lost.
//
TEST_F (DebugUartTest, PrimaryDyingMidBootHandsTheFifoTestToTheSecondary) {
  const std::string  Bytes = Text (40);

  ReadyPorts ();
  EXPECT_EQ (Write ("ok"), 2u);
  Platform.Com1.SetDead (0x00);
  Platform.Bus.ClearTrace ();

  EXPECT_EQ (Write (Bytes), 40u);

  Steps  Expected = WriteStart (0x00) + Steps{ X (Sim::IoRd (Primary + Iir, 0x00)), PollRunsOut (Primary, 0x40, PollLimit), Poll (Secondary, 0x40) };

  for (size_t At = 0; At < Bytes.size (); At += 16) {
    Expected += ChunkTo (Secondary, 0xC1, Bytes.substr (At, 16));
  }

  EXPECT_TRACE (Expected);
  EXPECT_EQ (Platform.Com2.Transmitted (), "ok" + Bytes);
}
