/** @file
  The DXE sinks of the platform debug-output library beside the UARTs: the
  debug hook, the USB-serial adapter and the memory log, and the instance's
  constructor.

  The memory log is one per boot, in EfiRuntimeServicesData so that the OS
  can still read it (Guid/DabrelMemoryLog.h says why that type). The first
  DXE image's constructor allocates it, carries the PEI records of the
  log HOBs into it and publishes it in the configuration table; later
  images find it there in their constructors. Nothing is allocated or
  installed while a message is printed. The first image whose constructor
  can set a variable names the log's address in the volatile locator
  variable "DabrelMemoryLog", for an OS; an image constructed before the
  variable service waits for it with one event (the Variable Write
  Architectural protocol's installation), which the library's destructor
  closes should the driver's entry fail. No message sets it. From the first
  ExitBootServices notification on the log is the OS's: the image retires
  its pointer.

  The USB sink is reached through boot services (the handle search, the
  handle buffer's release, the adapter driver's Write), which UEFI allows
  only up to TPL_NOTIFY: a message printed at a higher TPL still goes to
  the hook and the UARTs, but skips the adapter.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Guid/DabrelMemoryLog.h>
#include <Guid/HobList.h>
#include <Guid/UsbSerialDeviceType.h>
#include <Protocol/SerialIo.h>
#include <Protocol/VariableWrite.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugContextLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "DabrelDebugLibInternal.h"

STATIC BOOLEAN            mUsbDebugEnabled = FALSE;
STATIC BOOLEAN            mUsbDebugChecked = FALSE;
STATIC DABREL_MEMORY_LOG  *mMemoryLog      = NULL;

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
  Carry the records of the PEI log HOBs into a fresh DXE log, HOB after
  HOB in list order (PEI builds a new one once permanent memory is found
  and the last is full). A HOB that is not this layout, and any after it,
  are left out. The walk is the library's one HOB walk
  (DabrelDebugNextGuidHob), which ends at a corrupt list.

  @param[in, out] Log  The fresh DXE log.
**/
STATIC
VOID
CarryPeiMemoryLog (
  IN OUT DABREL_MEMORY_LOG  *Log
  )
{
  EFI_HOB_GUID_TYPE  *Hob;
  UINTN              DataSize;

  for (Hob = DabrelDebugNextGuidHob (DabrelDebugHobList (), &gDabrelMemoryLogGuid, 0);
       Hob != NULL;
       Hob = DabrelDebugNextGuidHob ((UINT8 *)Hob + Hob->Header.HobLength, &gDabrelMemoryLogGuid, 0))
  {
    DataSize = Hob->Header.HobLength - sizeof (EFI_HOB_GUID_TYPE);
    if (!DabrelMemoryLogValid ((DABREL_MEMORY_LOG *)(Hob + 1), DataSize)) {
      return;
    }

    DabrelMemoryLogCarry (Log, (DABREL_MEMORY_LOG *)(Hob + 1));
  }
}

/**
  Allocate the boot's memory log, carry the PEI log HOBs' records into it,
  and install it in the configuration table.

  @param[in] BootServices  The boot services.

  @return The published log, or NULL.
**/
STATIC
DABREL_MEMORY_LOG *
PublishMemoryLog (
  IN EFI_BOOT_SERVICES  *BootServices
  )
{
  DABREL_MEMORY_LOG     *Log;
  UINT32                Size;
  EFI_STATUS            Status;
  EFI_PHYSICAL_ADDRESS  Address;

  //
  // Whole pages: an OS reads the log through /dev/mem, which allows or
  // refuses a page at a time, and its tools read it in page-sized blocks.
  //
  Size = PcdGet32 (PcdMemoryLogSize);
  if ((Size < sizeof (DABREL_MEMORY_LOG)) || (Size > MAX_UINT32 - EFI_PAGE_MASK)) {
    return NULL;
  }

  Address = 0;
  Status  = BootServices->AllocatePages (AllocateAnyPages, EfiRuntimeServicesData, EFI_SIZE_TO_PAGES (Size), &Address);
  if (EFI_ERROR (Status) || (Address == 0)) {
    return NULL;
  }

  Log = (DABREL_MEMORY_LOG *)(UINTN)Address;
  DabrelMemoryLogInit (Log, (UINT32)EFI_PAGES_TO_SIZE (EFI_SIZE_TO_PAGES (Size)));
  CarryPeiMemoryLog (Log);
  Status = BootServices->InstallConfigurationTable (&gDabrelMemoryLogGuid, Log);
  if (EFI_ERROR (Status)) {
    BootServices->FreePages (Address, EFI_SIZE_TO_PAGES (Size));
    return NULL;
  }

  return Log;
}

/**
  Name the log in the locator variable, for an OS, when UEFI allows a
  SetVariable here (TPL_CALLBACK or below, boot services in force) and no
  image of the boot has done so yet. The log's flags say that the locator
  is being set, so a message the variable driver prints meanwhile does not
  set it again from inside the driver.

  @param[in, out] Log  The boot's log.

  @retval EFI_SUCCESS            The locator is set, by this call or an
                                 earlier image.
  @retval EFI_ALREADY_STARTED    Another call is setting it.
  @retval EFI_NOT_AVAILABLE_YET  The variable service is not up, or no
                                 SetVariable may be made here now.
  @return                        SetVariable's error.
**/
STATIC
EFI_STATUS
PublishLocator (
  IN OUT DABREL_MEMORY_LOG  *Log
  )
{
  EFI_SYSTEM_TABLE      *SystemTable;
  EFI_RUNTIME_SERVICES  *RuntimeServices;
  UINT64                Address;
  EFI_STATUS            Status;
  BOOLEAN               InterruptState;
  BOOLEAN               Mine;

  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_LOCATOR_SET) != 0) {
    return EFI_SUCCESS;
  }

  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_LOCATOR_BUSY) != 0) {
    return EFI_ALREADY_STARTED;
  }

  SystemTable = DabrelDebugSystemTable ();
  if ((SystemTable == NULL) || (DabrelDebugBootServices (TPL_CALLBACK) == NULL)) {
    return EFI_NOT_AVAILABLE_YET;
  }

  RuntimeServices = SystemTable->RuntimeServices;
  if ((RuntimeServices == NULL) || (RuntimeServices->SetVariable == NULL)) {
    return EFI_NOT_AVAILABLE_YET;
  }

  //
  // The flags are shared with records written from notifications: change
  // them with interrupts off, as a record does.
  //
  InterruptState = SaveAndDisableInterrupts ();
  Mine           = (BOOLEAN)((Log->Flags & (DABREL_MEMORY_LOG_FLAG_LOCATOR_SET | DABREL_MEMORY_LOG_FLAG_LOCATOR_BUSY)) == 0);
  Log->Flags    |= DABREL_MEMORY_LOG_FLAG_LOCATOR_BUSY;
  SetInterruptState (InterruptState);
  if (!Mine) {
    return EFI_ALREADY_STARTED;
  }

  Address = (UINT64)(UINTN)Log;
  Status  = RuntimeServices->SetVariable (
                               DABREL_MEMORY_LOG_LOCATOR_NAME,
                               &gDabrelMemoryLogGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                               sizeof (Address),
                               &Address
                               );
  InterruptState = SaveAndDisableInterrupts ();
  Log->Flags    &= ~(UINT32)DABREL_MEMORY_LOG_FLAG_LOCATOR_BUSY;
  if (!EFI_ERROR (Status)) {
    Log->Flags |= DABREL_MEMORY_LOG_FLAG_LOCATOR_SET;
  }

  SetInterruptState (InterruptState);
  return Status;
}

/**
  The variable service can write now (its Variable Write Architectural
  protocol is installed): name the log, unless an image did meanwhile.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
LocatorWhenVariablesWrite (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  if ((mMemoryLog != NULL) && !DabrelDebugAtRuntime ()) {
    PublishLocator (mMemoryLog);
  }
}

/**
  Take the boot's memory log, or publish it when this is the first image.
  A configuration table entry under the log's GUID that is not this
  layout is left alone, and the image logs nothing.
**/
STATIC
VOID
StartMemoryLog (
  VOID
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  DABREL_MEMORY_LOG  *Log;

  if (PcdGet32 (PcdMemoryLogMask) == 0) {
    return;
  }

  BootServices = DabrelDebugBootServices (TPL_NOTIFY);
  if (BootServices == NULL) {
    return;
  }

  Log = DabrelDebugConfigurationTable (&gDabrelMemoryLogGuid);
  if (Log == NULL) {
    Log = PublishMemoryLog (BootServices);
  }

  //
  // A log another image published says its own size; only its header is
  // known to exist before that is checked.
  //
  if ((Log != NULL) && DabrelMemoryLogValid (Log, MAX_UINT32)) {
    mMemoryLog = Log;
    if (PublishLocator (Log) == EFI_NOT_AVAILABLE_YET) {
      //
      // Before the variable service: one event names the log once the
      // service can write. A message never does it; that would put a
      // SetVariable inside whichever message comes first.
      //
      DabrelDebugNotifyProtocol (&gEfiVariableWriteArchProtocolGuid, LocatorWhenVariablesWrite);
    }
  }
}

///
/// Modules that link a PcdLib without dynamic PCDs (MdePkg's
/// BasePcdLibNull), by their base names: the PCD driver, and on OVMF also
/// DevicePathDxe. The library reads the dynamic-ex USB-output PCD through
/// PcdLib, and BasePcdLibNull asserts on every dynamic read, so such a
/// module must keep the platform's own DebugLib.
///
STATIC CONST CHAR8 *CONST  mNoDynamicPcdModules[] = {
  "PcdDxe",
  "DevicePathDxe"
};

/**
  Say so when the platform gave this library to a module it cannot serve,
  and keep the module's USB sink off, so that its messages still reach the
  UARTs and the log and no dynamic PCD is read through its PcdLib.
**/
STATIC
VOID
RefuseModulesWithoutDynamicPcds (
  VOID
  )
{
  UINTN  Index;

  for (Index = 0; Index < ARRAY_SIZE (mNoDynamicPcdModules); Index++) {
    if (AsciiStrCmp (gEfiCallerBaseName, mNoDynamicPcdModules[Index]) == 0) {
      mUsbDebugChecked = TRUE;
      mUsbDebugEnabled = FALSE;
      DEBUG ((
        DEBUG_ERROR,
        "%a: links DabrelPkg's DebugLib over a PcdLib without dynamic PCDs: give it the platform's own DebugLib in its component block, beside its PcdLib override\n",
        gEfiCallerBaseName
        ));
      return;
    }
  }
}

/**
  Library constructor: take or publish the boot's memory log, then program
  the debug UARTs. The system table the library works with is the one
  DabrelDebugContextLib recorded; that library is constructed before this
  one. A module the library cannot serve is named on the UARTs once the
  ports are programmed.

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
  RETURN_STATUS  Status;

  StartMemoryLog ();
  Status = DabrelDebugInitializeUarts ();
  RefuseModulesWithoutDynamicPcds ();
  return Status;
}

/**
  The boot's memory log while boot services last.

  @param[out] Phase  DABREL_MEMORY_LOG_PHASE_DXE.

  @return The log, or NULL (none, or boot services have ended).
**/
DABREL_MEMORY_LOG *
DabrelDebugMemoryLog (
  OUT UINT8  *Phase
  )
{
  if ((mMemoryLog != NULL) && DabrelDebugAtRuntime ()) {
    mMemoryLog = NULL;
  }

  *Phase = DABREL_MEMORY_LOG_PHASE_DXE;
  return mMemoryLog;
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
