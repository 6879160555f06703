/** @file
  The fake EFI_SYSTEM_TABLE.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/HobList.hpp>
#include <Sim/SystemTable.hpp>

extern "C" {
extern EFI_GUID  gEfiHobListGuid;
}

namespace Sim {

namespace {

CHAR16  mVendor[] = { 'D', 'a', 'b', 'r', 'e', 'l', ' ', 'b', 'e', 'n', 'c', 'h', 0 };

} // namespace

SystemTable::SystemTable (EFI_BOOT_SERVICES *Boot, EFI_RUNTIME_SERVICES *Runtime)
{
  std::memset (&mTable, 0, sizeof (mTable));
  mTable.Hdr.Signature    = EFI_SYSTEM_TABLE_SIGNATURE;
  mTable.Hdr.Revision     = EFI_SYSTEM_TABLE_REVISION;
  mTable.Hdr.HeaderSize   = sizeof (EFI_SYSTEM_TABLE);
  mTable.FirmwareVendor   = mVendor;
  mTable.FirmwareRevision = 0x00010000;
  mTable.BootServices     = Boot;
  mTable.RuntimeServices  = Runtime;
  Sync ();
}

void
SystemTable::Sync ()
{
  mTable.NumberOfTableEntries = mConfig.size ();
  mTable.ConfigurationTable   = mConfig.empty () ? nullptr : mConfig.data ();
}

void
SystemTable::AddConfigurationTable (const EFI_GUID &Guid, VOID *Table)
{
  mConfig.push_back ({ Guid, Table });
  Sync ();
}

void
SystemTable::ClearConfigurationTables ()
{
  mConfig.clear ();
  Sync ();
}

void
SystemTable::InstallHobList (HobList &List)
{
  AddConfigurationTable (gEfiHobListGuid, List.Data ());
}

void
SystemTable::InstallGuardedHobList (HobList &List)
{
  AddConfigurationTable (gEfiHobListGuid, List.GuardedCopy ());
}

} // namespace Sim
