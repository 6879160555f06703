/** @file
  The bench fixture and the assertion-line reader.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>

#include <regex>
#include <sstream>

namespace Bench {

std::vector<AssertReport>
AssertionsIn (const std::string &Text)
{
  static const std::regex    Line ("ASSERT \\[([^\\]]*)\\] (.*)\\(([0-9]+)\\): ([^\n]*)\n");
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
BenchTest::ExpectAssertions (
  const std::string               &Module,
  const std::string               &FileSuffix,
  const std::vector<std::string>  &DescriptionFragments
  ) const
{
  std::vector<AssertReport>  Reports = Assertions ();
  std::ostringstream         Seen;

  for (const AssertReport &R : Reports) {
    Seen << "\n  [" << R.Module << "] " << R.File << "(" << R.Line << "): " << R.Description;
  }

  ASSERT_EQ (Reports.size (), DescriptionFragments.size ()) << "assertions seen:" << Seen.str ();
  for (size_t Index = 0; Index < Reports.size (); Index++) {
    const AssertReport  &R = Reports[Index];

    EXPECT_EQ (R.Module, Module);
    EXPECT_GE (R.File.size (), FileSuffix.size ());
    EXPECT_EQ (R.File.substr (R.File.size () - std::min (R.File.size (), FileSuffix.size ())), FileSuffix);
    EXPECT_GT (R.Line, 0u);
    EXPECT_NE (R.Description.find (DescriptionFragments[Index]), std::string::npos)
      << "description \"" << R.Description << "\" does not name \"" << DescriptionFragments[Index] << "\"";
  }

  const std::vector<uint8_t>  &Codes = Platform.PostCodes.Codes ();

  ASSERT_EQ (Codes.size (), DescriptionFragments.size ());
  for (uint8_t Code : Codes) {
    EXPECT_EQ (Code, 0xD2);
  }

  const auto  &Hits = Platform.Cpu.Breakpoints ();

  ASSERT_EQ (Hits.size (), DescriptionFragments.size ());
  for (size_t Index = 0; Index < Hits.size (); Index++) {
    EXPECT_GE (Hits[Index].PostCodes, Index + 1) << "breakpoint " << Index << " came before its post code";
  }
}

} // namespace Bench
