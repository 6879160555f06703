/** @file
  Creation of the register-write table by DabrelLib's constructor, as the
  sixth constructor of the image.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DabrelDxeTest.hpp"

class TableTest : public DabrelDxeTest {};

TEST_F (TableTest, FirstModuleCreatesAZeroedSixteenByteHeader) {
  ASSERT_EQ (StartImage (), EFI_SUCCESS);

  const Sim::Allocation  *Header = Platform.Pool.Find (Table ());

  ASSERT_NE (Header, nullptr) << "the slot does not hold a pool block";
  EXPECT_EQ (TableAllocations ().size (), 1u);
  EXPECT_EQ (Header->Size, 16u);
  EXPECT_EQ (Header->Type, EfiBootServicesData);
  EXPECT_TRUE (Header->Live);
  // The pool hands out 0xAF-filled blocks: zero here was written.
  EXPECT_EQ (BytesOf (Table ()), std::vector<uint8_t>(16, 0));
  EXPECT_EQ (SlotSets (), 1u);
  ExpectNoAssertion ();
}

//
// A module constructed later finds the slot already holding a table, or 0
// after End of DXE: it changes nothing and allocates nothing.
//
struct LaterModule {
  const char    *Name;
  bool          TableExists;      ///< FALSE: the slot holds 0.
};

class LaterModuleTest : public TableTest, public ::testing::WithParamInterface<LaterModule> {};

TEST_P (LaterModuleTest, ChangesNothingAndAllocatesNothing) {
  DABREL_ENTRY  Entry  = { Regs, 0, 8, 0x5A };
  DABREL_TABLE  Other  = { 1, 0, (UINT64)(UINTN)&Entry };
  uint64_t      Slot   = GetParam ().TableExists ? (uint64_t)(UINTN)&Other : DABREL_TABLE_SLOT_APPLIED;
  auto          Before = BytesOf (&Other);

  Platform.SetTableSlot (Slot);
  ASSERT_EQ (StartImage (), EFI_SUCCESS);

  EXPECT_EQ (Platform.TableSlot (), Slot);
  EXPECT_EQ (SlotSets (), 0u);
  EXPECT_TRUE (TableAllocations ().empty ());
  EXPECT_EQ (BytesOf (&Other), Before);
  // The constructor of a module that runs once the image is up (the same
  // code, the same slot) leaves it alone as well.
  EXPECT_EQ (DabrelLibConstructor (), RETURN_SUCCESS);
  EXPECT_EQ (Platform.TableSlot (), Slot);
  EXPECT_TRUE (TableAllocations ().empty ());
  ExpectNoAssertion ();
}

INSTANTIATE_TEST_SUITE_P (
  SlotAlreadySet,
  LaterModuleTest,
  ::testing::Values (LaterModule{ "SecondModule", true }, LaterModule{ "AfterEndOfDxe", false }),
  [] (const ::testing::TestParamInfo<LaterModule> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (TableTest, FailedAllocationIsAssertedAndLeavesTheSlotAllOnes) {
  EnableErrorMessages ();
  Platform.Pool.FailNext (2, EFI_OUT_OF_RESOURCES, 1);

  ASSERT_EQ (StartImage (), EFI_SUCCESS);
  EXPECT_EQ (DabrelLibConstructor (), RETURN_SUCCESS);

  EXPECT_EQ (Platform.Pool.Failed (), 2u);
  EXPECT_TRUE (TableAllocations ().empty ());
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_EMPTY);
  EXPECT_EQ (SlotSets (), 0u);
  EXPECT_TRUE (Platform.Pool.PoisonIntact ()) << "the constructor wrote through the pointer of a failed allocation";

  std::string  Com1 = Platform.Com1.Transmitted ();

  // PrintLib sends each "\n" of a format as "\r\n".
  EXPECT_NE (Com1.find ("\r\nASSERT_EFI_ERROR (Status = Out of Resources)\r\n"), std::string::npos) << Com1;
  // One assertion from the image's start, one from the later call; neither
  // from the constructor list, since the constructor still succeeded.
  ExpectAssertions ({ { "DabrelLib.c", Bench::StatusAssertDescription }, { "DabrelLib.c", Bench::StatusAssertDescription } });
}

//
// A refused slot write that would publish the new table is asserted, and
// the table, which nobody could ever find, is freed (the slot keeps
// all-ones).
//
TEST_F (TableTest, FailedPublicationIsAssertedAndTheTableFreed) {
  EnableErrorMessages ();
  Platform.Pcd.FailNextSet = EFI_DEVICE_ERROR;

  ASSERT_EQ (StartImage (), EFI_SUCCESS);

  EXPECT_EQ (SlotSets (), 1u);
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_EMPTY);
  ASSERT_EQ (TableAllocations ().size (), 1u);
  EXPECT_EQ (TableAllocations ()[0].Size, 16u);
  EXPECT_FALSE (TableAllocations ()[0].Live) << "the unpublished table leaked";
  ExpectAssertions ({ { "DabrelLib.c", Bench::ReturnStatusAssertDescription } });
}
