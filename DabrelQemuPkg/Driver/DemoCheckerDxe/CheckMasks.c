/** @file
  The demo checker's debug-mask checks: the sources it finds itself, the
  mask each of them gives an image at each point of the boot, and every
  Debug Mask protocol instance and the mask client's record against them.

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
#include <Library/PcdLib.h>
#include <Library/PeCoffGetEntryPointLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include "DemoChecker.h"

/**
  Find the debug-mask sources: the CMOS bytes, the first debug-mask GUID HOB,
  the "EFIDebug" variable read the way DabrelPkg's debug library reads it
  (an 8-byte buffer, low 32 bits used), and the mask client's record.

  @param[in]  CmosMask  CMOS bytes 0x7A..0x7D.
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
  Tell whether a handle is DabrelDxe's image: the image's debug directory
  names DabrelDxe.dll, the file the build linked the driver into (the name
  OVMF's DXE core prints when it loads the driver).

  @param[in] Handle  An image handle.

  @retval TRUE   It is DabrelDxe's.
  @retval FALSE  It is another image's, or not an image handle.
**/
BOOLEAN
IsDabrelDxe (
  IN EFI_HANDLE  Handle
  )
{
  STATIC CONST CHAR8         Name[] = "DabrelDxe.dll";
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  CONST CHAR8                *Pdb;
  UINTN                      Length;

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage)) ||
      (LoadedImage->ImageBase == NULL))
  {
    return FALSE;
  }

  Pdb = PeCoffLoaderGetPdbPointer (LoadedImage->ImageBase);
  if (Pdb == NULL) {
    return FALSE;
  }

  Length = AsciiStrLen (Pdb);
  if (Length < sizeof (Name) - 1) {
    return FALSE;
  }

  Pdb += Length - (sizeof (Name) - 1);
  return (BOOLEAN)((AsciiStrCmp (Pdb, Name) == 0) &&
                   ((Length == sizeof (Name) - 1) || (Pdb[-1] == '/') || (Pdb[-1] == '\\')));
}

///
/// What one Debug Mask protocol instance must report.
///
typedef struct {
  CONST CHAR8    *Image;    ///< Whose instance it is.
  UINT32         Mask;      ///< The mask its sources give it.
  UINT32         Other;     ///< A second acceptable mask (equal to Mask when there is none).
  CONST CHAR8    *Why;      ///< Which source gives it.
} EXPECTED_MASK;

/**
  Work out what the Debug Mask instance on a handle must report.

  The producer holds the value its mask client set, else the mask settled
  at its print once the variable service was up. DabrelDxe holds the early
  mask for good. On the platform-wide build every other DXE driver carries
  an instance too; each holds the early mask until it prints at TPL_CALLBACK
  or below once the variable service is up, and whether it does is its own
  business: it may hold either mask, and when the two are equal (no
  variable, or a HOB) it must hold exactly that one.

  @param[in]  Handle    The handle of the instance.
  @param[in]  Sources   The sources found.
  @param[out] Name      Buffer of IMAGE_NAME_SIZE bytes for an image's name.
  @param[out] Expected  What the instance must report.

  @retval 0  Another image's instance (or, on the component build, one that
             should not exist: Expected then names no acceptable mask).
  @retval 1  DabrelDxe's instance.
  @retval 2  The producer's instance.
**/
STATIC
UINTN
ExpectedInstanceMask (
  IN  EFI_HANDLE          Handle,
  IN  CONST MASK_SOURCES  *Sources,
  OUT CHAR8               *Name,
  OUT EXPECTED_MASK       *Expected
  )
{
  VOID                       *Producer;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;

  Producer = NULL;
  gBS->HandleProtocol (Handle, &gDabrelDemoProducerProtocolGuid, &Producer);
  if (Producer != NULL) {
    Expected->Image = "the producer";
    if ((Sources->Client != NULL) && Sources->Client->SetRequested && (Sources->Client->ChangedHandle == Handle)) {
      Expected->Mask = Sources->Client->NewMask;
      Expected->Why  = "the mask client's SetDebugMask";
    } else {
      Expected->Mask = SettledMask (Sources);
      Expected->Why  = Sources->HobFound ? "the HOB" :
                       (Expected->Mask != Sources->Cmos) ? "the variable, settled at its first print after the variable service came up" :
                       "CMOS, settled at its first print after the variable service came up";
    }

    Expected->Other = Expected->Mask;
    return 2;
  }

  if (IsDabrelDxe (Handle)) {
    Expected->Image = "DabrelDxe";
    Expected->Mask  = EarlyMask (Sources);
    Expected->Other = Expected->Mask;
    Expected->Why   = Sources->HobFound ? "the HOB" :
                      "CMOS; dispatched before the variable service and printing only at TPL_NOTIFY later, it never settles";
    return 1;
  }

  Name[0] = '\0';
  if (!EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    GetImageName (LoadedImage->ImageBase, Name);
  }

  Expected->Image = Name;
  if (FixedPcdGetBool (PcdDemoPlatformWide)) {
    Expected->Mask  = EarlyMask (Sources);
    Expected->Other = SettledMask (Sources);
    Expected->Why   = (Expected->Mask == Expected->Other) ? "its sources, the same before and after the variable service came up" :
                      "its sources: the early mask, or the settled one if it printed once the variable service was up";
  } else {
    //
    // No other image links DabrelPkg's debug library on this platform: the
    // instance count fails the check, and no mask is acceptable either.
    //
    Expected->Mask  = 0;
    Expected->Other = 0;
    Expected->Why   = "nothing: no other image links DabrelPkg's debug library on this platform";
  }

  return 0;
}

/**
  The debug-mask check: DabrelDxe's and the producer's Debug Mask protocol
  instances report the masks their sources give them (see
  ExpectedInstanceMask), and on the component build no other image has one.

  @param[in] Sources  The sources found.
**/
VOID
CheckDebugMasks (
  IN CONST MASK_SOURCES  *Sources
  )
{
  EFI_STATUS               Status;
  UINTN                    HandleCount;
  EFI_HANDLE               *Handles;
  UINTN                    Index;
  UINTN                    Wrong;
  UINTN                    Count[3];
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  UINTN                    Mask;
  UINTN                    Kind;
  EXPECTED_MASK            Expected;
  CHAR8                    Name[IMAGE_NAME_SIZE];
  BOOLEAN                  CountsRight;

  HandleCount = 0;
  Handles     = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiDebugMaskProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "debug-mask", "no Debug Mask protocol instance: %r", Status);
    return;
  }

  Wrong = 0;
  ZeroMem (Count, sizeof (Count));
  for (Index = 0; Index < HandleCount; Index++) {
    Mask   = 0;
    Status = gBS->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, (VOID **)&DebugMask);
    if (!EFI_ERROR (Status)) {
      Status = DebugMask->GetDebugMask (DebugMask, &Mask);
    }

    Kind = ExpectedInstanceMask (Handles[Index], Sources, Name, &Expected);
    Count[Kind]++;
    if (EFI_ERROR (Status) || ((Kind == 0) && !FixedPcdGetBool (PcdDemoPlatformWide)) ||
        ((Mask != Expected.Mask) && (Mask != Expected.Other)))
    {
      Wrong++;
    }

    if (Expected.Other != Expected.Mask) {
      DemoDebugPortPrint (
        "DABREL-MASK: instance %u, %a: reports 0x%lx (%r), expected 0x%08x or 0x%08x from %a\n",
        (UINT32)Index,
        Expected.Image,
        (UINT64)Mask,
        Status,
        Expected.Mask,
        Expected.Other,
        Expected.Why
        );
    } else {
      DemoDebugPortPrint (
        "DABREL-MASK: instance %u, %a: reports 0x%lx (%r), expected 0x%08x from %a\n",
        (UINT32)Index,
        Expected.Image,
        (UINT64)Mask,
        Status,
        Expected.Mask,
        Expected.Why
        );
    }
  }

  gBS->FreePool (Handles);

  //
  // On the platform-wide build every DXE driver carries an instance of its
  // own; on the component build only the two modules do.
  //
  CountsRight = (BOOLEAN)((Count[1] == 1) && (Count[2] == 1) &&
                          (FixedPcdGetBool (PcdDemoPlatformWide) ? (HandleCount > 2) : (HandleCount == 2)));
  Report (
    (BOOLEAN)((Wrong == 0) && CountsRight),
    "debug-mask",
    "%u instances (DabrelDxe %u, the producer %u; %a expected), %u report the mask their sources give",
    (UINT32)HandleCount,
    (UINT32)Count[1],
    (UINT32)Count[2],
    FixedPcdGetBool (PcdDemoPlatformWide) ? "one per DXE driver" : "one each",
    (UINT32)(HandleCount - Wrong)
    );
}

/**
  The mask-client check: the client found both instances and read the masks
  they held before the producer's later print (the HOB's or the CMOS
  bytes'), and its SetDebugMask, when fw_cfg asked for one, went to the
  producer's instance and read back as set.

  @param[in] Sources  The sources found.
**/
VOID
CheckMaskClient (
  IN CONST MASK_SOURCES  *Sources
  )
{
  CONST DABREL_DEMO_MASK_CLIENT_RECORD_PROTOCOL  *Client;
  UINTN                                          Index;
  UINTN                                          Wrong;
  UINTN                                          Producers;
  EFI_HANDLE                                     ProducerHandle;
  BOOLEAN                                        SetOk;

  Client = Sources->Client;
  if (Client == NULL) {
    Report (FALSE, "mask-client", "the mask client did not publish its record");
    return;
  }

  Wrong          = 0;
  Producers      = 0;
  ProducerHandle = NULL;
  for (Index = 0; (Index < Client->InstanceCount) && (Index < DEMO_MASK_INSTANCE_MAX); Index++) {
    if (Client->Instances[Index].IsProducer) {
      Producers++;
      ProducerHandle = Client->Instances[Index].Handle;
    }

    //
    // With the library in every DXE driver, an image that printed once the
    // variable service was up may hold the settled mask already; where the
    // settled mask is the early one, every instance must hold exactly it.
    //
    if (EFI_ERROR (Client->Instances[Index].Status) ||
        ((Client->Instances[Index].Mask != EarlyMask (Sources)) &&
         (!FixedPcdGetBool (PcdDemoPlatformWide) || Client->Instances[Index].IsProducer ||
          (Client->Instances[Index].Mask != SettledMask (Sources)))))
    {
      Wrong++;
    }
  }

  SetOk = TRUE;
  if (Client->SetRequested) {
    SetOk = (BOOLEAN)((ProducerHandle != NULL) && (Client->ChangedHandle == ProducerHandle) &&
                      !EFI_ERROR (Client->SetStatus) && !EFI_ERROR (Client->ReadBackStatus) &&
                      (Client->ReadBack == Client->NewMask));
  } else {
    SetOk = (BOOLEAN)(Client->ChangedHandle == NULL);
  }

  Report (
    (BOOLEAN)(((FixedPcdGetBool (PcdDemoPlatformWide) ? (Client->InstanceCount > 2) : (Client->InstanceCount == 2))) &&
              (Producers == 1) && (Wrong == 0) && SetOk),
    "mask-client",
    "read %u instances (%u the producer's), %u differ from 0x%08x; %a",
    Client->InstanceCount,
    (UINT32)Producers,
    (UINT32)Wrong,
    EarlyMask (Sources),
    !Client->SetRequested ? (SetOk ? "no SetDebugMask asked for, none made" : "a SetDebugMask nobody asked for") :
    SetOk ? "SetDebugMask went to the producer and reads back as set" : "the SetDebugMask did not take on the producer's instance"
    );
}
