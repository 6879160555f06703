/** @file
  DebugLib functions of the platform debug-output library.

  A message goes, in this order, to the debug hook under the hook's own
  level mask, to both UARTs under the debug mask, and to the USB-serial
  adapter under the debug mask once the system console exists and the
  PcdUsbDebugOutputEnable PCD allows it.

  The USB sink is reached through boot services (the handle search, the
  handle buffer's release, the adapter driver's Write), which UEFI allows
  only up to TPL_NOTIFY: a message printed at a higher TPL still goes to
  the hook and the UARTs, but skips the adapter. Once ExitBootServices has
  begun, nothing is written anywhere: the hook's code and the wedged-port
  record are boot-services memory that the OS now owns, and so are the
  ports. It is formatted at most once, into
  a buffer in the frame of its own call, so a message printed by a
  notification that interrupts another print keeps its own text.

  The assertion, BASE_LIST and gate functions, which work alike in PEI, are
  in DebugLibCommon.c.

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
#include "DebugLibCommon.h"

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
  Route one message to the hook, the UARTs and the USB-serial adapter.

  EFIAPI although internal: it takes VA_COPY and VA_END of a VA_LIST, which
  MdePkg requires of an EFIAPI function (the list is of the MS ABI kind).

  @param[in] ErrorLevel  DebugLib level of the message.
  @param[in] Format      PrintLib format string.
  @param[in] Marker      Arguments of Format.
**/
STATIC
VOID
EFIAPI
RouteDebugMessage (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  IN VA_LIST      Marker
  )
{
  CHAR8                   Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  BOOLEAN                 Formatted;
  UINTN                   Length;
  DEBUG_HOOK_PROTOCOL     *Hook;
  EFI_SYSTEM_TABLE        *SystemTable;
  EFI_BOOT_SERVICES       *BootServices;
  UINT32                  HookMask;
  UINT32                  Mask;
  EFI_SERIAL_IO_PROTOCOL  *Device;
  UINTN                   Size;
  VA_LIST                 Copy;

  ASSERT (Format != NULL);
  if ((Format == NULL) || DebugLibAtRuntime ()) {
    return;
  }

  Formatted = FALSE;
  HookMask  = 0;
  Hook      = DebugLibHook ();
  if (Hook != NULL) {
    HookMask = Hook->GetLevelMask (0);
  }

  if ((ErrorLevel & HookMask) != 0) {
    VA_COPY (Copy, Marker);
    Length = AsciiVSPrint (Buffer, sizeof (Buffer), Format, Copy);
    VA_END (Copy);
    Hook->WriteMessage (Buffer, Length);
    Formatted = TRUE;
  }

  Mask = ResolveDebugMask ();
  if ((ErrorLevel & Mask) == 0) {
    return;
  }

  if (!Formatted) {
    VA_COPY (Copy, Marker);
    AsciiVSPrint (Buffer, sizeof (Buffer), Format, Copy);
    VA_END (Copy);
  }

  WriteDebugUarts ((UINT8 *)Buffer, AsciiStrLen (Buffer));

  SystemTable = DebugLibSystemTable ();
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

  BootServices = DebugLibBootServices (TPL_NOTIFY);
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

  Size = AsciiStrSize (Buffer);
  Device->Write (Device, &Size, Buffer);
}

/**
  Print a debug message; the DEBUG macro's target.

  @param[in] ErrorLevel  DebugLib level of the message.
  @param[in] Format      PrintLib format string.
  @param[in] ...         Arguments of Format.
**/
VOID
EFIAPI
DebugPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;

  VA_START (Marker, Format);
  DebugVPrint (ErrorLevel, Format, Marker);
  VA_END (Marker);
}

/**
  Print a debug message from a VA_LIST.

  @param[in] ErrorLevel    DebugLib level of the message.
  @param[in] Format        PrintLib format string.
  @param[in] VaListMarker  Arguments of Format.
**/
VOID
EFIAPI
DebugVPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  IN  VA_LIST      VaListMarker
  )
{
  RouteDebugMessage (ErrorLevel, Format, VaListMarker);
}
