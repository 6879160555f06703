/** @file
  Wedged state of the debug UARTs for PEI images.

  A PEIM may execute in place from flash, so the state lives in a GUID HOB
  named gDabrelUartStateGuid, which PEI keeps in writable memory from the
  start (the temporary RAM, then permanent memory). It is built when a port
  is first found wedged and updated when it is found ready again; later
  PEIMs, and the first DXE image after them, find it there. The HOB is
  looked up once per call, not once per chunk or byte. The PEI mask policy
  keeps its resolved mask in the same record (DabrelUartPeiStateHob).
  Before the PEI core has a HOB list a wedged port is not remembered, so it
  costs the next message a poll bound again.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Guid/DabrelUartState.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
#include <Library/PeiServicesLib.h>

#include "DabrelUartLibInternal.h"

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
  //
  HobList = NULL;
  if (EFI_ERROR (PeiServicesGetHobList (&HobList))) {
    return NULL;
  }

  return HobList;
}

/**
  Find the state HOB's record.

  @param[in] HobList  The HOB list, or NULL.

  @return The first state HOB's record when it is this layout, else NULL.
**/
STATIC
DABREL_UART_STATE *
FindUartStateHob (
  IN VOID  *HobList
  )
{
  VOID  *Hob;

  if (HobList == NULL) {
    return NULL;
  }

  Hob = GetNextGuidHob (&gDabrelUartStateGuid, HobList);
  if ((Hob == NULL) || (GET_GUID_HOB_DATA_SIZE (Hob) < sizeof (DABREL_UART_STATE))) {
    return NULL;
  }

  if (!DabrelUartStateValid (GET_GUID_HOB_DATA (Hob))) {
    return NULL;
  }

  return GET_GUID_HOB_DATA (Hob);
}

/**
  The PEI state HOB's record, built on request with both ports healthy and
  no mask kept.

  @param[in] Create  TRUE to build the HOB when there is none yet.

  @return The record, or NULL (no HOB list yet, no HOB and Create FALSE,
          or no room for a HOB).
**/
DABREL_UART_STATE *
EFIAPI
DabrelUartPeiStateHob (
  IN BOOLEAN  Create
  )
{
  VOID               *HobList;
  DABREL_UART_STATE  *State;
  EFI_HOB_GUID_TYPE  *Hob;

  HobList = PeiHobList ();
  State   = FindUartStateHob (HobList);
  if ((State != NULL) || !Create || (HobList == NULL)) {
    return State;
  }

  //
  // The PEI core builds every HOB on an 8-byte boundary. A list whose end
  // is not on one holds a HOB of a length the core never makes; a record
  // built after it could not be read or written as its fields' types say.
  //
  if ((((EFI_HOB_HANDOFF_INFO_TABLE *)HobList)->EfiEndOfHobList & 0x7) != 0) {
    return NULL;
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
    return NULL;
  }

  CopyGuid (&Hob->Name, &gDabrelUartStateGuid);
  State = (DABREL_UART_STATE *)(Hob + 1);
  DabrelUartStateInit (State);
  return State;
}

/**
  Find the state HOB once for the call: one walk of the HOB list, however
  many chunks and waits the call makes.

  @param[out] Call  The call's view, set here.
**/
VOID
DabrelUartStateLocate (
  OUT DABREL_UART_CALL  *Call
  )
{
  Call->State = DabrelUartPeiStateHob (FALSE);
}

/**
  Tell whether a debug UART is taken as wedged in this boot.

  @param[in] Call  The call's view, from DabrelUartStateLocate.
  @param[in] Port  DABREL_UART_PRIMARY or DABREL_UART_SECONDARY, as
                   DabrelUartLib.c names them.

  @retval TRUE   The port is wedged.
  @retval FALSE  The port is in use.
**/
BOOLEAN
DabrelUartWedged (
  IN CONST DABREL_UART_CALL  *Call,
  IN UINTN                   Port
  )
{
  DABREL_UART_STATE  *State;

  State = Call->State;
  return (BOOLEAN)((State != NULL) && (State->Wedged[Port] != 0));
}

/**
  Record a port as wedged or ready again in the state HOB, building the HOB
  when a port is first found wedged. A HOB is built, not allocated: it
  costs no service a PEIM may not call while it prints.

  @param[in, out] Call    The call's view, from DabrelUartStateLocate.
  @param[in]      Port    DABREL_UART_PRIMARY or DABREL_UART_SECONDARY.
  @param[in]      Wedged  The port's new state.
**/
VOID
DabrelUartSetWedged (
  IN OUT DABREL_UART_CALL  *Call,
  IN     UINTN             Port,
  IN     BOOLEAN           Wedged
  )
{
  DABREL_UART_STATE  *State;

  State = Call->State;
  if (State == NULL) {
    if (!Wedged) {
      return;
    }

    State       = DabrelUartPeiStateHob (TRUE);
    Call->State = State;
    if (State == NULL) {
      return;
    }
  }

  State->Wedged[Port] = (UINT8)(Wedged ? 1 : 0);
}
