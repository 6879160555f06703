/** @file
  The demo checker's debug-mask reports: the sources it finds itself, the
  mask they give the producer at each point of the boot (the phases its
  messages are listed under), and what every Debug Mask protocol instance
  and the mask client's record hold, for the host's judge.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/DebugMask.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/HobLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include "CheckCommon.h"
#include "DemoChecker.h"

/**
  Find the debug-mask sources: the CMOS bytes, the first debug-mask GUID HOB,
  the "EFIDebug" variable read the way DabrelPkg's debug library reads it
  (an 8-byte buffer, low 32 bits used), and the mask client's record.

  @param[in]  CmosMask  the four CMOS mask bytes (PcdDebugMaskCmosOffset on).
  @param[out] Sources   What was found.
**/
VOID
FindSources (
  IN  UINT32        CmosMask,
  OUT MASK_SOURCES  *Sources
  )
{
  VOID        *Hob;
  UINT64      Data;
  UINTN       Size;
  UINT32      Attributes;
  EFI_STATUS  Status;

  ZeroMem (Sources, sizeof (*Sources));
  Sources->Cmos = CmosMask;
  DemoDebugPortPrint ("DABREL-SOURCE: cmos 0x%08x\n", CmosMask);

  Hob = GetFirstGuidHob (&gEfiGenericVariableGuid);
  if (Hob != NULL) {
    Sources->HobFound = TRUE;
    Sources->Hob      = ReadUnaligned32 ((UINT32 *)GET_GUID_HOB_DATA (Hob));
    DemoDebugPortPrint ("DABREL-SOURCE: hob 0x%08x (a %u-byte data area: HOB lengths are multiples of 8)\n", Sources->Hob, (UINT32)GET_GUID_HOB_DATA_SIZE (Hob));
  } else {
    DemoDebugPortPrint ("DABREL-SOURCE: hob none\n");
  }

  Data       = 0;
  Size       = sizeof (Data);
  Attributes = 0;
  Status     = gRT->GetVariable (DEBUG_MASK_VARIABLE_NAME, &gEfiGenericVariableGuid, &Attributes, &Size, &Data);

  Sources->VariableStatus = Status;
  if (!EFI_ERROR (Status)) {
    Sources->Variable = (UINT32)Data;
    DemoDebugPortPrint (
      "DABREL-SOURCE: variable 0x%08x (%u bytes, attributes 0x%x)\n",
      Sources->Variable,
      (UINT32)Size,
      Attributes
      );
  } else {
    DemoDebugPortPrint ("DABREL-SOURCE: variable none (%r)\n", Status);
  }

  if (EFI_ERROR (gBS->LocateProtocol (&gDabrelDemoMaskClientRecordProtocolGuid, NULL, (VOID **)&Sources->Client))) {
    Sources->Client = NULL;
    DemoDebugPortPrint ("DABREL-SOURCE: set none (the mask client did not run)\n");
  } else if (Sources->Client->SetRequested) {
    DemoDebugPortPrint ("DABREL-SOURCE: set 0x%08x\n", Sources->Client->NewMask);
  } else {
    DemoDebugPortPrint ("DABREL-SOURCE: set none\n");
  }
}

/**
  The mask an image held before anything settled it after the variable
  service came up: the HOB's, else the CMOS bytes'.

  @param[in] Sources  The sources found.

  @return The mask.
**/
STATIC
UINT32
EarlyMask (
  IN CONST MASK_SOURCES  *Sources
  )
{
  return Sources->HobFound ? Sources->Hob : Sources->Cmos;
}

/**
  The mask of an image settled at a print made once the variable service
  is up: the HOB's; else a non-zero variable's; else the CMOS bytes'.

  @param[in] Sources  The sources found.

  @return The mask.
**/
STATIC
UINT32
SettledMask (
  IN CONST MASK_SOURCES  *Sources
  )
{
  if (Sources->HobFound) {
    return Sources->Hob;
  }

  if (!EFI_ERROR (Sources->VariableStatus) && (Sources->Variable != 0)) {
    return Sources->Variable;
  }

  return Sources->Cmos;
}

/**
  The mask the producer printed a message under in a phase: at its entry
  point the early mask; at its print once the variable service is up the
  mask that print settled; after the mask client's SetDebugMask the value
  set.

  @param[in] Sources  The sources found.
  @param[in] Phase    DEMO_PHASE_ENTRY, DEMO_PHASE_LATER or DEMO_PHASE_AFTER_SET.

  @return The mask.
**/
UINT32
PhaseMask (
  IN CONST MASK_SOURCES  *Sources,
  IN UINT32              Phase
  )
{
  if (Phase == DEMO_PHASE_ENTRY) {
    return EarlyMask (Sources);
  }

  if ((Phase == DEMO_PHASE_AFTER_SET) && (Sources->Client != NULL) && Sources->Client->SetRequested) {
    return Sources->Client->NewMask;
  }

  return SettledMask (Sources);
}

/**
  Name the image a Debug Mask protocol instance belongs to: "the producer",
  "DabrelDxe", or the file name of the image's debug information.

  @param[in]  Handle      The handle of the instance.
  @param[in]  IsProducer  The handle is the producer's (as far as the caller
                          knows already).
  @param[out] Name        Buffer of IMAGE_NAME_SIZE bytes for another
                          image's name.

  @return The name.
**/
STATIC
CONST CHAR8 *
InstanceImage (
  IN  EFI_HANDLE  Handle,
  IN  BOOLEAN     IsProducer,
  OUT CHAR8       *Name
  )
{
  VOID                       *Producer;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;

  Producer = NULL;
  if (!IsProducer) {
    gBS->HandleProtocol (Handle, &gDabrelDemoProducerProtocolGuid, &Producer);
  }

  if (IsProducer || (Producer != NULL)) {
    return "the producer";
  }

  if (IsDabrelDxe (Handle)) {
    return "DabrelDxe";
  }

  AsciiStrCpyS (Name, IMAGE_NAME_SIZE, "?");
  if (!EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    GetImageName (LoadedImage->ImageBase, Name);
  }

  return Name;
}

/**
  Report every Debug Mask protocol instance and the mask it reports now, at
  End of DXE: "DABREL-MASK: instance <n>, <image>: reports <mask>
  (<status>)". The host's judge holds them to the masks of the scenario.
**/
VOID
ReportDebugMasks (
  VOID
  )
{
  EFI_STATUS               Status;
  UINTN                    HandleCount;
  EFI_HANDLE               *Handles;
  UINTN                    Index;
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  UINTN                    Mask;
  CHAR8                    Name[IMAGE_NAME_SIZE];

  HandleCount = 0;
  Handles     = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiDebugMaskProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    DemoDebugPortPrint ("DABREL-MASK: none (%r)\n", Status);
    return;
  }

  for (Index = 0; Index < HandleCount; Index++) {
    Mask   = 0;
    Status = gBS->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, (VOID **)&DebugMask);
    if (!EFI_ERROR (Status)) {
      Status = DebugMask->GetDebugMask (DebugMask, &Mask);
    }

    DemoDebugPortPrint (
      "DABREL-MASK: instance %u, %a: reports 0x%lx (%r)\n",
      (UINT32)Index,
      InstanceImage (Handles[Index], FALSE, Name),
      (UINT64)Mask,
      Status
      );
  }

  gBS->FreePool (Handles);
}

/**
  Report the mask client's record: every instance it read before the
  producer's later print, "DABREL-CLIENT: instance <n>, <image>: read
  <mask> (<status>)", and its SetDebugMask call, "DABREL-CLIENT: set <mask>
  on <image>: <status>, read back <mask> (<status>)", or "DABREL-CLIENT: set
  none, changed <image>" when fw_cfg asked for none. The host's judge holds
  them to the masks of the scenario.

  @param[in] Sources  The sources found.
**/
VOID
ReportMaskClient (
  IN CONST MASK_SOURCES  *Sources
  )
{
  CONST DABREL_DEMO_MASK_CLIENT_RECORD_PROTOCOL  *Client;
  UINTN                                          Index;
  CHAR8                                          Name[IMAGE_NAME_SIZE];
  CONST CHAR8                                    *Changed;

  Client = Sources->Client;
  if (Client == NULL) {
    DemoDebugPortPrint ("DABREL-CLIENT: none (the mask client did not publish its record)\n");
    return;
  }

  for (Index = 0; (Index < Client->InstanceCount) && (Index < DEMO_MASK_INSTANCE_MAX); Index++) {
    DemoDebugPortPrint (
      "DABREL-CLIENT: instance %u, %a: read 0x%lx (%r)\n",
      (UINT32)Index,
      InstanceImage (Client->Instances[Index].Handle, Client->Instances[Index].IsProducer, Name),
      Client->Instances[Index].Mask,
      Client->Instances[Index].Status
      );
  }

  Changed = (Client->ChangedHandle == NULL) ? "no image" : InstanceImage (Client->ChangedHandle, FALSE, Name);
  if (Client->SetRequested) {
    DemoDebugPortPrint (
      "DABREL-CLIENT: set 0x%08x on %a: %r, read back 0x%lx (%r)\n",
      Client->NewMask,
      Changed,
      Client->SetStatus,
      Client->ReadBack,
      Client->ReadBackStatus
      );
  } else {
    DemoDebugPortPrint ("DABREL-CLIENT: set none, changed %a\n", Changed);
  }
}
