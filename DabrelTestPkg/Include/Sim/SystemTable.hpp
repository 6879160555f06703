/** @file
  The fake EFI_SYSTEM_TABLE with its configuration table.

  An entry that an image installs through the InstallConfigurationTable
  service while it runs, with a table in its own memory, is that image's
  (Images.hpp); when the image is unloaded the entry is left pointing at
  what freed memory holds.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <vector>

namespace Sim {

class HobList;

class SystemTable {
public:
  SystemTable (EFI_BOOT_SERVICES *Boot, EFI_RUNTIME_SERVICES *Runtime);

  EFI_SYSTEM_TABLE *Table () { return &mTable; }

  void SetRevision (UINT32 Revision) { mTable.Hdr.Revision = Revision; }
  void SetConsoleOutHandle (EFI_HANDLE Handle) { mTable.ConsoleOutHandle = Handle; }

  void AddConfigurationTable (const EFI_GUID &Guid, VOID *Table);
  void ClearConfigurationTables ();

  ///
  /// The InstallConfigurationTable service: add an entry, replace the table
  /// of an entry with the same GUID, or remove it when Table is NULL.
  ///
  EFI_STATUS Install (const EFI_GUID &Guid, VOID *Table);

  /// The table installed under Guid, or NULL.
  VOID *Find (const EFI_GUID &Guid) const;

  ///
  /// The InstallConfigurationTable service as an image calls it: Install,
  /// with the entry made the running image's when Table lies in the
  /// image's memory.
  ///
  EFI_STATUS InstallFromImage (const EFI_GUID &Guid, VOID *Table);

  ///
  /// Image Id was unloaded: each entry that is its points at Freed from
  /// now on. Returns their GUIDs.
  ///
  std::vector<EFI_GUID> RetireImage (unsigned Id, VOID *Freed);

  /// Publish List under gEfiHobListGuid (List must outlive its use).
  void InstallHobList (HobList &List);

  /// Publish a guarded copy of List as it stands (HobList::GuardedCopy).
  void InstallGuardedHobList (HobList &List);

private:
  void Sync ();

  EFI_SYSTEM_TABLE                        mTable;
  std::vector<EFI_CONFIGURATION_TABLE>    mConfig;
  std::vector<unsigned>                   mOwner;     ///< Image of each entry, 0 for none.
};

} // namespace Sim
