/** @file
  The wedged state shared by the DXE images of a boot: the first image's
  UART library constructor publishes the record in the configuration table,
  with the flags of the HOB a PEI image left; an image that finds the entry
  spends one LSR read on a wedged port per call instead of a poll bound; a
  port that rejoins is cleared in the shared record. Printing never
  allocates or installs anything.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

extern "C" {
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>

extern EFI_GUID  gDabrelUartStateGuid;
}

#include <optional>

using namespace Uart;

class DebugUartShareTest : public DebugUartTest, public ::testing::WithParamInterface<uint16_t> {
protected:
  uint16_t          Bad      = GetParam ();
  unsigned          BadIndex = (GetParam () == Primary) ? kCom1Index : kCom2Index;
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
    ASSERT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
    BadUart.ForceLsr (0x00);
    Platform.Bus.ClearTrace ();
  }

  /// The shared record's flags, or "none", or "bad" for a record that is
  /// not of this layout.
  std::string Shared () const
  {
    auto  *State = (const DABREL_UART_STATE *)Platform.System.Find (gDabrelUartStateGuid);

    if (State == nullptr) {
      return "none";
    }

    if ((State->Signature != DABREL_UART_STATE_SIGNATURE) || (State->Version != DABREL_UART_STATE_VERSION) ||
        (State->Size != sizeof (DABREL_UART_STATE)) || (State->Reserved[0] != 0))
    {
      return "bad";
    }

    return std::to_string (State->Wedged[0]) + "," + std::to_string (State->Wedged[1]);
  }

  std::string Flags (bool Wedged) const
  {
    return std::string ((BadIndex == kCom1Index) && Wedged ? "1" : "0") + "," +
           ((BadIndex == kCom2Index) && Wedged ? "1" : "0");
  }
};

TEST_P (DebugUartShareTest, FirstImagePublishesTheRecordAtConstruction) {
  Hobs.Handoff ().End ();
  Construct ();
  EXPECT_EQ (Shared (), Flags (false));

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
  std::vector<uint8_t>  Record = UartStateRecord (BadIndex == kCom1Index, BadIndex == kCom2Index);

  Hobs.Handoff ().End ();
  Platform.System.AddConfigurationTable (gDabrelUartStateGuid, Record.data ());
  Construct ();
  EXPECT_EQ (Platform.System.Find (gDabrelUartStateGuid), Record.data ()) << "the earlier image's record was replaced";

  for (unsigned Call = 0; Call < 2; Call++) {
    Platform.Bus.ClearTrace ();
    EXPECT_EQ (Write (Text (20)), 20u);
    EXPECT_EQ (LsrReads (Bad), 1u);
  }

  BadUart.ForceLsr (std::nullopt);
  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (((DABREL_UART_STATE *)Record.data ())->Wedged[BadIndex], 0);
}

//
// An entry under the record's GUID that is not this layout (another
// version of the library, or garbage) is neither read nor written: the
// image keeps its flags to itself.
//
TEST_P (DebugUartShareTest, RecordOfAnotherLayoutIsLeftAlone) {
  std::vector<uint8_t>  Record = UartStateRecord (BadIndex == kCom1Index, BadIndex == kCom2Index);

  ((DABREL_UART_STATE *)Record.data ())->Signature ^= 1;
  const std::vector<uint8_t>  Before = Record;

  Hobs.Handoff ().End ();
  Platform.System.AddConfigurationTable (gDabrelUartStateGuid, Record.data ());
  Construct ();
  BadUart.ForceLsr (std::nullopt);
  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (BadUart.Transmitted (), Text (20)) << "the foreign record's flag was taken";
  EXPECT_EQ (Record, Before);
  EXPECT_EQ (Platform.System.Find (gDabrelUartStateGuid), Record.data ());
}

TEST_P (DebugUartShareTest, FirstDxeImageTakesThePeiHobAndPublishesIt) {
  Hobs.Handoff ().Guid (gDabrelUartStateGuid, UartStateRecord (BadIndex == kCom1Index, BadIndex == kCom2Index)).End ();
  Construct ();

  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (LsrReads (Bad), 1u);
  EXPECT_EQ (Shared (), this->Flags (true));
  EXPECT_EQ (GoodUart.Transmitted (), Text (20));
}

//
// A port found wedged while printing, at any TPL, is written into the
// record published at construction: nothing is allocated or installed
// while a message goes out.
//
TEST_P (DebugUartShareTest, PrintingAllocatesAndInstallsNothing) {
  Hobs.Handoff ().End ();
  Construct ();

  const size_t  Allocations = Platform.Pool.Allocations ().size ();
  const UINTN   Entries     = Platform.St ()->NumberOfTableEntries;

  EXPECT_EQ (Write (Text (20)), 20u);
  EXPECT_EQ (LsrReads (Bad), (size_t)PollLimit);
  EXPECT_EQ (Shared (), Flags (true));
  EXPECT_EQ (Platform.Pool.Allocations ().size (), Allocations);
  EXPECT_EQ (Platform.St ()->NumberOfTableEntries, Entries);
}

INSTANTIATE_TEST_SUITE_P (
  Port,
  DebugUartShareTest,
  ::testing::Values (Primary, Secondary),
  [] (const ::testing::TestParamInfo<uint16_t> &Info) { return Info.param == Primary ? "Primary" : "Secondary"; }
  );
