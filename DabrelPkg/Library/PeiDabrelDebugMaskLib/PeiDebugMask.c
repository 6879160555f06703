/** @file
  Debug mask policy of the PEI instance of the platform debug-output
  library.

  A PEIM may execute in place from flash before permanent memory exists, so
  this library writes no module global. The mask is the build default when
  non-zero, else the first debug-mask HOB once one exists (whatever it
  holds), else CMOS bytes 0x7A..0x7D. There is no Debug Mask protocol, no
  "EFIDebug" variable (DabrelDebugMaskPei turns it into the HOB), no hook
  and no USB sink in PEI.

  The HOB list is reached through the PEI services table. Before the PEI
  core has a HOB list (or a services table) the mask falls back to CMOS.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Guid/DebugMask.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/HobLib.h>
#include <Library/PcdLib.h>
#include <Library/PeiServicesLib.h>

#include <DabrelLegacyIo.h>

///
/// Data bytes a debug-mask HOB must hold: the mask is the low half of a
/// 64-bit value, so that a producer may store a UINT32 or a UINT64.
///
#define DEBUG_MASK_HOB_DATA_SIZE  sizeof (UINT64)

/**
  @return The PEI core's HOB list, or NULL while it has none.
**/
STATIC
VOID *
PeiHobList (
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
  Find the data of the first GUID HOB named Guid holding at least
  MinimumSize bytes.

  @param[in] HobList      The HOB list, or NULL.
  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB's data, or NULL when there is no such HOB or no HOB list.
**/
STATIC
VOID *
FindPeiGuidHobData (
  IN VOID            *HobList,
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  )
{
  VOID  *Hob;

  if (HobList == NULL) {
    return NULL;
  }

  for (Hob = GetNextGuidHob (Guid, HobList); Hob != NULL; Hob = GetNextGuidHob (Guid, GET_NEXT_HOB (Hob))) {
    if (GET_GUID_HOB_DATA_SIZE (Hob) >= MinimumSize) {
      return GET_GUID_HOB_DATA (Hob);
    }
  }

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
  Return the debug mask for the message being routed: the build default
  when non-zero, else the first debug-mask HOB, else the CMOS bytes.

  @return The 32-bit debug mask.
**/
UINT32
EFIAPI
ResolveDebugMask (
  VOID
  )
{
  UINT32  Mask;
  VOID    *HobData;

  Mask = PcdGet32 (DefaultDebugMask);
  if (Mask != 0) {
    return Mask;
  }

  HobData = FindPeiGuidHobData (PeiHobList (), &gEfiGenericVariableGuid, DEBUG_MASK_HOB_DATA_SIZE);
  if (HobData != NULL) {
    return ReadUnaligned32 ((UINT32 *)HobData);
  }

  return DabrelCmosReadLe32 (CMOS_DEBUG_MASK_FIRST, CMOS_DEBUG_MASK_BYTES);
}
