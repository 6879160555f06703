/** @file
  The DXE sinks of the platform debug-output library beside the UARTs: the
  debug hook and the USB-serial adapter, and the instance's constructor.

  The USB sink is reached through boot services (the handle search, the
  handle buffer's release, the adapter driver's Write), which UEFI allows
  only up to TPL_NOTIFY: a message printed at a higher TPL still goes to
  the hook and the UARTs, but skips the adapter.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/UsbSerialDeviceType.h>
#include <Protocol/SerialIo.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "DabrelDebugLibInternal.h"

STATIC BOOLEAN  mUsbDebugEnabled = FALSE;
STATIC BOOLEAN  mUsbDebugChecked = FALSE;

/**
  Find the USB-serial adapter: the first Serial I/O instance, in handle
  buffer order, whose DeviceTypeGuid is the USB-serial device type.
  Instances older than revision 1.1 have no DeviceTypeGuid member and are
  passed over. Nothing is cached: every call searches anew.

  @param[in] BootServices  The boot services, callable at the TPL in force.

  @return The adapter's Serial I/O instance, or NULL.
**/
STATIC
EFI_SERIAL_IO_PROTOCOL *
FindUsbSerialDevice (
  IN EFI_BOOT_SERVICES  *BootServices
  )
{
  EFI_STATUS              Status;
  UINTN                   HandleCount;
  EFI_HANDLE              *Handles;
  UINTN                   Index;
  EFI_SERIAL_IO_PROTOCOL  *SerialIo;
  EFI_SERIAL_IO_PROTOCOL  *Found;

  HandleCount = 0;
  Handles     = NULL;
  Status      = BootServices->LocateHandleBuffer (
                                ByProtocol,
                                &gEfiSerialIoProtocolGuid,
                                NULL,
                                &HandleCount,
                                &Handles
                                );
  if (EFI_ERROR (Status)) {
    return NULL;
  }

  Found = NULL;
  for (Index = 0; Index < HandleCount; Index++) {
    SerialIo = NULL;
    Status   = BootServices->HandleProtocol (Handles[Index], &gEfiSerialIoProtocolGuid, (VOID **)&SerialIo);
    if (EFI_ERROR (Status) || (SerialIo == NULL)) {
      continue;
    }

    //
    // DeviceTypeGuid, behind Mode, exists from revision 1.1 on; an older
    // instance ends before it.
    //
    if (SerialIo->Revision < EFI_SERIAL_IO_PROTOCOL_REVISION1p1) {
      continue;
    }

    if ((SerialIo->DeviceTypeGuid != NULL) &&
        CompareGuid (SerialIo->DeviceTypeGuid, &gDabrelUsbSerialDeviceTypeGuid))
    {
      Found = SerialIo;
      break;
    }
  }

  if (Handles != NULL) {
    BootServices->FreePool (Handles);
  }

  return Found;
}

/**
  Library constructor: program both UARTs. The system table the library
  works with is the one DabrelDebugMaskLib recorded; that library is
  constructed before this one.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  Unused.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return InitializeDebugUarts ();
}

/**
  Give a formatted message to the debug hook.

  @param[in] Message  The text, NUL-terminated.
  @param[in] Length   Its length without the NUL.
**/
VOID
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  )
{
  DEBUG_HOOK_PROTOCOL  *Hook;

  Hook = DabrelDebugHook ();
  if (Hook != NULL) {
    Hook->WriteMessage (Message, Length);
  }
}

/**
  Give a formatted message to the USB-serial adapter, once the system
  console exists, PcdUsbDebugOutputEnable allows it and the TPL in force
  lets boot services be called.

  @param[in] Message  The text, NUL-terminated.
**/
VOID
DabrelDebugUsbWrite (
  IN CONST CHAR8  *Message
  )
{
  EFI_SYSTEM_TABLE        *SystemTable;
  EFI_BOOT_SERVICES       *BootServices;
  EFI_SERIAL_IO_PROTOCOL  *Device;
  UINTN                   Size;

  SystemTable = DabrelDebugSystemTable ();
  if ((SystemTable == NULL) || (SystemTable->ConsoleOutHandle == NULL)) {
    return;
  }

  //
  // The PCD library reaches the PCD protocol through gBS, which is set only
  // by UefiBootServicesTableLib's constructor, after this library's. A
  // message from an earlier constructor skips the USB sink and leaves the
  // PCD for a later message to read. The PCD driver, the handle search and
  // the adapter's driver all run at most at TPL_NOTIFY (the PCD driver
  // takes a TPL_NOTIFY lock): a message from above that skips the adapter.
  //
  if (mUsbDebugChecked && !mUsbDebugEnabled) {
    return;
  }

  BootServices = DabrelDebugBootServices (TPL_NOTIFY);
  if ((gBS == NULL) || (BootServices == NULL)) {
    return;
  }

  if (!mUsbDebugChecked) {
    mUsbDebugEnabled = PcdGetExBool (&gDabrelDebugTokenSpaceGuid, PcdUsbDebugOutputEnable);
    mUsbDebugChecked = TRUE;
  }

  if (!mUsbDebugEnabled) {
    return;
  }

  Device = FindUsbSerialDevice (BootServices);
  if (Device == NULL) {
    return;
  }

  Size = AsciiStrSize (Message);
  Device->Write (Device, &Size, (VOID *)Message);
}
