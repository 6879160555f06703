/** @file
  The wedged state shared by the DXE images of a boot: the first image that
  finds a port wedged publishes it in the configuration table; an image that
  finds the entry, or the HOB a PEI image left, spends one LSR read on the
  port per call instead of a poll bound; a port that rejoins is cleared in
  the shared record.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

extern "C" {
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>

extern EFI_GUID  gDabrelUartStateGuid;
}

#include <optional>

using namespace Uart;

class DebugUartShareTest : public DebugUartTest, public ::testing::WithParamInterface<uint16_t> {
protected:
  uint16_t          Bad      = GetParam ();
  unsigned          BadIndex = (GetParam () == Primary) ? DEBUG_UART_PRIMARY : DEBUG_UART_SECONDARY;
  Sim::Uart16550    &BadUart  = (GetParam () == Primary) ? Platform.Com1 : Platform.Com2;
  Sim::Uart16550    &GoodUart = (GetParam () == Primary) ? Platform.Com2 : Platform.Com1;
  Sim::HobList      Hobs;

  /// The image's library constructed (the debug library knows the system
  /// table), with the ports ready and Bad stuck.
  void Construct ()
  {
    ReadyPorts ();
    Platform.System.InstallHobList (Hobs);
    ASSERT_EQ (DebugMaskConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    BadUart.ForceLsr (0x00);
    Platform.Bus.ClearTrace ();
  }

  /// The shared record's flags, or "none".
  std::string Shared () const
  {
    auto  *State = (const uint8_t *)Platform.System.Find (gDabrelUartStateGuid);

    return (State == nullptr) ? "none" : std::to_string (State[0]) + "," + std::to_string (State[1]);
  }

  std::string Flags (bool Wedged) const
  {
    return std::string ((BadIndex == DEBUG_UART_PRIMARY) && Wedged ? "1" : "0") + "," +
           ((BadIndex == DEBUG_UART_SECONDARY) && Wedged ? "1" : "0");
  }
};

TEST_P (DebugUartShareTest, FirstImageToFindThePortWedgedPublishesIt) {
  Hobs.Handoff ().End ();
  Construct ();

  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (LsrReads (Bad), (size_t)PollLimit);
  EXPECT_EQ (Shared (), Flags (true));

  //
  // It rejoins: the record tells later images too.
  //
  BadUart.ForceLsr (std::nullopt);
  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (Shared (), Flags (false));
  EXPECT_EQ (BadUart.Transmitted (), Text (20));
  EXPECT_EQ (GoodUart.Transmitted (), Text (20) + Text (20));
}

//
// An earlier image's record, or a PEI image's HOB: no poll bound at all,
// one LSR read per call.
//
TEST_P (DebugUartShareTest, LaterImageTakesTheRecordOfAnEarlierOne) {
  uint8_t  Record[2] = { 0, 0 };

  Record[BadIndex] = 1;
  Hobs.Handoff ().End ();
  Platform.System.AddConfigurationTable (gDabrelUartStateGuid, Record);
  Construct ();

  for (unsigned Call = 0; Call < 2; Call++) {
    Platform.Bus.ClearTrace ();
    EXPECT_EQ (Write (Text (20)), 20u);
    EXPECT_EQ (LsrReads (Bad), 1u);
  }

  BadUart.ForceLsr (std::nullopt);
  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (Record[BadIndex], 0);
}

TEST_P (DebugUartShareTest, FirstDxeImageTakesThePeiHobAndPublishesIt) {
  std::vector<uint8_t>  Flags{ 0, 0 };

  Flags[BadIndex] = 1;
  Hobs.Handoff ().Guid (gDabrelUartStateGuid, Flags).End ();
  Construct ();

  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (LsrReads (Bad), 1u);
  EXPECT_EQ (Shared (), this->Flags (true));
  EXPECT_EQ (GoodUart.Transmitted (), Text (20));
}

//
// Above TPL_NOTIFY neither pool nor the configuration table may be used:
// the image keeps the knowledge to itself.
//
TEST_P (DebugUartShareTest, NothingIsPublishedAboveTplNotify) {
  Hobs.Handoff ().End ();
  Construct ();

  EFI_TPL  Old = Platform.St ()->BootServices->RaiseTPL (TPL_HIGH_LEVEL);

  EXPECT_EQ (Write (Text (20)), 20u);
  Platform.St ()->BootServices->RestoreTPL (Old);
  EXPECT_EQ (LsrReads (Bad), (size_t)PollLimit);
  EXPECT_EQ (Shared (), "none");

  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (LsrReads (Bad), 1u);
}

INSTANTIATE_TEST_SUITE_P (
  Port,
  DebugUartShareTest,
  ::testing::Values (Primary, Secondary),
  [] (const ::testing::TestParamInfo<uint16_t> &Info) { return Info.param == Primary ? "Primary" : "Secondary"; }
  );
