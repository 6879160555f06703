/** @file
  The debug library's hold on DXE: the system table, the end of boot
  services, the TPL gate, configuration-table lookups, the events the
  library registers, and the sinks a message is inside.

  From the first notification of ExitBootServices on, the OS owns the
  memory map, the ports and every boot-services allocation, the hook's
  code among them: DabrelDebugAtRuntime then answers TRUE and the debug
  library writes nothing anywhere, as a runtime driver's DebugLib must. It
  answers TRUE as well once the system table has no boot services, for an
  image restored with its data from before that notification
  (BOOT_SERVICES_ENDED). Boot services are called from a message only
  through DabrelDebugBootServices, which refuses them after that point and
  above the TPL the caller names.

  Every event made here is closed by DabrelDebugContextStop, which the mask
  library's destructor calls: the image entry runs it when the driver's
  entry fails, and the DXE core then frees the image. An event left open
  would point into memory the next image is loaded into.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Guid/EventGroup.h>
#include <Library/DabrelDebugContextLib.h>

#include "DabrelDebugContextLibInternal.h"

///
/// Events DabrelDebugNotifyProtocol may hold at once: the memory log's
/// locator needs one.
///
#define DEBUG_NOTIFY_EVENTS  2

STATIC EFI_SYSTEM_TABLE  *mDebugSystemTable     = NULL;
STATIC EFI_EVENT         mExitBootServicesEvent = NULL;
STATIC BOOLEAN           mDebugExitBootServices = FALSE;

///
/// The events of DabrelDebugNotifyProtocol, their functions and the
/// registrations of their protocol notifications.
///
STATIC EFI_EVENT         mNotifyEvent[DEBUG_NOTIFY_EVENTS];
STATIC EFI_EVENT_NOTIFY  mNotifyFunction[DEBUG_NOTIFY_EVENTS];
STATIC EFI_GUID          *mNotifyProtocol[DEBUG_NOTIFY_EVENTS];
STATIC VOID              *mNotifyRegistration[DEBUG_NOTIFY_EVENTS];

///
/// The sinks this image is inside, one set per TPL (TPL_HIGH_LEVEL is 31;
/// DabrelDebugSinksEntered).
///
STATIC UINT8  mSinksEntered[TPL_HIGH_LEVEL + 1];

/**
  Tell whether boot services have ended (BOOT_SERVICES_ENDED): this
  image's ExitBootServices notification has run, or the system table has
  no boot services.

  The second test is for an image whose code runs again after the OS has
  booted with its data as it was before ExitBootServices: the S3 boot
  script executor, which EDK II saves at ReadyToLock to a lock box and
  restores in place on every S3 resume. Such a copy never saw the
  notification, and the hook, the boot services and every other
  boot-services allocation it points to are the OS's memory by then. The
  DXE core clears the table's BootServices when ExitBootServices succeeds,
  and the table lies in runtime-services memory, which the OS keeps; the
  copy runs in physical mode, where the recorded address still holds. An
  image that did see the notification never reads the table here, so no
  runtime driver reads it after SetVirtualAddressMap, when that address is
  no longer mapped.

  A macro, not a function: it is the first test of every message that no
  sink takes (DabrelDebugMessageHook), where a call would cost more than
  the test.
**/
#define BOOT_SERVICES_ENDED() \
  (mDebugExitBootServices || ((mDebugSystemTable != NULL) && (mDebugSystemTable->BootServices == NULL)))

/**
  ExitBootServices notification: from here on the library writes nothing
  and calls no boot service. It runs at TPL_NOTIFY and is created in the
  image's first constructors, so it runs before every ExitBootServices
  notification that the image itself registers later.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DebugLibExitBootServicesNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  mDebugExitBootServices = TRUE;
}

/**
  Record the system table and follow ExitBootServices.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  The system table.

  @return The status of the ExitBootServices event.
**/
EFI_STATUS
EFIAPI
DabrelDebugContextStart (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  mDebugSystemTable = SystemTable;
  if ((SystemTable == NULL) || (SystemTable->BootServices == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Status = SystemTable->BootServices->CreateEventEx (
                                        EVT_NOTIFY_SIGNAL,
                                        TPL_NOTIFY,
                                        DebugLibExitBootServicesNotify,
                                        NULL,
                                        &gEfiEventExitBootServicesGuid,
                                        &mExitBootServicesEvent
                                        );
  if (EFI_ERROR (Status)) {
    mExitBootServicesEvent = NULL;
  }

  return Status;
}

/**
  Close every event made here. The system table copy is kept, so later
  output still works.
**/
VOID
EFIAPI
DabrelDebugContextStop (
  VOID
  )
{
  UINTN  Index;

  if ((mDebugSystemTable == NULL) || (mDebugSystemTable->BootServices == NULL)) {
    return;
  }

  if (mExitBootServicesEvent != NULL) {
    mDebugSystemTable->BootServices->CloseEvent (mExitBootServicesEvent);
    mExitBootServicesEvent = NULL;
  }

  for (Index = 0; Index < DEBUG_NOTIFY_EVENTS; Index++) {
    if (mNotifyEvent[Index] != NULL) {
      mDebugSystemTable->BootServices->CloseEvent (mNotifyEvent[Index]);
      mNotifyEvent[Index] = NULL;
    }
  }
}

/**
  Return the system table recorded by DabrelDebugContextStart.

  @return The system table, or NULL before it is recorded.
**/
EFI_SYSTEM_TABLE *
EFIAPI
DabrelDebugSystemTable (
  VOID
  )
{
  return mDebugSystemTable;
}

/**
  Tell whether boot services have ended for this image: its
  ExitBootServices notification has run, or the system table says so.

  @retval TRUE   ExitBootServices has begun; the library writes nothing.
  @retval FALSE  Boot services are in force (or the system table is not
                 yet recorded).
**/
BOOLEAN
EFIAPI
DabrelDebugAtRuntime (
  VOID
  )
{
  return BOOT_SERVICES_ENDED ();
}

/**
  Return the boot services for a call made from inside a message, when the
  rules of UEFI allow one there: the system table is recorded, boot
  services have not ended, and the TPL in force is at most MaxTpl.

  There is no service that reports the TPL: raising to the top level
  returns the level in force, which is restored at once. Both calls are
  allowed at every TPL while boot services last.

  @param[in] MaxTpl  Highest TPL at which the caller's services may run
                     (TPL_NOTIFY for memory and protocol services,
                     TPL_CALLBACK where the variable service is asked).

  @return The boot services table, or NULL when no call may be made.
**/
EFI_BOOT_SERVICES *
EFIAPI
DabrelDebugBootServices (
  IN EFI_TPL  MaxTpl
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  EFI_TPL            CurrentTpl;

  if ((mDebugSystemTable == NULL) || BOOT_SERVICES_ENDED ()) {
    return NULL;
  }

  BootServices = mDebugSystemTable->BootServices;
  CurrentTpl   = BootServices->RaiseTPL (TPL_HIGH_LEVEL);
  BootServices->RestoreTPL (CurrentTpl);
  if (CurrentTpl > MaxTpl) {
    return NULL;
  }

  return BootServices;
}

/**
  An event of DabrelDebugNotifyProtocol was signalled: the protocol may be
  installed now. Its function runs once, when the protocol is there, and
  the event is closed then.

  @param[in] Event    The event.
  @param[in] Context  The event's slot.
**/
STATIC
VOID
EFIAPI
DebugProtocolNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  UINTN  Index;
  VOID   *Interface;

  Index = (UINTN)Context;
  if ((Index >= DEBUG_NOTIFY_EVENTS) || (mNotifyEvent[Index] != Event) || BOOT_SERVICES_ENDED ()) {
    return;
  }

  if (EFI_ERROR (mDebugSystemTable->BootServices->LocateProtocol (mNotifyProtocol[Index], NULL, &Interface))) {
    return;
  }

  mDebugSystemTable->BootServices->CloseEvent (Event);
  mNotifyEvent[Index] = NULL;
  mNotifyFunction[Index](NULL, NULL);
}

/**
  Call Notify once, at TPL_CALLBACK, when a protocol is installed, through
  an event that DabrelDebugContextStop closes.

  @param[in] Protocol  The protocol to wait for.
  @param[in] Notify    Called with NULL as its event and context.

  @retval EFI_SUCCESS           The event is registered.
  @retval EFI_OUT_OF_RESOURCES  No slot is left, or no event could be made.
  @retval EFI_NOT_READY         No system table is recorded, or boot
                                services have ended.
**/
EFI_STATUS
EFIAPI
DabrelDebugNotifyProtocol (
  IN EFI_GUID          *Protocol,
  IN EFI_EVENT_NOTIFY  Notify
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  EFI_STATUS         Status;
  UINTN              Index;

  if ((mDebugSystemTable == NULL) || BOOT_SERVICES_ENDED ()) {
    return EFI_NOT_READY;
  }

  for (Index = 0; (Index < DEBUG_NOTIFY_EVENTS) && (mNotifyEvent[Index] != NULL); Index++) {
  }

  if (Index == DEBUG_NOTIFY_EVENTS) {
    return EFI_OUT_OF_RESOURCES;
  }

  BootServices           = mDebugSystemTable->BootServices;
  mNotifyFunction[Index] = Notify;
  mNotifyProtocol[Index] = Protocol;
  Status                 = BootServices->CreateEvent (
                                           EVT_NOTIFY_SIGNAL,
                                           TPL_CALLBACK,
                                           DebugProtocolNotify,
                                           (VOID *)Index,
                                           &mNotifyEvent[Index]
                                           );
  if (EFI_ERROR (Status)) {
    mNotifyEvent[Index] = NULL;
    return EFI_OUT_OF_RESOURCES;
  }

  Status = BootServices->RegisterProtocolNotify (Protocol, mNotifyEvent[Index], &mNotifyRegistration[Index]);
  if (EFI_ERROR (Status)) {
    BootServices->CloseEvent (mNotifyEvent[Index]);
    mNotifyEvent[Index] = NULL;
    return EFI_OUT_OF_RESOURCES;
  }

  //
  // A protocol notification reports installations to come: signal the
  // event once for a protocol that is there already.
  //
  BootServices->SignalEvent (mNotifyEvent[Index]);
  return EFI_SUCCESS;
}

/**
  The first test of a message: nothing is written once boot services have
  ended, and the hook is asked for its level mask unless the message comes
  from inside the hook. This is all a message that no sink takes costs
  here, so the hook's test is written out in place; a message that comes
  while a call into the hook is in progress goes to
  DabrelDebugNestedHookLevelMask.

  @param[out] HookMask  The hook's level mask; 0 without a hook.

  @retval TRUE   Route the message.
  @retval FALSE  Boot services have ended: nothing is written.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageHook (
  OUT UINT32  *HookMask
  )
{
  if (BOOT_SERVICES_ENDED ()) {
    *HookMask = 0;
    return FALSE;
  }

  *HookMask = 0;
  if (mDebugHookInterface != NULL) {
    if ((mHookQueries | mHookWrites) == 0) {
      mHookQueries = 1;
      *HookMask    = mDebugHookInterface->GetLevelMask (0);
      mHookQueries = 0;
    } else {
      *HookMask = DabrelDebugNestedHookLevelMask ();
    }
  }

  return TRUE;
}

/**
  The sinks this image is inside, at the TPL in force.

  A message printed from inside a sink (the hook's code, the USB adapter's
  driver, an assertion in the UART code) comes back here at the TPL of the
  code that called the sink, or above it when the sink raised the TPL
  itself. A notification that interrupts a message runs above the TPL of
  the code it interrupts. So one set per TPL tells the two apart: a
  message whose TPL's set holds a sink was printed from inside it, and a
  notification's message finds its own TPL's set empty and reaches every
  sink as any other. A sink that raises the TPL and prints is entered once
  more at each higher TPL at most, so the nesting stays bounded. Each
  TPL's code writes only its own set, and a notification leaves the set of
  the code it interrupted as it was.

  Before the system table is recorded, and after boot services end, there
  is no TPL to ask: the set of TPL 0 stands for them.

  @return The set of DABREL_DEBUG_SINK_* bits for the TPL in force.
**/
UINT8 *
EFIAPI
DabrelDebugSinksEntered (
  VOID
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  EFI_TPL            Tpl;

  Tpl = 0;
  if ((mDebugSystemTable != NULL) && !BOOT_SERVICES_ENDED ()) {
    BootServices = mDebugSystemTable->BootServices;
    Tpl          = BootServices->RaiseTPL (TPL_HIGH_LEVEL);
    BootServices->RestoreTPL (Tpl);
  }

  return &mSinksEntered[Tpl & TPL_HIGH_LEVEL];
}
