/** @file
  A wedged port in PEI: the first message that finds it wedged spends one
  poll bound and leaves that in the state HOB; every later message, of this
  PEIM or any later one, spends one LSR read on it; it rejoins when that
  read finds it ready, and the HOB says so.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PeiDebugLibTest.hpp"

using namespace Uart;

class PeiWedgeTest : public PeiDebugLibTest, public ::testing::WithParamInterface<uint16_t> {
protected:
  uint16_t          Bad      = GetParam ();
  uint16_t          Good     = (GetParam () == Primary) ? Secondary : Primary;
  unsigned          BadIndex = (GetParam () == Primary) ? kCom1Index : kCom2Index;
  Sim::Uart16550    &BadUart  = (GetParam () == Primary) ? Platform.Com1 : Platform.Com2;
  Sim::Uart16550    &GoodUart = (GetParam () == Primary) ? Platform.Com2 : Platform.Com1;

  void SetUp () override
  {
    PeiDebugLibTest::SetUp ();
    Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, Pei::Le (DEBUG_ERROR, 4));
    BadUart.ForceLsr (0x00);
  }

  /// The state HOB's flags, or "none".
  std::string State ()
  {
    std::vector<EFI_HOB_GUID_TYPE *>  Hobs = StateHobs ();

    if (Hobs.empty ()) {
      return "none";
    }

    const uint8_t  *Flags = ((const DABREL_UART_STATE *)(Hobs[0] + 1))->Wedged;

    return std::to_string (Hobs.size ()) + " HOB: " + std::to_string (Flags[0]) + "," + std::to_string (Flags[1]);
  }

  std::string Expect (bool Wedged) const
  {
    return std::string ("1 HOB: ") + ((BadIndex == kCom1Index) && Wedged ? "1" : "0") + "," +
           ((BadIndex == kCom2Index) && Wedged ? "1" : "0");
  }
};

TEST_P (PeiWedgeTest, OnePollBoundPerBootThenOneReadPerMessage) {
  const std::string  First  = Text (40);
  const std::string  Second = Text (20);
  const std::string  Third  = Text (33);

  Platform.Bus.ClearTrace ();
  Print (DEBUG_ERROR, First);
  EXPECT_EQ (LsrReads (Bad), (size_t)PollLimit);
  EXPECT_EQ (State (), Expect (true));

  //
  // A later message, from this PEIM or the next (nothing else is kept
  // between messages): one read, no bound, no further HOB.
  //
  for (const std::string &Message : { Second, Second }) {
    Platform.Bus.ClearTrace ();
    Print (DEBUG_ERROR, Message);
    EXPECT_EQ (LsrReads (Bad), 1u);
    EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Io, Bad, 1).empty ());
  }

  EXPECT_EQ (Platform.Pei.CreateHobCalls (), 2u) << "the ports' state HOB and the mask policy's, each built once";
  EXPECT_EQ (MaskStateHobs ().size (), 1u);

  //
  // Ready again: the one read sees it, it rejoins for this message, and
  // the HOB tells later images.
  //
  BadUart.ForceLsr (std::nullopt);
  Platform.Bus.ClearTrace ();
  Print (DEBUG_ERROR, Third);
  EXPECT_EQ (State (), Expect (false));
  EXPECT_EQ (GoodUart.Transmitted (), First + Second + Second + Third);
  EXPECT_EQ (BadUart.Transmitted (), Third);
  EXPECT_EQ (Platform.Pei.CreateHobCalls (), 2u) << "the ports' state HOB and the mask policy's, each built once";
  EXPECT_EQ (MaskStateHobs ().size (), 1u);
}

//
// A HOB left by an earlier PEIM: the first message of this one already
// leaves the port out.
//
TEST_P (PeiWedgeTest, StateHobOfAnEarlierImageIsHonoured) {
  Platform.Pei.AddGuidHob (gDabrelUartStateGuid, UartStateRecord (BadIndex == kCom1Index, BadIndex == kCom2Index));
  Platform.Bus.ClearTrace ();
  Print (DEBUG_ERROR, Text (20));

  //
  // The FIFO state is read from the port that is written: the secondary
  // when the primary is the wedged one.
  //
  Steps  Expected{ X (Sim::MmioRd (ModeByte, 0, 1)), X (Sim::IoRd (Bad + Lsr, 0x00)), X (Sim::IoRd (Good + Iir, 0xC1)) };

  Expected.push_back (Poll (Good, 0x40));
  for (char C : Text (16)) {
    Expected.push_back (X (Sim::IoWr (Good + Thr, (uint8_t)C)));
  }

  Expected.push_back (X (Sim::IoRd (Good + Iir, 0xC1)));
  Expected.push_back (Poll (Good, 0x40));
  for (char C : Text (20).substr (16)) {
    Expected.push_back (X (Sim::IoWr (Good + Thr, (uint8_t)C)));
  }

  EXPECT_TRACE (Expected);
  EXPECT_EQ (StateHobs ().size (), 1u) << "a second ports' state HOB was built beside the earlier image's";
  EXPECT_EQ (Platform.Pei.CreateHobCalls (), MaskStateHobs ().size ()) << "only the mask policy's own HOB may be built";
}

//
// Before the PEI core has a HOB list nothing can be kept: each message
// spends the bound again, and still completes on the good port.
//
TEST_P (PeiWedgeTest, WithoutHobListEveryMessagePollsAgain) {
  Platform.Pei.~PeiServices ();
  new (&Platform.Pei) Sim::PeiServices ();
  Platform.Cmos.SetLe (0x7A, DEBUG_ERROR, 4);

  for (unsigned Message = 0; Message < 2; Message++) {
    Platform.Bus.ClearTrace ();
    Print (DEBUG_ERROR, Text (10));
    EXPECT_EQ (LsrReads (Bad), (size_t)PollLimit);
  }

  EXPECT_EQ (GoodUart.Transmitted (), Text (10) + Text (10));
}

INSTANTIATE_TEST_SUITE_P (
  Port,
  PeiWedgeTest,
  ::testing::Values (Primary, Secondary),
  [] (const ::testing::TestParamInfo<uint16_t> &Info) { return Info.param == Primary ? "Primary" : "Secondary"; }
  );
