/** @file
  DabrelDxe: performs the deferred MMIO bit-field writes queued during DXE,
  once, when the platform signals End of DXE.

  The image's library constructors have already created the register-write
  table (DabrelLib) and brought up debug output; the driver entry only
  registers for the End-of-DXE event group. The table's consumer, and its
  S3 boot script records, are this driver's own (DabrelApply.c,
  DabrelBootScript.c): the producers that link DabrelLib need neither.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/EventGroup.h>
#include <Library/DabrelLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "DabrelDxe.h"

/**
  End-of-DXE notification: apply the register-write table.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
VOID
EFIAPI
DabrelEndOfDxeNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  DabrelApplyTable ();
}

/**
  Driver entry: register the End-of-DXE notification at TPL_NOTIFY.

  The event is deliberately not kept: it is never signalled, closed or
  looked at again by this image, and stays open until boot services end.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of CreateEventEx; an error unloads the image.
**/
EFI_STATUS
EFIAPI
DabrelDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   EndOfDxeEvent;

  Status = gBS->CreateEventEx (
                  EVT_NOTIFY_SIGNAL,
                  TPL_NOTIFY,
                  DabrelEndOfDxeNotify,
                  NULL,
                  &gEfiEndOfDxeEventGroupGuid,
                  &EndOfDxeEvent
                  );
  ASSERT_EFI_ERROR (Status);
  return Status;
}
