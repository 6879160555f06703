/** @file
  Library constructors the bench calls by hand that no library header
  declares. For HOST_APPLICATION modules the build generates no calls of
  DXE-kind constructors, so tests and the image replay make them.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

extern "C" {
#include <Uefi.h>

//
// MdePkg's UefiBootServicesTableLib.
//
EFI_STATUS EFIAPI
UefiBootServicesTableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

//
// DabrelDebugLib's own constructor (DebugOutput.c).
//
EFI_STATUS EFIAPI
DebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );
}
