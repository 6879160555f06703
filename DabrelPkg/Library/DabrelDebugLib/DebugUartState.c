/** @file
  Wedged state of the debug UARTs for DXE images.

  The image keeps its own copy of the two flags and, once a port has been
  found wedged by this image or an earlier one of the boot, shares one
  DABREL_UART_STATE record with every other image through the configuration
  table. A later image so finds a dead port already wedged and never polls
  it to its bound again. The record is looked up again only when the number
  of configuration table entries has changed since the last look, so a
  healthy boot costs one memory read per question.

  The PEI phase leaves the same record in a GUID HOB; the first DXE image
  that finds a HOB with a wedged port publishes the record from it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Guid/HobList.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugMaskLib.h>

#include "DabrelDebugLibInternal.h"
#include "DebugUartState.h"

STATIC BOOLEAN            mLocalUartWedged[2]   = { FALSE, FALSE };
STATIC DABREL_UART_STATE  *mSharedUartState     = NULL;
STATIC UINTN              mTableEntriesSeen     = 0;
STATIC BOOLEAN            mUartStateHobSearched = FALSE;

/**
  Find the data of the first GUID HOB named Guid that holds at least
  MinimumSize data bytes. The walk ends at the end-of-list HOB or at a HOB
  shorter than a header (a corrupt list).

  @param[in] HobList      First HOB.
  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB's data, or NULL.
**/
VOID *
DebugFindGuidHobData (
  IN VOID            *HobList,
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  )
{
  EFI_PEI_HOB_POINTERS  Hob;

  for (Hob.Raw = HobList; Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST; Hob.Raw += Hob.Header->HobLength) {
    if (Hob.Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }

    if ((Hob.Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION) &&
        (Hob.Header->HobLength >= sizeof (EFI_HOB_GUID_TYPE) + MinimumSize) &&
        CompareGuid (&Hob.Guid->Name, Guid))
    {
      return Hob.Guid + 1;
    }
  }

  return NULL;
}

/**
  Publish the image's flags as the boot's shared record: allocate it in
  boot-services memory and install it in the configuration table. Nothing
  is published above TPL_NOTIFY, where neither service may be called; the
  image then keeps its flags to itself.

  @return The published record, or NULL.
**/
STATIC
DABREL_UART_STATE *
PublishUartState (
  VOID
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  DABREL_UART_STATE  *State;
  EFI_STATUS         Status;

  BootServices = DebugLibBootServices (TPL_NOTIFY);
  if (BootServices == NULL) {
    return NULL;
  }

  Status = BootServices->AllocatePool (EfiBootServicesData, sizeof (*State), (VOID **)&State);
  if (EFI_ERROR (Status)) {
    return NULL;
  }

  State->Wedged[DEBUG_UART_PRIMARY]   = mLocalUartWedged[DEBUG_UART_PRIMARY];
  State->Wedged[DEBUG_UART_SECONDARY] = mLocalUartWedged[DEBUG_UART_SECONDARY];
  Status                              = BootServices->InstallConfigurationTable (&gDabrelUartStateGuid, State);
  if (EFI_ERROR (Status)) {
    BootServices->FreePool (State);
    return NULL;
  }

  mSharedUartState  = State;
  mTableEntriesSeen = DebugLibSystemTable ()->NumberOfTableEntries;
  return State;
}

/**
  Find the boot's shared record: the configuration table entry, else, once
  per image, the PEI phase's HOB (published as the entry when it names a
  wedged port).

  @return The shared record, or NULL while the boot has none (or before
          the library knows the system table).
**/
STATIC
DABREL_UART_STATE *
FindUartState (
  VOID
  )
{
  EFI_SYSTEM_TABLE   *SystemTable;
  UINTN              Index;
  VOID               *HobList;
  DABREL_UART_STATE  *HobState;

  SystemTable = DebugLibSystemTable ();
  if ((mSharedUartState != NULL) || (SystemTable == NULL) || (SystemTable->ConfigurationTable == NULL)) {
    return mSharedUartState;
  }

  if (SystemTable->NumberOfTableEntries == mTableEntriesSeen) {
    return NULL;
  }

  mTableEntriesSeen = SystemTable->NumberOfTableEntries;
  HobList           = NULL;
  for (Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gDabrelUartStateGuid)) {
      mSharedUartState = SystemTable->ConfigurationTable[Index].VendorTable;
      return mSharedUartState;
    }

    if ((HobList == NULL) && CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      HobList = SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }

  if (mUartStateHobSearched || (HobList == NULL)) {
    return NULL;
  }

  mUartStateHobSearched = TRUE;
  HobState              = DebugFindGuidHobData (HobList, &gDabrelUartStateGuid, sizeof (DABREL_UART_STATE));
  if ((HobState == NULL) || ((HobState->Wedged[DEBUG_UART_PRIMARY] | HobState->Wedged[DEBUG_UART_SECONDARY]) == 0)) {
    return NULL;
  }

  mLocalUartWedged[DEBUG_UART_PRIMARY]   = (BOOLEAN)(HobState->Wedged[DEBUG_UART_PRIMARY] != 0);
  mLocalUartWedged[DEBUG_UART_SECONDARY] = (BOOLEAN)(HobState->Wedged[DEBUG_UART_SECONDARY] != 0);
  return PublishUartState ();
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

  State = FindUartState ();
  if (State != NULL) {
    return (BOOLEAN)(State->Wedged[Port] != 0);
  }

  return mLocalUartWedged[Port];
}

/**
  Record a port as wedged or ready again, for this image and, through the
  shared record, for every image of the boot. The record is published when
  a port is first found wedged.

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
  DABREL_UART_STATE  *State;

  if (Port > DEBUG_UART_SECONDARY) {
    return;
  }

  mLocalUartWedged[Port] = Wedged;
  State                  = FindUartState ();
  if (State != NULL) {
    State->Wedged[Port] = (UINT8)(Wedged ? 1 : 0);
  } else if (Wedged && (DebugLibSystemTable () != NULL)) {
    PublishUartState ();
  }
}
