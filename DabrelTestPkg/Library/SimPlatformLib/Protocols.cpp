/** @file
  Handle and protocol database of the fake boot services.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

namespace Sim {

// A handle's value is the address of its HandleRecord. The caller's value is compared with the
// known records and not dereferenced, so a null, made-up or dead handle gives null here instead of
// a bad read.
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

const ProtocolDatabase::Entry *
ProtocolDatabase::Find (EFI_HANDLE Handle, const EFI_GUID &Protocol) const
{
  HandleRecord  *H = Record (Handle);

  if (H != nullptr) {
    for (const Entry &E : H->Protocols) {
      if (SameGuid (E.Protocol, Protocol)) {
        return &E;
      }
    }
  }

  return nullptr;
}

// Turns an entry into the pointer a caller gets. While the owning image is loaded this is the
// interface as installed; once it is unloaded, Images decides what is handed out and receives a
// text naming the interface.
VOID *
ProtocolDatabase::HandOut (const Entry &E) const
{
  Images  &I = Current ().Images;

  //
  // The fault's text only for a fault: lookups are on the path of every
  // message that reaches the USB sink.
  //
  if (!I.Unloaded (E.Owner)) {
    return E.Interface;
  }

  return I.HandOut (E.Owner, E.Interface, std::string (mKind) + " interface of " + GuidName (E.Protocol));
}

bool
ProtocolDatabase::IsHandle (EFI_HANDLE Handle) const
{
  return Record (Handle) != nullptr;
}

EFI_STATUS
ProtocolDatabase::Install (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface)
{
  HandleRecord  *H;

  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // A null *Handle asks for a new handle. Each record is allocated on its own, so its address,
  // which is the handle, stays the same as mHandles grows.
  if (*Handle == nullptr) {
    mHandles.push_back (std::make_unique<HandleRecord>());
    H = mHandles.back ().get ();
  } else {
    H = Record (*Handle);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }

    // A handle carries a given protocol at most once. A duplicate is refused before anything
    // changes, even if the interface pointer is the same.
    for (auto &E : H->Protocols) {
      if (SameGuid (E.Protocol, Protocol)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }

  // The entry is stamped with the image running now and with a rising sequence number. HandOut
  // depends on the first, LocateNext on the second.
  H->Protocols.push_back ({ Protocol, Interface, Current ().Images.Running (), ++mSequence });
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
    if (SameGuid (It->Protocol, Protocol) && (It->Interface == Interface)) {
      H->Protocols.erase (It);
      // A handle dies with its last protocol, but its record stays in mHandles. Its address is
      // therefore not reused, and a stale handle cannot come to mean a newer one.
      if (H->Protocols.empty ()) {
        H->Live = false;
      }

      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

// Searches in order of handle creation, not of installation: a protocol added late to an old
// handle is found before one installed earlier on a newer handle.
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

    for (auto &E : H->Protocols) {
      if (SameGuid (E.Protocol, Protocol)) {
        *Interface = HandOut (E);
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
  if ((Record (Handle) == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  const Entry  *E = Find (Handle, Protocol);

  // A valid handle without the protocol gives EFI_UNSUPPORTED and clears the output; an unknown
  // handle was refused above with the output untouched.
  if (E == nullptr) {
    *Interface = nullptr;
    return EFI_UNSUPPORTED;
  }

  *Interface = HandOut (*E);
  return EFI_SUCCESS;
}

// Returns the stored pointer without HandOut, so an unloaded owner makes no difference. Null can
// mean no entry or an entry installed with a null interface.
VOID *
ProtocolDatabase::Interface (EFI_HANDLE Handle, const EFI_GUID &Protocol) const
{
  const Entry  *E = Find (Handle, Protocol);

  return (E != nullptr) ? E->Interface : nullptr;
}

unsigned
ProtocolDatabase::OwnerOf (EFI_HANDLE Handle, const EFI_GUID &Protocol) const
{
  const Entry  *E = Find (Handle, Protocol);

  return (E != nullptr) ? E->Owner : 0;
}

// Image 0 stands for no running image, so asking for it gives 0 even if such entries exist.
size_t
ProtocolDatabase::OwnedBy (unsigned Image) const
{
  size_t  Count = 0;

  for (auto &H : mHandles) {
    for (const Entry &E : H->Protocols) {
      Count += (H->Live && (Image != 0) && (E.Owner == Image)) ? 1 : 0;
    }
  }

  return Count;
}

std::vector<EFI_HANDLE>
ProtocolDatabase::Handles (const EFI_GUID *Protocol) const
{
  std::vector<EFI_HANDLE>  Out;

  for (auto &H : mHandles) {
    if (!H->Live) {
      continue;
    }

    // With no filter, Match starts true and the short circuit below keeps the null Protocol from
    // being dereferenced.
    bool  Match = Protocol == nullptr;

    for (auto &E : H->Protocols) {
      Match = Match || SameGuid (E.Protocol, *Protocol);
    }

    if (Match) {
      Out.push_back (reinterpret_cast<EFI_HANDLE>(H.get ()));
    }
  }

  return Out;
}

std::vector<EFI_GUID *>
ProtocolDatabase::ProtocolsOn (EFI_HANDLE Handle) const
{
  std::vector<EFI_GUID *>  Out;
  HandleRecord             *H = Record (Handle);

  if (H != nullptr) {
    for (auto &E : H->Protocols) {
      // The pointer leads into the record's own entry, not to a copy, so use it before the
      // handle's protocols change.
      Out.push_back (&E.Protocol);
    }
  }

  return Out;
}

VOID *
ProtocolDatabase::RegisterNotify (const EFI_GUID &Protocol, EFI_EVENT Event)
{
  mNotifies.push_back (std::make_unique<NotifyRecord>());
  mNotifies.back ()->Protocol = Protocol;
  mNotifies.back ()->Event    = Event;
  return mNotifies.back ().get ();
}

std::vector<EFI_EVENT>
ProtocolDatabase::NotifyEvents (const EFI_GUID &Protocol) const
{
  std::vector<EFI_EVENT>  Out;

  for (auto &N : mNotifies) {
    if (SameGuid (N->Protocol, Protocol)) {
      Out.push_back (N->Event);
    }
  }

  return Out;
}

void
ProtocolDatabase::ForgetNotifies (EFI_EVENT Event)
{
  for (auto It = mNotifies.begin (); It != mNotifies.end (); ) {
    // erase returns the element after the removed one, so the iterator steps forward only when the
    // record is kept.
    It = ((*It)->Event == Event) ? mNotifies.erase (It) : It + 1;
  }
}

// Gives one installation per call, oldest first. With matching sequences 3, 5 and 7 and Returned
// at 3, calls give 5, then 7, then EFI_NOT_FOUND. The lowest number must be searched for, because
// handle order need not be installation order.
EFI_STATUS
ProtocolDatabase::LocateNext (VOID *Registration, VOID **Interface)
{
  NotifyRecord  *N = nullptr;

  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  *Interface = nullptr;
  for (auto &Candidate : mNotifies) {
    if (Candidate.get () == Registration) {
      N = Candidate.get ();
    }
  }

  if (N == nullptr) {
    return EFI_NOT_FOUND;
  }

  const Entry  *Next = nullptr;

  for (auto &H : mHandles) {
    if (!H->Live) {
      continue;
    }

    for (const Entry &E : H->Protocols) {
      if (SameGuid (E.Protocol, N->Protocol) && (E.Sequence > N->Returned) &&
          ((Next == nullptr) || (E.Sequence < Next->Sequence)))
      {
        Next = &E;
      }
    }
  }

  if (Next == nullptr) {
    return EFI_NOT_FOUND;
  }

  N->Returned = Next->Sequence;
  *Interface  = HandOut (*Next);
  return EFI_SUCCESS;
}

} // namespace Sim
