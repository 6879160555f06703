/** @file
  The fake PEI services table and its HOB list.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

#include "Unmodelled.hpp"

#include <cstring>

namespace Sim {

namespace {

constexpr size_t  HobBufferBytes = 256 * 1024;

EFI_STATUS EFIAPI
FakeGetHobList (CONST EFI_PEI_SERVICES **PeiServices, VOID **HobList)
{
  VOID  *List = Current ().Pei.HobList ();

  Current ().Pei.NoteGetHobList ();
  if (HobList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // As the PEI core answers before its memory services are up: success,
  // with no list.
  //
  *HobList = List;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeLocatePpi (
  CONST EFI_PEI_SERVICES  **PeiServices,
  CONST EFI_GUID          *Guid,
  UINTN                   Instance,
  EFI_PEI_PPI_DESCRIPTOR  **PpiDescriptor,
  VOID                    **Ppi
  )
{
  if ((Guid == nullptr) || (Ppi == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (PpiDescriptor != nullptr) {
    *PpiDescriptor = nullptr;
  }

  return Current ().Pei.Locate (*Guid, Instance, Ppi);
}

EFI_STATUS EFIAPI
FakeCreateHob (CONST EFI_PEI_SERVICES **PeiServices, UINT16 Type, UINT16 Length, VOID **Hob)
{
  return Current ().Pei.Create (Type, Length, Hob, true);
}

} // namespace

PeiServices::PeiServices ()
  : mBuffer (HobBufferBytes / sizeof (uint64_t), 0)
{
  std::memset (&mTable, 0, sizeof (mTable));
  mTable.Hdr.Signature  = PEI_SERVICES_SIGNATURE;
  mTable.Hdr.Revision   = PEI_SERVICES_REVISION;
  mTable.Hdr.HeaderSize = sizeof (EFI_PEI_SERVICES);
  mTable.GetHobList     = FakeGetHobList;
  mTable.CreateHob      = FakeCreateHob;
  mTable.LocatePpi      = FakeLocatePpi;

  SIM_UNMODELLED (mTable, "PEI", InstallPpi);
  SIM_UNMODELLED (mTable, "PEI", ReInstallPpi);
  SIM_UNMODELLED (mTable, "PEI", NotifyPpi);
  SIM_UNMODELLED (mTable, "PEI", GetBootMode);
  SIM_UNMODELLED (mTable, "PEI", SetBootMode);
  SIM_UNMODELLED (mTable, "PEI", FfsFindNextVolume);
  SIM_UNMODELLED (mTable, "PEI", FfsFindNextFile);
  SIM_UNMODELLED (mTable, "PEI", FfsFindSectionData);
  SIM_UNMODELLED (mTable, "PEI", InstallPeiMemory);
  SIM_UNMODELLED (mTable, "PEI", AllocatePages);
  SIM_UNMODELLED (mTable, "PEI", AllocatePool);
  SIM_UNMODELLED (mTable, "PEI", ResetSystem);
  SIM_UNMODELLED (mTable, "PEI", RegisterForShadow);
  mPointer = &mTable;
}

void
PeiServices::StartHobList ()
{
  auto  *Phit = (EFI_HOB_HANDOFF_INFO_TABLE *)mBuffer.data ();
  auto  *End  = (EFI_HOB_GENERIC_HEADER *)(Phit + 1);

  std::fill (mBuffer.begin (), mBuffer.end (), 0);
  Phit->Header.HobType     = EFI_HOB_TYPE_HANDOFF;
  Phit->Header.HobLength   = sizeof (*Phit);
  Phit->Version            = EFI_HOB_HANDOFF_TABLE_VERSION;
  Phit->EfiEndOfHobList    = (EFI_PHYSICAL_ADDRESS)(UINTN)End;
  End->HobType             = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength           = sizeof (*End);
  //
  // As the PEI core keeps them: free memory starts behind the end-of-list
  // HOB and ends with the buffer.
  //
  Phit->EfiFreeMemoryBottom = (EFI_PHYSICAL_ADDRESS)(UINTN)(End + 1);
  Phit->EfiFreeMemoryTop    = (EFI_PHYSICAL_ADDRESS)(UINTN)((uint8_t *)mBuffer.data () + mBuffer.size () * sizeof (uint64_t));
  mStarted                  = true;
}

EFI_STATUS
PeiServices::Create (UINT16 Type, UINT16 Length, VOID **Hob, bool FromCode)
{
  if (FromCode) {
    mCreateHobCalls++;
  }

  if (Hob == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if (!mStarted) {
    //
    // The PEI core would dereference its NULL list here.
    //
    Fatal ("CreateHob called before the PEI core has a HOB list");
  }

  auto     *Phit   = (EFI_HOB_HANDOFF_INFO_TABLE *)mBuffer.data ();
  auto     *At     = (uint8_t *)(UINTN)Phit->EfiEndOfHobList;
  UINT16   Rounded = (UINT16)((Length + 7) & ~7);
  uint8_t  *Limit  = (uint8_t *)mBuffer.data () + mBuffer.size () * sizeof (uint64_t);

  if (At + Rounded + sizeof (EFI_HOB_GENERIC_HEADER) > Limit) {
    *Hob = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }

  //
  // The PEI core does not clear a new HOB: what it holds past the header
  // is whatever the memory held, so a field its creator leaves unset shows.
  //
  std::memset (At, Pool::FillByte, Rounded);
  ((EFI_HOB_GENERIC_HEADER *)At)->HobType   = Type;
  ((EFI_HOB_GENERIC_HEADER *)At)->HobLength = Rounded;

  auto  *End = (EFI_HOB_GENERIC_HEADER *)(At + Rounded);

  End->HobType          = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength        = sizeof (*End);
  End->Reserved         = 0;
  Phit->EfiEndOfHobList     = (EFI_PHYSICAL_ADDRESS)(UINTN)End;
  Phit->EfiFreeMemoryBottom = (EFI_PHYSICAL_ADDRESS)(UINTN)(End + 1);
  *Hob                      = At;
  return EFI_SUCCESS;
}

VOID *
PeiServices::AddGuidHob (const EFI_GUID &Name, const std::vector<uint8_t> &Data)
{
  //
  // As BuildGuidDataHob builds it: the data rounded up to 8 bytes.
  //
  auto  *Hob = (EFI_HOB_GUID_TYPE *)AddGuidHobOfLength (Name, (UINT16)(sizeof (EFI_HOB_GUID_TYPE) + ((Data.size () + 7) & ~(size_t)7)));

  std::memcpy (Hob + 1, Data.data (), Data.size ());
  return Hob;
}

VOID *
PeiServices::AddGuidHobOfLength (const EFI_GUID &Name, UINT16 Length)
{
  VOID  *Hob = nullptr;

  if (Create (EFI_HOB_TYPE_GUID_EXTENSION, Length, &Hob, false) != EFI_SUCCESS) {
    Fatal ("cannot add a HOB to the PEI HOB list");
  }

  //
  // A length that is not a multiple of 8 is kept as asked, for HOBs shorter
  // than what their reader needs.
  //
  ((EFI_HOB_GENERIC_HEADER *)Hob)->HobLength = Length;
  std::memcpy (&((EFI_HOB_GUID_TYPE *)Hob)->Name, &Name, sizeof (Name));
  if ((Length & 7) != 0) {
    auto  *Phit = (EFI_HOB_HANDOFF_INFO_TABLE *)mBuffer.data ();
    auto  *End  = (EFI_HOB_GENERIC_HEADER *)((uint8_t *)Hob + Length);

    End->HobType          = EFI_HOB_TYPE_END_OF_HOB_LIST;
    End->HobLength        = sizeof (*End);
    End->Reserved         = 0;
    Phit->EfiEndOfHobList = (EFI_PHYSICAL_ADDRESS)(UINTN)End;
  }

  return Hob;
}

EFI_STATUS
PeiServices::Locate (const EFI_GUID &Guid, UINTN Instance, VOID **Ppi) const
{
  for (const auto &Entry : mPpis) {
    if (std::memcmp (&Entry.first, &Guid, sizeof (Guid)) != 0) {
      continue;
    }

    if (Instance-- == 0) {
      *Ppi = Entry.second;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

std::vector<EFI_HOB_GUID_TYPE *>
PeiServices::GuidHobs (const EFI_GUID &Name)
{
  std::vector<EFI_HOB_GUID_TYPE *>  Out;
  EFI_PEI_HOB_POINTERS              Hob;

  if (!mStarted) {
    return Out;
  }

  for (Hob.Raw = (UINT8 *)mBuffer.data (); Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST; Hob.Raw += Hob.Header->HobLength) {
    if ((Hob.Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION) && (std::memcmp (&Hob.Guid->Name, &Name, sizeof (Name)) == 0)) {
      Out.push_back (Hob.Guid);
    }
  }

  return Out;
}

} // namespace Sim
