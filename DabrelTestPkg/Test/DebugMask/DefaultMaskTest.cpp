/** @file
  The debug mask of an image built with a non-zero default: it settles the
  mask in the constructor without a look at the configuration table, the
  HOBs, the variable or CMOS. (What it reports before construction is in
  BeforeConstructionTest.cpp, with the default build's row.)

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugMaskTest.hpp"

namespace {

constexpr uint32_t  kDefault = 0x00400040;

} // namespace

class DefaultMaskTest : public DebugMaskFixture {
protected:
  void SetUp () override
  {
    ASSERT_EQ (FixedPcdGet32 (DefaultDebugMask), kDefault) << "the host DSC must build this module with DefaultDebugMask " << kDefault;

    //
    // Every other source offers a different value.
    //
    mList.Handoff ().Guid (kDebugMaskGuid, LeBytes (0x11, 8)).End ();
    Platform.System.InstallHobList (mList);
    SetVariable (LeBytes (0x40, 8));
    Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  }

  Sim::HobList    mList;
};

TEST_F (DefaultMaskTest, SettlesInTheConstructorFromNothingElse) {
  //
  // A configuration table the constructor must not read: any look at it
  // would take the HOB's value or crash on the stale pointer.
  //
  EFI_CONFIGURATION_TABLE  *Real = Platform.St ()->ConfigurationTable;

  Platform.St ()->ConfigurationTable = reinterpret_cast<EFI_CONFIGURATION_TABLE *>(0x10);
  EXPECT_EQ (Construct (), EFI_SUCCESS);
  Platform.St ()->ConfigurationTable = Real;

  EXPECT_NE (Installed (), nullptr);
  EXPECT_EQ (Reported (), (UINTN)kDefault);
  EXPECT_EQ (ResolveDebugMask (), kDefault);
  EXPECT_TRUE (Platform.Events.TplLog ().empty ()) << "a settled mask needs no TPL probe";
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  ExpectVariableQueries (0);

  //
  // Settled: SetDebugMask (0) silences it for good.
  //
  EXPECT_EQ (Set (0), EFI_SUCCESS);
  EXPECT_EQ (ResolveDebugMask (), 0u);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}
