/** @file
  The demo checker's hook checks: what the demo hook received against the
  producer's messages, and on the platform-wide build which images sent the
  hook messages.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/DebugMask.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "CheckCommon.h"
#include "DemoChecker.h"

///
/// Platform-wide build: the fewest images the hook must have been given
/// messages by before the transcript counts as coming from many drivers.
///
#define DEMO_WIDE_MIN_SENDERS  6

#define IMAGE_MAX  256

///
/// The start of DabrelDxe's one message of a good boot: its End-of-DXE
/// counts, at DEBUG_INFO, which it prints before this checker's End-of-DXE
/// notification runs.
///
#define DABREL_DXE_END_OF_DXE  "DabrelDxe: End of DXE: "

///
/// The start of DabrelDxe's line for an entry it rejected, at DEBUG_ERROR,
/// before its counts (the S3 cycle that queues a bad entry has one).
///
#define DABREL_DXE_REJECTED  "DabrelDxe: End of DXE: entry "

typedef struct {
  UINTN      Base;
  UINTN      Size;
  UINT32     Messages;
  BOOLEAN    HasLibrary;     ///< The image carries a Debug Mask instance.
  CHAR8      Name[IMAGE_NAME_SIZE];
} IMAGE_ENTRY;

STATIC IMAGE_ENTRY  mImages[IMAGE_MAX];
STATIC UINTN        mImageCount;

/**
  Fill mImages with every loaded image: its range, its name, and whether it
  carries DabrelPkg's debug library (a Debug Mask instance on its handle).
**/
STATIC
VOID
CollectImages (
  VOID
  )
{
  EFI_STATUS                 Status;
  UINTN                      HandleCount;
  EFI_HANDLE                 *Handles;
  UINTN                      Index;
  EFI_LOADED_IMAGE_PROTOCOL  *Image;
  VOID                       *Interface;

  mImageCount = 0;
  Handles     = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiLoadedImageProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    return;
  }

  for (Index = 0; (Index < HandleCount) && (mImageCount < IMAGE_MAX); Index++) {
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&Image))) {
      continue;
    }

    mImages[mImageCount].Base       = (UINTN)Image->ImageBase;
    mImages[mImageCount].Size       = (UINTN)Image->ImageSize;
    mImages[mImageCount].Messages   = 0;
    mImages[mImageCount].HasLibrary = (BOOLEAN)(!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, &Interface)));
    GetImageName (Image->ImageBase, mImages[mImageCount].Name);
    mImageCount++;
  }

  gBS->FreePool (Handles);
}

/**
  @param[in] Address  An address in some image's code.

  @return The entry of mImages whose range holds Address, or NULL.
**/
STATIC
IMAGE_ENTRY *
FindImage (
  IN UINTN  Address
  )
{
  UINTN  Index;

  for (Index = 0; Index < mImageCount; Index++) {
    if ((Address >= mImages[Index].Base) && (Address - mImages[Index].Base < mImages[Index].Size)) {
      return &mImages[Index];
    }
  }

  return NULL;
}

/**
  The hook check of the platform-wide build, where every image started after
  the hook sends it its messages: the producer's messages under the hook's
  mask arrived in order, with their text and length, among those of the
  other images; the record holds every message; the mask was asked at least
  once per message, always with 0. The "senders" check counts the images
  with the library that sent messages (found by the return address of each
  WriteMessage call) and lists them. A message whose return address lies in
  no image with the library came from an image that has been unloaded since
  (a driver whose entry point failed), its range perhaps reused by another;
  those are counted apart.

  @param[in] Producer  The producer's record.
  @param[in] Record    The hook's record.
**/
STATIC
VOID
CheckHookWide (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL     *Producer,
  IN CONST DABREL_DEMO_HOOK_RECORD_PROTOCOL  *Record
  )
{
  UINTN               Index;
  UINTN               Next;
  UINTN               Expected;
  UINTN               Found;
  UINTN               Stored;
  UINTN               Senders;
  UINTN               Unknown;
  IMAGE_ENTRY         *Image;
  CONST DEMO_MESSAGE  *Message;

  Stored   = MIN (Record->MessageCount, (UINTN)DEMO_HOOK_MESSAGE_MAX);
  Next     = 0;
  Expected = 0;
  Found    = 0;
  for (Index = 0; Index < Producer->MessageCount; Index++) {
    Message = &Producer->Messages[Index];
    if ((Message->Level & Record->LevelMask) == 0) {
      continue;
    }

    Expected++;
    while ((Next < Stored) &&
           ((Record->Messages[Next].Length != AsciiStrLen (Message->Text)) ||
            (AsciiStrCmp (Record->Messages[Next].Text, Message->Text) != 0)))
    {
      Next++;
    }

    if (Next < Stored) {
      Found++;
      Next++;
    }
  }

  Report (
    (BOOLEAN)((Found == Expected) && (Expected > 0) && (Record->MessageCount <= DEMO_HOOK_MESSAGE_MAX) &&
              (Record->MaskQueries >= Record->MessageCount) && (Record->NonZeroSelectors == 0)),
    "hook",
    "mask 0x%08x: %u messages received (%u kept), the producer's %u found in order of %u; mask asked %u times, %u with a non-zero argument",
    Record->LevelMask,
    Record->MessageCount,
    (UINT32)Stored,
    (UINT32)Found,
    (UINT32)Expected,
    Record->MaskQueries,
    Record->NonZeroSelectors
    );

  CollectImages ();
  Unknown = 0;
  for (Index = 0; Index < Stored; Index++) {
    Image = FindImage (Record->Messages[Index].Caller);
    if ((Image == NULL) || !Image->HasLibrary) {
      Unknown++;
    } else {
      Image->Messages++;
    }
  }

  Senders = 0;
  for (Index = 0; Index < mImageCount; Index++) {
    if (mImages[Index].Messages != 0) {
      Senders++;
      DemoDebugPortPrint ("DABREL-SENDER %a %u\n", mImages[Index].Name, mImages[Index].Messages);
    }
  }

  Report (
    (BOOLEAN)(Senders >= DEMO_WIDE_MIN_SENDERS),
    "senders",
    "%u images sent the hook messages (at least %u expected); %u messages from images unloaded since",
    (UINT32)Senders,
    (UINT32)DEMO_WIDE_MIN_SENDERS,
    (UINT32)Unknown
    );
}

/**
  Tell whether a message of the hook's record is DabrelDxe's End-of-DXE line.

  @param[in] Record  The hook's record.
  @param[in] Index   The message, below DEMO_HOOK_MESSAGE_MAX.

  @retval TRUE  It is.
**/
STATIC
BOOLEAN
IsDabrelDxeLine (
  IN CONST DABREL_DEMO_HOOK_RECORD_PROTOCOL  *Record,
  IN UINTN                                   Index
  )
{
  return (BOOLEAN)((Index < DEMO_HOOK_MESSAGE_MAX) &&
                   (AsciiStrnCmp (Record->Messages[Index].Text, DABREL_DXE_END_OF_DXE, sizeof (DABREL_DXE_END_OF_DXE) - 1) == 0));
}

/**
  The hook check.

  @param[in] Producer  The producer's record, whose messages the hook must
                       have received under its own mask.
**/
VOID
CheckHook (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  EFI_STATUS                        Status;
  DABREL_DEMO_HOOK_RECORD_PROTOCOL  *Record;
  UINTN                             Index;
  UINTN                             Received;
  UINTN                             Expected;
  UINTN                             Wrong;
  UINTN                             DabrelDxe;
  UINTN                             Rejected;
  CONST DEMO_MESSAGE                *Message;

  Status = gBS->LocateProtocol (&gDabrelDemoHookRecordProtocolGuid, NULL, (VOID **)&Record);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "hook", "the demo hook is not installed: %r", Status);
    return;
  }

  for (Index = 0; (Index < Record->MessageCount) && (Index < DEMO_HOOK_MESSAGE_MAX); Index++) {
    DemoDebugPortPrint ("DABREL-HOOK %u ", (UINT32)Record->Messages[Index].Length);
    DumpEscaped (Record->Messages[Index].Text);
  }

  if (FixedPcdGetBool (PcdDemoPlatformWide)) {
    CheckHookWide (Producer, Record);
    return;
  }

  //
  // Walk the producer's messages; those the hook's mask selects must have
  // arrived in the same order, with the same text and length. DabrelDxe's
  // End-of-DXE lines are set aside wherever they lie: they are the one
  // image else that prints, its counts given once when the hook's mask
  // takes DEBUG_INFO, and one line before them for each entry it rejected;
  // each was asked about once.
  //
  DabrelDxe = 0;
  Rejected  = 0;
  for (Index = 0; (Index < Record->MessageCount) && (Index < DEMO_HOOK_MESSAGE_MAX); Index++) {
    if (IsDabrelDxeLine (Record, Index)) {
      DabrelDxe++;
      if (AsciiStrnCmp (Record->Messages[Index].Text, DABREL_DXE_REJECTED, sizeof (DABREL_DXE_REJECTED) - 1) == 0) {
        Rejected++;
      }
    }
  }

  Received = 0;
  Expected = 0;
  Wrong    = 0;
  for (Index = 0; Index < Producer->MessageCount; Index++) {
    Message = &Producer->Messages[Index];
    if ((Message->Level & Record->LevelMask) == 0) {
      continue;
    }

    Expected++;
    while ((Received < Record->MessageCount) && IsDabrelDxeLine (Record, Received)) {
      Received++;
    }

    if (Received >= Record->MessageCount) {
      Wrong++;
      continue;
    }

    if ((Received >= DEMO_HOOK_MESSAGE_MAX) ||
        (Record->Messages[Received].Length != AsciiStrLen (Message->Text)) ||
        (AsciiStrCmp (Record->Messages[Received].Text, Message->Text) != 0))
    {
      Wrong++;
    }

    Received++;
  }

  Report (
    (BOOLEAN)((Wrong == 0) && (Record->MessageCount == Expected + DabrelDxe) &&
              (DabrelDxe - Rejected == (((Record->LevelMask & DEBUG_INFO) != 0) ? 1u : 0u)) &&
              (Record->MaskQueries == Producer->MessageCount + 1 + Rejected) && (Record->NonZeroSelectors == 0)),
    "hook",
    "mask 0x%08x: %u messages received, %u expected and %u of DabrelDxe (%u of them rejected entries), %u differ; mask asked %u times for %u messages and DabrelDxe's, %u with a non-zero argument",
    Record->LevelMask,
    Record->MessageCount,
    (UINT32)Expected,
    (UINT32)DabrelDxe,
    (UINT32)Rejected,
    (UINT32)Wrong,
    Record->MaskQueries,
    Producer->MessageCount,
    Record->NonZeroSelectors
    );
}
