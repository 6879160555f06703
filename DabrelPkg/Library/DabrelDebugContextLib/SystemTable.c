/** @file
  What the phases with a system table share (DXE; SMM at load time only,
  while the SMM core dispatches the image during DXE): lookups in the
  recorded system table's configuration table. These phases build no
  HOBs.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/HobList.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugContextLib.h>

/**
  Find a configuration table entry of the recorded system table.

  @param[in] Guid  The entry's VendorGuid.

  @return The first such entry's VendorTable, or NULL (none, or no system
          table recorded).
**/
VOID *
EFIAPI
DabrelDebugConfigurationTable (
  IN CONST EFI_GUID  *Guid
  )
{
  EFI_SYSTEM_TABLE  *SystemTable;
  UINTN             Index;

  SystemTable = DabrelDebugSystemTable ();
  if ((SystemTable == NULL) || (SystemTable->ConfigurationTable == NULL)) {
    return NULL;
  }

  for (Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, Guid)) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

/**
  @return The HOB list the configuration table names, or NULL.
**/
VOID *
EFIAPI
DabrelDebugHobList (
  VOID
  )
{
  return DabrelDebugConfigurationTable (&gEfiHobListGuid);
}

/**
  Only PEI builds HOBs.

  @param[in] Guid  Unused.
  @param[in] Size  Unused.

  @return NULL.
**/
VOID *
EFIAPI
DabrelDebugBuildGuidHob (
  IN CONST EFI_GUID  *Guid,
  IN UINTN           Size
  )
{
  return NULL;
}
