/** @file
  The time-stamp counter the memory log tests drive: the module is linked
  with -Wl,--wrap=AsmReadTsc, and every reading returns the next tick and
  may raise an interrupt at that moment (MemoryLogTest.hpp).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "MemoryLogTest.hpp"

extern "C" {

UINT64
EFIAPI
__wrap_AsmReadTsc (
  VOID
  )
{
  uint64_t  Value = Tsc::Next++;

  Tsc::Reads++;
  if (Tsc::OnRead) {
    Tsc::OnRead ();
  }

  return Value;
}
}

namespace Tsc {
uint64_t                Next   = 1000;
std::function<void ()>  OnRead;
unsigned                Reads  = 0;
}

