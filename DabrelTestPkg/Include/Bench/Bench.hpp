/** @file
  GoogleTest side of the host bench: the fixture every bench test derives
  from, and readers for what the debug library leaves on the UARTs.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <gtest/gtest.h>

#include <Sim/Platform.hpp>

#include <string>
#include <vector>

namespace Bench {

///
/// One assertion line as the debug library prints it:
///   "ASSERT [<Module>] <File>(<Line>): <Description>\n"
///
struct AssertReport {
  std::string    Module;
  std::string    File;
  unsigned       Line;
  std::string    Description;
};

///
/// An assertion a test expects: raised in a file whose name ends with
/// FileSuffix, with a description that contains Fragment.
///
struct ExpectedAssert {
  std::string    FileSuffix;
  std::string    Fragment;
};

//
// What EDK II's assertion macros pass, taken from the macros of the tree the
// bench is built with (their spelling differs between releases).
//

/// The description ASSERT_EFI_ERROR reports for a variable named Status.
extern const std::string  StatusAssertDescription;

/// The description ASSERT_RETURN_ERROR reports for a variable named Status.
extern const std::string  ReturnStatusAssertDescription;

/// The description ASSERT (Format != NULL) reports in a C source.
extern const std::string  NullFormatAssertDescription;

///
/// The file name the assertion macros pass for a source the compiler was
/// given as Path: the path itself, or its base name in trees whose macros
/// use the compiler's __FILE_NAME__.
///
std::string
AssertFileName (const std::string &Path);

///
/// Whether Reported, a file name from an assertion line, names the source
/// whose path ends with PathSuffix ("DabrelDebugLib/DebugLib.c"), as far as
/// the tree's macros let the two be told apart: by the path's last
/// components where they pass a path, by the base name where they pass
/// only that.
///
bool
AssertFileIs (const std::string &Reported, const std::string &PathSuffix);

///
/// The 1-based number of the first line of the repository file RepoPath
/// ("DabrelPkg/Library/...") that contains Text and comes after the first
/// line that contains Anchor (a function's name, say); 0 when there is
/// none. Lets a test pin an assertion to its source line where the file
/// name alone no longer identifies the source.
///
unsigned
SourceLine (const std::string &RepoPath, const std::string &Anchor, const std::string &Text);

///
/// Another user of the RTC at a higher TPL (the RTC driver's timer work, an
/// SMI handler): every index write that the code under test makes to port
/// 0x70 raises an interrupt whose handler selects CMOS index RivalIndex,
/// with the NMI-disable bit as it stands. A read that the handler splits
/// returns the byte at RivalIndex instead of the one asked for. The
/// handler runs at once while interrupts are on, else once they are on
/// again.
///
void
ArmCmosRival (Sim::Platform &P, uint8_t RivalIndex);

/// The assertion lines in Text, in order.
std::vector<AssertReport>
AssertionsIn (const std::string &Text);

///
/// Fixture: a fresh simulated platform per test. At the end of every test
/// it checks that the code under test freed each handle buffer it was given
/// and freed nothing it did not own, broke no boot-service rule, and that
/// nothing an unloaded image left registered was called or handed out
/// (Sim/Images.hpp).
///
class BenchTest : public ::testing::Test {
protected:
  void TearDown () override;

  /// The assertions reported on COM1; COM2 must have carried the same bytes.
  std::vector<AssertReport> Assertions () const;

  ///
  /// Check that exactly the given assertions were reported, in order,
  /// through the whole assertion path: one line each on both UARTs, from
  /// Module; one post code 0xD2 each; one breakpoint each, taken after its
  /// post code was written.
  ///
  void ExpectAssertions (const std::string &Module, const std::vector<ExpectedAssert> &Expected) const;

  Sim::Platform    Platform;
};

} // namespace Bench
