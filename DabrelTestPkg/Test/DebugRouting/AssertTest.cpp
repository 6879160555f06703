/** @file
  The assertion path, reached through EDK II's real ASSERT macros: one line
  on both UARTs whatever the masks hold, never to the hook or the USB sink,
  then post code 0xD2 on port 0xCB0, then the breakpoint, after which the
  caller goes on.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugRoutingTest.hpp"

namespace {

/// The assertion line this module prints (its BASE_NAME is DebugRouting).
/// PrintLib writes each line feed of a format as CR LF.
std::string
AssertLine (const std::string &File, unsigned Line, const std::string &Description)
{
  return "ASSERT [DebugRouting] " + File + "(" + std::to_string (Line) + "): " + Description + "\r\n";
}

} // namespace

class DebugAssertTest : public DebugRoutingFixture {
protected:
  /// One post code 0xD2, the last access made, with the breakpoint right
  /// after it.
  void ExpectPostCodeThenBreakpoint () const
  {
    const auto  &Trace = Platform.Bus.Trace ();

    ASSERT_FALSE (Trace.empty ());
    EXPECT_EQ (Trace.back (), Sim::IoWr (0xCB0, 0xD2));
    EXPECT_EQ (Platform.PostCodes.Codes (), (std::vector<uint8_t>{ 0xD2 }));
    ASSERT_EQ (Platform.Cpu.Breakpoints ().size (), 1u);
    EXPECT_EQ (Platform.Cpu.Breakpoints ()[0].PostCodes, 1u);
    EXPECT_EQ (Platform.Cpu.Breakpoints ()[0].TraceLength, Trace.size ()) << "the breakpoint comes right after the post code";
  }
};

TEST_F (DebugAssertTest, LineGoesToTheUartsOnlyEvenWithAllMasksShut) {
  Board  S;

  S.HookMask  = 0xFFFFFFFF;
  S.DebugMask = 0;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  volatile int  Value     = 2;
  bool          WentOn    = false;
  const unsigned  Line    = __LINE__ + 1;
  ASSERT (Value == 3);
  WentOn = true;

  EXPECT_TRUE (WentOn) << "the caller goes on after the breakpoint";
  EXPECT_EQ (UartText (), AssertLine (Bench::AssertFileName (__FILE__), Line, "Value == 3"));
  EXPECT_TRUE (Hook.MaskQueries.empty ()) << "the assertion does not consult the hook";
  EXPECT_TRUE (Hook.Messages.empty ());
  EXPECT_TRUE (Usb.Writes.empty ());
  ExpectPostCodeThenBreakpoint ();
}

//
// ASSERT_EFI_ERROR and ASSERT_RETURN_ERROR: the status message is a DEBUG
// print at DEBUG_ERROR and goes to every sink that takes that level; the
// assertion line after it to the UARTs only.
//
class DebugAssertStatusTest : public DebugAssertTest, public ::testing::WithParamInterface<bool> {};

TEST_P (DebugAssertStatusTest, StatusMessageIsPrintedThenTheLine) {
  const bool  Efi = GetParam ();
  Board       S;

  S.HookMask = 0x80000000;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  unsigned  Line;

  if (Efi) {
    EFI_STATUS  Status = EFI_DEVICE_ERROR;

    Line = __LINE__ + 1;
    ASSERT_EFI_ERROR (Status);
  } else {
    RETURN_STATUS  Status = RETURN_DEVICE_ERROR;

    Line = __LINE__ + 1;
    ASSERT_RETURN_ERROR (Status);
  }

  const std::string  Message = Efi ? "\r\nASSERT_EFI_ERROR (Status = Device Error)\r\n" : "\r\nASSERT_RETURN_ERROR (Status = Device Error)\r\n";

  EXPECT_EQ (
    UartText (),
    Message + AssertLine (Bench::AssertFileName (__FILE__), Line, Efi ? Bench::StatusAssertDescription : Bench::ReturnStatusAssertDescription)
    );
  EXPECT_EQ (HookTexts (), (std::vector<std::string>{ Message }));
  EXPECT_EQ (UsbWrites (), (std::vector<std::string>{ Message + std::string (1, '\0') }));
  ExpectPostCodeThenBreakpoint ();
}

INSTANTIATE_TEST_SUITE_P (
  Macros,
  DebugAssertStatusTest,
  ::testing::Bool (),
  [] (const ::testing::TestParamInfo<bool> &Info) { return Info.param ? "AssertEfiError" : "AssertReturnError"; }
  );

//
// A NULL format trips the routing's own assertion and the message is
// dropped: no sink gets anything but the assertion line on the UARTs.
//
TEST_F (DebugAssertTest, NullFormatAssertsAndDropsTheMessage) {
  Board  S;

  S.HookMask = 0xFFFFFFFF;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  DebugPrint (kError, nullptr);

  std::vector<Bench::AssertReport>  Reports = Bench::AssertionsIn (UartText ());

  ASSERT_EQ (Reports.size (), 1u) << UartText ();
  EXPECT_EQ (Reports[0].Module, "DebugRouting");
  EXPECT_EQ (Reports[0].Description, Bench::NullFormatAssertDescription);
  EXPECT_EQ (UartText (), AssertLine (Reports[0].File, Reports[0].Line, Reports[0].Description)) << "nothing but the line";
  //
  // The routing's own check, in the debug library's DebugLib.c: by path
  // where the macros pass one, and by the line in every tree (newer trees
  // pass only the base name, which other DebugLib.c files share).
  //
  EXPECT_TRUE (Bench::AssertFileIs (Reports[0].File, "DabrelDebugLib/DebugLib.c")) << Reports[0].File;
  EXPECT_EQ (Reports[0].Line, Bench::SourceLine ("DabrelPkg/Library/DabrelDebugLib/DebugLib.c", "RouteDebugMessage (", "ASSERT (Format != NULL)"));
  EXPECT_TRUE (Hook.Messages.empty ());
  EXPECT_TRUE (Usb.Writes.empty ());
  ExpectPostCodeThenBreakpoint ();
}

//
// An assertion line longer than 255 characters is cut and loses its line
// feed.
//
TEST_F (DebugAssertTest, LongLineIsCutAndLosesItsLineFeed) {
  ASSERT_NO_FATAL_FAILURE (Start ());
  const std::string  File (300, 'f');

  DebugAssert (File.c_str (), 7, "x");

  EXPECT_EQ (UartText (), AssertLine (File, 7, "x").substr (0, 255));
  ExpectPostCodeThenBreakpoint ();
}
