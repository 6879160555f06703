/** @file
  A stand-in of the SMM core for a platform with SMM, as the SMM drivers
  under test meet it (an object a test owns and installs).

  - The SMM Base 2 protocol in the DXE handle database: GetSmstLocation
    gives the SMM system table, InSmm answers TRUE (the code under test
    runs as SMM drivers, in SMRAM).
  - The SMM system table: SmmInstallProtocolInterface,
    SmmUninstallProtocolInterface, SmmHandleProtocol, SmmLocateProtocol
    (without a registration) over SMM's own handle database, and
    SmmRegisterProtocolNotify as PI has it: a notification is called
    whenever an interface of its protocol is installed in SMM, not for one
    installed before; registering a function again for the same protocol
    gives the existing registration; a NULL Function with an existing
    Registration of that protocol unhooks it (EFI_NOT_FOUND for any other);
    Protocol or Registration NULL is EFI_INVALID_PARAMETER. Every other
    member aborts the test naming itself.
  - The boot steps, as the SMM core hears of them through the SMM IPL's
    DXE notifications (TPL_CALLBACK, registered when the stand-in is
    installed): End of DXE (the event group), ReadyToLock (the DXE SMM
    ReadyToLock protocol's installation), ReadyToBoot (the event group) and
    ExitBootServices (the event group). For each it installs its SMM
    protocol on a new SMM handle: the SMM End of DXE, SMM ReadyToLock,
    SMM ReadyToBoot and SMM ExitBootServices protocols, which calls their
    notifications in registration order.

  Registrations an image makes while it runs are the image's (Images.hpp):
  SMM notifications and SMM protocol interfaces. Once it is unloaded
  (SmmFreePages of its SMRAM), a notification of it is not called and a
  lookup that finds an interface of it hands out what the freed memory
  holds; each is recorded as a fault.

  The SMM system table's functions receive no table pointer, so one stand-in
  is current at a time (the one installed last).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Protocols.hpp"

extern "C" {
#include <PiSmm.h>
#include <Protocol/SmmBase2.h>
}

#include <array>
#include <memory>
#include <vector>

namespace Sim {

class Platform;

/// {F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191}
extern const EFI_GUID  SmmBase2ProtocolGuid;

/// {24E70042-D5C5-4260-8C39-0AD3AA32E93D}
extern const EFI_GUID  SmmEndOfDxeProtocolGuid;

/// {47B7FA8C-F4BD-4AF6-8200-333086F0D2C8}
extern const EFI_GUID  SmmReadyToLockProtocolGuid;

/// {6E057ECF-FA99-4F39-95BC-59F9921D17E4}
extern const EFI_GUID  SmmReadyToBootProtocolGuid;

/// {296EB418-C4C8-4E05-AB59-39E8AF56F00A}
extern const EFI_GUID  SmmExitBootServicesProtocolGuid;

/// One SmmRegisterProtocolNotify registration (its address is the
/// Registration handed out).
struct SmmNotification {
  EFI_GUID             Protocol;
  EFI_SMM_NOTIFY_FN    Function;
  unsigned             Owner;                    ///< ImageId of the registering image, 0 for none.
  bool                 Live       = true;        ///< FALSE once unhooked.
  unsigned             Calls      = 0;
  EFI_STATUS           LastStatus = EFI_SUCCESS; ///< What its last call returned.
};

class SmmCore {
public:
  SmmCore ();
  ~SmmCore ();
  SmmCore (const SmmCore &) = delete;
  SmmCore &operator= (const SmmCore &) = delete;

  ///
  /// Install SMM Base 2 in P's DXE handle database and register for the
  /// boot steps; the stand-in is current from then on. Before any image is
  /// loaded.
  ///
  EFI_STATUS Install (Platform &P);

  EFI_SMM_BASE2_PROTOCOL *Base2 () { return &mBase2; }
  EFI_SMM_SYSTEM_TABLE2 *Smst () { return &mSmst; }

  ///
  /// Install an interface in SMM as the SMM core does (the system table's
  /// SmmInstallProtocolInterface), then call the notifications of the
  /// protocol.
  ///
  EFI_STATUS InstallProtocol (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface);

  /// Every registration made (unhooked ones included), in order.
  std::vector<const SmmNotification *> Notifications () const;

  /// The live registrations of Protocol, in order.
  std::vector<const SmmNotification *> LiveNotifications (const EFI_GUID &Protocol) const;

  /// SMM's handle database.
  ProtocolDatabase    Protocols{ "SMM protocol" };

  /// Calls of SmmRegisterProtocolNotify, with either form.
  unsigned            RegisterCalls = 0;

  /// The current stand-in; aborts when there is none.
  static SmmCore &Current ();

  /// The system table's SmmRegisterProtocolNotify.
  EFI_STATUS RegisterNotify (const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration);

private:
  struct Step {
    SmmCore     *Core;
    EFI_GUID    SmmProtocol;
  };

  static VOID EFIAPI OnBootStep (EFI_EVENT Event, VOID *Context);

  EFI_SMM_BASE2_PROTOCOL                           mBase2{};
  EFI_SMM_SYSTEM_TABLE2                            mSmst{};
  std::vector<std::unique_ptr<SmmNotification>>    mNotifications;
  std::array<Step, 4>                              mSteps;
  EFI_HANDLE                                       mBase2Handle = nullptr;
  VOID                                             *mReadyToLockRegistration = nullptr;
};

} // namespace Sim
