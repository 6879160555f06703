/** @file
  Handle and protocol database of the fake boot services.

  Handles keep their protocols in installation order and the database keeps
  handles in creation order, which is the order LocateHandleBuffer and
  LocateProtocol report them in. A handle whose last protocol is removed
  goes away, as in the DXE core. The same class is SMM's handle database
  (SmmCore.hpp).

  An interface installed while an image runs is that image's (Images.hpp):
  once the image is unloaded a lookup through the services (Locate, Get,
  LocateNext) that finds it records a fault and hands out what the freed
  memory holds. Interface, the tests' own view, records nothing.

  RegisterProtocolNotify's records: each names an event the DXE core
  signals whenever an interface of the protocol is installed, and is a
  position for LocateProtocol, which then returns the interfaces of the
  protocol one at a time, from the first ever installed that is still there
  to the last.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Sim {

class ProtocolDatabase {
public:
  /// Kind is what faults call the database's interfaces ("protocol").
  explicit ProtocolDatabase (const char *Kind = "protocol") : mKind (Kind) {}

  EFI_STATUS Install (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface);
  EFI_STATUS Uninstall (EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface);
  EFI_STATUS Locate (const EFI_GUID &Protocol, VOID **Interface) const;
  EFI_STATUS Get (EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID **Interface) const;

  /// A notification record for Protocol and Event; returns the registration.
  VOID *RegisterNotify (const EFI_GUID &Protocol, EFI_EVENT Event);

  /// The events of the records of Protocol, in registration order.
  std::vector<EFI_EVENT> NotifyEvents (const EFI_GUID &Protocol) const;

  /// Drop the records of Event (the DXE core does so when it is closed).
  void ForgetNotifies (EFI_EVENT Event);

  ///
  /// LocateProtocol by a registration: the next interface of its protocol
  /// after the one it returned last. EFI_NOT_FOUND when there is none or
  /// Registration is not a record.
  ///
  EFI_STATUS LocateNext (VOID *Registration, VOID **Interface);

  /// Live handles carrying Protocol (all live handles when NULL), in
  /// creation order.
  std::vector<EFI_HANDLE> Handles (const EFI_GUID *Protocol) const;

  bool IsHandle (EFI_HANDLE Handle) const;

  /// The protocols on a live handle, in installation order, as pointers the
  /// database keeps (ProtocolsPerHandle's answer); empty for no handle.
  std::vector<EFI_GUID *> ProtocolsOn (EFI_HANDLE Handle) const;

  /// The interface of Protocol on Handle, or NULL (the tests' view).
  VOID *Interface (EFI_HANDLE Handle, const EFI_GUID &Protocol) const;

  /// The image that installed Protocol on Handle (ImageId), 0 for none.
  unsigned OwnerOf (EFI_HANDLE Handle, const EFI_GUID &Protocol) const;

  /// The interfaces in the database that image Image installed (ImageId).
  size_t OwnedBy (unsigned Image) const;

  //
  // Injected results of the multiple-interface and search services; each is
  // used once, for the next call, and the call then changes nothing.
  //
  std::optional<EFI_STATUS>    FailInstallMultiple;
  std::optional<EFI_STATUS>    FailUninstallMultiple;
  std::optional<EFI_STATUS>    FailLocateHandleBuffer;

  ///
  /// HandleProtocol on these handles fails with the given status, every
  /// time (a handle being torn down), and leaves FailedInterface in
  /// *Interface: code that uses the interface despite the status uses a
  /// decoy a test can watch.
  ///
  std::map<EFI_HANDLE, EFI_STATUS>    FailHandleProtocol;
  VOID                                *FailedInterface = nullptr;

  //
  // Call counts of the boot services that reach the database.
  //
  unsigned    InstallMultipleCalls   = 0;
  unsigned    UninstallMultipleCalls = 0;
  unsigned    LocateProtocolCalls    = 0;
  unsigned    LocateHandleBufferCalls = 0;
  unsigned    HandleProtocolCalls    = 0;

private:
  struct Entry {
    EFI_GUID    Protocol;
    VOID        *Interface;
    unsigned    Owner;       ///< ImageId of the installer, 0 for none.
    uint64_t    Sequence;    ///< Installation order, over the whole database.
  };

  struct HandleRecord {
    std::vector<Entry>    Protocols;
    bool                  Live = true;
  };

  struct NotifyRecord {
    EFI_GUID     Protocol;
    EFI_EVENT    Event;
    uint64_t     Returned = 0;    ///< Sequence of the interface LocateNext returned last.
  };

  HandleRecord *Record (EFI_HANDLE Handle) const;
  const Entry *Find (EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  VOID *HandOut (const Entry &E) const;

  const char                                    *mKind;
  std::vector<std::unique_ptr<HandleRecord>>    mHandles;
  std::vector<std::unique_ptr<NotifyRecord>>    mNotifies;
  uint64_t                                      mSequence = 0;
};

} // namespace Sim
