/** @file
  The one walk of a HOB list that every part of the debug library uses, in
  every phase.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugContextLib.h>

/**
  Find the first GUID HOB named Guid, at or after Hob, whose data holds at
  least MinimumSize bytes.

  The walk follows HobLength from HOB to HOB up to the end-of-list HOB. A
  length shorter than a HOB header ends it as a corrupt list: the walk
  would otherwise stand still or run backwards into itself. HobLength is
  all that says how many bytes of a HOB exist: a GUID HOB's name is
  compared only when the length holds a whole GUID-extension header and
  MinimumSize data bytes, and one that is too short is passed over like
  any other HOB.

  @param[in] Hob          A HOB of the list, or NULL.
  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB, or NULL.
**/
EFI_HOB_GUID_TYPE *
EFIAPI
DabrelDebugNextGuidHob (
  IN CONST VOID      *Hob,
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  )
{
  EFI_PEI_HOB_POINTERS  Walk;

  if ((Hob == NULL) || (MinimumSize > MAX_UINT16)) {
    return NULL;
  }

  for (Walk.Raw = (UINT8 *)Hob; Walk.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST; Walk.Raw += Walk.Header->HobLength) {
    if (Walk.Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }

    if ((Walk.Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION) &&
        (Walk.Header->HobLength >= sizeof (EFI_HOB_GUID_TYPE) + MinimumSize) &&
        CompareGuid (&Walk.Guid->Name, Guid))
    {
      return Walk.Guid;
    }
  }

  return NULL;
}

/**
  Find the data of the first GUID HOB named Guid that holds at least
  MinimumSize bytes, in the HOB list.

  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB's data, or NULL.
**/
VOID *
EFIAPI
DabrelDebugFindGuidHob (
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  )
{
  EFI_HOB_GUID_TYPE  *Hob;

  Hob = DabrelDebugNextGuidHob (DabrelDebugHobList (), Guid, MinimumSize);
  return (Hob != NULL) ? (VOID *)(Hob + 1) : NULL;
}
