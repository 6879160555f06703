/** @file
  The PEI instance built with DefaultDebugMask 0x00400040: the default is
  the mask of every message, over a debug-mask HOB and the CMOS bytes,
  which are not read.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PeiDebugLibTest.hpp"

using namespace Uart;

static_assert (FixedPcdGet32 (DefaultDebugMask) == 0x00400040, "this module is built with DefaultDebugMask 0x00400040");

struct DefaultCase {
  const char    *Name;
  bool          Hob;
  UINTN         Level;
  bool          Printed;
};

class PeiDefaultMaskTest : public PeiDebugLibTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P (PeiDefaultMaskTest, DefaultDecidesAndNothingElseIsRead) {
  const DefaultCase  &C = GetParam ();

  if (C.Hob) {
    Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, Pei::Le (0x80000000, 4));
  }

  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Platform.Bus.ClearTrace ();
  Print (C.Level, "default\n");

  EXPECT_TRACE (C.Printed ? WriteStart (0) + Chunk (0xC1, "default\n") : Steps{});
}

INSTANTIATE_TEST_SUITE_P (
  Default,
  PeiDefaultMaskTest,
  ::testing::Values (
    DefaultCase{ "InfoPrinted", false, DEBUG_INFO, true },
    DefaultCase{ "VerbosePrinted", true, DEBUG_VERBOSE, true },
    DefaultCase{ "ErrorNotInTheDefault", false, DEBUG_ERROR, false },
    DefaultCase{ "ErrorNotInTheDefaultOverAHob", true, DEBUG_ERROR, false }
    ),
  [] (const ::testing::TestParamInfo<DefaultCase> &Info) { return std::string (Info.param.Name); }
  );
