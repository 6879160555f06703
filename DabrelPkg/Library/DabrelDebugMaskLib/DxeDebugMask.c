/** @file
  The image's debug mask and the Debug Mask protocol.

  The mask is settled once, from the first source that offers a value: the
  build default when non-zero, else the debug-mask GUID HOB, else the
  "EFIDebug" variable, else the CMOS bytes at PcdDebugMaskCmosOffset
  (0x7A..0x7D). CMOS is read, and the variable queried, only at TPL_CALLBACK
  or below, so a message printed from a notification never interleaves its
  own accesses with an interrupted CMOS index/data pair.

  The firmware is reached through DabrelDebugContextLib. The constructor
  starts it (the system table, the end of boot services) and the
  destructor, the image's only one, stops it, because the design gives the
  image exactly these constructors and this one destructor.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Guid/DebugMask.h>
#include <Library/BaseLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelDebugContextLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/PcdLib.h>

#include "DabrelDebugMaskLibInternal.h"

STATIC UINT32   mActiveDebugMask = 0;
STATIC BOOLEAN  mMaskResolved    = FALSE;

///
/// The CMOS mask bytes as read, and whether they have been: they are read
/// once per image. While the variable service is not up an unsettled mask
/// that is 0 would otherwise send every message back to CMOS.
///
STATIC UINT32   mCmosDebugMask     = 0;
STATIC BOOLEAN  mCmosDebugMaskRead = FALSE;

/**
  Debug Mask protocol: report the mask in force.

  @param[in]  This              Unused.
  @param[out] CurrentDebugMask  Receives the mask, zero-extended.

  @retval EFI_SUCCESS            The mask was stored.
  @retval EFI_INVALID_PARAMETER  CurrentDebugMask is NULL.
**/
STATIC
EFI_STATUS
EFIAPI
GetDebugMask (
  IN  EFI_DEBUG_MASK_PROTOCOL  *This,
  OUT UINTN                    *CurrentDebugMask
  )
{
  if (CurrentDebugMask == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *CurrentDebugMask = (UINTN)mActiveDebugMask;
  return EFI_SUCCESS;
}

/**
  Debug Mask protocol: replace the mask by the low 32 bits of NewDebugMask.
  Whether the mask is settled does not change. A value set before the mask
  is settled stands until then: the "EFIDebug" variable, when it answers,
  replaces it, and a zero one is replaced by the CMOS value.

  @param[in] This          Unused.
  @param[in] NewDebugMask  The new mask.

  @retval EFI_SUCCESS  Always.
**/
STATIC
EFI_STATUS
EFIAPI
SetDebugMask (
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN UINTN                    NewDebugMask
  )
{
  mActiveDebugMask = (UINT32)NewDebugMask;
  return EFI_SUCCESS;
}

STATIC EFI_DEBUG_MASK_PROTOCOL  mDebugMaskInstance = {
  EFI_DEBUG_MASK_REVISION,
  GetDebugMask,
  SetDebugMask
};

/**
  Library constructor: start the library's hold on the firmware (the
  system table, the end of boot services), seed the mask, install the Debug
  Mask protocol and settle the mask.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the protocol installation, else that of the
          context's start. Debug output works, with the settled mask, even
          when either fails; without the start the library cannot tell
          when boot services end.
**/
EFI_STATUS
EFIAPI
DebugMaskConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_STATUS  StartStatus;
  VOID        *HobData;

  StartStatus = DabrelDebugContextStart (ImageHandle, SystemTable);

  //
  // PcdGet32, not FixedPcdGet32, for the build default: a platform may give
  // one module a default of its own, and the build then passes a library
  // the value as a constant variable instead of a macro.
  //
  mActiveDebugMask = PcdGet32 (DefaultDebugMask);
  if (mActiveDebugMask != 0) {
    mMaskResolved = TRUE;
  } else {
    //
    // A debug-mask HOB settles the mask whatever it holds, 0 included. The
    // mask is the low half of the first eight data bytes, so a producer
    // may store it as UINT32 or UINT64; only those four bytes are read.
    //
    HobData = DabrelDebugFindGuidHob (&gEfiGenericVariableGuid, sizeof (UINT64));
    if (HobData != NULL) {
      mActiveDebugMask = ReadUnaligned32 ((UINT32 *)HobData);
      mMaskResolved    = TRUE;
    }
  }

  Status = EFI_INVALID_PARAMETER;
  if ((SystemTable != NULL) && (SystemTable->BootServices != NULL)) {
    Status = SystemTable->BootServices->InstallMultipleProtocolInterfaces (
                                          &ImageHandle,
                                          &gEfiDebugMaskProtocolGuid,
                                          &mDebugMaskInstance,
                                          NULL
                                          );
  }

  if (!EFI_ERROR (Status) && EFI_ERROR (StartStatus)) {
    Status = StartStatus;
  }

  ResolveDebugMask ();
  return Status;
}

/**
  The mask for the first test of a message, when it is settled: only
  SetDebugMask changes it then, and the value read here is the one in
  force, so it needs no TPL probe and no variable query. An unsettled one
  is left to ResolveDebugMask, which the caller asks after the hook has had
  the message, so that settling it (the variable query, the CMOS read)
  comes after the hook, as for every message.

  @param[out] DebugMask  The settled debug mask, when TRUE is returned.

  @retval TRUE   DebugMask holds the mask in force.
  @retval FALSE  The mask is not settled: ask ResolveDebugMask.
**/
BOOLEAN
EFIAPI
DabrelDebugMaskSettled (
  OUT UINT32  *DebugMask
  )
{
  if (!mMaskResolved) {
    return FALSE;
  }

  *DebugMask = mActiveDebugMask;
  return TRUE;
}

/**
  Library destructor, the image's only one, which the image entry runs
  when the driver's entry fails: uninstall the Debug Mask protocol, whose
  instance lies in this image, and stop the library's hold on the firmware,
  which closes every event it made (their notifications lie in this
  image's code and must not run once the DXE core has freed it). The mask
  and the system table copy are left as they are, so later output still
  works.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the uninstallation.
**/
EFI_STATUS
EFIAPI
DebugMaskDestructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  DabrelDebugContextStop ();
  return SystemTable->BootServices->UninstallMultipleProtocolInterfaces (
                                      ImageHandle,
                                      &gEfiDebugMaskProtocolGuid,
                                      &mDebugMaskInstance,
                                      NULL
                                      );
}

/**
  The CMOS debug mask. The first call reads the four CMOS mask bytes, least
  significant first; later calls return what it read.

  @return The CMOS debug mask.
**/
STATIC
UINT32
CmosDebugMask (
  VOID
  )
{
  if (!mCmosDebugMaskRead) {
    mCmosDebugMask     = DabrelCmosReadDebugMask ();
    mCmosDebugMaskRead = TRUE;
  }

  return mCmosDebugMask;
}

/**
  Return the debug mask in force, settling it on the first call made at
  TPL_CALLBACK or below.

  Before the constructor has started the library's hold on the firmware
  this returns the build default and touches nothing. Above TPL_CALLBACK an unsettled mask is
  reported as it stands.

  The "EFIDebug" variable is queried before settlement: a value read wins
  over CMOS; EFI_NOT_AVAILABLE_YET (the variable service is not up yet)
  leaves the mask unsettled so that a later call asks again. That query
  costs no I/O; the CMOS bytes behind a mask that is still 0 are read only
  by the first such call, however many follow.

  @return The 32-bit debug mask.
**/
UINT32
EFIAPI
ResolveDebugMask (
  VOID
  )
{
  EFI_SYSTEM_TABLE      *SystemTable;
  EFI_RUNTIME_SERVICES  *RuntimeServices;
  EFI_STATUS            Status;
  UINT64                VariableData;
  UINTN                 VariableSize;
  BOOLEAN               Settle;

  SystemTable = DabrelDebugSystemTable ();
  if (SystemTable == NULL) {
    return PcdGet32 (DefaultDebugMask);
  }

  if (mMaskResolved) {
    return mActiveDebugMask;
  }

  if (DabrelDebugBootServices (TPL_CALLBACK) == NULL) {
    return mActiveDebugMask;
  }

  Settle          = TRUE;
  RuntimeServices = SystemTable->RuntimeServices;
  if ((RuntimeServices != NULL) && (RuntimeServices->GetVariable != NULL)) {
    VariableData = 0;
    VariableSize = sizeof (VariableData);
    Status       = RuntimeServices->GetVariable (
                                      DEBUG_MASK_VARIABLE_NAME,
                                      &gEfiGenericVariableGuid,
                                      NULL,
                                      &VariableSize,
                                      &VariableData
                                      );
    if (!EFI_ERROR (Status)) {
      mActiveDebugMask = (UINT32)VariableData;
    } else if (Status == EFI_NOT_AVAILABLE_YET) {
      Settle = FALSE;
    }
  }

  if (Settle) {
    mMaskResolved = TRUE;
  }

  if (mActiveDebugMask != 0) {
    return mActiveDebugMask;
  }

  mActiveDebugMask = CmosDebugMask ();
  return mActiveDebugMask;
}
