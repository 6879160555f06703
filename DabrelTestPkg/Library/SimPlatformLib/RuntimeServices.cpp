/** @file
  The fake EFI_RUNTIME_SERVICES table with a variable store.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

#include "Unmodelled.hpp"

namespace Sim {

namespace {

// Makes no TPL check, unlike FakeSetVariable; the level is only passed on to be recorded with the
// query.
EFI_STATUS EFIAPI
FakeGetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize, VOID *Data)
{
  Platform  &P = Current ();

  return P.Runtime.GetVariable (VariableName, VendorGuid, Attributes, DataSize, Data, P.Events.Current ());
}

std::u16string
NameOf (const CHAR16 *Name);

EFI_STATUS EFIAPI
FakeSetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize, VOID *Data)
{
  Platform  &P = Current ();

  //
  // UEFI allows SetVariable up to TPL_CALLBACK.
  //
  if (!P.Boot.Allowed ("SetVariable", TPL_CALLBACK)) {
    // A call refused here never reaches Set, so it runs no OnSet hook and leaves no entry in
    // mSetCalls.
    return EFI_UNSUPPORTED;
  }

  return P.Runtime.Set (VariableName, VendorGuid, Attributes, DataSize, Data, P.Events.Current ());
}

// A null name gives an empty string, which lets the callers record a call before they check its
// arguments.
std::u16string
NameOf (const CHAR16 *Name)
{
  std::u16string  Out;

  while (Name != nullptr && *Name != 0) {
    Out.push_back ((char16_t)*Name++);
  }

  return Out;
}

} // namespace

RuntimeServices::RuntimeServices ()
{
  std::memset (&mTable, 0, sizeof (mTable));
  mTable.Hdr.Signature  = EFI_RUNTIME_SERVICES_SIGNATURE;
  mTable.Hdr.Revision   = EFI_RUNTIME_SERVICES_REVISION;
  mTable.Hdr.HeaderSize = sizeof (EFI_RUNTIME_SERVICES);
  mTable.GetVariable    = FakeGetVariable;
  mTable.SetVariable    = FakeSetVariable;

  SIM_UNMODELLED (mTable, "runtime", GetTime);
  SIM_UNMODELLED (mTable, "runtime", SetTime);
  SIM_UNMODELLED (mTable, "runtime", GetWakeupTime);
  SIM_UNMODELLED (mTable, "runtime", SetWakeupTime);
  SIM_UNMODELLED (mTable, "runtime", SetVirtualAddressMap);
  SIM_UNMODELLED (mTable, "runtime", ConvertPointer);
  SIM_UNMODELLED (mTable, "runtime", GetNextVariableName);
  SIM_UNMODELLED (mTable, "runtime", GetNextHighMonotonicCount);
  SIM_UNMODELLED (mTable, "runtime", ResetSystem);
  SIM_UNMODELLED (mTable, "runtime", UpdateCapsule);
  SIM_UNMODELLED (mTable, "runtime", QueryCapsuleCapabilities);
  SIM_UNMODELLED (mTable, "runtime", QueryVariableInfo);
}

// Seeds the store for a test, replacing a variable of the same name and GUID. It bypasses the
// hook, the forced status and the call log that Set goes through.
void
RuntimeServices::SetVariable (const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Data, UINT32 Attributes)
{
  mStore[{ Name, GuidText (Guid) }] = { Attributes, std::move (Data) };
}

EFI_STATUS
RuntimeServices::GetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data, EFI_TPL Tpl)
{
  // Captured before anything can change *DataSize: a query with a 4-byte buffer for a 10-byte
  // variable is logged with 4, although the caller gets 10 back. Null arguments are logged as
  // empty or zero values.
  VariableQuery  Query{ NameOf (Name), Guid != nullptr ? *Guid : EFI_GUID{}, Attributes == nullptr,
                        DataSize != nullptr ? *DataSize : 0, EFI_SUCCESS, Tpl };
  EFI_STATUS     Status;

  // Runs before the lookup, so a change the hook makes to the store or to GetVariableStatus
  // already counts for this query.
  if (OnQuery) {
    OnQuery ();
  }

  // Only an error status is forced; a success value set here falls through to the normal lookup.
  if (GetVariableStatus.has_value () && EFI_ERROR (*GetVariableStatus)) {
    Status = *GetVariableStatus;
  } else if ((Name == nullptr) || (Guid == nullptr) || (DataSize == nullptr)) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    auto  It = mStore.find ({ Query.Name, GuidText (*Guid) });

    if (It == mStore.end ()) {
      // Size is tested before Data, which makes the usual size probe work: with *DataSize 0 and
      // null Data, a 10-byte variable answers EFI_BUFFER_TOO_SMALL and 10. Null Data with a large
      // enough size is an invalid parameter.
      Status = EFI_NOT_FOUND;
    } else if (*DataSize < It->second.Data.size ()) {
      *DataSize = It->second.Data.size ();
      Status    = EFI_BUFFER_TOO_SMALL;
    } else if (Data == nullptr) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      // An empty vector may have a null data pointer, which must not go to memcpy.
      if (!It->second.Data.empty ()) {
        std::memcpy (Data, It->second.Data.data (), It->second.Data.size ());
      }

      *DataSize = It->second.Data.size ();
      if (Attributes != nullptr) {
        *Attributes = It->second.Attributes;
      }

      Status = EFI_SUCCESS;
    }
  }

  // All outcomes meet here, so failed queries are logged along with their status.
  Query.Result = Status;
  mQueries.push_back (Query);
  return Status;
}

EFI_STATUS
RuntimeServices::Set (CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data, EFI_TPL Tpl)
{
  SetCall  Call{ NameOf (Name), (Guid != nullptr) ? *Guid : EFI_GUID{}, Attributes, {}, Tpl, EFI_SUCCESS };

  // The payload is copied before OnSet runs, so the log and the store do not depend on the
  // caller's buffer afterwards.
  if ((Data != nullptr) && (DataSize != 0)) {
    Call.Data.assign ((const uint8_t *)Data, (const uint8_t *)Data + DataSize);
  }

  if (OnSet) {
    OnSet ();
  }

  if (SetVariableStatus.has_value () && EFI_ERROR (*SetVariableStatus)) {
    Call.Result = *SetVariableStatus;
  } else if ((Name == nullptr) || (Guid == nullptr)) {
    Call.Result = EFI_INVALID_PARAMETER;
  } else {
    // Replaces data and attributes together; the attributes of an existing variable are not
    // compared with the new ones.
    mStore[{ Call.Name, GuidText (*Guid) }] = { Attributes, Call.Data };
  }

  mSetCalls.push_back (Call);
  return Call.Result;
}

// Looks into the store without logging a query. The result points at the stored data itself, so a
// later write to the same variable changes what it shows.
const std::vector<uint8_t> *
RuntimeServices::Find (const std::u16string &Name, const EFI_GUID &Guid, UINT32 *Attributes) const
{
  auto  It = mStore.find ({ Name, GuidText (Guid) });

  if (It == mStore.end ()) {
    return nullptr;
  }

  if (Attributes != nullptr) {
    *Attributes = It->second.Attributes;
  }

  return &It->second.Data;
}

} // namespace Sim
