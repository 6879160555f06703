/** @file
  The fake EFI_BOOT_SERVICES table. Its members reach the pool, events and
  protocol database of the current platform; members the bench does not
  model abort the test with the service's name.

  It keeps UEFI's rules, as the DXE core enforces them by assertions and
  hangs: AllocatePool, FreePool, LocateHandleBuffer and LocateProtocol
  above TPL_NOTIFY, and every service once ExitBootServices has begun (its
  notifications included, which run after the memory map is final), are
  refused with EFI_UNSUPPORTED and recorded as violations; the bench
  fixture fails every test that leaves one.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <string>
#include <vector>

namespace Sim {

class BootServices {
public:
  BootServices ();
  EFI_BOOT_SERVICES *Table () { return &mTable; }

  ///
  /// ExitBootServices as the DXE core makes it, once the memory map key
  /// matched: from here on no boot service may be called; then the
  /// ExitBootServices event group is signalled, and the system table's
  /// console and BootServices members are cleared.
  ///
  void ExitBootServices ();

  bool Exited () const { return mExited; }

  /// Calls that broke UEFI's rules, one line each, in order.
  const std::vector<std::string> &Violations () const { return mViolations; }

  ///
  /// Whether the service Name may be called now, at most at MaxTpl; when
  /// not, the call is recorded as a violation.
  ///
  bool Allowed (const char *Name, EFI_TPL MaxTpl);

private:
  EFI_BOOT_SERVICES           mTable;
  bool                        mExited = false;
  std::vector<std::string>    mViolations;
};

} // namespace Sim
