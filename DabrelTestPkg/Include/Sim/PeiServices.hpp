/** @file
  The fake PEI services table, with the HOB list the PEI core keeps.

  The list lives in one fixed buffer, so a HOB never moves once it exists
  (as in the temporary RAM before memory migration). It starts with a PHIT
  HOB whose EfiEndOfHobList points at the end-of-list HOB; CreateHob puts a
  new HOB where the end-of-list HOB was and writes that HOB again behind it.
  GetHobList, CreateHob and LocatePpi (over the PPIs a test installs) are
  modelled; the other services abort the test.
  Until StartHobList is called GetHobList succeeds with a NULL list, as the
  PEI core answers before its memory services are up, and CreateHob, which
  would dereference that NULL list in the PEI core, aborts the test.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

extern "C" {
#include <PiPei.h>
}

#include <utility>
#include <vector>

namespace Sim {

class PeiServices {
public:
  PeiServices ();
  PeiServices (const PeiServices &) = delete;
  PeiServices &operator= (const PeiServices &) = delete;

  /// What GetPeiServicesTablePointer returns.
  CONST EFI_PEI_SERVICES **Pointer () { return &mPointer; }

  /// Start the HOB list: a PHIT HOB and the end-of-list HOB.
  void StartHobList ();

  /// Append a GUID HOB named Name with Data (rounded up to 8 bytes).
  VOID *AddGuidHob (const EFI_GUID &Name, const std::vector<uint8_t> &Data);

  /// Append a GUID HOB named Name whose HobLength is exactly Length.
  VOID *AddGuidHobOfLength (const EFI_GUID &Name, UINT16 Length);

  /// The first HOB, or NULL before StartHobList.
  VOID *HobList () { return mStarted ? (VOID *)mBuffer.data () : nullptr; }

  /// The end of the buffer that holds the list and its free memory.
  VOID *BufferEnd () { return (VOID *)(mBuffer.data () + mBuffer.size ()); }

  /// The GUID HOBs named Name, in list order.
  std::vector<EFI_HOB_GUID_TYPE *> GuidHobs (const EFI_GUID &Name);

  /// Number of CreateHob calls made by the code under test.
  size_t CreateHobCalls () const { return mCreateHobCalls; }

  /// Number of GetHobList calls: each starts a walk of the HOB list.
  size_t GetHobListCalls () const { return mGetHobListCalls; }

  /// Called by the services table's GetHobList.
  void NoteGetHobList () { mGetHobListCalls++; }

  /// Install a PPI for LocatePpi to find (Ppi must outlive its use).
  void InstallPpi (const EFI_GUID &Guid, VOID *Ppi) { mPpis.push_back ({ Guid, Ppi }); }

  /// The LocatePpi service: the Instance-th PPI installed under Guid.
  EFI_STATUS Locate (const EFI_GUID &Guid, UINTN Instance, VOID **Ppi) const;

  /// Called by the services table.
  EFI_STATUS Create (UINT16 Type, UINT16 Length, VOID **Hob, bool FromCode);

private:
  EFI_PEI_SERVICES          mTable;
  CONST EFI_PEI_SERVICES    *mPointer;
  std::vector<uint64_t>     mBuffer;
  bool                      mStarted        = false;
  size_t                    mCreateHobCalls  = 0;
  size_t                    mGetHobListCalls = 0;
  std::vector<std::pair<EFI_GUID, VOID *>>    mPpis;
};

} // namespace Sim
