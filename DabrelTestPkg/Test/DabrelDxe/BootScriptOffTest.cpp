/** @file
  DabrelDxe built with PcdRecordS3BootScript FALSE: on a platform with S3
  support the End-of-DXE application leaves the boot script alone. It does
  not look for the S3 Save State protocol, records nothing, prints no S3
  line (its End-of-DXE counts give 0 recorded) and performs the table
  exactly as with recording on.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DabrelDxeTest.hpp"

#include <Sim/S3SaveState.hpp>

using Sim::MmioRd;
using Sim::MmioWr;

class BootScriptOffTest : public DabrelDxeTest {};

TEST_F (BootScriptOffTest, NothingIsLookedUpOrRecorded) {
  constexpr uint64_t         RegA    = 0xFED40000;
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x23 }, { RegA, 4, 8, 0x23 } };
  Sim::S3SaveState           SaveState;

  ASSERT_FALSE (FeaturePcdGet (PcdRecordS3BootScript)) << "this module must be built with recording off";
  Platform.Cmos.SetLe (0x7A, 0x80000040, 4);
  ASSERT_EQ (StartImage (), EFI_SUCCESS);
  ASSERT_EQ (SaveState.Install (Platform.Protocols), EFI_SUCCESS);
  Platform.Bus.Poke (RegA, 0xA5A5A5A5);
  Table ()->Count   = (UINT32)Entries.size ();
  Table ()->Entries = (UINT64)(UINTN)Entries.data ();
  unsigned  Lookups = Platform.Protocols.LocateProtocolCalls;

  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (
    Platform.Bus.RegisterTrace (),
    (std::vector<Sim::Access>{ MmioRd (RegA, 0xA5A5A5A5), MmioWr (RegA, 0xA5A5A523), MmioRd (RegA, 0xA5A5A523), MmioWr (RegA, 0xA5A5A233) })
    );
  EXPECT_TRUE (SaveState.Calls.empty ());
  EXPECT_EQ (Platform.Protocols.LocateProtocolCalls, Lookups);
  EXPECT_EQ (Platform.Com1.Transmitted (), EndOfDxeLine (2, 0, 0, "DabrelDxeBootScriptOff")) << "no S3 line but the counts, none recorded";
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectNoAssertion ();
}
