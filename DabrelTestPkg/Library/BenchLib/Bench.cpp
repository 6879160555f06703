/** @file
  The bench fixture and the assertion-line reader.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>

#include <regex>
#include <sstream>

namespace Bench {

const char  StatusAssertDescription[] = "!(((INTN)(RETURN_STATUS)(Status)) < 0)";

std::vector<AssertReport>
AssertionsIn (const std::string &Text)
{
  static const std::regex    Line ("ASSERT \\[([^\\]]*)\\] (.*)\\(([0-9]+)\\): ([^\r\n]*)\r?\n");
  std::vector<AssertReport>  Out;

  for (std::sregex_iterator It (Text.begin (), Text.end (), Line), End; It != End; ++It) {
    Out.push_back ({ (*It)[1], (*It)[2], (unsigned)std::stoul ((*It)[3]), (*It)[4] });
  }

  return Out;
}

void
BenchTest::TearDown ()
{
  EXPECT_EQ (Platform.Pool.LiveHandleBuffers (), 0u) << "a LocateHandleBuffer buffer was not freed";
  EXPECT_EQ (Platform.Pool.BadFrees (), 0u) << "FreePool of memory the pool did not hand out";
}

std::vector<AssertReport>
BenchTest::Assertions () const
{
  EXPECT_EQ (Platform.Com1.Transmitted (), Platform.Com2.Transmitted ()) << "the two UARTs carried different bytes";
  return AssertionsIn (Platform.Com1.Transmitted ());
}

void
BenchTest::ExpectAssertions (const std::string &Module, const std::vector<ExpectedAssert> &Expected) const
{
  std::vector<AssertReport>  Reports = Assertions ();
  std::ostringstream         Seen;

  for (const AssertReport &R : Reports) {
    Seen << "\n  [" << R.Module << "] " << R.File << "(" << R.Line << "): " << R.Description;
  }

  ASSERT_EQ (Reports.size (), Expected.size ()) << "assertions seen:" << Seen.str ();
  for (size_t Index = 0; Index < Reports.size (); Index++) {
    const AssertReport    &R      = Reports[Index];
    const std::string     &Suffix = Expected[Index].FileSuffix;

    EXPECT_EQ (R.Module, Module);
    EXPECT_TRUE ((R.File.size () >= Suffix.size ()) && (R.File.compare (R.File.size () - Suffix.size (), Suffix.size (), Suffix) == 0))
      << "assertion in " << R.File << ", expected one in " << Suffix;
    EXPECT_GT (R.Line, 0u);
    EXPECT_NE (R.Description.find (Expected[Index].Fragment), std::string::npos)
      << "description \"" << R.Description << "\" does not name \"" << Expected[Index].Fragment << "\"";
  }

  const std::vector<uint8_t>  &Codes = Platform.PostCodes.Codes ();

  ASSERT_EQ (Codes.size (), Expected.size ());
  for (uint8_t Code : Codes) {
    EXPECT_EQ (Code, 0xD2);
  }

  const auto  &Hits = Platform.Cpu.Breakpoints ();

  ASSERT_EQ (Hits.size (), Expected.size ());
  for (size_t Index = 0; Index < Hits.size (); Index++) {
    EXPECT_GE (Hits[Index].PostCodes, Index + 1) << "breakpoint " << Index << " came before its post code";
  }
}

} // namespace Bench
