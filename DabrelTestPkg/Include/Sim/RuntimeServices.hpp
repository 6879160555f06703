/** @file
  The fake EFI_RUNTIME_SERVICES table with a variable store. GetVariable
  follows the UEFI rules (EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL with the
  needed size); a status can be injected in place of the store's answer.
  Every GetVariable call is recorded.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Sim {

struct VariableQuery {
  std::u16string    Name;
  EFI_GUID          Guid;
  bool              AttributesNull;
  UINTN             DataSizeIn;
  EFI_STATUS        Result;
  EFI_TPL           Tpl;
};

class RuntimeServices {
public:
  RuntimeServices ();
  EFI_RUNTIME_SERVICES *Table () { return &mTable; }

  void SetVariable (const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Data,
                    UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);

  /// Answer every GetVariable with this error status, writing nothing to
  /// the caller's buffers (nullopt or a success status: the store answers).
  std::optional<EFI_STATUS>    GetVariableStatus;

  const std::vector<VariableQuery> &Queries () const { return mQueries; }

  /// Called at each GetVariable, before it is answered.
  std::function<void ()>    OnQuery;

  EFI_STATUS GetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data, EFI_TPL Tpl);

  /// A SetVariable call of the code under test, as made.
  struct SetCall {
    std::u16string          Name;
    EFI_GUID                Guid;
    UINT32                  Attributes;
    std::vector<uint8_t>    Data;
    EFI_TPL                 Tpl;
    EFI_STATUS              Result;
  };

  /// Answer every SetVariable with this error status, storing nothing
  /// (nullopt or a success status: the store takes the variable).
  std::optional<EFI_STATUS>    SetVariableStatus;

  /// Called at each SetVariable, before it is answered (as the variable
  /// driver's own messages would be printed).
  std::function<void ()>    OnSet;

  const std::vector<SetCall> &SetCalls () const { return mSetCalls; }

  /// The stored data of a variable, or nullptr.
  const std::vector<uint8_t> *Find (const std::u16string &Name, const EFI_GUID &Guid, UINT32 *Attributes = nullptr) const;

  /// Called by the services table.
  EFI_STATUS Set (CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data, EFI_TPL Tpl);

private:
  struct Variable {
    UINT32                  Attributes;
    std::vector<uint8_t>    Data;
  };

  EFI_RUNTIME_SERVICES                                                  mTable;
  std::map<std::pair<std::u16string, std::string>, Variable>            mStore;
  std::vector<VariableQuery>                                            mQueries;
  std::vector<SetCall>                                                  mSetCalls;
};

} // namespace Sim
