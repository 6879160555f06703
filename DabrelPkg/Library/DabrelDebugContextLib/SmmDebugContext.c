/** @file
  The debug library's hold on SMM: the system table the image was loaded
  with (read while the SMM core dispatches the image during DXE, never
  from an SMI handler), the SMM core's ExitBootServices, and the sinks each
  processor is inside.

  SMM code runs on every SMI, also while the OS owns the machine, and may
  not call boot services or read memory outside SMRAM then. So the only
  service calls are made at load time: the location of the SMM Base 2
  protocol and the registration for the SMM core's ExitBootServices
  protocol, as EDK II's SMM services table library does. The registration
  is unhooked again by DabrelDebugContextStop, which the mask library's
  destructor calls when the driver's entry fails: the SMM core frees a
  failed image's SMRAM at once and loads the next SMM driver there, and a
  notification left behind would be called in that driver's code as the
  OS starts.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Protocol/SmmBase2.h>
#include <Protocol/SmmExitBootServices.h>
#include <Library/BaseLib.h>
#include <Library/DabrelDebugContextLib.h>

STATIC EFI_SYSTEM_TABLE  *mSmmLoadSystemTable = NULL;
STATIC BOOLEAN           mSmmExitedBoot       = FALSE;

///
/// The SMM services the ExitBootServices notification was registered
/// with, and its registration: DabrelDebugContextStop unhooks it through
/// them. NULL while nothing is registered.
///
STATIC EFI_SMM_SYSTEM_TABLE2  *mSmmDebugSmst            = NULL;
STATIC VOID                   *mSmmExitBootRegistration = NULL;

///
/// The sinks each processor is inside (DabrelDebugSinksEntered), by the
/// initial APIC ID that CPUID leaf 1 reports in EBX bits 31:24. SMI
/// handlers run on every processor, and each processor writes only its
/// own byte, so no lock is needed. On a machine with more than 256
/// processors two of them share a byte; the worst that does is keep one
/// processor's message off a sink the other is writing.
///
STATIC UINT8  mSmmSinksEntered[256];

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
  Record the system table and register for the SMM core's ExitBootServices
  protocol.

  @param[in] ImageHandle  Unused.
  @param[in] SystemTable  The system table the image was loaded with.

  @return The status of locating the SMM Base 2 protocol or of the
          registration. Debug output works when either fails; the library
          then cannot tell when the OS takes the ports.
**/
EFI_STATUS
EFIAPI
DabrelDebugContextStart (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_SMM_BASE2_PROTOCOL  *SmmBase2;
  EFI_SMM_SYSTEM_TABLE2   *Smst;
  EFI_STATUS              Status;

  mSmmLoadSystemTable = SystemTable;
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
  Unhook the ExitBootServices notification, as PI's
  SmmRegisterProtocolNotify does when given no function and an existing
  registration.
**/
VOID
EFIAPI
DabrelDebugContextStop (
  VOID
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
}

/**
  @return The system table the image was loaded with, for use at load time
          only (its tables are boot-services memory the OS owns later).
**/
EFI_SYSTEM_TABLE *
EFIAPI
DabrelDebugSystemTable (
  VOID
  )
{
  return mSmmLoadSystemTable;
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
  SMM code calls no boot service from a message: an SMI handler may run
  while the OS owns the machine.

  @param[in] MaxTpl  Unused.

  @return NULL.
**/
EFI_BOOT_SERVICES *
EFIAPI
DabrelDebugBootServices (
  IN EFI_TPL  MaxTpl
  )
{
  return NULL;
}

/**
  The first test of a message. SMM has no debug hook; once the OS owns the
  machine nothing is written.

  @param[out] HookMask  0.

  @retval TRUE   Route the message.
  @retval FALSE  The OS owns the machine.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageHook (
  OUT UINT32  *HookMask
  )
{
  *HookMask = 0;
  return mSmmExitedBoot ? FALSE : TRUE;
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
