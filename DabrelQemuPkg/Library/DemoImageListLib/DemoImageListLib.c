/** @file
  The images loaded at a moment of the boot, listed on QEMU's debug console
  port for the host.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Protocol/LoadedImage.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoImageListLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

/**
  Print one "DABREL-LOADED 0x<base> 0x<size>" line per loaded image on the
  debug console port, then "DABREL-LOADED: <count> images". Reads only the Loaded
  Image protocol instances, never the images themselves (an SMM driver's
  range is SMRAM, closed to this code).
**/
VOID
EFIAPI
DemoReportLoadedImages (
  VOID
  )
{
  EFI_STATUS                 Status;
  UINTN                      HandleCount;
  EFI_HANDLE                 *Handles;
  UINTN                      Index;
  UINTN                      Listed;
  EFI_LOADED_IMAGE_PROTOCOL  *Image;

  Handles = NULL;
  Listed  = 0;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiLoadedImageProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    DemoDebugPortPrint ("DABREL-LOADED: 0 images (%r)\n", Status);
    return;
  }

  for (Index = 0; Index < HandleCount; Index++) {
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&Image))) {
      continue;
    }

    DemoDebugPortPrint ("DABREL-LOADED 0x%lx 0x%lx\n", (UINT64)(UINTN)Image->ImageBase, Image->ImageSize);
    Listed++;
  }

  FreePool (Handles);
  DemoDebugPortPrint ("DABREL-LOADED: %u images\n", (UINT32)Listed);
}
