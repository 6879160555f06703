/** @file
  The fake EFI_SYSTEM_TABLE.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

#include <cstddef>
#include <cstring>

extern "C" {
extern EFI_GUID  gEfiHobListGuid;
}

namespace Sim {

namespace {

CHAR16  mVendor[] = { 'D', 'a', 'b', 'r', 'e', 'l', ' ', 'b', 'e', 'n', 'c', 'h', 0 };

} // namespace

SystemTable::SystemTable (EFI_BOOT_SERVICES *Boot, EFI_RUNTIME_SERVICES *Runtime)
{
  // Members not assigned below stay zero, Hdr.CRC32 among them.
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
  // New entries get owner 0, meaning no image. The resize only adds or cuts at the end, so whoever
  // erases from the middle of mConfig must erase the same index of mOwner first.
  mOwner.resize (mConfig.size (), 0);
  mTable.NumberOfTableEntries = mConfig.size ();
  // Adding an entry can move the vector's storage, so the published pointer has to be taken again
  // after each change.
  mTable.ConfigurationTable   = mConfig.empty () ? nullptr : mConfig.data ();
}

// Appends without looking for Guid, so a duplicate can arise; Find then returns the earlier entry.
void
SystemTable::AddConfigurationTable (const EFI_GUID &Guid, VOID *Table)
{
  mConfig.push_back ({ Guid, Table });
  Sync ();
}

// Replaces the entry of Guid, deletes it when Table is null, or appends it when absent. Deleting
// an absent entry gives EFI_NOT_FOUND.
EFI_STATUS
SystemTable::Install (const EFI_GUID &Guid, VOID *Table)
{
  for (size_t Index = 0; Index < mConfig.size (); Index++) {
    if (std::memcmp (&mConfig[Index].VendorGuid, &Guid, sizeof (Guid)) == 0) {
      if (Table == nullptr) {
        mConfig.erase (mConfig.begin () + (std::ptrdiff_t)Index);
        // Without this, Sync would cut the last owner instead: owners {0, 2, 0} less index 0 must
        // become {2, 0}, not {0, 2}.
        mOwner.erase (mOwner.begin () + (std::ptrdiff_t)Index);
      } else {
        mConfig[Index].VendorTable = Table;
        mOwner[Index]              = 0;
      }

      Sync ();
      return EFI_SUCCESS;
    }
  }

  if (Table == nullptr) {
    return EFI_NOT_FOUND;
  }

  AddConfigurationTable (Guid, Table);
  return EFI_SUCCESS;
}

EFI_STATUS
SystemTable::InstallFromImage (const EFI_GUID &Guid, VOID *Table)
{
  EFI_STATUS  Status = Install (Guid, Table);

  // Install left the owner at 0. Only a table inside the image's memory is tied to the running
  // image; one elsewhere, such as in pool, outlives it.
  if (!EFI_ERROR (Status) && (Table != nullptr) && Images::InImage (Table)) {
    for (size_t Index = 0; Index < mConfig.size (); Index++) {
      if (std::memcmp (&mConfig[Index].VendorGuid, &Guid, sizeof (Guid)) == 0) {
        mOwner[Index] = Current ().Images.Running ();
      }
    }
  }

  return Status;
}

// Entries of image Id stay listed but point at Freed, and their GUIDs are returned. Id 0 matches
// nothing, which protects entries without an owner.
std::vector<EFI_GUID>
SystemTable::RetireImage (unsigned Id, VOID *Freed)
{
  std::vector<EFI_GUID>  Retired;

  for (size_t Index = 0; Index < mConfig.size (); Index++) {
    if ((Id != 0) && (mOwner[Index] == Id)) {
      mConfig[Index].VendorTable = Freed;
      Retired.push_back (mConfig[Index].VendorGuid);
    }
  }

  return Retired;
}

VOID *
SystemTable::Find (const EFI_GUID &Guid) const
{
  for (const EFI_CONFIGURATION_TABLE &Entry : mConfig) {
    if (std::memcmp (&Entry.VendorGuid, &Guid, sizeof (Guid)) == 0) {
      return Entry.VendorTable;
    }
  }

  return nullptr;
}

void
SystemTable::ClearConfigurationTables ()
{
  mConfig.clear ();
  mOwner.clear ();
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
