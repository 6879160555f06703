/** @file
  Before its constructor runs, an image reports its build's default mask and
  touches nothing: no TPL probe, no port, no variable query, whatever the
  other sources would offer. The same source is built into both mask test
  modules (see DabrelTestPkgHost.dsc); each finds its build's default in the
  table below.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugMaskTest.hpp"

namespace {

///
/// Per build: DefaultDebugMask and the mask reported before construction,
/// written out by hand.
///
struct DefaultCase {
  uint32_t    Default;
  uint32_t    Reported;
};

const DefaultCase  kDefaults[] = {
  { 0x00000000, 0x00000000 },   // this package's default (DebugMaskTest)
  { 0x00400040, 0x00400040 },   // DebugMaskDefault's override
};

class DebugMaskBeforeConstructionTest : public DebugMaskFixture {
protected:
  Sim::HobList    mList;
};

} // namespace

TEST_F (DebugMaskBeforeConstructionTest, TheDefaultIsReportedAndNothingTouched) {
  const DefaultCase  *C = nullptr;

  for (const DefaultCase &Row : kDefaults) {
    if (Row.Default == FixedPcdGet32 (DefaultDebugMask)) {
      C = &Row;
    }
  }

  ASSERT_NE (C, nullptr) << "no expectations for this build's DefaultDebugMask 0x" << std::hex << FixedPcdGet32 (DefaultDebugMask);

  //
  // Every other source offers a different value.
  //
  mList.Handoff ().Guid (kDebugMaskGuid, LeBytes (0x11, 8)).End ();
  Platform.System.InstallHobList (mList);
  SetVariable (LeBytes (0x40, 8));
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);

  EXPECT_EQ (DabrelDebugSystemTable (), nullptr);
  EXPECT_EQ (ResolveDebugMask (), C->Reported);
  EXPECT_TRUE (Platform.Events.TplLog ().empty ());
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  ExpectVariableQueries (0);
}
