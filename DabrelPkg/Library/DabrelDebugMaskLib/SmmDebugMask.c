/** @file
  Debug mask policy of the SMM instance of the platform debug-output
  library.

  The mask is settled in the constructor, which runs while the SMM core
  dispatches the image during DXE: the build default when non-zero, else the
  first debug-mask HOB, else the CMOS bytes at PcdDebugMaskCmosOffset
  (0x7A..0x7D). It is kept in SMRAM, so a message made by an SMI handler
  later reads neither the HOB list (boot-services memory the OS may own by
  then) nor CMOS, and calls no boot service. The constructor starts the
  library's hold on the firmware (the SMM core's ExitBootServices); the
  destructor, which runs when the driver's entry fails and the SMM core is
  about to free the image, stops it again.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Guid/DebugMask.h>
#include <Library/BaseLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelDebugContextLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/PcdLib.h>

///
/// Data bytes a debug-mask HOB must hold: the mask is the low half of a
/// 64-bit value, so that a producer may store a UINT32 or a UINT64.
///
#define DEBUG_MASK_HOB_DATA_SIZE  sizeof (UINT64)

STATIC UINT32   mSmmDebugMask   = 0;
STATIC BOOLEAN  mSmmMaskSettled = FALSE;

/**
  Library constructor: start the library's hold on the firmware and settle
  the mask (default, HOB, CMOS).

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table the image was loaded with.

  @return The status of the start (locating the SMM Base 2 protocol, the
          registration for the SMM core's ExitBootServices protocol).
          Debug output works, with the settled mask, when it fails; the
          library then cannot tell when the OS takes the ports.
**/
EFI_STATUS
EFIAPI
DabrelSmmDebugMaskConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  VOID        *HobData;

  Status = DabrelDebugContextStart (ImageHandle, SystemTable);

  mSmmDebugMask = PcdGet32 (DefaultDebugMask);
  if (mSmmDebugMask == 0) {
    HobData = DabrelDebugFindGuidHob (&gEfiGenericVariableGuid, DEBUG_MASK_HOB_DATA_SIZE);
    if (HobData != NULL) {
      mSmmDebugMask = ReadUnaligned32 ((UINT32 *)HobData);
    } else {
      mSmmDebugMask = DabrelCmosReadDebugMask ();
    }
  }

  mSmmMaskSettled = TRUE;
  return Status;
}

/**
  Library destructor, run when the driver's entry fails: stop the library's
  hold on the firmware, which unhooks the ExitBootServices notification.

  The SMM core frees a failed image's SMRAM at once and loads the next SMM
  driver there. A notification left registered would point into that
  driver's code, and the SMM core would call it when it installs its
  ExitBootServices protocol, in SMM, as the OS starts.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  Unused.

  @retval EFI_SUCCESS  Always; nothing is registered any more.
**/
EFI_STATUS
EFIAPI
DabrelSmmDebugMaskDestructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  DabrelDebugContextStop ();
  return EFI_SUCCESS;
}

/**
  Return the debug mask settled by the constructor; before it, the build
  default. Reads nothing outside SMRAM and calls no service.

  @return The 32-bit debug mask.
**/
UINT32
EFIAPI
ResolveDebugMask (
  VOID
  )
{
  return mSmmMaskSettled ? mSmmDebugMask : PcdGet32 (DefaultDebugMask);
}
