/** @file
  Image start-up of DabrelDxe.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DabrelDxeTest.hpp"

TEST_F (DabrelDxeTest, StartsAndRegistersForEndOfDxe) {
  ASSERT_EQ (StartImage (), EFI_SUCCESS);
  EXPECT_EQ (gBS, Platform.Boot.Table ());
  ExpectNoAssertion ();
}
