/** @file
  Handle and protocol database of the fake boot services.

  Handles keep their protocols in installation order and the database keeps
  handles in creation order, which is the order LocateHandleBuffer and
  LocateProtocol report them in. A handle whose last protocol is removed
  goes away, as in the DXE core.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Sim {

class ProtocolDatabase {
public:
  EFI_STATUS Install (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface);
  EFI_STATUS Uninstall (EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface);
  EFI_STATUS Locate (const EFI_GUID &Protocol, VOID **Interface) const;
  EFI_STATUS Get (EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID **Interface) const;

  /// Live handles carrying Protocol (all live handles when NULL), in
  /// creation order.
  std::vector<EFI_HANDLE> Handles (const EFI_GUID *Protocol) const;

  bool IsHandle (EFI_HANDLE Handle) const;

  /// The interface of Protocol on Handle, or NULL.
  VOID *Interface (EFI_HANDLE Handle, const EFI_GUID &Protocol) const;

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
  struct HandleRecord {
    std::vector<std::pair<EFI_GUID, VOID *>>    Protocols;
    bool                                        Live = true;
  };

  HandleRecord *Record (EFI_HANDLE Handle) const;

  std::vector<std::unique_ptr<HandleRecord>>    mHandles;
};

} // namespace Sim
