/** @file
  The fake PI PCD protocol.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

#include "Unmodelled.hpp"

#include <cinttypes>

namespace Sim {

namespace {

using Kind = PcdDatabase::Kind;

// Common body of the typed Get entries. A protocol call brings no object with it, so the database
// is reached through the current platform, and the TPL in force at the moment of the call goes
// along for the access log.
uint64_t
GetThunk (CONST EFI_GUID *Guid, UINTN Token, Kind Type)
{
  Platform  &P = Current ();

  return P.Pcd.Get (Guid, Token, Type, P.Events.Current ());
}

// Counterpart of GetThunk for the Set entries. The value arrives widened to 64 bits, so Type is
// what tells the database which width the caller used.
EFI_STATUS
SetThunk (CONST EFI_GUID *Guid, UINTN Token, Kind Type, uint64_t Value)
{
  Platform  &P = Current ();

  return P.Pcd.Set (Guid, Token, Type, Value, P.Events.Current ());
}

// Each wrapper names the kind that PcdDatabase::Get compares with the declared one. A wrong width
// ends in Fatal before a value comes back, so the narrowing casts here lose nothing.
UINT8 EFIAPI   Get8 (CONST EFI_GUID *G, UINTN T) { return (UINT8)GetThunk (G, T, Kind::Uint8); }
UINT16 EFIAPI  Get16 (CONST EFI_GUID *G, UINTN T) { return (UINT16)GetThunk (G, T, Kind::Uint16); }
UINT32 EFIAPI  Get32 (CONST EFI_GUID *G, UINTN T) { return (UINT32)GetThunk (G, T, Kind::Uint32); }
UINT64 EFIAPI  Get64 (CONST EFI_GUID *G, UINTN T) { return GetThunk (G, T, Kind::Uint64); }
BOOLEAN EFIAPI GetBool (CONST EFI_GUID *G, UINTN T) { return (BOOLEAN)(GetThunk (G, T, Kind::Boolean) != 0); }

EFI_STATUS EFIAPI Set8 (CONST EFI_GUID *G, UINTN T, UINT8 V) { return SetThunk (G, T, Kind::Uint8, V); }
EFI_STATUS EFIAPI Set16 (CONST EFI_GUID *G, UINTN T, UINT16 V) { return SetThunk (G, T, Kind::Uint16, V); }
EFI_STATUS EFIAPI Set32 (CONST EFI_GUID *G, UINTN T, UINT32 V) { return SetThunk (G, T, Kind::Uint32, V); }
EFI_STATUS EFIAPI Set64 (CONST EFI_GUID *G, UINTN T, UINT64 V) { return SetThunk (G, T, Kind::Uint64, V); }
EFI_STATUS EFIAPI SetBool (CONST EFI_GUID *G, UINTN T, BOOLEAN V) { return SetThunk (G, T, Kind::Boolean, V); }

const char *
KindName (Kind Type)
{
  switch (Type) {
    case Kind::Uint8:   return "UINT8";
    case Kind::Uint16:  return "UINT16";
    case Kind::Uint32:  return "UINT32";
    case Kind::Uint64:  return "UINT64";
    default:            return "BOOLEAN";
  }
}

// Cuts a value to what the declared type can hold before it is stored: 0x1234 becomes 0x34 as
// UINT8. BOOLEAN is normalised rather than cut, so 0x100 gives 1 where a cast to a byte would give
// 0.
uint64_t
Truncate (Kind Type, uint64_t Value)
{
  switch (Type) {
    case Kind::Uint8:   return (uint8_t)Value;
    case Kind::Uint16:  return (uint16_t)Value;
    case Kind::Uint32:  return (uint32_t)Value;
    case Kind::Uint64:  return Value;
    default:            return Value != 0 ? 1 : 0;
  }
}

} // namespace

PcdDatabase::PcdDatabase ()
{
  std::memset (&mProtocol, 0, sizeof (mProtocol));
  mProtocol.Get8    = Get8;
  mProtocol.Get16   = Get16;
  mProtocol.Get32   = Get32;
  mProtocol.Get64   = Get64;
  mProtocol.GetBool = GetBool;
  mProtocol.Set8    = Set8;
  mProtocol.Set16   = Set16;
  mProtocol.Set32   = Set32;
  mProtocol.Set64   = Set64;
  mProtocol.SetBool = SetBool;

  SIM_UNMODELLED (mProtocol, "PI PCD", SetSku);
  SIM_UNMODELLED (mProtocol, "PI PCD", GetPtr);
  SIM_UNMODELLED (mProtocol, "PI PCD", GetSize);
  SIM_UNMODELLED (mProtocol, "PI PCD", SetPtr);
  SIM_UNMODELLED (mProtocol, "PI PCD", CallbackOnSet);
  SIM_UNMODELLED (mProtocol, "PI PCD", CancelCallback);
  SIM_UNMODELLED (mProtocol, "PI PCD", GetNextToken);
  SIM_UNMODELLED (mProtocol, "PI PCD", GetNextTokenSpace);
}

// The GUID enters the key as its text, which compares by value. The same token number in two token
// spaces therefore makes two entries.
PcdDatabase::Key
PcdDatabase::KeyOf (const EFI_GUID &Guid, UINTN Token)
{
  return { GuidText (Guid), Token };
}

// Declaring a token again replaces both its type and its current value.
void
PcdDatabase::Declare (const EFI_GUID &Guid, UINTN Token, Kind Type, uint64_t Default)
{
  mTokens[KeyOf (Guid, Token)] = { Type, Truncate (Type, Default) };
}

// Reads a token for the test itself: unlike Get, it checks no type and leaves no log entry.
uint64_t
PcdDatabase::Value (const EFI_GUID &Guid, UINTN Token) const
{
  auto  It = mTokens.find (KeyOf (Guid, Token));

  if (It == mTokens.end ()) {
    Fatal ("PCD %s.0x%" PRIx64 " is not declared", GuidText (Guid).c_str (), (uint64_t)Token);
  }

  return It->second.Value;
}

// Changes a token behind the firmware's back. The declared type stays and decides the truncation;
// neither the log nor a pending FailNextSet is touched.
void
PcdDatabase::SetValue (const EFI_GUID &Guid, UINTN Token, uint64_t Value)
{
  auto  It = mTokens.find (KeyOf (Guid, Token));

  if (It == mTokens.end ()) {
    Fatal ("PCD %s.0x%" PRIx64 " is not declared", GuidText (Guid).c_str (), (uint64_t)Token);
  }

  It->second.Value = Truncate (It->second.Type, Value);
}

// Returns copies in call order, reads and writes mixed.
std::vector<PcdAccess>
PcdDatabase::LogOf (const EFI_GUID &Guid, UINTN Token) const
{
  std::vector<PcdAccess>  Out;

  for (const PcdAccess &A : mLog) {
    if (SameGuid (A.Guid, Guid) && (A.Token == Token)) {
      Out.push_back (A);
    }
  }

  return Out;
}

// The protocol's Get functions return the bare value and have no status to report an error with,
// so a missing GUID, an undeclared token or a wrong width stops the test through Fatal.
uint64_t
PcdDatabase::Get (const EFI_GUID *Guid, UINTN Token, Kind Type, EFI_TPL Tpl)
{
  if (Guid == nullptr) {
    Fatal ("PI PCD Get of token 0x%" PRIx64 " without a token space", (uint64_t)Token);
  }

  auto  It = mTokens.find (KeyOf (*Guid, Token));

  if (It == mTokens.end ()) {
    Fatal ("PI PCD Get of undeclared token %s.0x%" PRIx64, GuidText (*Guid).c_str (), (uint64_t)Token);
  }

  if (It->second.Type != Type) {
    Fatal (
      "PI PCD Get as %s of %s token %s.0x%" PRIx64,
      KindName (Type),
      KindName (It->second.Type),
      GuidText (*Guid).c_str (),
      (uint64_t)Token
      );
  }

  mLog.push_back ({ false, *Guid, Token, It->second.Value, Tpl });
  return It->second.Value;
}

// Unlike Get, reports misuse through its status, so the code under test can be seen handling the
// error.
EFI_STATUS
PcdDatabase::Set (const EFI_GUID *Guid, UINTN Token, Kind Type, uint64_t Value, EFI_TPL Tpl)
{
  if (Guid == nullptr) {
    return EFI_NOT_FOUND;
  }

  // Logged ahead of the remaining checks, so refused writes appear too. The entry holds the value
  // asked for, not the one stored: SetBool with 2 logs 2 and stores 1.
  mLog.push_back ({ true, *Guid, Token, Value, Tpl });
  if (FailNextSet.has_value ()) {
    EFI_STATUS  Status = *FailNextSet;

    // The forced status serves one call only. It is copied out first because reset destroys it,
    // and the token keeps its old value whatever that status is.
    FailNextSet.reset ();
    return Status;
  }

  auto  It = mTokens.find (KeyOf (*Guid, Token));

  if (It == mTokens.end ()) {
    return EFI_NOT_FOUND;
  }

  if (It->second.Type != Type) {
    return EFI_INVALID_PARAMETER;
  }

  It->second.Value = Truncate (Type, Value);
  return EFI_SUCCESS;
}

} // namespace Sim
