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

/// The description ASSERT_EFI_ERROR and ASSERT_RETURN_ERROR report.
extern const char  StatusAssertDescription[];

/// The assertion lines in Text, in order.
std::vector<AssertReport>
AssertionsIn (const std::string &Text);

///
/// Fixture: a fresh simulated platform per test. At the end of every test
/// it checks that the code under test freed each handle buffer it was given
/// and freed nothing it did not own.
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
