/** @file
  Debug mask policy of the PEI instance of the platform debug-output
  library.

  A PEIM may execute in place from flash before permanent memory exists, so
  this library writes no module global. The mask is the build default when
  non-zero, else the first debug-mask HOB once one exists (whatever it
  holds), else CMOS bytes 0x7A..0x7D. What it has resolved is kept in the
  UART library's state HOB (DabrelUartPeiStateHob), so that a message
  neither reads CMOS nor searches the whole HOB list every time. There is no Debug Mask protocol, no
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
#include <Guid/DabrelUartState.h>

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
  Find the first debug-mask HOB at or after a HOB of the list.

  @param[in] Hob  A HOB of the list (the first, or one that follows all the
                  HOBs already searched).

  @return The mask HOB's data, or NULL.
**/
STATIC
VOID *
FindDebugMaskHob (
  IN VOID  *Hob
  )
{
  for (Hob = GetNextGuidHob (&gEfiGenericVariableGuid, Hob); Hob != NULL; Hob = GetNextGuidHob (&gEfiGenericVariableGuid, GET_NEXT_HOB (Hob))) {
    if (GET_GUID_HOB_DATA_SIZE (Hob) >= DEBUG_MASK_HOB_DATA_SIZE) {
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

/**
  PEI has no debug hook: its level mask is 0 (DabrelDebugMessageMasks), so
  this is never called.

  @param[in] Message  Unused.
  @param[in] Length   Unused.
**/
VOID
EFIAPI
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  )
{
}

/**
  The first test of a message. PEI has no debug hook, so the debug mask is
  resolved at once: nothing needs to come before it.

  @param[out] HookMask   0.
  @param[out] DebugMask  The debug mask (ResolveDebugMask).

  @retval TRUE  Always.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageMasks (
  OUT UINT32  *HookMask,
  OUT UINT32  *DebugMask
  )
{
  *HookMask  = 0;
  *DebugMask = ResolveDebugMask ();
  return TRUE;
}

/**
  Return the debug mask for the message being routed: the build default
  when non-zero, else the first debug-mask HOB, else the CMOS bytes.

  Once the PEI core has a HOB list, what has been resolved is kept in the
  state HOB of the UART library: a mask taken from a debug-mask HOB is
  final (HOBs are never removed, so the first stays the first); a CMOS
  mask is kept until a debug-mask HOB appears. Such a HOB can only be one
  built since the last message, past the part of the list already
  searched, so only the new HOBs are searched: a message costs one walk to
  the state HOB and no CMOS access.

  @return The 32-bit debug mask.
**/
UINT32
EFIAPI
ResolveDebugMask (
  VOID
  )
{
  UINT32                      Mask;
  VOID                        *HobList;
  DABREL_UART_STATE           *State;
  EFI_HOB_HANDOFF_INFO_TABLE  *Handoff;
  UINT32                      Searched;
  VOID                        *HobData;

  Mask = PcdGet32 (DefaultDebugMask);
  if (Mask != 0) {
    return Mask;
  }

  HobList = PeiHobList ();
  if (HobList == NULL) {
    return DabrelCmosReadLe32 (CMOS_DEBUG_MASK_FIRST, CMOS_DEBUG_MASK_BYTES);
  }

  State = DabrelUartPeiStateHob (TRUE);
  if ((State != NULL) && (State->MaskSource == DABREL_MASK_SOURCE_HOB)) {
    return State->Mask;
  }

  //
  // The first HOB is the hand-off HOB; its end-of-list address is where
  // the next HOB will be built.
  //
  Handoff  = (EFI_HOB_HANDOFF_INFO_TABLE *)HobList;
  Searched = (State != NULL) ? State->MaskHobsSearched : 0;
  HobData  = FindDebugMaskHob ((UINT8 *)HobList + Searched);
  if (HobData != NULL) {
    Mask = ReadUnaligned32 ((UINT32 *)HobData);
    if (State != NULL) {
      State->Mask       = Mask;
      State->MaskSource = DABREL_MASK_SOURCE_HOB;
    }

    return Mask;
  }

  if ((State == NULL) || (State->MaskSource != DABREL_MASK_SOURCE_CMOS)) {
    Mask = DabrelCmosReadLe32 (CMOS_DEBUG_MASK_FIRST, CMOS_DEBUG_MASK_BYTES);
    if (State == NULL) {
      return Mask;
    }

    State->Mask       = Mask;
    State->MaskSource = DABREL_MASK_SOURCE_CMOS;
  }

  State->MaskHobsSearched = (UINT32)((UINTN)Handoff->EfiEndOfHobList - (UINTN)HobList);
  return State->Mask;
}
