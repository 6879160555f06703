/** @file
  A stand-in of the SMM core: SMM Base 2, the SMM system table's protocol
  services and protocol notifications, and the boot steps it passes on to
  SMM.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>
#include <Sim/SmmCore.hpp>

#include "Unmodelled.hpp"

namespace Sim {

//
// Written out here, not taken from the packages, so that a wrong GUID there
// is caught.
//
const EFI_GUID  SmmBase2ProtocolGuid            = { 0xF4CCBFB7, 0xF6E0, 0x47FD, { 0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91 } };
const EFI_GUID  SmmEndOfDxeProtocolGuid         = { 0x24E70042, 0xD5C5, 0x4260, { 0x8C, 0x39, 0x0A, 0xD3, 0xAA, 0x32, 0xE9, 0x3D } };
const EFI_GUID  SmmReadyToLockProtocolGuid      = { 0x47B7FA8C, 0xF4BD, 0x4AF6, { 0x82, 0x00, 0x33, 0x30, 0x86, 0xF0, 0xD2, 0xC8 } };
const EFI_GUID  SmmReadyToBootProtocolGuid      = { 0x6E057ECF, 0xFA99, 0x4F39, { 0x95, 0xBC, 0x59, 0xF9, 0x92, 0x1D, 0x17, 0xE4 } };
const EFI_GUID  SmmExitBootServicesProtocolGuid = { 0x296EB418, 0xC4C8, 0x4E05, { 0xAB, 0x59, 0x39, 0xE8, 0xAF, 0x56, 0xF0, 0x0A } };

namespace {

const EFI_GUID  mEndOfDxeGroup         = { 0x02CE967A, 0xDD7E, 0x4FFC, { 0x9E, 0xE7, 0x81, 0x0C, 0xF0, 0x47, 0x08, 0x80 } };
const EFI_GUID  mReadyToBootGroup      = { 0x7CE88FB3, 0x4BD7, 0x4679, { 0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B } };
const EFI_GUID  mExitBootServicesGroup = { 0x27ABF055, 0xB1B8, 0x4C26, { 0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF } };
// Not const, unlike its neighbours, because RegisterProtocolNotify takes a pointer to a modifiable
// GUID.
EFI_GUID        mDxeSmmReadyToLock     = { 0x60FF8964, 0xE906, 0x41D0, { 0xAF, 0xED, 0xF2, 0x41, 0xE9, 0x74, 0xE0, 0x8E } };

// The table services below are plain C functions with no context argument for the core, so they
// find it through this pointer. Install sets it and the destructor clears it.
SmmCore  *mCurrentSmm = nullptr;

// Answers TRUE whenever both pointers are given, whatever the platform is doing, so a caller is
// told that it runs inside SMM.
EFI_STATUS EFIAPI
SmmInSmm (CONST EFI_SMM_BASE2_PROTOCOL *This, BOOLEAN *InSmram)
{
  if ((This == nullptr) || (InSmram == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *InSmram = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SmmGetSmstLocation (CONST EFI_SMM_BASE2_PROTOCOL *This, EFI_SMM_SYSTEM_TABLE2 **Smst)
{
  if ((This == nullptr) || (Smst == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Smst = SmmCore::Current ().Smst ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SmmInstall (EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType, VOID *Interface)
{
  // Handle is not checked here: the database refuses a null one. A null *Handle is valid and asks
  // for a new handle.
  if ((Protocol == nullptr) || (InterfaceType != EFI_NATIVE_INTERFACE)) {
    return EFI_INVALID_PARAMETER;
  }

  return SmmCore::Current ().InstallProtocol (Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI
SmmUninstall (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // Goes straight to the database, since removing a protocol calls no notification; installing
  // must go through InstallProtocol, which does.
  return SmmCore::Current ().Protocols.Uninstall (Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI
SmmHandle (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  return SmmCore::Current ().Protocols.Get (Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI
SmmLocate (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  if ((Protocol == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // Stops the test instead of ignoring the registration, which would return the first matching
  // interface as if it were the next new one.
  if (Registration != nullptr) {
    Fatal ("SmmLocateProtocol by a registration is not modelled by the bench");
  }

  return SmmCore::Current ().Protocols.Locate (*Protocol, Interface);
}

EFI_STATUS EFIAPI
SmmRegisterNotify (CONST EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration)
{
  // Protocol goes on as a pointer, because RegisterNotify checks it for null itself, after
  // counting the call.
  return SmmCore::Current ().RegisterNotify (Protocol, Function, Registration);
}

} // namespace

// Fills the tables but does not make this core current. Until Install has run, the services
// reached through them end in Fatal.
SmmCore::SmmCore ()
{
  mBase2.InSmm           = SmmInSmm;
  mBase2.GetSmstLocation = SmmGetSmstLocation;

  mSmst.Hdr.Signature           = SMM_SMST_SIGNATURE;
  mSmst.Hdr.Revision            = EFI_SMM_SYSTEM_TABLE2_REVISION;
  mSmst.Hdr.HeaderSize          = sizeof (mSmst);
  mSmst.CurrentlyExecutingCpu   = 0;
  mSmst.NumberOfCpus            = 1;
  mSmst.SmmInstallProtocolInterface   = SmmInstall;
  mSmst.SmmUninstallProtocolInterface = SmmUninstall;
  mSmst.SmmHandleProtocol             = SmmHandle;
  mSmst.SmmRegisterProtocolNotify     = SmmRegisterNotify;
  mSmst.SmmLocateProtocol             = SmmLocate;
  SIM_UNMODELLED (mSmst, "SMM", SmmInstallConfigurationTable);
  SIM_UNMODELLED (mSmst.SmmIo.Mem, "SMM", Read);
  SIM_UNMODELLED (mSmst.SmmIo.Mem, "SMM", Write);
  SIM_UNMODELLED (mSmst.SmmIo.Io, "SMM", Read);
  SIM_UNMODELLED (mSmst.SmmIo.Io, "SMM", Write);
  SIM_UNMODELLED (mSmst, "SMM", SmmAllocatePool);
  SIM_UNMODELLED (mSmst, "SMM", SmmFreePool);
  SIM_UNMODELLED (mSmst, "SMM", SmmAllocatePages);
  SIM_UNMODELLED (mSmst, "SMM", SmmFreePages);
  SIM_UNMODELLED (mSmst, "SMM", SmmStartupThisAp);
  SIM_UNMODELLED (mSmst, "SMM", SmmLocateHandle);
  SIM_UNMODELLED (mSmst, "SMM", SmiManage);
  SIM_UNMODELLED (mSmst, "SMM", SmiHandlerRegister);
  SIM_UNMODELLED (mSmst, "SMM", SmiHandlerUnRegister);

  // The order must match Groups in Install, which pairs the two by index. Each step holds this
  // core's address, and Install passes the step's own address to an event, so the core must stay
  // in place while those events can fire.
  mSteps = { {
    { this, SmmEndOfDxeProtocolGuid },
    { this, SmmReadyToLockProtocolGuid },
    { this, SmmReadyToBootProtocolGuid },
    { this, SmmExitBootServicesProtocolGuid },
  } };
}

SmmCore::~SmmCore ()
{
  // Clears the pointer only if it still names this core, so destroying an earlier core leaves a
  // later installed one current.
  if (mCurrentSmm == this) {
    mCurrentSmm = nullptr;
  }
}

SmmCore &
SmmCore::Current ()
{
  if (mCurrentSmm == nullptr) {
    Fatal ("SMM code ran with no SMM core installed");
  }

  return *mCurrentSmm;
}

EFI_STATUS
SmmCore::Install (Platform &P)
{
  EFI_BOOT_SERVICES  *Bs = P.Boot.Table ();
  EFI_STATUS         Status;
  EFI_EVENT          Event;

  // The database records the running image as owner of what is installed. The core belongs to no
  // image, so it must go in while Running is 0.
  if (P.Images.Running () != 0) {
    Fatal ("the SMM core was installed while an image runs");
  }

  // Set before SMM Base 2 is published, since GetSmstLocation needs a current core as soon as a
  // caller can find the protocol. A failure further down leaves it set.
  mCurrentSmm = this;
  Status      = P.Protocols.Install (&mBase2Handle, SmmBase2ProtocolGuid, &mBase2);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The SMM IPL's notifications, which tell the SMM core of each step.
  //
  const EFI_GUID  *Groups[] = { &mEndOfDxeGroup, nullptr, &mReadyToBootGroup, &mExitBootServicesGroup };

  // Three steps follow an event group. Index 1, ReadyToLock, has a null group because DXE
  // announces it by installing a protocol, so its event is tied to that protocol's notification
  // instead.
  for (size_t Index = 0; Index < mSteps.size (); Index++) {
    if (Groups[Index] != nullptr) {
      Status = Bs->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnBootStep, &mSteps[Index], Groups[Index], &Event);
    } else {
      Status = Bs->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnBootStep, &mSteps[Index], &Event);
      if (!EFI_ERROR (Status)) {
        Status = Bs->RegisterProtocolNotify (&mDxeSmmReadyToLock, Event, &mReadyToLockRegistration);
      }
    }

    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  return EFI_SUCCESS;
}

// Repeats a DXE boot step inside SMM. Signalling End of DXE, for example, runs this with step 0,
// which installs the SMM End of DXE protocol with a null interface and so calls the notifications
// registered for it before returning.
VOID EFIAPI
SmmCore::OnBootStep (EFI_EVENT Event, VOID *Context)
{
  Step        *S     = static_cast<Step *>(Context);
  // Starting from null gives each signal a new handle, so a step signalled twice is installed
  // twice and not refused as a duplicate.
  EFI_HANDLE  Handle = nullptr;

  if (EFI_ERROR (S->Core->InstallProtocol (&Handle, S->SmmProtocol, nullptr))) {
    Fatal ("the SMM core could not install %s", GuidName (S->SmmProtocol).c_str ());
  }
}

EFI_STATUS
SmmCore::InstallProtocol (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface)
{
  // The protocol goes into the database first, so that a notification can already locate it. If
  // this fails, no notification is called.
  EFI_STATUS  Status = Protocols.Install (Handle, Protocol, Interface);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The records as they stand now, in registration order: a notification
  // that registers another does not have it called for this installation.
  //
  std::vector<SmmNotification *>  Due;

  for (auto &N : mNotifications) {
    if (N->Live && SameGuid (N->Protocol, Protocol)) {
      Due.push_back (N.get ());
    }
  }

  // These pointers hold through the calls: records are allocated singly, and unregistering marks
  // one dead without removing it.
  for (SmmNotification *N : Due) {
    if (!N->Live) {
      continue;     // Unhooked by an earlier notification of this installation.
    }

    // A notification whose image is gone is called only if MayCall agrees. Unloaded is asked
    // first, so the text is built only for that case.
    if (Sim::Current ().Images.Unloaded (N->Owner) && !Sim::Current ().Images.MayCall (N->Owner, "SMM notification of " + GuidName (Protocol))) {
      continue;
    }

    N->Calls++;
    // The function's status is kept for tests to read and does not affect the result: the
    // installation succeeds even if a notification fails.
    N->LastStatus = N->Function (&N->Protocol, Interface, *Handle);
  }

  return EFI_SUCCESS;
}

// One entry point for three cases: a null Function unregisters, a known pair of protocol and
// function returns its existing registration, and anything else adds a record. The registration is
// the record's address.
EFI_STATUS
SmmCore::RegisterNotify (const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration)
{
  // Counted before the checks, so refused and unregister calls are included.
  RegisterCalls++;
  if ((Protocol == nullptr) || (Registration == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (Function == nullptr) {
    //
    // The unregister form: *Registration must be a live registration of
    // this protocol.
    //
    for (auto &N : mNotifications) {
      if (N->Live && SameGuid (N->Protocol, *Protocol) && (static_cast<VOID *>(N.get ()) == *Registration)) {
        // Only marked dead: an InstallProtocol in progress may still hold the record, and its call
        // count stays readable through Notifications.
        N->Live = false;
        return EFI_SUCCESS;
      }
    }

    return EFI_NOT_FOUND;
  }

  for (auto &N : mNotifications) {
    // Registering the same pair again adds nothing, so the function runs once per installation,
    // the first owner stays, and a single unregister ends it.
    if (N->Live && SameGuid (N->Protocol, *Protocol) && (N->Function == Function)) {
      *Registration = N.get ();
      return EFI_SUCCESS;
    }
  }

  mNotifications.push_back (std::make_unique<SmmNotification>());
  mNotifications.back ()->Protocol = *Protocol;
  mNotifications.back ()->Function = Function;
  // Remembers which image the function belongs to, for the unloaded check made before each call.
  mNotifications.back ()->Owner    = Sim::Current ().Images.Running ();
  *Registration                    = mNotifications.back ().get ();
  return EFI_SUCCESS;
}

// Lists dead records too, in registration order, so a test can still see calls made before an
// unregister.
std::vector<const SmmNotification *>
SmmCore::Notifications () const
{
  std::vector<const SmmNotification *>  Out;

  for (auto &N : mNotifications) {
    Out.push_back (N.get ());
  }

  return Out;
}

// Leaves out unregistered records but not those of unloaded images, since unloading is not part of
// Live here.
std::vector<const SmmNotification *>
SmmCore::LiveNotifications (const EFI_GUID &Protocol) const
{
  std::vector<const SmmNotification *>  Out;

  for (auto &N : mNotifications) {
    if (N->Live && SameGuid (N->Protocol, Protocol)) {
      Out.push_back (N.get ());
    }
  }

  return Out;
}

} // namespace Sim
