/** @file
  The debug library's four enables under property masks with one bit off
  each. The same source is built into one test module per mask (see
  DabrelTestPkgHost.dsc); each module finds its own build's mask in the
  table below, where the expected enables are written out by hand, so an
  enable that reads a neighbouring bit fails in the build that turns its
  own bit off. (The routing test covers 0x1F, every enable on.)

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <gtest/gtest.h>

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
};

const Property  kProperties[] = {
  { 0x1E, false, true,  true,  true  },
  { 0x1D, true,  false, true,  true  },
  { 0x1B, true,  true,  false, true  },
  { 0x17, true,  true,  true,  false },
};

TEST (DebugPropertyTest, EachEnableFollowsItsOwnBit) {
  const Property  *P = nullptr;

  for (const Property &Row : kProperties) {
    if (Row.Mask == FixedPcdGet8 (PcdDebugPropertyMask)) {
      P = &Row;
    }
  }

  ASSERT_NE (P, nullptr) << "no expectations for this build's property mask 0x" << std::hex
                         << (unsigned)FixedPcdGet8 (PcdDebugPropertyMask);
  EXPECT_EQ (DebugAssertEnabled () != FALSE, P->Assert);
  EXPECT_EQ (DebugPrintEnabled () != FALSE, P->Print);
  EXPECT_EQ (DebugCodeEnabled () != FALSE, P->Code);
  EXPECT_EQ (DebugClearMemoryEnabled () != FALSE, P->ClearMemory);
}

}  // namespace
