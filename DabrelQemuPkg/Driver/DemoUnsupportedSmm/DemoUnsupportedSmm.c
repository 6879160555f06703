/** @file
  DemoUnsupportedSmm, a DXE_SMM_DRIVER for a device this machine does not
  have: its entry point prints one line through the platform's DebugLib and
  returns EFI_UNSUPPORTED, as a driver does that finds no hardware to drive.

  The SMM core loads it into SMRAM and runs it during DXE; when the entry
  point fails the core runs the image's library destructors and frees its
  SMRAM pages, from which the next SMM driver is loaded (the SMM core too
  allocates from the top of the highest free range). SMM code is entered
  on every SMI, also while the operating system runs, so a notification
  this image's libraries registered with the SMM core and left behind would
  be called there, at ExitBootServices for one, into the other image.

  The line names the image's own range (its Loaded Image protocol), so the
  host can see that a later image was loaded over the freed pages: a
  pointer into this image that outlives it (a notification its libraries
  registered and did not take back) then leads into another image's code
  and data, and the boot shows it, instead of running this image's stale
  but intact code unseen.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Protocol/LoadedImage.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

/**
  Report that there is no device and fail, so that the image is unloaded.

  @param[in] ImageHandle  This image's handle.
  @param[in] SystemTable  The system table (unused).

  @retval EFI_UNSUPPORTED  Always: there is nothing for this driver here.
**/
EFI_STATUS
EFIAPI
DemoUnsupportedSmmEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS                 Status;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  UINT64                     Base;
  UINT64                     Size;

  Base   = 0;
  Size   = 0;
  Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  if (!EFI_ERROR (Status)) {
    Base = (UINT64)(UINTN)LoadedImage->ImageBase;
    Size = LoadedImage->ImageSize;
  }

  DEBUG ((
    DEBUG_ERROR,
    "%a: no device, the entry point returns %r (image at 0x%lx, 0x%lx bytes, in SMRAM)\n",
    gEfiCallerBaseName,
    EFI_UNSUPPORTED,
    Base,
    Size
    ));
  return EFI_UNSUPPORTED;
}
