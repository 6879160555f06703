/** @file
  The PEI instance's mask, output, bring-up and assertions: the mask taken
  for every message from the debug-mask HOB or the CMOS bytes, the UART
  accesses identical to those of the DXE instance's write, the constructor's
  SuperIO enabling and line-rate selection, and the assertion sequence.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PeiDebugLibTest.hpp"

using namespace Uart;

enum class HobKind {
  None,       ///< No debug-mask HOB.
  Data,       ///< A debug-mask HOB holding HobData.
  Short,      ///< A debug-mask HOB of 4 data bytes by its HobLength.
  LookAlike,  ///< A GUID HOB of another name holding HobData.
  NoList      ///< The PEI core has no HOB list yet.
};

struct MaskCase {
  const char              *Name;
  HobKind                 Hob;
  std::vector<uint8_t>    HobData;
  uint32_t                Cmos;
  UINTN                   Level;
  bool                    Printed;
  bool                    CmosRead;
};

///
/// The debug-mask GUID with its last byte changed.
///
static const EFI_GUID  mOtherGuid = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x44 } };

class PeiMaskTest : public PeiDebugLibTest, public ::testing::WithParamInterface<MaskCase> {};

//
// Each message takes the mask afresh: the debug-mask HOB's when one exists
// (whatever it holds, 0 included), else the CMOS bytes', read for this
// message. The UART write that follows is the shared library's.
//
TEST_P (PeiMaskTest, MessageFollowsTheFirstSourceThatGivesAMask) {
  const MaskCase     &C   = GetParam ();
  const std::string  Message = "PEI " + Text (20) + "\n";

  if (C.Hob == HobKind::NoList) {
    Platform.Pei.~PeiServices ();
    new (&Platform.Pei) Sim::PeiServices ();
  } else if (C.Hob == HobKind::Data) {
    Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, C.HobData);
  } else if (C.Hob == HobKind::Short) {
    Platform.Pei.AddGuidHobOfLength (gEfiGenericVariableGuid, sizeof (EFI_HOB_GUID_TYPE) + 4);
  } else if (C.Hob == HobKind::LookAlike) {
    Platform.Pei.AddGuidHob (mOtherGuid, C.HobData);
  }

  Platform.Cmos.SetLe (0x7A, C.Cmos, 4);
  Platform.Bus.ClearTrace ();
  Print (C.Level, Message);

  Steps  Expected;

  if (C.CmosRead) {
    Expected += Pei::CmosMaskReads (C.Cmos);
  }

  if (C.Printed) {
    Expected += WriteStart (0x00) + Chunk (0xC1, Message.substr (0, 16)) + Chunk (0xC1, Message.substr (16));
  }

  EXPECT_TRACE (Expected);
  EXPECT_EQ (Platform.Com1.Transmitted (), C.Printed ? Message : "");
  EXPECT_EQ (Platform.Com2.Transmitted (), Platform.Com1.Transmitted ());
}

INSTANTIATE_TEST_SUITE_P (
  Sources,
  PeiMaskTest,
  ::testing::Values (
    MaskCase{ "CmosWhenNoHob", HobKind::None, {}, 0x80000000, DEBUG_ERROR, true, true },
    MaskCase{ "CmosWithoutTheLevel", HobKind::None, {}, 0x00000040, DEBUG_ERROR, false, true },
    MaskCase{ "CmosWhenNoHobListYet", HobKind::NoList, {}, 0x80000000, DEBUG_ERROR, true, true },
    MaskCase{ "HobWinsOverCmos", HobKind::Data, Pei::Le (0x00000040, 4), 0x80000000, DEBUG_ERROR, false, false },
    MaskCase{ "HobGivesTheLevel", HobKind::Data, Pei::Le (0x00000040, 4), 0x80000000, DEBUG_INFO, true, false },
    MaskCase{ "HobOfZeroSilences", HobKind::Data, Pei::Le (0, 4), 0xFFFFFFFF, DEBUG_ERROR, false, false },
    MaskCase{ "HobAsUint64TakesTheLowHalf", HobKind::Data, Pei::Le (0x0000004080000000ULL, 8), 0, DEBUG_ERROR, true, false },
    MaskCase{ "HobAsUint64IgnoresTheHighHalf", HobKind::Data, Pei::Le (0x0000004080000000ULL, 8), 0, DEBUG_INFO, false, false },
    MaskCase{ "ShortHobIsPassedOver", HobKind::Short, {}, 0x80000000, DEBUG_ERROR, true, true },
    MaskCase{ "LookAlikeHobIsPassedOver", HobKind::LookAlike, Pei::Le (0, 4), 0x80000000, DEBUG_ERROR, true, true },
    MaskCase{ "LevelAboveBit31MatchesNothing", HobKind::Data, Pei::Le (0xFFFFFFFF, 4), 0, (UINTN)1 << 32, false, false }
    ),
  [] (const ::testing::TestParamInfo<MaskCase> &Info) { return std::string (Info.param.Name); }
  );

//
// The CMOS mask is read once and kept in the state HOB; a debug-mask HOB
// built between two messages still governs the second (the HOBs built
// since the last message are searched).
//
TEST_F (PeiDebugLibTest, DebugMaskHobGovernsFromTheMessageAfterItIsBuilt) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Platform.Bus.ClearTrace ();
  Print (DEBUG_ERROR, "one\n");
  Print (DEBUG_INFO, "two\n");
  EXPECT_TRACE (Pei::CmosMaskReads (0x80000000) + WriteStart (0) + Chunk (0xC1, "one\n"));

  Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, Pei::Le (0x00000040, 4));
  Platform.Bus.ClearTrace ();
  Print (DEBUG_ERROR, "three\n");
  Print (DEBUG_INFO, "four\n");
  EXPECT_TRACE (WriteStart (0) + Chunk (0xC1, "four\n"));
  EXPECT_EQ (Platform.Com1.Transmitted (), "one\nfour\n");
}

//
// What PEI has resolved is kept: a message's cost in HOB-list walks does
// not grow with its length (the state HOB is looked up once per message,
// not once per chunk), and after the first message no CMOS byte is read.
//
TEST_F (PeiDebugLibTest, MessageWalksTheHobListAFixedNumberOfTimes) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Print (DEBUG_ERROR, "first\n");

  std::vector<size_t>  Walks;

  for (size_t Length : { 1, 40, 255 }) {
    const size_t  Before = Platform.Pei.GetHobListCalls ();

    Platform.Bus.ClearTrace ();
    Print (DEBUG_ERROR, Text (Length));
    Walks.push_back (Platform.Pei.GetHobListCalls () - Before);
    EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Io, 0x70, 2).empty ()) << "CMOS read again for a message of " << Length;
  }

  EXPECT_EQ (Walks, (std::vector<size_t>{ Walks[0], Walks[0], Walks[0] })) << "walks grow with the message";
  EXPECT_LE (Walks[0], 3u) << "the mask, the state HOB and the write: one look-up each";
}

struct WriteCase {
  const char    *Name;
  uint8_t       Mode;
  size_t        Length;
};

class PeiSameWriteTest : public PeiDebugLibTest, public ::testing::WithParamInterface<WriteCase> {};

//
// A PEI message makes, after its mask, exactly the accesses that the shared
// UART write makes for the same bytes: chunking, lockstep, the FIFO test in
// normal and strict mode; text past 255 characters is cut as in DXE.
//
TEST_P (PeiSameWriteTest, UartAccessesAreThoseOfTheSharedWrite) {
  const WriteCase    &C   = GetParam ();
  const std::string  Full = Text (C.Length);
  const std::string  Sent = Full.substr (0, 255);

  Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, Pei::Le (DEBUG_ERROR, 4));
  Platform.PciExpress.SetModeByte (C.Mode);

  Platform.Bus.ClearTrace ();
  ASSERT_EQ (Write (Sent), Sent.size ());
  const std::vector<Sim::Access>  Shared = Platform.Bus.Trace ();

  //
  // Both lines drain before the PEI message, so that it meets the ports as
  // the shared write did.
  //
  Platform.Com1.Advance (100000000);
  Platform.Com2.Advance (100000000);
  Platform.Com1.ClearTransmitted ();
  Platform.Com2.ClearTransmitted ();
  Platform.Bus.ClearTrace ();
  Print (DEBUG_ERROR, Full);

  EXPECT_EQ (Platform.Bus.Trace (), Shared);
  EXPECT_EQ (Platform.Com1.Transmitted (), Sent);
  EXPECT_EQ (Platform.Com2.Transmitted (), Sent);
}

INSTANTIATE_TEST_SUITE_P (
  Writes,
  PeiSameWriteTest,
  ::testing::Values (
    WriteCase{ "OneChunk", 0x00, 16 },
    WriteCase{ "ThreeChunks", 0x00, 40 },
    WriteCase{ "StrictMode", 0x04, 40 },
    WriteCase{ "CutAt255", 0x00, 300 }
    ),
  [] (const ::testing::TestParamInfo<WriteCase> &Info) { return std::string (Info.param.Name); }
  );

struct BringUpCase {
  const char    *Name;
  uint8_t       Selector;
  uint16_t      Divisor;
};

class PeiBringUpTest : public PeiDebugLibTest, public ::testing::WithParamInterface<BringUpCase> {};

//
// Every PEI image's constructor enables the SuperIO devices and programs
// both ports at the rate CMOS byte 0x6F selects, as the DXE constructor
// does; ports already at that rate get only the read-back.
//
TEST_P (PeiBringUpTest, ConstructorEnablesAndProgramsBothPorts) {
  const BringUpCase  &C = GetParam ();
  Sim::Platform      &P = Platform;

  P.SuperIo.Set (3, 0x30, 0x00);
  P.Com1.Preset (0x00, 0, false);
  P.Com2.Preset (0x00, 0, false);
  P.Cmos.Set (0x6F, C.Selector);
  P.Bus.ClearTrace ();

  EXPECT_EQ (DabrelPeiDebugOutputConstructor (nullptr, P.Pei.Pointer ()), EFI_SUCCESS);
  EXPECT_TRACE (
    SioProbe (0x00, 0x00) + SioTable () + BaudSelector (C.Selector) +
    PortProbe (Primary, 0x00, 0) + PortProgram (Primary, C.Divisor) +
    PortProbe (Secondary, 0x00, 0) + PortProgram (Secondary, C.Divisor)
    );
  EXPECT_EQ (P.Com1.Divisor (), C.Divisor);
  EXPECT_EQ (P.Com2.Divisor (), C.Divisor);

  //
  // The next PEIM finds both ports set up and the SuperIO active.
  //
  P.Bus.ClearTrace ();
  EXPECT_EQ (DabrelPeiDebugOutputConstructor (nullptr, P.Pei.Pointer ()), EFI_SUCCESS);
  EXPECT_TRACE (
    SioProbe (0x01, 0x01) + BaudSelector (C.Selector, 0x6F) +
    PortProbe (Primary, 0x03, C.Divisor) + PortProbe (Secondary, 0x03, C.Divisor)
    );
}

INSTANTIATE_TEST_SUITE_P (
  Selectors,
  PeiBringUpTest,
  ::testing::Values (
    BringUpCase{ "Rate115200", 0x00, 1 },
    BringUpCase{ "Rate57600", 0x02, 2 },
    BringUpCase{ "Rate19200", 0x04, 6 },
    BringUpCase{ "Rate9600", 0x06, 12 },
    BringUpCase{ "OtherBitsIgnored", 0xF9, 1 }
    ),
  [] (const ::testing::TestParamInfo<BringUpCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A failed assertion in PEI: its line on both UARTs whatever the mask (a
// HOB of 0 here, and the CMOS bytes are not read), post code 0xD2, then the
// breakpoint.
//
TEST_F (PeiDebugLibTest, AssertionWritesTheLineThenPostCodeThenBreaks) {
  Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, Pei::Le (0, 4));
  Platform.Bus.ClearTrace ();

  const std::string  File = Bench::AssertFileName ("/src/OvmfPkg/PlatformPei/MemDetect.c");

  DebugAssert (File.c_str (), 83, "MemoryFound");

  ExpectAssertions ("PeiDebugLib", { { "PlatformPei/MemDetect.c", "MemoryFound" } });
  EXPECT_EQ (Platform.Com1.Transmitted (), "ASSERT [PeiDebugLib] " + File + "(83): MemoryFound\r\n");
  EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Io, 0x70, 2).empty ());
}

//
// A NULL format: the format assertion fires (its line, 0xD2, breakpoint)
// and nothing of the message reaches the UARTs.
//
TEST_F (PeiDebugLibTest, NullFormatAssertsAndPrintsNothing) {
  Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, Pei::Le (0xFFFFFFFF, 4));
  DebugPrint (DEBUG_ERROR, nullptr);

  ExpectAssertions ("PeiDebugLib", { { "DabrelDebugLib/DebugLib.c", Bench::NullFormatAssertDescription } });
  EXPECT_EQ (Bench::AssertionsIn (Platform.Com1.Transmitted ()).size (), 1u);
  EXPECT_EQ (Platform.Com1.Transmitted ().find ("ASSERT"), 0u);
}
