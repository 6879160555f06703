/** @file
  Debug mask policy of the SMM instance of the platform debug-output
  library.

  The mask is settled in the constructor, which runs while the SMM core
  dispatches the image during DXE: the build default when non-zero, else
  the first debug-mask HOB, else CMOS bytes 0x7A..0x7D. It is kept in SMRAM,
  so a message made by an SMI handler later reads neither the HOB list
  (boot-services memory the OS may own by then) nor CMOS, and calls no boot
  service. The constructor's only service calls are the location of the SMM
  Base 2 protocol and the registration for the SMM core's ExitBootServices
  protocol, at load time, as EDK II's SMM services table library does. The
  destructor, which runs when the driver's entry fails and the SMM core
  is about to free the image, unhooks that registration again.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Guid/DebugMask.h>
#include <Protocol/SmmBase2.h>
#include <Protocol/SmmExitBootServices.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/PcdLib.h>

#include <DabrelLegacyIo.h>

///
/// Data bytes a debug-mask HOB must hold: the mask is the low half of a
/// 64-bit value, so that a producer may store a UINT32 or a UINT64.
///
#define DEBUG_MASK_HOB_DATA_SIZE  sizeof (UINT64)

///
/// The sinks each processor is inside (DabrelDebugSinksEntered), by the
/// initial APIC ID that CPUID leaf 1 reports in EBX bits 31:24. SMI
/// handlers run on every processor, and each processor writes only its
/// own byte, so no lock is needed. On a machine with more than 256
/// processors two of them share a byte; the worst that does is keep one
/// processor's message off a sink the other is writing.
///
STATIC UINT8  mSmmSinksEntered[256];

STATIC UINT32   mSmmDebugMask   = 0;
STATIC BOOLEAN  mSmmMaskSettled = FALSE;
STATIC BOOLEAN  mSmmExitedBoot  = FALSE;

///
/// The SMM services the ExitBootServices notification was registered
/// with, and its registration: the destructor unhooks it through them. NULL
/// while nothing is registered.
///
STATIC EFI_SMM_SYSTEM_TABLE2  *mSmmDebugSmst            = NULL;
STATIC VOID                   *mSmmExitBootRegistration = NULL;

/**
  Find the data of the first debug-mask HOB in the HOB list that the system
  table's configuration table names. The walk ends at the end-of-list HOB
  or at a HOB shorter than a header (a corrupt list).

  @param[in] SystemTable  The system table the image was loaded with.

  @return The HOB's data, or NULL.
**/
STATIC
VOID *
FindDebugMaskHobData (
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_PEI_HOB_POINTERS  Hob;
  UINTN                 Index;

  if ((SystemTable == NULL) || (SystemTable->ConfigurationTable == NULL)) {
    return NULL;
  }

  Hob.Raw = NULL;
  for (Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      Hob.Raw = SystemTable->ConfigurationTable[Index].VendorTable;
      break;
    }
  }

  if (Hob.Raw == NULL) {
    return NULL;
  }

  for ( ; Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST; Hob.Raw += Hob.Header->HobLength) {
    if (Hob.Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }

    if ((Hob.Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION) &&
        (Hob.Header->HobLength >= sizeof (EFI_HOB_GUID_TYPE) + DEBUG_MASK_HOB_DATA_SIZE) &&
        CompareGuid (&Hob.Guid->Name, &gEfiGenericVariableGuid))
    {
      return Hob.Guid + 1;
    }
  }

  return NULL;
}

/**
  The SMM core's ExitBootServices protocol was installed: the OS owns the
  debug UARTs from now on, and the library writes nothing.

  @param[in] Protocol   Unused.
  @param[in] Interface  Unused.
  @param[in] Handle     Unused.

  @retval EFI_SUCCESS  Always.
**/
STATIC
EFI_STATUS
EFIAPI
SmmDebugExitBootServicesNotify (
  IN CONST EFI_GUID  *Protocol,
  IN VOID            *Interface,
  IN EFI_HANDLE      Handle
  )
{
  mSmmExitedBoot = TRUE;
  return EFI_SUCCESS;
}

/**
  Library constructor: settle the mask (default, HOB, CMOS) and register
  for the SMM core's ExitBootServices protocol.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  The system table the image was loaded with.

  @return The status of locating the SMM Base 2 protocol or of the
          registration. Debug output works, with the settled mask, when
          either fails; the library then cannot tell when the OS takes the
          ports.
**/
EFI_STATUS
EFIAPI
DabrelSmmDebugMaskConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  VOID                    *HobData;
  EFI_SMM_BASE2_PROTOCOL  *SmmBase2;
  EFI_SMM_SYSTEM_TABLE2   *Smst;
  EFI_STATUS              Status;

  mSmmDebugMask = PcdGet32 (DefaultDebugMask);
  if (mSmmDebugMask == 0) {
    HobData = FindDebugMaskHobData (SystemTable);
    if (HobData != NULL) {
      mSmmDebugMask = ReadUnaligned32 ((UINT32 *)HobData);
    } else {
      mSmmDebugMask = DabrelCmosReadLe32 (CMOS_DEBUG_MASK_FIRST, CMOS_DEBUG_MASK_BYTES);
    }
  }

  mSmmMaskSettled = TRUE;

  if ((SystemTable == NULL) || (SystemTable->BootServices == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  SmmBase2 = NULL;
  Status   = SystemTable->BootServices->LocateProtocol (&gEfiSmmBase2ProtocolGuid, NULL, (VOID **)&SmmBase2);
  if (EFI_ERROR (Status) || (SmmBase2 == NULL)) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }

  Smst   = NULL;
  Status = SmmBase2->GetSmstLocation (SmmBase2, &Smst);
  if (EFI_ERROR (Status) || (Smst == NULL)) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }

  Status = Smst->SmmRegisterProtocolNotify (
                   &gEdkiiSmmExitBootServicesProtocolGuid,
                   SmmDebugExitBootServicesNotify,
                   &mSmmExitBootRegistration
                   );
  if (!EFI_ERROR (Status)) {
    mSmmDebugSmst = Smst;
  }

  return Status;
}

/**
  Library destructor, run when the driver's entry point fails: unhook the
  ExitBootServices notification, as PI's SmmRegisterProtocolNotify does
  when given no function and an existing registration.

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
  if (mSmmDebugSmst != NULL) {
    mSmmDebugSmst->SmmRegisterProtocolNotify (
                     &gEdkiiSmmExitBootServicesProtocolGuid,
                     NULL,
                     &mSmmExitBootRegistration
                     );
    mSmmDebugSmst            = NULL;
    mSmmExitBootRegistration = NULL;
  }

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

/**
  The first test of a message. SMM has no debug hook, and the mask was
  settled at load time, so the mask in force is known at once; once the OS
  owns the machine it is 0 and nothing is written.

  @param[out] HookMask   0.
  @param[out] DebugMask  The debug mask (ResolveDebugMask), or 0 after
                         ExitBootServices.

  @retval TRUE  Always.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageMasks (
  OUT UINT32  *HookMask,
  OUT UINT32  *DebugMask
  )
{
  *HookMask  = 0;
  *DebugMask = mSmmExitedBoot ? 0 : ResolveDebugMask ();
  return TRUE;
}

/**
  Tell whether the OS owns the machine: the SMM core has installed its
  ExitBootServices protocol.

  @retval TRUE   ExitBootServices has happened; nothing is written.
  @retval FALSE  Boot services are still in force.
**/
BOOLEAN
EFIAPI
DabrelDebugAtRuntime (
  VOID
  )
{
  return mSmmExitedBoot;
}

/**
  The sinks this processor is inside. Nothing interrupts an SMI handler on
  its processor, so a message that finds a sink entered was printed from
  inside it.

  @return The processor's set of DABREL_DEBUG_SINK_* bits.
**/
UINT8 *
EFIAPI
DabrelDebugSinksEntered (
  VOID
  )
{
  UINT32  Ebx;

  AsmCpuid (1, NULL, &Ebx, NULL, NULL);
  return &mSmmSinksEntered[Ebx >> 24];
}

/**
  SMM has no debug hook: its level mask is 0 (DabrelDebugMessageMasks), so
  this is never called.

  @param[in] Message  Unused.
  @param[in] Length   Unused.
**/
VOID
EFIAPI
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  )
{
}
