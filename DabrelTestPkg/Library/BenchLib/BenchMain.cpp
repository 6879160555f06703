/** @file
  main() of every bench test binary. The runner starts each test in a
  process of its own with --gtest_filter, so module globals of the code
  under test start at their load-time values, as in a freshly loaded image.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <gtest/gtest.h>

int
main (int argc, char *argv[])
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
