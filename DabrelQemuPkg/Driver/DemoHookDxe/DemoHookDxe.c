/** @file
  Demo debug hook.

  The hook asks for DEMO_HOOK_LEVEL_MASK, whatever the debug mask of the
  images that call it holds. It stores each message it receives in
  mHookRecord, which it publishes for the checker, and echoes it on the
  debug console port.

  Neither member of DEBUG_HOOK_PROTOCOL receives the interface pointer, so
  the hook's state is a module global.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Protocol/DebugHook.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/UefiBootServicesTableLib.h>

STATIC DABREL_DEMO_HOOK_RECORD_PROTOCOL  mHookRecord = {
  DABREL_DEMO_HOOK_RECORD_REVISION,
  DEMO_HOOK_LEVEL_MASK
};

/**
  Report the hook's level mask.

  @param[in] Selector  Callers pass 0; any other value is counted.

  @return DEMO_HOOK_LEVEL_MASK.
**/
STATIC
UINT32
EFIAPI
DemoHookGetLevelMask (
  IN UINT8  Selector
  )
{
  mHookRecord.MaskQueries++;
  if (Selector != 0) {
    mHookRecord.NonZeroSelectors++;
  }

  return mHookRecord.LevelMask;
}

/**
  Keep one message and echo it on the debug console port.

  @param[in] Buffer  NUL-terminated text.
  @param[in] Length  Number of characters, the NUL not counted.
**/
STATIC
VOID
EFIAPI
DemoHookWriteMessage (
  IN CONST CHAR8  *Buffer,
  IN UINTN        Length
  )
{
  DEMO_HOOK_MESSAGE  *Message;
  UINTN              Stored;

  if (mHookRecord.MessageCount < DEMO_HOOK_MESSAGE_MAX) {
    Message         = &mHookRecord.Messages[mHookRecord.MessageCount];
    Message->Length = Length;
    Message->Caller = (UINTN)RETURN_ADDRESS (0);
    Stored          = MIN (Length, (UINTN)DEMO_HOOK_MESSAGE_SIZE - 1);
    if (Buffer != NULL) {
      CopyMem (Message->Text, Buffer, Stored);
    } else {
      Stored = 0;
    }

    Message->Text[Stored] = '\0';
  }

  mHookRecord.MessageCount++;

  DemoDebugPortPrint ("DemoHook: received %u characters: ", (UINT32)Length);
  if (Buffer != NULL) {
    DemoDebugPortWrite (Buffer, Length);
    if ((Length == 0) || (Buffer[Length - 1] != '\n')) {
      DemoDebugPortWrite ("\n", 1);
    }
  }
}

//
// The four reserved members are left NULL.
//
STATIC DEBUG_HOOK_PROTOCOL  mDebugHook = {
  DemoHookWriteMessage,
  { NULL },
  DemoHookGetLevelMask
};

/**
  Driver entry: publish the hook and its record.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the protocol installation.
**/
EFI_STATUS
EFIAPI
DemoHookEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = gBS->InstallMultipleProtocolInterfaces (
                  &ImageHandle,
                  &gDabrelDebugHookProtocolGuid,
                  &mDebugHook,
                  &gDabrelDemoHookRecordProtocolGuid,
                  &mHookRecord,
                  NULL
                  );
  DemoDebugPortPrint (
    "DemoHook: debug hook installed, level mask 0x%08x: %r\n",
    mHookRecord.LevelMask,
    Status
    );
  return Status;
}
