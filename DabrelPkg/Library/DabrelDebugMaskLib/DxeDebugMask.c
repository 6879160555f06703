/** @file
  The image's debug mask and the Debug Mask protocol.

  The mask is settled once, from the first source that offers a value: the
  build default when non-zero, else the debug-mask GUID HOB, else the
  "EFIDebug" variable, else CMOS bytes 0x7A..0x7D. CMOS is read, and the
  variable queried, only at TPL_CALLBACK or below, so a message printed from
  a notification never interleaves its own accesses with an interrupted
  CMOS index/data pair.

  The library also follows the end of boot services. From the first
  notification of ExitBootServices on, the OS owns the memory map, the
  ports and every boot-services allocation, the hook's code among them:
  DabrelDebugAtRuntime then answers TRUE and the debug library writes nothing
  anywhere, as a runtime driver's DebugLib must. It answers TRUE as well
  once the system table has no boot services, for an image restored with
  its data from before that notification (BOOT_SERVICES_ENDED). Boot
  services are called from a message only through DabrelDebugBootServices,
  which refuses them after that point and above the TPL the caller names.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Guid/DebugMask.h>
#include <Guid/EventGroup.h>
#include <Guid/HobList.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/PcdLib.h>

#include <DabrelLegacyIo.h>

#include "DabrelDebugMaskLibInternal.h"

STATIC EFI_SYSTEM_TABLE  *mDebugSystemTable     = NULL;
STATIC UINT32            mActiveDebugMask       = 0;
STATIC BOOLEAN           mMaskResolved          = FALSE;
STATIC EFI_EVENT         mExitBootServicesEvent = NULL;
STATIC BOOLEAN           mDebugExitBootServices = FALSE;

///
/// The sinks this image is inside, one set per TPL (TPL_HIGH_LEVEL is 31;
/// DabrelDebugSinksEntered).
///
STATIC UINT8  mSinksEntered[TPL_HIGH_LEVEL + 1];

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
  Whether the mask is settled does not change: a non-zero value set before
  settlement is kept by it, a zero one is replaced by the CMOS value.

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
  Find a configuration table entry of a system table.

  @param[in] SystemTable  The system table, or NULL.
  @param[in] Guid         The entry's VendorGuid.

  @return The first such entry's VendorTable, or NULL.
**/
STATIC
VOID *
FindConfigurationTable (
  IN EFI_SYSTEM_TABLE  *SystemTable,
  IN CONST EFI_GUID    *Guid
  )
{
  UINTN  Index;

  if ((SystemTable == NULL) || (SystemTable->ConfigurationTable == NULL)) {
    return NULL;
  }

  for (Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, Guid)) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

/**
  Find the data of the first GUID HOB named Guid that holds at least
  MinimumSize data bytes, in the HOB list of a system table.

  The walk follows HobLength from HOB to HOB up to the end-of-list HOB. A
  length shorter than a HOB header would make the walk stand still or run
  backwards into itself, so it ends the walk as a corrupt list.

  HobLength is all that says how many bytes of a HOB exist: a GUID HOB's
  Name is compared only when the length holds a whole GUID-extension
  header and MinimumSize data bytes. One that is too short is passed over
  like any other HOB, so the walk never reads past a HOB's end, into the
  next HOB's header or past the end of the list.

  @param[in] SystemTable  The system table, or NULL.
  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB's data, or NULL.
**/
STATIC
VOID *
FindGuidHobData (
  IN EFI_SYSTEM_TABLE  *SystemTable,
  IN CONST EFI_GUID    *Guid,
  IN UINTN             MinimumSize
  )
{
  EFI_PEI_HOB_POINTERS  Hob;

  Hob.Raw = FindConfigurationTable (SystemTable, &gEfiHobListGuid);
  if (Hob.Raw == NULL) {
    return NULL;
  }

  for ( ; Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST; Hob.Raw += Hob.Header->HobLength) {
    if (Hob.Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }

    if ((Hob.Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION) &&
        (Hob.Header->HobLength >= sizeof (EFI_HOB_GUID_TYPE) + MinimumSize) &&
        CompareGuid (&Hob.Guid->Name, Guid))
    {
      return Hob.Guid + 1;
    }
  }

  return NULL;
}

/**
  Find a configuration table entry of the system table the library was
  constructed with.

  @param[in] Guid  The entry's VendorGuid.

  @return The entry's VendorTable, or NULL (none, or not constructed).
**/
VOID *
EFIAPI
DabrelDebugConfigurationTable (
  IN CONST EFI_GUID  *Guid
  )
{
  return FindConfigurationTable (mDebugSystemTable, Guid);
}

/**
  Find the data of the first GUID HOB named Guid that holds at least
  MinimumSize data bytes, in the HOB list of the system table the library
  was constructed with.

  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB's data, or NULL.
**/
VOID *
EFIAPI
DabrelDebugFindGuidHob (
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  )
{
  return FindGuidHobData (mDebugSystemTable, Guid, MinimumSize);
}

/**
  ExitBootServices notification: from here on the library writes nothing
  and calls no boot service. It runs at TPL_NOTIFY and is created in the
  image's first constructors, so it runs before every ExitBootServices
  notification that the image itself registers later.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DebugLibExitBootServicesNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  mDebugExitBootServices = TRUE;
}

/**
  Library constructor: seed the mask, record the system table, install the
  Debug Mask protocol, settle the mask and follow ExitBootServices.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the protocol installation, else that of the
          ExitBootServices event. Debug output works, with the settled
          mask, even when either fails; without the event the library
          cannot tell when boot services end.
**/
EFI_STATUS
EFIAPI
DebugMaskConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_STATUS  EventStatus;
  VOID        *HobData;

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
    HobData = FindGuidHobData (SystemTable, &gEfiGenericVariableGuid, sizeof (UINT64));
    if (HobData != NULL) {
      mActiveDebugMask = ReadUnaligned32 ((UINT32 *)HobData);
      mMaskResolved    = TRUE;
    }
  }

  mDebugSystemTable = SystemTable;

  Status = SystemTable->BootServices->InstallMultipleProtocolInterfaces (
                                        &ImageHandle,
                                        &gEfiDebugMaskProtocolGuid,
                                        &mDebugMaskInstance,
                                        NULL
                                        );

  EventStatus = SystemTable->BootServices->CreateEventEx (
                                             EVT_NOTIFY_SIGNAL,
                                             TPL_NOTIFY,
                                             DebugLibExitBootServicesNotify,
                                             NULL,
                                             &gEfiEventExitBootServicesGuid,
                                             &mExitBootServicesEvent
                                             );
  if (EFI_ERROR (EventStatus)) {
    mExitBootServicesEvent = NULL;
    if (!EFI_ERROR (Status)) {
      Status = EventStatus;
    }
  }

  ResolveDebugMask ();
  return Status;
}

/**
  Tell whether boot services have ended (BOOT_SERVICES_ENDED): this
  image's ExitBootServices notification has run, or the system table has
  no boot services.

  The second test is for an image whose code runs again after the OS has
  booted with its data as it was before ExitBootServices: the S3 boot
  script executor, which EDK II saves at ReadyToLock to a lock box and
  restores in place on every S3 resume. Such a copy never saw the
  notification, and the hook, the boot services and every other
  boot-services allocation it points to are the OS's memory by then. The
  DXE core clears the table's BootServices when ExitBootServices succeeds,
  and the table lies in runtime-services memory, which the OS keeps; the
  copy runs in physical mode, where the recorded address still holds. An
  image that did see the notification never reads the table here, so no
  runtime driver reads it after SetVirtualAddressMap, when that address is
  no longer mapped.

  A macro, not a function: it is the first test of every message that no
  sink takes (DabrelDebugMessageMasks), where a call would cost more than
  the test.
**/
#define BOOT_SERVICES_ENDED() \
  (mDebugExitBootServices || ((mDebugSystemTable != NULL) && (mDebugSystemTable->BootServices == NULL)))

/**
  Tell whether boot services have ended for this image: its
  ExitBootServices notification has run, or the system table says so.

  @retval TRUE   ExitBootServices has begun; the library writes nothing.
  @retval FALSE  Boot services are in force (or the library is not yet
                 constructed).
**/
BOOLEAN
EFIAPI
DabrelDebugAtRuntime (
  VOID
  )
{
  return BOOT_SERVICES_ENDED ();
}

/**
  The first test of a message: the hook's level mask, asked here once for
  the message, and the debug mask when it is settled. This is all a
  message that no sink takes costs: a settled mask is final but for
  SetDebugMask, which writes the value read here, so it needs no TPL probe
  and no variable query. An unsettled one still goes to ResolveDebugMask
  for every message, after the hook, so that it follows "EFIDebug" as soon
  as the variable service is up.

  @param[out] HookMask   The hook's level mask; 0 without a hook or after
                         ExitBootServices.
  @param[out] DebugMask  The settled debug mask, when TRUE is returned.

  @retval TRUE   DebugMask holds the mask in force.
  @retval FALSE  The mask is not settled: the caller asks ResolveDebugMask.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageMasks (
  OUT UINT32  *HookMask,
  OUT UINT32  *DebugMask
  )
{
  if (BOOT_SERVICES_ENDED ()) {
    *HookMask  = 0;
    *DebugMask = 0;
    return TRUE;
  }

  *HookMask = 0;
  if (mDebugHookInterface != NULL) {
    if ((mHookQueries | mHookWrites) == 0) {
      mHookQueries = 1;
      *HookMask    = mDebugHookInterface->GetLevelMask (0);
      mHookQueries = 0;
    } else {
      *HookMask = DabrelDebugNestedHookLevelMask ();
    }
  }

  //
  // Settled only once the system table is recorded: before that the build
  // default is reported, whatever the constructor has begun to settle.
  //
  if (!mMaskResolved || (mDebugSystemTable == NULL)) {
    return FALSE;
  }

  *DebugMask = mActiveDebugMask;
  return TRUE;
}

/**
  Return the boot services for a call made from inside a message, when the
  rules of UEFI allow one there: the library knows the system table, boot
  services have not ended, and the TPL in force is at most MaxTpl.

  There is no service that reports the TPL: raising to the top level
  returns the level in force, which is restored at once. Both calls are
  allowed at every TPL while boot services last.

  @param[in] MaxTpl  Highest TPL at which the caller's services may run
                     (TPL_NOTIFY for memory and protocol services,
                     TPL_CALLBACK where the variable service is asked).

  @return The boot services table, or NULL when no call may be made.
**/
EFI_BOOT_SERVICES *
EFIAPI
DabrelDebugBootServices (
  IN EFI_TPL  MaxTpl
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  EFI_TPL            CurrentTpl;

  if ((mDebugSystemTable == NULL) || BOOT_SERVICES_ENDED ()) {
    return NULL;
  }

  BootServices = mDebugSystemTable->BootServices;
  if (BootServices == NULL) {
    return NULL;
  }

  CurrentTpl = BootServices->RaiseTPL (TPL_HIGH_LEVEL);
  BootServices->RestoreTPL (CurrentTpl);
  if (CurrentTpl > MaxTpl) {
    return NULL;
  }

  return BootServices;
}

/**
  The sinks this image is inside, at the TPL in force.

  A message printed from inside a sink (the hook's code, the USB adapter's
  driver, an assertion in the UART code) comes back
  here at the TPL of the code that called the sink, or above it when the
  sink raised the TPL itself. A notification that interrupts a message
  runs above the TPL of the code it interrupts. So one set per TPL tells
  the two apart: a message whose TPL's set holds a sink was printed from
  inside it, and a notification's message finds its own TPL's set empty
  and reaches every sink as any other. A sink that raises the TPL and
  prints is entered once more at each higher TPL at most, so the nesting
  stays bounded. Each TPL's code writes only its own set, and a
  notification leaves the set of the code it interrupted as it was.

  Before the library knows the system table, and after boot services end,
  there is no TPL to ask: the set of TPL 0 stands for them.

  @return The set of DABREL_DEBUG_SINK_* bits for the TPL in force.
**/
UINT8 *
EFIAPI
DabrelDebugSinksEntered (
  VOID
  )
{
  EFI_BOOT_SERVICES  *BootServices;
  EFI_TPL            Tpl;

  Tpl = 0;
  if ((mDebugSystemTable != NULL) && !BOOT_SERVICES_ENDED ()) {
    BootServices = mDebugSystemTable->BootServices;
    Tpl          = BootServices->RaiseTPL (TPL_HIGH_LEVEL);
    BootServices->RestoreTPL (Tpl);
  }

  return &mSinksEntered[Tpl & TPL_HIGH_LEVEL];
}

/**
  Return the system table recorded by DebugMaskConstructor.

  @return The system table, or NULL before the constructor has run.
**/
EFI_SYSTEM_TABLE *
EFIAPI
DabrelDebugSystemTable (
  VOID
  )
{
  return mDebugSystemTable;
}

/**
  Library destructor: close the ExitBootServices event, whose notification
  lies in this image's code and must not run once the image is unloaded,
  and uninstall the Debug Mask protocol. The mask and the system table
  copy are left as they are, so later output still works.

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
  if (mExitBootServicesEvent != NULL) {
    SystemTable->BootServices->CloseEvent (mExitBootServicesEvent);
    mExitBootServicesEvent = NULL;
  }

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
    mCmosDebugMask     = DabrelCmosReadLe32 (CMOS_DEBUG_MASK_FIRST, CMOS_DEBUG_MASK_BYTES);
    mCmosDebugMaskRead = TRUE;
  }

  return mCmosDebugMask;
}

/**
  Return the debug mask in force, settling it on the first call made at
  TPL_CALLBACK or below.

  Before the constructor has recorded the system table this returns the
  build default and touches nothing. Above TPL_CALLBACK an unsettled mask is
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
  EFI_RUNTIME_SERVICES  *RuntimeServices;
  EFI_STATUS            Status;
  UINT64                VariableData;
  UINTN                 VariableSize;
  BOOLEAN               Settle;

  if (mDebugSystemTable == NULL) {
    return PcdGet32 (DefaultDebugMask);
  }

  if (mMaskResolved) {
    return mActiveDebugMask;
  }

  if (DabrelDebugBootServices (TPL_CALLBACK) == NULL) {
    return mActiveDebugMask;
  }

  Settle          = TRUE;
  RuntimeServices = mDebugSystemTable->RuntimeServices;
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
