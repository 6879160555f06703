/** @file
  Debug mask policy of the PEI instance of the platform debug-output
  library.

  A PEIM may execute in place from flash before permanent memory exists, so
  this library writes no module global. The mask is the build default when
  non-zero, else the first debug-mask HOB once one exists (whatever it
  holds), else the CMOS bytes at PcdDebugMaskCmosOffset (0x7A..0x7D). What
  it has resolved is kept in a HOB of its own (Guid/DabrelDebugMaskState.h),
  so that a message neither reads CMOS nor searches the whole HOB list every
  time. There is no Debug Mask protocol, no "EFIDebug" variable
  (DabrelDebugMaskPei turns it into the HOB), no hook and no USB sink in
  PEI.

  The HOB list is reached through DabrelDebugContextLib. Before the PEI
  core has a HOB list (or a services table) the mask falls back to CMOS.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Guid/DebugMask.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelDebugContextLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/PcdLib.h>

#include <Guid/DabrelDebugMaskState.h>

///
/// Data bytes a debug-mask HOB must hold: the mask is the low half of a
/// 64-bit value, so that a producer may store a UINT32 or a UINT64.
///
#define DEBUG_MASK_HOB_DATA_SIZE  sizeof (UINT64)

/**
  Tell whether a state HOB's data is this layout.

  @param[in] State  The data, at least sizeof (DABREL_DEBUG_MASK_STATE)
                    bytes.

  @retval TRUE  The state may be read and written.
**/
STATIC
BOOLEAN
MaskStateValid (
  IN CONST DABREL_DEBUG_MASK_STATE  *State
  )
{
  return (BOOLEAN)((State->Signature == DABREL_DEBUG_MASK_STATE_SIGNATURE) &&
                   (State->Version == DABREL_DEBUG_MASK_STATE_VERSION) &&
                   (State->Size == sizeof (DABREL_DEBUG_MASK_STATE)));
}

/**
  The state HOB's data, built with nothing kept when there is none yet.

  @param[in] HobList  The HOB list.

  @return The state, or NULL (a state HOB of another layout, or no HOB
          could be built).
**/
STATIC
DABREL_DEBUG_MASK_STATE *
MaskState (
  IN VOID  *HobList
  )
{
  EFI_HOB_GUID_TYPE        *Hob;
  DABREL_DEBUG_MASK_STATE  *State;

  Hob = DabrelDebugNextGuidHob (HobList, &gDabrelDebugMaskStateGuid, sizeof (DABREL_DEBUG_MASK_STATE));
  if (Hob != NULL) {
    State = (DABREL_DEBUG_MASK_STATE *)(Hob + 1);
    return MaskStateValid (State) ? State : NULL;
  }

  State = DabrelDebugBuildGuidHob (&gDabrelDebugMaskStateGuid, sizeof (DABREL_DEBUG_MASK_STATE));
  if (State == NULL) {
    return NULL;
  }

  ZeroMem (State, sizeof (*State));
  State->Signature = DABREL_DEBUG_MASK_STATE_SIGNATURE;
  State->Version   = DABREL_DEBUG_MASK_STATE_VERSION;
  State->Size      = (UINT16)sizeof (*State);
  State->Source    = DABREL_MASK_SOURCE_NONE;
  return State;
}

/**
  Return the debug mask for the message being routed: the build default
  when non-zero, else the first debug-mask HOB, else the CMOS bytes.

  Once the PEI core has a HOB list, what has been resolved is kept in the
  state HOB: a mask taken from a debug-mask HOB is final (HOBs are never
  removed, so the first stays the first); a CMOS mask is kept until a
  debug-mask HOB appears. Such a HOB can only be one built since the last
  message, past the part of the list already searched, so only the new
  HOBs are searched: a message costs one walk to the state HOB and no CMOS
  access.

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
  DABREL_DEBUG_MASK_STATE     *State;
  EFI_HOB_HANDOFF_INFO_TABLE  *Handoff;
  UINT32                      Searched;
  EFI_HOB_GUID_TYPE           *MaskHob;

  Mask = PcdGet32 (DefaultDebugMask);
  if (Mask != 0) {
    return Mask;
  }

  HobList = DabrelDebugHobList ();
  if (HobList == NULL) {
    return DabrelCmosReadDebugMask ();
  }

  State = MaskState (HobList);
  if ((State != NULL) && (State->Source == DABREL_MASK_SOURCE_HOB)) {
    return State->Mask;
  }

  //
  // The first HOB is the hand-off HOB; its end-of-list address is where
  // the next HOB will be built.
  //
  Handoff  = (EFI_HOB_HANDOFF_INFO_TABLE *)HobList;
  Searched = (State != NULL) ? State->HobsSearched : 0;
  MaskHob  = DabrelDebugNextGuidHob ((UINT8 *)HobList + Searched, &gEfiGenericVariableGuid, DEBUG_MASK_HOB_DATA_SIZE);
  if (MaskHob != NULL) {
    Mask = ReadUnaligned32 ((UINT32 *)(MaskHob + 1));
    if (State != NULL) {
      State->Mask   = Mask;
      State->Source = DABREL_MASK_SOURCE_HOB;
    }

    return Mask;
  }

  if ((State == NULL) || (State->Source != DABREL_MASK_SOURCE_CMOS)) {
    Mask = DabrelCmosReadDebugMask ();
    if (State == NULL) {
      return Mask;
    }

    State->Mask   = Mask;
    State->Source = DABREL_MASK_SOURCE_CMOS;
  }

  State->HobsSearched = (UINT32)((UINTN)Handoff->EfiEndOfHobList - (UINTN)HobList);
  return State->Mask;
}
