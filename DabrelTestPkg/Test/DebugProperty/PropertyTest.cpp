/** @file
  The debug library's four enables under property masks with one bit off
  each. The same source is built into one test module per mask (see
  DabrelTestPkgHost.dsc); each module finds its own build's mask in the
  table below, where the expected enables are written out by hand, so an
  enable that reads a neighbouring bit fails in the build that turns its
  own bit off. (The routing test covers 0x1F, every enable on.)

  The same table says how a failed assertion ends under each mask: at a
  breakpoint when bit 0x10 is set, else in a dead loop when bit 0x20 is
  (OVMF ships 0x2F), else by returning; both come after the post code.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>

extern "C" {
  #include <Uefi.h>
  #include <Library/DebugLib.h>
  #include <Library/PcdLib.h>
}

namespace {

struct Property {
  UINT8    Mask;           ///< PcdDebugPropertyMask of the build
  bool     Assert;         ///< DebugAssertEnabled
  bool     Print;          ///< DebugPrintEnabled
  bool     Code;           ///< DebugCodeEnabled
  bool     ClearMemory;    ///< DebugClearMemoryEnabled
  bool     Breaks;         ///< A failed assertion ends at a breakpoint
  bool     DeadLoops;      ///< ... or in a dead loop
};

const Property  kProperties[] = {
  { 0x1E, false, true,  true,  true,  true,  false },
  { 0x1D, true,  false, true,  true,  true,  false },
  { 0x1B, true,  true,  false, true,  true,  false },
  { 0x17, true,  true,  true,  false, true,  false },
  { 0x2F, true,  true,  true,  true,  false, true  },
  { 0x3F, true,  true,  true,  true,  true,  false },
  { 0x0F, true,  true,  true,  true,  false, false },
};

const Property *
ThisBuild ()
{
  for (const Property &Row : kProperties) {
    if (Row.Mask == FixedPcdGet8 (PcdDebugPropertyMask)) {
      return &Row;
    }
  }

  return nullptr;
}

TEST (DebugPropertyTest, EachEnableFollowsItsOwnBit) {
  const Property  *P = ThisBuild ();

  ASSERT_NE (P, nullptr) << "no expectations for this build's property mask 0x" << std::hex
                         << (unsigned)FixedPcdGet8 (PcdDebugPropertyMask);
  EXPECT_EQ (DebugAssertEnabled () != FALSE, P->Assert);
  EXPECT_EQ (DebugPrintEnabled () != FALSE, P->Print);
  EXPECT_EQ (DebugCodeEnabled () != FALSE, P->Code);
  EXPECT_EQ (DebugClearMemoryEnabled () != FALSE, P->ClearMemory);
}

}  // namespace

class DebugPropertyAssertTest : public Bench::BenchTest {};

TEST_F (DebugPropertyAssertTest, AssertionEndsAsTheMaskAsksAfterThePostCode) {
  const Property  *P = ThisBuild ();

  ASSERT_NE (P, nullptr);
  DebugAssert ("File.c", 12, "x");

  ASSERT_EQ (Platform.PostCodes.Codes ().size (), 1u);
  EXPECT_EQ (Platform.Cpu.Breakpoints ().size (), P->Breaks ? 1u : 0u);
  EXPECT_EQ (Platform.Cpu.DeadLoops ().size (), P->DeadLoops ? 1u : 0u);
  for (const Sim::BreakpointHit &Hit : Platform.Cpu.DeadLoops ()) {
    EXPECT_EQ (Hit.PostCodes, 1u) << "the dead loop came before the post code";
  }
}
