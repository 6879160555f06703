/** @file
  Hardware flow control and cable detection, built twice
  (DebugUartFlowControlTest: flow control on; DebugUartCableDetectTest:
  flow control and cable detection on; both with a poll bound of 40, set in
  DabrelTestPkgHost.dsc). Before each byte to a port its modem status is
  read until the port may take it: Clear To Send, and with cable detection
  Data Set Ready too; without cable detection a port whose DSR is clear has
  no cable and is written at once. A wait that runs out wedges the port
  under the rules of a stuck line status: one bound, the other port goes
  on, and it rejoins at the start of a later message once one LSR read and
  one MSR read show it ready.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

using namespace Uart;

namespace {

constexpr uint8_t  kCtsDsrDcd = 0xB0;
constexpr uint8_t  kDsrDcd    = 0xA0;      ///< CTS low: the far end holds the line.

/// A modem-status poll of Base that gives up after exactly Reads reads.
Step
MsrRunsOut (uint16_t Base, size_t Reads)
{
  return { true, {}, (uint64_t)Base + Msr, 0x10, Reads };
}

/// One byte to each of Live, each after one MSR read that lets it go.
Steps
BytesWithMsr (const std::vector<uint16_t> &Live, const std::string &Bytes, uint8_t MsrValue = kCtsDsrDcd)
{
  Steps  Out;

  for (char C : Bytes) {
    for (uint16_t Base : Live) {
      Out.push_back (X (Sim::IoRd (Base + Msr, MsrValue)));
      Out.push_back (X (Sim::IoWr (Base + Thr, (uint8_t)C)));
    }
  }

  return Out;
}

/// Chunks of 16 to Live with the FIFO test and waits, each byte after its
/// MSR read.
Steps
FlowChunks (const std::vector<uint16_t> &Live, const std::string &Bytes)
{
  Steps  Out;

  for (size_t At = 0; At < Bytes.size (); At += 16) {
    Out.push_back (X (Sim::IoRd (Live.front () + Iir, 0xC1)));
    for (uint16_t Base : Live) {
      Out.push_back (Poll (Base, 0x40));
    }

    Out += BytesWithMsr (Live, Bytes.substr (At, 16));
  }

  return Out;
}

} // namespace

class DebugUartFlowTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    ASSERT_TRUE (FixedPcdGetBool (PcdDebugUartUseHardwareFlowControl)) << "the host DSC must build this module with flow control";
    ASSERT_EQ (PollLimit, 40u);
    ReadyPorts ();

    //
    // 1 ms per LSR read: a full FIFO drains within two reads, so the line
    // status waits stay far from the small bound and only the modem lines
    // can wedge a port.
    //
    Platform.Com1.SetLsrStep (1000000);
    Platform.Com2.SetLsrStep (1000000);
  }

  static constexpr bool  kDetectCable = FixedPcdGetBool (PcdDebugUartDetectCable);
};

//
// CTS held high: every byte to every port comes after exactly one MSR read
// of that port, in lockstep order.
//
TEST_F (DebugUartFlowTest, CtsHighCostsOneModemStatusReadPerByte) {
  const std::string  Bytes = Text (20);

  EXPECT_EQ (Write (Bytes), Bytes.size ());
  EXPECT_TRACE (WriteStart (0x00) + FlowChunks ({ Primary, Secondary }, Bytes));
}

//
// CTS held low on one port: the first byte's wait runs out once, the port
// is left out and the other carries the message; while CTS stays low each
// later message costs that port one LSR and one MSR read; once CTS returns
// it rejoins.
//
class DebugUartCtsLowTest : public DebugUartFlowTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P (DebugUartCtsLowTest, HeldPortWedgesOnceAndRejoinsWhenCtsReturns) {
  const uint16_t     Bad      = GetParam ();
  const uint16_t     Good     = (Bad == Primary) ? Secondary : Primary;
  Sim::Uart16550     &BadUart = (Bad == Primary) ? Platform.Com1 : Platform.Com2;
  const std::string  First    = Text (20);
  const std::string  Second   = Text (5);

  BadUart.SetCts (false);
  EXPECT_EQ (Write (First), First.size ());

  Steps  Expected = WriteStart (0x00) + Steps{ X (Sim::IoRd (Primary + Iir, 0xC1)), Poll (Primary, 0x40), Poll (Secondary, 0x40) };

  if (Bad == Primary) {
    Expected += Steps{ MsrRunsOut (Primary, PollLimit) } + BytesWithMsr ({ Secondary }, First.substr (0, 1));
  } else {
    Expected += BytesWithMsr ({ Primary }, First.substr (0, 1)) + Steps{ MsrRunsOut (Secondary, PollLimit) };
  }

  Expected += BytesWithMsr ({ Good }, First.substr (1, 15)) + FlowChunks ({ Good }, First.substr (16));
  EXPECT_TRACE (Expected);
  EXPECT_EQ (BadUart.Transmitted (), "");

  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Second), Second.size ());
  EXPECT_TRACE ((
    WriteStart (0x00) + Steps{ X (Sim::IoRd (Bad + Lsr, 0x60)), X (Sim::IoRd (Bad + Msr, kDsrDcd)) } +
    FlowChunks ({ Good }, Second)
    ));

  BadUart.SetCts (true);
  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Second), Second.size ());
  EXPECT_TRACE ((
    WriteStart (0x00) + Steps{ X (Sim::IoRd (Bad + Lsr, 0x60)), X (Sim::IoRd (Bad + Msr, kCtsDsrDcd)) } +
    FlowChunks ({ Primary, Secondary }, Second)
    ));
  EXPECT_EQ (BadUart.Transmitted (), Second);
}

INSTANTIATE_TEST_SUITE_P (Port, DebugUartCtsLowTest, ::testing::Values (Primary, Secondary));

//
// CTS toggling (low for two MSR reads in every four): each byte waits
// through the low reads and goes out; no port wedges (a wedged port would
// miss the rest of the bytes), since no wait comes near the bound.
//
TEST_F (DebugUartFlowTest, TogglingCtsDelaysBytesWithoutLosingAny) {
  const std::string  Bytes = Text (33);

  Platform.Com1.ToggleCtsEvery (2);
  Platform.Com2.ToggleCtsEvery (2);

  EXPECT_EQ (Write (Bytes), Bytes.size ());
  EXPECT_EQ (Write (Bytes), Bytes.size ());
  for (Sim::Uart16550 *U : { &Platform.Com1, &Platform.Com2 }) {
    EXPECT_EQ (U->Transmitted (), Bytes + Bytes);
    EXPECT_GT (U->MsrReads (), 2 * Bytes.size ()) << "no byte waited for CTS";
  }
}

//
// What the modem lines of the second port let through, with and without
// cable detection: with it, DSR is required as well as CTS; without it a
// port with DSR clear has no cable and is written at once, CTS or not.
//
struct LinesCase {
  const char    *Name;
  uint8_t       Msr;
  bool          Writable;          ///< Without cable detection.
  bool          WritableDetect;    ///< With cable detection.
};

class DebugUartLinesTest : public DebugUartFlowTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P (DebugUartLinesTest, ModemLinesDecideWhetherThePortIsWritten) {
  const LinesCase    &C       = GetParam ();
  const bool         Writable = kDetectCable ? C.WritableDetect : C.Writable;
  const std::string  Bytes    = Text (3);

  Platform.Com2.SetModemStatus (C.Msr);
  EXPECT_EQ (Write (Bytes), Bytes.size ());

  EXPECT_EQ (Platform.Com1.Transmitted (), Bytes);
  EXPECT_EQ (Platform.Com2.Transmitted (), Writable ? Bytes : "");
  EXPECT_EQ (Platform.Com2.MsrReads (), Writable ? Bytes.size () : (size_t)PollLimit);
  EXPECT_EQ (Platform.Com1.MsrReads (), Bytes.size ());
}

INSTANTIATE_TEST_SUITE_P (
  Lines,
  DebugUartLinesTest,
  ::testing::Values (
    LinesCase{ "CtsAndDsr",          0xB0, true,  true  },
    LinesCase{ "DsrWithoutCts",      0xA0, false, false },
    LinesCase{ "CtsWithoutDsr",      0x90, true,  false },
    LinesCase{ "NoLineAtAll",        0x00, true,  false },
    LinesCase{ "CtsAloneNoCarrier",  0x10, true,  false }
    ),
  [] (const ::testing::TestParamInfo<LinesCase> &Info) { return std::string (Info.param.Name); }
  );

//
// The flush asks the flow-control test as well, bounded: a port held back
// costs one bound there and is then left out of the next message.
//
TEST_F (DebugUartFlowTest, FlushWaitsForFlowControlWithinTheBound) {
  UINT8  Byte = 'x';

  Platform.Com2.SetCts (false);
  EXPECT_EQ (WriteDebugUarts (&Byte, 0), 0u);
  EXPECT_TRACE ((Steps{
    X (Sim::MmioRd (ModeByte, 0x00, 1)), Poll (Primary, 0x60), Poll (Secondary, 0x60),
    X (Sim::IoRd (Primary + Msr, kCtsDsrDcd)), MsrRunsOut (Secondary, PollLimit)
  }));

  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write ("ab"), 2u);
  EXPECT_TRACE ((
    WriteStart (0x00) + Steps{ X (Sim::IoRd (Secondary + Lsr, 0x60)), X (Sim::IoRd (Secondary + Msr, kDsrDcd)) } +
    FlowChunks ({ Primary }, "ab")
    ));
}
