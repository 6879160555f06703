/** @file
  DabrelDxe's image start-up, replayed on the host: the same calls, in the
  same order and with the same result tests, as the lists the build
  generates for the firmware image (UefiDriverEntryPoint's image entry with
  _gUefiDriverRevision 0 and no unload handler).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/DabrelDxeImage.hpp>

extern "C" {
#include <Library/DebugLib.h>
}

namespace Bench {

namespace {

VOID
ProcessLibraryConstructorList (
  EFI_HANDLE        ImageHandle,
  EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = DebugHookConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = DebugMaskConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = DebugUartConstructor ();
  ASSERT_RETURN_ERROR (Status);

  Status = DebugOutputConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = DabrelLibConstructor ();
  ASSERT_RETURN_ERROR (Status);
}

VOID
ProcessLibraryDestructorList (
  EFI_HANDLE        ImageHandle,
  EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = DebugMaskDestructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
}

} // namespace

EFI_STATUS
StartDabrelDxeImage (
  EFI_HANDLE        ImageHandle,
  EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  //
  // _gUefiDriverRevision is 0: no revision test. _gDriverUnloadImageCount
  // is 0: no unload handler is installed.
  //
  ProcessLibraryConstructorList (ImageHandle, SystemTable);
  Status = DabrelDxeEntryPoint (ImageHandle, SystemTable);
  if (EFI_ERROR (Status)) {
    ProcessLibraryDestructorList (ImageHandle, SystemTable);
  }

  return Status;
}

} // namespace Bench
