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

///
/// The copy of the previous boot's log this image published, for the
/// locator; 0 when it published none (another image did, or there was none).
///
STATIC UINT64  mPreviousMemoryLog = 0;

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
  Keep what the previous boot left at the log's fixed address: when the
  pages hold a header of this layout and size, copy them whole into runtime
  data (the OS can read that too) and publish the copy. Only the header's
  first fields are looked at here; the records are the readers' to check,
  every one against the copy's bounds, since nothing vouches for memory
  across a reset.

  @param[in] BootServices  The boot services.
  @param[in] Old           The pages at PcdMemoryLogAddress, just taken.
  @param[in] Pages         Their number.
**/
STATIC
VOID
KeepPreviousMemoryLog (
  IN EFI_BOOT_SERVICES        *BootServices,
  IN CONST DABREL_MEMORY_LOG  *Old,
  IN UINTN                    Pages
  )
{
  EFI_STATUS            Status;
  EFI_PHYSICAL_ADDRESS  Copy;

  if (!CompareGuid (&Old->Guid, &gDabrelMemoryLogGuid) || (Old->Version != DABREL_MEMORY_LOG_VERSION) ||
      (Old->HeaderSize != sizeof (DABREL_MEMORY_LOG)) || (Old->Size != EFI_PAGES_TO_SIZE (Pages)))
  {
    return;
  }

  Copy   = 0;
  Status = BootServices->AllocatePages (AllocateAnyPages, EfiRuntimeServicesData, Pages, &Copy);
  if (EFI_ERROR (Status) || (Copy == 0)) {
    return;
  }

  CopyMem ((VOID *)(UINTN)Copy, Old, EFI_PAGES_TO_SIZE (Pages));
  Status = BootServices->InstallConfigurationTable (&gDabrelMemoryLogPreviousGuid, (VOID *)(UINTN)Copy);
  if (EFI_ERROR (Status)) {
    BootServices->FreePages (Copy, Pages);
    return;
  }

  mPreviousMemoryLog = (UINT64)Copy;
}

///
/// The ACPI power-management timer: 3.579545 MHz, at least 24 bits wide
/// (the FADT's TMR_VAL_EXT says whether it has 32; 24 are read here).
///
#define PM_TIMER_FREQUENCY   3579545
#define PM_TIMER_MASK        0x00FFFFFF
#define PM_TIMER_SPAN        3580          ///< About 1 ms of the timer.
#define PM_TIMER_POLL_LIMIT  2000000       ///< Reads before a timer that does not run is given up.

/**
  Measure the time-stamp counter's frequency against the ACPI PM timer at
  PcdMemoryLogPmTimerPort, for a processor that does not report it (QEMU's
  TCG offers neither CPUID leaf 0x15 nor 0x16): the counter's ticks over
  about 1 ms of the timer, from one of its edges. Done once per boot, by the
  image that lays out the DXE log, at 1 ms: PEI would pay it per log HOB,
  and the DXE log carries PEI's records, whose counter is the same. A port
  where no timer runs (reads that do not move within the poll bound), or a
  frequency outside 1 MHz to 100 GHz, gives 0: unknown.

  @return Ticks per second, or 0.
**/
STATIC
UINT64
MeasureTscFrequency (
  VOID
  )
{
  UINT16  Port;
  UINT32  Start;
  UINT32  Now;
  UINT32  Elapsed;
  UINT64  TscStart;
  UINT64  TscEnd;
  UINTN   Polls;
  UINT64  Frequency;

  Port = PcdGet16 (PcdMemoryLogPmTimerPort);
  if (Port == 0) {
    return 0;
  }

  //
  // Start at an edge of the timer, so that its count and the counter's
  // start together.
  //
  Start = IoRead32 (Port) & PM_TIMER_MASK;
  for (Polls = 0; Polls < PM_TIMER_POLL_LIMIT; Polls++) {
    Now = IoRead32 (Port) & PM_TIMER_MASK;
    if (Now != Start) {
      break;
    }
  }

  TscStart = AsmReadTsc ();
  Start    = Now;
  Elapsed  = 0;
  for (Polls = 0; (Polls < PM_TIMER_POLL_LIMIT) && (Elapsed < PM_TIMER_SPAN); Polls++) {
    Elapsed = ((IoRead32 (Port) & PM_TIMER_MASK) - Start) & PM_TIMER_MASK;
  }

  TscEnd = AsmReadTsc ();
  if ((Elapsed < PM_TIMER_SPAN) || (TscEnd <= TscStart)) {
    return 0;
  }

  Frequency = DivU64x32 (MultU64x32 (TscEnd - TscStart, PM_TIMER_FREQUENCY), Elapsed);
  return ((Frequency < 1000000ULL) || (Frequency > 100000000000ULL)) ? 0 : Frequency;
}

/**
  Allocate the boot's memory log, carry the PEI log HOBs' records into it,
  and install it in the configuration table. With PcdMemoryLogAddress set
  the log takes those pages, after the log the boot before left there is
  kept; when they are taken already the log goes elsewhere and says so in
  its flags.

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
  UINTN                 Pages;
  EFI_STATUS            Status;
  EFI_PHYSICAL_ADDRESS  Address;
  BOOLEAN               AtAddress;

  //
  // Whole pages: an OS reads the log through /dev/mem, which allows or
  // refuses a page at a time, and its tools read it in page-sized blocks.
  //
  Size = PcdGet32 (PcdMemoryLogSize);
  if ((Size < sizeof (DABREL_MEMORY_LOG)) || (Size > MAX_UINT32 - EFI_PAGE_MASK)) {
    return NULL;
  }

  Pages     = EFI_SIZE_TO_PAGES (Size);
  Address   = PcdGet64 (PcdMemoryLogAddress);
  AtAddress = FALSE;
  if ((Address != 0) && ((Address & EFI_PAGE_MASK) == 0)) {
    Status    = BootServices->AllocatePages (AllocateAddress, EfiRuntimeServicesData, Pages, &Address);
    AtAddress = !EFI_ERROR (Status);
  }

  if (AtAddress) {
    KeepPreviousMemoryLog (BootServices, (CONST DABREL_MEMORY_LOG *)(UINTN)Address, Pages);
  } else {
    Address = 0;
    Status  = BootServices->AllocatePages (AllocateAnyPages, EfiRuntimeServicesData, Pages, &Address);
    if (EFI_ERROR (Status) || (Address == 0)) {
      return NULL;
    }
  }

  Log = (DABREL_MEMORY_LOG *)(UINTN)Address;
  DabrelMemoryLogInit (Log, (UINT32)EFI_PAGES_TO_SIZE (Pages));
  Log->Flags |= DABREL_MEMORY_LOG_FLAG_RING;
  if (!AtAddress && (PcdGet64 (PcdMemoryLogAddress) != 0)) {
    Log->Flags |= DABREL_MEMORY_LOG_FLAG_NOT_AT_ADDRESS;
  }

  CarryPeiMemoryLog (Log);
  if (Log->TscFrequency == 0) {
    Log->TscFrequency = MeasureTscFrequency ();
  }

  Status = BootServices->InstallConfigurationTable (&gDabrelMemoryLogGuid, Log);
  if (EFI_ERROR (Status)) {
    BootServices->FreePages (Address, Pages);
    return NULL;
  }

  return Log;
}

/**
  Name the copy of the previous boot's log in its locator variable, when
  there is one: the configuration table entry, found by whichever image
  names the log (the first image published both).

  @param[in] RuntimeServices  The runtime services.

  @return SetVariable's status, or EFI_SUCCESS when there is no copy.
**/
STATIC
EFI_STATUS
PublishPreviousLocator (
  IN EFI_RUNTIME_SERVICES  *RuntimeServices
  )
{
  UINT64  Address;

  Address = mPreviousMemoryLog;
  if (Address == 0) {
    Address = (UINT64)(UINTN)DabrelDebugConfigurationTable (&gDabrelMemoryLogPreviousGuid);
  }

  if (Address == 0) {
    return EFI_SUCCESS;
  }

  return RuntimeServices->SetVariable (
                            DABREL_MEMORY_LOG_PREVIOUS_LOCATOR_NAME,
                            &gDabrelMemoryLogGuid,
                            EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                            sizeof (Address),
                            &Address
                            );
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
  //
  // A previous boot's log is kept only at a fixed address.
  //
  if (!EFI_ERROR (Status) && (PcdGet64 (PcdMemoryLogAddress) != 0)) {
    PublishPreviousLocator (RuntimeServices);
  }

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
