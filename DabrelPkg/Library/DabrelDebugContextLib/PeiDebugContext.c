/** @file
  The debug library's hold on PEI: the PEI core's HOB list, and nothing
  else. PEI has no system table, no boot services to end, no debug hook
  and no TPL; its image runs in place from flash, so nothing here keeps
  state.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugContextLib.h>
#include <Library/PeiServicesLib.h>

/**
  PEI has nothing to start.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  Unused.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
DabrelDebugContextStart (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return EFI_SUCCESS;
}

/**
  PEI registers nothing: the PEI core neither unloads a PEIM nor runs its
  destructors.
**/
VOID
EFIAPI
DabrelDebugContextStop (
  VOID
  )
{
}

/**
  @return NULL: PEI has no system table.
**/
EFI_SYSTEM_TABLE *
EFIAPI
DabrelDebugSystemTable (
  VOID
  )
{
  return NULL;
}

/**
  PEI has no ExitBootServices: boot services, and the OS, come later.

  @retval FALSE  Always.
**/
BOOLEAN
EFIAPI
DabrelDebugAtRuntime (
  VOID
  )
{
  return FALSE;
}

/**
  @param[in] MaxTpl  Unused.

  @return NULL: PEI has no boot services.
**/
EFI_BOOT_SERVICES *
EFIAPI
DabrelDebugBootServices (
  IN EFI_TPL  MaxTpl
  )
{
  return NULL;
}

/**
  @param[in] Guid  Unused.

  @return NULL: PEI has no configuration table.
**/
VOID *
EFIAPI
DabrelDebugConfigurationTable (
  IN CONST EFI_GUID  *Guid
  )
{
  return NULL;
}

/**
  @return The PEI core's HOB list, or NULL while it has none.
**/
VOID *
EFIAPI
DabrelDebugHobList (
  VOID
  )
{
  VOID  *HobList;

  //
  // PeiServicesGetHobList, not HobLib's GetHobList: the latter asserts when
  // the PEI core has no list yet, and the assertion would come back here.
  // The PEI core reports success with a NULL list before its memory
  // services are up, and its library constructors run before that.
  //
  HobList = NULL;
  if (EFI_ERROR (PeiServicesGetHobList (&HobList))) {
    return NULL;
  }

  return HobList;
}

/**
  Build a GUID HOB with Size data bytes.

  @param[in] Guid  HOB name.
  @param[in] Size  Data bytes.

  @return The HOB's data, or NULL.
**/
VOID *
EFIAPI
DabrelDebugBuildGuidHob (
  IN CONST EFI_GUID  *Guid,
  IN UINTN           Size
  )
{
  EFI_HOB_HANDOFF_INFO_TABLE  *HobList;
  EFI_HOB_GUID_TYPE           *Hob;

  HobList = DabrelDebugHobList ();
  if ((HobList == NULL) || ((HobList->EfiEndOfHobList & 0x7) != 0) ||
      (Size > MAX_UINT16 - sizeof (EFI_HOB_GUID_TYPE)))
  {
    return NULL;
  }

  Hob = NULL;
  if (EFI_ERROR (PeiServicesCreateHob (EFI_HOB_TYPE_GUID_EXTENSION, (UINT16)(sizeof (EFI_HOB_GUID_TYPE) + Size), (VOID **)&Hob)) ||
      (Hob == NULL))
  {
    return NULL;
  }

  CopyGuid (&Hob->Name, Guid);
  return Hob + 1;
}

/**
  The first test of a message. PEI has no debug hook.

  @param[out] HookMask  0.

  @retval TRUE  Always.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageHook (
  OUT UINT32  *HookMask
  )
{
  *HookMask = 0;
  return TRUE;
}

/**
  PEI keeps no set of entered sinks: the image runs in place from flash and
  has no data it can write, and its sinks (the memory log's HOBs and the
  UARTs) call nothing that prints.

  @return NULL.
**/
UINT8 *
EFIAPI
DabrelDebugSinksEntered (
  VOID
  )
{
  return NULL;
}
