/** @file
  Debug mask and wedged-port state of the PEI instance of the platform
  debug-output library.

  A PEIM may execute in place from flash before permanent memory exists, so
  this library writes no module global. What must outlive one message lives
  in the HOB list, which PEI keeps in writable memory from the start (the
  temporary RAM, then permanent memory); everything else is worked out anew
  for every message:
    the mask   the build default when non-zero, else the first debug-mask
               HOB once one exists (whatever it holds), else CMOS bytes
               0x7A..0x7D, read again for each message;
    wedged     a GUID HOB named gDabrelUartStateGuid, built when a port is
               first found wedged and updated when it is found ready again.
               Later PEIMs, and DXE images after them, find it there.
  There is no Debug Mask protocol, no "EFIDebug" variable, no hook and no
  USB sink in PEI.

  The HOB list is reached through the PEI services table. Before the PEI
  core has a HOB list (or a services table) the mask falls back to CMOS and
  a wedged port is not remembered, so it costs the next message a poll
  bound again.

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

#include "DebugUartState.h"

///
/// CMOS bytes holding the debug mask, least significant first.
///
#define CMOS_DEBUG_MASK_FIRST  0x7A
#define CMOS_DEBUG_MASK_BYTES  4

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
DebugLibAtRuntime (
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

/**
  Tell whether a debug UART is taken as wedged in this boot.

  @param[in] Port  DEBUG_UART_PRIMARY or DEBUG_UART_SECONDARY.

  @retval TRUE   The port is wedged.
  @retval FALSE  The port is in use (or Port names no port).
**/
BOOLEAN
EFIAPI
DebugUartWedged (
  IN UINTN  Port
  )
{
  DABREL_UART_STATE  *State;

  if (Port > DEBUG_UART_SECONDARY) {
    return FALSE;
  }

  State = FindPeiGuidHobData (PeiHobList (), &gDabrelUartStateGuid, sizeof (DABREL_UART_STATE));
  return (BOOLEAN)((State != NULL) && (State->Wedged[Port] != 0));
}

/**
  Record a port as wedged or ready again in the state HOB, building the HOB
  when a port is first found wedged.

  @param[in] Port    DEBUG_UART_PRIMARY or DEBUG_UART_SECONDARY.
  @param[in] Wedged  The port's new state.
**/
VOID
EFIAPI
SetDebugUartWedged (
  IN UINTN    Port,
  IN BOOLEAN  Wedged
  )
{
  VOID               *HobList;
  DABREL_UART_STATE  *State;
  EFI_HOB_GUID_TYPE  *Hob;

  HobList = PeiHobList ();
  if ((Port > DEBUG_UART_SECONDARY) || (HobList == NULL)) {
    return;
  }

  State = FindPeiGuidHobData (HobList, &gDabrelUartStateGuid, sizeof (DABREL_UART_STATE));
  if (State == NULL) {
    if (!Wedged) {
      return;
    }

    //
    // PeiServicesCreateHob, not HobLib's BuildGuidHob, which asserts when
    // the HOB cannot be built.
    //
    Hob = NULL;
    if (EFI_ERROR (
          PeiServicesCreateHob (
            EFI_HOB_TYPE_GUID_EXTENSION,
            (UINT16)(sizeof (EFI_HOB_GUID_TYPE) + sizeof (DABREL_UART_STATE)),
            (VOID **)&Hob
            )
          ) || (Hob == NULL))
    {
      return;
    }

    CopyGuid (&Hob->Name, &gDabrelUartStateGuid);
    State                               = (DABREL_UART_STATE *)(Hob + 1);
    State->Wedged[DEBUG_UART_PRIMARY]   = 0;
    State->Wedged[DEBUG_UART_SECONDARY] = 0;
  }

  State->Wedged[Port] = (UINT8)(Wedged ? 1 : 0);
}
