/** @file
  A driver for a device this machine does not have, built once per module
  type (DemoUnsupportedDxe, DemoUnsupportedRuntimeDxe,
  DemoUnsupportedUefiDriver, DemoUnsupportedSmm; each INF says what its
  core does with the image): the entry point prints one line through the
  platform's DebugLib and returns EFI_UNSUPPORTED, as a driver does that
  finds no hardware to drive. The core then runs the image's library
  destructors and frees its pages, from which the next image of that
  memory type is loaded: the cores allocate from the top of the highest
  free range that fits, and this one is it again.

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

#include "DemoUnsupported.h"

#ifdef DEMO_UNSUPPORTED_ROOM

///
/// Room in the image beside its code (DemoUnsupportedDxe.inf sets its
/// size), so that its pages hold the next image of its memory type, the
/// recipe test's DXE marker, which links the platform's DebugLib too and
/// does more: 18,112 bytes (5 pages) against this driver's 15,872 (4) on
/// EDK II 2025.02, 2027-01-04. Without it the marker is loaded elsewhere.
///
STATIC volatile UINT8  mRoom[DEMO_UNSUPPORTED_ROOM];
#define DEMO_UNSUPPORTED_KEEP_ROOM()  (mRoom[0] = 0)
#else
#define DEMO_UNSUPPORTED_KEEP_ROOM()
#endif

/**
  Report that there is no device and fail, so that the image is unloaded.

  @param[in] ImageHandle  This image's handle.
  @param[in] SystemTable  The system table (unused).

  @retval EFI_UNSUPPORTED  Always: there is nothing for this driver here.
**/
EFI_STATUS
EFIAPI
DemoUnsupportedEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS                 Status;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  UINT64                     Base;
  UINT64                     Size;

  DEMO_UNSUPPORTED_KEEP_ROOM ();
  Base   = 0;
  Size   = 0;
  Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  if (!EFI_ERROR (Status)) {
    Base = (UINT64)(UINTN)LoadedImage->ImageBase;
    Size = LoadedImage->ImageSize;
  }

  DEBUG ((
    DEBUG_ERROR,
    "%a: no device, the entry point returns %r (image at 0x%lx, 0x%lx bytes%a)\n",
    gEfiCallerBaseName,
    EFI_UNSUPPORTED,
    Base,
    Size,
    mImageMemory
    ));
  return EFI_UNSUPPORTED;
}
