/** @file
  Warning probe: the compiler warns about this file on purpose (see the
  module's build description).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>

#warning "warning probe: this diagnostic must show up in the build log"

/**
  Give the library one function, so that it has an object to archive.

  @return Always 0.
**/
UINTN
EFIAPI
WarningProbe (
  VOID
  )
{
  return 0;
}
