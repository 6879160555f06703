/** @file
  The fake EFI_BOOT_SERVICES table. Its members reach the pool, events and
  protocol database of the current platform; members the bench does not
  model abort the test with the service's name.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

namespace Sim {

class BootServices {
public:
  BootServices ();
  EFI_BOOT_SERVICES *Table () { return &mTable; }

private:
  EFI_BOOT_SERVICES    mTable;
};

} // namespace Sim
