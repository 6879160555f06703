/** @file
  The bench fixture and the assertion-line reader.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>

extern "C" {
#include <Base.h>

#include "MacroTexts.h"
}

#include <fstream>
#include <regex>
#include <sstream>

namespace Bench {

namespace {

// Turns the text a simulated UART carried into assertion records and checks them against the post
// codes and breakpoints of the same run. Expected assertions enter through ExpectAssertions, which
// gets its records from Assertions, which in turn parses Com1's bytes with AssertionsIn. File
// names go through helpers that first probe whether the assertion macros report base names or
// paths. TearDown then turns leftover pool, boot-service and image faults into test failures.
std::string
BaseName (const std::string &Path)
{
  const size_t  Slash = Path.find_last_of ('/');

  return (Slash == std::string::npos) ? Path : Path.substr (Slash + 1);
}

bool
EndsWith (const std::string &Text, const std::string &Suffix)
{
  // The size test must come first: with a longer suffix the subtraction would wrap and compare
  // would throw.
  return (Text.size () >= Suffix.size ()) && (Text.compare (Text.size () - Suffix.size (), Suffix.size (), Suffix) == 0);
}

/// Whether the tree's assertion macros pass base names, found from one
/// assertion raised in a C source of the bench.
bool
MacrosPassBaseName ()
{
  const CHAR8        *Compiler = nullptr;
  const std::string  Passed    = BenchAssertFileName (&Compiler);

  // If the compiler was itself given a bare name, both strings are equal and the answer is false,
  // so names are then handled as full paths.
  return (Passed != Compiler) && (Passed == BaseName (Compiler));
}

} // namespace

const std::string  StatusAssertDescription       = BenchEfiStatusAssertDescription ();
const std::string  ReturnStatusAssertDescription = BenchReturnStatusAssertDescription ();
const std::string  NullFormatAssertDescription   = BenchNullFormatAssertDescription ();

std::string
AssertFileName (const std::string &Path)
{
  return MacrosPassBaseName () ? BaseName (Path) : Path;
}

bool
AssertFileIs (const std::string &Reported, const std::string &PathSuffix)
{
  if (MacrosPassBaseName ()) {
    return Reported == BaseName (PathSuffix);
  }

  // The added slash makes the match start at a directory boundary: "Lib/A.c" matches "/x/Lib/A.c"
  // but not "/x/MyLib/A.c".
  return EndsWith (Reported, "/" + PathSuffix);
}

// Returns the 1-based number of the first line holding Text after the first line holding Anchor,
// or 0 if there is none. The anchor line itself is not searched for Text.
unsigned
SourceLine (const std::string &RepoPath, const std::string &Anchor, const std::string &Text)
{
  //
  // This file is DabrelTestPkg/Library/BenchLib/Bench.cpp of the
  // repository, and BaseTools gives the compiler absolute source paths.
  //
  const std::string  Self = __FILE__;
  const size_t       At   = Self.rfind ("/DabrelTestPkg/Library/BenchLib/");

  if (At == std::string::npos) {
    return 0;
  }

  // At + 1 keeps the slash, so "/src/DabrelTestPkg/..." yields "/src/". A file that cannot be
  // opened gives no lines and ends in the 0 below.
  std::ifstream  In (Self.substr (0, At + 1) + RepoPath);
  std::string    Line;
  unsigned       Number   = 0;
  bool           Anchored = false;

  while (std::getline (In, Line)) {
    Number++;
    if (!Anchored) {
      Anchored = Line.find (Anchor) != std::string::npos;
    } else if (Line.find (Text) != std::string::npos) {
      return Number;
    }
  }

  return 0;
}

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
  for (const std::string &Violation : Platform.Boot.Violations ()) {
    ADD_FAILURE () << "boot service rule broken: " << Violation;
  }

  for (const std::string &Fault : Platform.Images.Faults ()) {
    ADD_FAILURE () << "dangling pointer into an unloaded image: " << Fault;
  }
}

// Each I/O write to the index port raises an interrupt whose handler selects RivalIndex instead,
// keeping the NMI bit: 0x0A becomes 0x8A while NMI is disabled. The hooks hold P by reference.
void
ArmCmosRival (Sim::Platform &P, uint8_t RivalIndex)
{
  P.Cpu.OnInterrupt = [&P, RivalIndex] {
                        P.Cmos.Write (0, 1, (uint8_t)((RivalIndex & 0x7F) | (P.Cmos.NmiDisabled () ? 0x80 : 0x00)));
                      };
  P.Bus.OnAccess = [&P] (const Sim::Access &A) {
                     if (A.IsWrite && (A.Where == Sim::Space::Io) && (A.Address == Sim::Cmos::IndexPort)) {
                       P.Cpu.RaiseInterrupt ();
                     }
                   };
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

  // A fatal check, because the loop below indexes Expected by report position.
  ASSERT_EQ (Reports.size (), Expected.size ()) << "assertions seen:" << Seen.str ();
  for (size_t Index = 0; Index < Reports.size (); Index++) {
    const AssertReport    &R      = Reports[Index];
    const std::string     &Suffix = Expected[Index].FileSuffix;

    EXPECT_EQ (R.Module, Module);
    EXPECT_TRUE (AssertFileIs (R.File, Suffix)) << "assertion in " << R.File << ", expected one in " << Suffix;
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
    // Breakpoint 0 needs at least one post code written by then, breakpoint 2 at least three.
    EXPECT_GE (Hits[Index].PostCodes, Index + 1) << "breakpoint " << Index << " came before its post code";
  }
}

} // namespace Bench
