/** @file
  The fake PI PCD protocol (EFI_PCD_PROTOCOL) with dynamic-ex tokens, the
  service the PCD driver publishes and MdePkg's DxePcdLib consumes.

  Tokens are declared with their size and default, as a platform
  description declares them. Reading a token that does not exist, or with
  the wrong size, aborts the test (the PCD driver asserts); a Set of an
  unknown token answers EFI_NOT_FOUND, one of the wrong size
  EFI_INVALID_PARAMETER. Every Get and Set through the protocol is logged.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Sim {

struct PcdAccess {
  bool        IsSet;
  EFI_GUID    Guid;
  UINTN       Token;
  uint64_t    Value;
  EFI_TPL     Tpl;
};

class PcdDatabase {
public:
  enum class Kind { Uint8, Uint16, Uint32, Uint64, Boolean };

  PcdDatabase ();
  EFI_PCD_PROTOCOL *Protocol () { return &mProtocol; }

  void Declare (const EFI_GUID &Guid, UINTN Token, Kind Type, uint64_t Default);

  /// Untraced value access, for set-up and inspection.
  uint64_t Value (const EFI_GUID &Guid, UINTN Token) const;
  void SetValue (const EFI_GUID &Guid, UINTN Token, uint64_t Value);

  /// Answer the next Set with Status, storing nothing.
  std::optional<EFI_STATUS>    FailNextSet;

  const std::vector<PcdAccess> &Log () const { return mLog; }
  std::vector<PcdAccess> LogOf (const EFI_GUID &Guid, UINTN Token) const;

  uint64_t Get (const EFI_GUID *Guid, UINTN Token, Kind Type, EFI_TPL Tpl);
  EFI_STATUS Set (const EFI_GUID *Guid, UINTN Token, Kind Type, uint64_t Value, EFI_TPL Tpl);

private:
  struct Token {
    Kind        Type;
    uint64_t    Value;
  };

  using Key = std::pair<std::string, UINTN>;
  static Key KeyOf (const EFI_GUID &Guid, UINTN Token);

  EFI_PCD_PROTOCOL          mProtocol;
  std::map<Key, Token>      mTokens;
  std::vector<PcdAccess>    mLog;
};

} // namespace Sim
