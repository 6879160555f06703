/** @file
  Handle and protocol database of the fake boot services.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Protocols.hpp>

namespace Sim {

// A handle is the address of its record. It is compared with the live records and not
// dereferenced, so a stale or foreign handle yields null instead of a bad access.
ProtocolDatabase::HandleRecord *
ProtocolDatabase::Record (EFI_HANDLE Handle) const
{
  for (auto &H : mHandles) {
    if ((reinterpret_cast<EFI_HANDLE>(H.get ()) == Handle) && H->Live) {
      return H.get ();
    }
  }

  return nullptr;
}

bool
ProtocolDatabase::IsHandle (EFI_HANDLE Handle) const
{
  return Record (Handle) != nullptr;
}

// A null *Handle asks for a new handle; otherwise the protocol is added to the existing one, which
// must still be live.
EFI_STATUS
ProtocolDatabase::Install (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface)
{
  HandleRecord  *H;

  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if (*Handle == nullptr) {
    // Each record is allocated on its own, so its address, which is the handle given out, stays
    // the same as mHandles grows.
    mHandles.push_back (std::make_unique<HandleRecord>());
    H = mHandles.back ().get ();
  } else {
    H = Record (*Handle);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }

    // A handle carries a protocol once: a second install is refused even with a different
    // interface.
    for (auto &P : H->Protocols) {
      if (SameGuid (P.first, Protocol)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }

  H->Protocols.push_back ({ Protocol, Interface });
  *Handle = reinterpret_cast<EFI_HANDLE>(H);
  return EFI_SUCCESS;
}

EFI_STATUS
ProtocolDatabase::Uninstall (EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface)
{
  HandleRecord  *H = Record (Handle);

  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  for (auto It = H->Protocols.begin (); It != H->Protocols.end (); ++It) {
    // Both GUID and interface must match; the right GUID with another pointer ends in
    // EFI_NOT_FOUND.
    if (SameGuid (It->first, Protocol) && (It->second == Interface)) {
      H->Protocols.erase (It);
      // A handle dies with its last protocol. The record stays in mHandles, marked dead, so Record
      // no longer accepts the old handle.
      if (H->Protocols.empty ()) {
        H->Live = false;
      }

      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

// Searches handles in creation order, so the oldest live handle with the protocol wins.
EFI_STATUS
ProtocolDatabase::Locate (const EFI_GUID &Protocol, VOID **Interface) const
{
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  for (auto &H : mHandles) {
    if (!H->Live) {
      continue;
    }

    for (auto &P : H->Protocols) {
      if (SameGuid (P.first, Protocol)) {
        *Interface = P.second;
        return EFI_SUCCESS;
      }
    }
  }

  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS
ProtocolDatabase::Get (EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID **Interface) const
{
  HandleRecord  *H = Record (Handle);

  if ((H == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  for (auto &P : H->Protocols) {
    if (SameGuid (P.first, Protocol)) {
      *Interface = P.second;
      return EFI_SUCCESS;
    }
  }

  *Interface = nullptr;
  // The handle is valid but lacks the protocol, which callers can tell apart from the
  // EFI_INVALID_PARAMETER of a bad handle.
  return EFI_UNSUPPORTED;
}

// Folds every failure of Get into null, so a protocol installed with a null interface looks the
// same as a missing one.
VOID *
ProtocolDatabase::Interface (EFI_HANDLE Handle, const EFI_GUID &Protocol) const
{
  VOID  *Found = nullptr;

  return Get (Handle, Protocol, &Found) == EFI_SUCCESS ? Found : nullptr;
}

std::vector<EFI_HANDLE>
ProtocolDatabase::Handles (const EFI_GUID *Protocol) const
{
  std::vector<EFI_HANDLE>  Out;

  for (auto &H : mHandles) {
    if (!H->Live) {
      continue;
    }

    // A null Protocol selects every live handle. Match then starts true, and the short circuit
    // below keeps the null pointer from being dereferenced.
    bool  Match = Protocol == nullptr;

    for (auto &P : H->Protocols) {
      Match = Match || SameGuid (P.first, *Protocol);
    }

    if (Match) {
      Out.push_back (reinterpret_cast<EFI_HANDLE>(H.get ()));
    }
  }

  return Out;
}

} // namespace Sim
