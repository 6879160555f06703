/** @file
  DabrelDxe's image start-up, replayed on the host.

  For HOST_APPLICATION modules the build generates no constructor calls of
  the DXE kind and no driver entry list, so the bench performs them exactly
  as the generated lists of the firmware image do (the AutoGen-order test
  checks those lists against the real build). A module that links this
  library compiles DabrelDxe.c itself.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Bench/LibraryConstructors.hpp>

extern "C" {
#include <Uefi.h>
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
#include <Library/DabrelLib.h>
#include <PrivateInclude/Library/DabrelUartLib.h>

//
// DabrelDxe.c.
//
EFI_STATUS EFIAPI
DabrelDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

VOID EFIAPI
DabrelEndOfDxeNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  );

}

namespace Bench {

///
/// The image entry of DabrelDxe: the six library constructors in the order
/// of the generated list, each result tested by ASSERT_EFI_ERROR (DXE kind)
/// or ASSERT_RETURN_ERROR (base kind); then DabrelDxeEntryPoint; then, if it
/// failed, the destructor list (DebugMaskDestructor, tested by
/// ASSERT_EFI_ERROR). Returns the driver entry's status.
///
EFI_STATUS
StartDabrelDxeImage (
  EFI_HANDLE        ImageHandle,
  EFI_SYSTEM_TABLE  *SystemTable
  );

} // namespace Bench
