/** @file
  Wedged state of the debug UARTs for PEI images: the record lives in a
  GUID HOB named gDabrelUartStateGuid, built when a port is first found
  wedged. A PEIM may run in place from flash, so nothing is kept in the
  image. The first DXE image takes the flags from this HOB when it
  publishes the DXE record.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Guid/DabrelUartState.h>
#include <Library/DabrelDebugContextLib.h>

#include "DabrelUartLibInternal.h"

/**
  Find the state HOB once for the call: one walk of the HOB list, however
  many chunks and waits the call makes. A state HOB of another layout is
  left alone (another version, or another number of ports), and the call
  keeps no state.

  @param[out] Call  The call's view, set here.
**/
VOID
DabrelUartStateLocate (
  OUT DABREL_UART_CALL  *Call
  )
{
  EFI_HOB_GUID_TYPE  *Hob;

  Call->Local = NULL;
  Call->State = NULL;
  Hob         = DabrelDebugNextGuidHob (DabrelDebugHobList (), &gDabrelUartStateGuid, sizeof (DABREL_UART_STATE));
  if ((Hob != NULL) && DabrelUartStateValid ((DABREL_UART_STATE *)(Hob + 1), Call->Count)) {
    Call->State = (DABREL_UART_STATE *)(Hob + 1);
  }
}

/**
  Build the state HOB, with every port healthy, when a port is first found
  wedged.

  @param[in, out] Call  The call's view; State is set when the HOB is built.
**/
VOID
DabrelUartStateCreate (
  IN OUT DABREL_UART_CALL  *Call
  )
{
  DABREL_UART_STATE  *State;

  State = DabrelDebugBuildGuidHob (&gDabrelUartStateGuid, sizeof (DABREL_UART_STATE));
  if (State != NULL) {
    DabrelUartStateInit (State, Call->Count);
    Call->State = State;
  }
}
