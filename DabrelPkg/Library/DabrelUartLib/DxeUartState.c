/** @file
  Wedged state of the debug UARTs for DXE images.

  The image keeps its own copy of the flags and shares one
  DABREL_UART_STATE record with every other image of the boot through the
  configuration table. The record is found, or allocated and published, by
  the library's constructor, before the image prints anything that counts:
  nothing is allocated or installed while a message is printed, at whatever
  TPL that happens. A later image so finds a dead port already wedged and
  never polls it to its bound again.

  The record is boot-services memory. From the first ExitBootServices
  notification on it belongs to the OS: the image retires its pointer and
  keeps its flags to itself.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Guid/DabrelUartState.h>
#include <Library/DabrelDebugContextLib.h>

#include "DabrelUartLibInternal.h"

STATIC BOOLEAN            mLocalUartWedged[DABREL_UART_MAX_PORTS];
STATIC DABREL_UART_STATE  *mSharedUartState = NULL;

/**
  Allocate the boot's record with the flags of the PEI phase's HOB, when
  there is a valid one, and install it in the configuration table.

  @param[in] BootServices  The boot services.
  @param[in] Count         The image's number of ports.

  @return The published record, or NULL.
**/
STATIC
DABREL_UART_STATE *
PublishUartState (
  IN EFI_BOOT_SERVICES  *BootServices,
  IN UINTN              Count
  )
{
  DABREL_UART_STATE  *State;
  DABREL_UART_STATE  *HobState;
  EFI_STATUS         Status;
  UINTN              Port;

  State  = NULL;
  Status = BootServices->AllocatePool (EfiBootServicesData, sizeof (*State), (VOID **)&State);
  if (EFI_ERROR (Status) || (State == NULL)) {
    return NULL;
  }

  DabrelUartStateInit (State, Count);
  HobState = DabrelDebugFindGuidHob (&gDabrelUartStateGuid, sizeof (DABREL_UART_STATE));
  if (DabrelUartStateValid (HobState, Count)) {
    for (Port = 0; Port < Count; Port++) {
      State->Wedged[Port] = (UINT8)(HobState->Wedged[Port] != 0);
    }
  }

  Status = BootServices->InstallConfigurationTable (&gDabrelUartStateGuid, State);
  if (EFI_ERROR (Status)) {
    BootServices->FreePool (State);
    return NULL;
  }

  return State;
}

/**
  Library constructor: take the boot's shared record, or publish it when
  this is the first image. A configuration table entry under the record's
  GUID that is not this layout (another version, or another number of
  ports) is left alone, and the image keeps its flags to itself; so does
  an image whose board layout is not sound.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
DebugUartConstructor (
  VOID
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  DABREL_UART_STATE  *State;
  UINTN              Count;

  Count        = DabrelUartCount ();
  BootServices = DabrelDebugBootServices (TPL_NOTIFY);
  if ((BootServices == NULL) || (Count == 0)) {
    return RETURN_SUCCESS;
  }

  State = DabrelDebugConfigurationTable (&gDabrelUartStateGuid);
  if (State == NULL) {
    State = PublishUartState (BootServices, Count);
  }

  if (DabrelUartStateValid (State, Count)) {
    mSharedUartState = State;
  }

  return RETURN_SUCCESS;
}

/**
  @return The shared record while boot services last, else NULL.
**/
STATIC
DABREL_UART_STATE *
SharedUartState (
  VOID
  )
{
  if ((mSharedUartState != NULL) && DabrelDebugAtRuntime ()) {
    mSharedUartState = NULL;
  }

  return mSharedUartState;
}

/**
  The call's view: the shared record while boot services last, and the
  image's own flags.

  @param[out] Call  The call's view, set here.
**/
VOID
DabrelUartStateLocate (
  OUT DABREL_UART_CALL  *Call
  )
{
  Call->State = SharedUartState ();
  if ((Call->State != NULL) && !DabrelUartStateValid (Call->State, Call->Count)) {
    Call->State = NULL;
  }

  Call->Local = mLocalUartWedged;
}

/**
  DXE makes no record while a message is printed: the constructor has
  published it, or the image keeps its flags to itself.

  @param[in, out] Call  Unused.
**/
VOID
DabrelUartStateCreate (
  IN OUT DABREL_UART_CALL  *Call
  )
{
}
