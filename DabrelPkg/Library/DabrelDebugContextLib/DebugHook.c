/** @file
  The platform debug hook: located once, asked for its level mask once per
  message and given the messages that mask takes, never from inside itself.

  The hook is looked up once, by the first constructor of the image, through
  the boot services of the system table it is given (gBS does not exist
  yet). A hook installed later is not picked up.

  The hook is another driver's code and may print: its GetLevelMask or its
  WriteMessage may reach a DebugLib, this one among them. Such a message is
  not given to the hook again, which would recurse until the stack is
  gone; it goes to the image's other sinks. A message printed while this
  image is inside the hook's GetLevelMask is never offered to the hook:
  that call is a few of the hook's instructions, and telling a print of
  the hook's own from one of a notification that interrupted it would cost
  a TPL probe in every message that no sink takes. Inside WriteMessage
  the TPL tells them apart (DabrelDebugSinksEntered): a notification runs
  above the TPL of the code it interrupts, so a message at the TPL of the
  write in progress comes from the hook itself, and one above it reaches
  the hook as it always did.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DabrelDebugContextLib.h>

#include "DabrelDebugContextLibInternal.h"

DEBUG_HOOK_PROTOCOL  *mDebugHookInterface = NULL;

///
/// Calls into the hook in progress in this image, at every TPL together:
/// a GetLevelMask call (DabrelDebugMessageHook, which makes it when both
/// are 0, and DabrelDebugNestedHookLevelMask), and WriteMessage calls
/// (DabrelDebugHookWrite). A call made from a notification that
/// interrupts another puts the count back before the interrupted code goes
/// on, so the count is right whenever the interrupted code reads it.
///
UINT32  mHookQueries = 0;
UINT32  mHookWrites  = 0;

/**
  Ask the hook for its level mask for a message that came while this image
  is inside the hook (DabrelDebugMessageHook found a call in progress):
  from inside GetLevelMask the message is not offered to the hook; from
  inside WriteMessage it is when it runs above the TPL of that write (a
  notification that interrupted it), and not when it comes at that TPL
  (the hook printed it).

  @return The hook's level mask, or 0 when the message is not offered to
          the hook.
**/
UINT32
EFIAPI
DabrelDebugNestedHookLevelMask (
  VOID
  )
{
  UINT8   *Entered;
  UINT32  LevelMask;

  if (mHookQueries != 0) {
    return 0;
  }

  Entered = DabrelDebugSinksEntered ();
  if ((Entered != NULL) && ((*Entered & DABREL_DEBUG_SINK_HOOK) != 0)) {
    return 0;
  }

  mHookQueries = 1;
  LevelMask    = mDebugHookInterface->GetLevelMask (0);
  mHookQueries = 0;
  return LevelMask;
}

/**
  Give a formatted message to the debug hook. The caller has marked the
  hook as entered in the set DabrelDebugSinksEntered gave it.

  @param[in] Message  The text, NUL-terminated.
  @param[in] Length   Its length without the NUL.
**/
VOID
EFIAPI
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  )
{
  if (mDebugHookInterface == NULL) {
    return;
  }

  mHookWrites++;
  mDebugHookInterface->WriteMessage (Message, Length);
  mHookWrites--;
}

/**
  Library constructor: locate the debug hook.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @retval EFI_SUCCESS  Always; without a hook the hook sink stays off.
**/
EFI_STATUS
EFIAPI
DebugHookConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  VOID        *Interface;

  if ((SystemTable == NULL) || (SystemTable->BootServices == NULL)) {
    return EFI_SUCCESS;
  }

  Interface = NULL;
  Status    = SystemTable->BootServices->LocateProtocol (&gDabrelDebugHookProtocolGuid, NULL, &Interface);
  if (!EFI_ERROR (Status)) {
    mDebugHookInterface = (DEBUG_HOOK_PROTOCOL *)Interface;
  }

  return EFI_SUCCESS;
}
