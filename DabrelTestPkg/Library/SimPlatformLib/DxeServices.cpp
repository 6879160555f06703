/** @file
  The DXE Services Table and the GCD memory-space map of the simulated
  board.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/DxeServices.hpp>
#include <Sim/Platform.hpp>

#include <cstring>

#include "Unmodelled.hpp"

#include <algorithm>

namespace Sim {

// Answers memory-space descriptor lookups from a simulated GCD map; the other services in the
// table are registered as unmodelled. The constructor starts from one nonexistent range and carves
// typed ranges into it with SetType, which keeps the map sorted and free of overlaps. The lookup
// thunk receives no instance, so it works on the current platform's Dxe object and logs each
// queried address there.
DxeServices::DxeServices ()
{
  std::memset (&mTable, 0, sizeof (mTable));
  mTable.Hdr.Signature  = DXE_SERVICES_SIGNATURE;
  mTable.Hdr.Revision   = DXE_SERVICES_REVISION;
  mTable.Hdr.HeaderSize = sizeof (mTable);
  SIM_UNMODELLED (mTable, "DXE", AddMemorySpace);
  SIM_UNMODELLED (mTable, "DXE", AllocateMemorySpace);
  SIM_UNMODELLED (mTable, "DXE", FreeMemorySpace);
  SIM_UNMODELLED (mTable, "DXE", RemoveMemorySpace);
  mTable.GetMemorySpaceDescriptor = GetMemorySpaceDescriptorThunk;
  SIM_UNMODELLED (mTable, "DXE", SetMemorySpaceAttributes);
  SIM_UNMODELLED (mTable, "DXE", GetMemorySpaceMap);
  SIM_UNMODELLED (mTable, "DXE", AddIoSpace);
  SIM_UNMODELLED (mTable, "DXE", AllocateIoSpace);
  SIM_UNMODELLED (mTable, "DXE", FreeIoSpace);
  SIM_UNMODELLED (mTable, "DXE", RemoveIoSpace);
  SIM_UNMODELLED (mTable, "DXE", GetIoSpaceDescriptor);
  SIM_UNMODELLED (mTable, "DXE", GetIoSpaceMap);
  SIM_UNMODELLED (mTable, "DXE", Dispatch);
  SIM_UNMODELLED (mTable, "DXE", Schedule);
  SIM_UNMODELLED (mTable, "DXE", Trust);
  SIM_UNMODELLED (mTable, "DXE", ProcessFirmwareVolume);
  SIM_UNMODELLED (mTable, "DXE", SetMemorySpaceCapabilities);

  // The map spans 64 GiB. An address in an untyped gap is found with the nonexistent type, while
  // one at or above 1 << 36 gives EFI_NOT_FOUND.
  mMap = { { 0, 1ULL << 36, EfiGcdMemoryTypeNonExistent } };
  SetType (0x0000000000, 0x0080000000, EfiGcdMemoryTypeSystemMemory);
  SetType (0x0080000000, 0x0010000000, EfiGcdMemoryTypeReserved);
  // This range ends exactly at 4 GiB: 0xFEC00000 + 0x1400000 = 0x100000000.
  SetType (0x00FEC00000, 0x0001400000, EfiGcdMemoryTypeMemoryMappedIo);
}

// Overrides whatever types covered the range before. Typing 0x1000+0x1000 inside a range 0+0x4000
// leaves three entries: 0+0x1000, 0x1000+0x1000 and 0x2000+0x2000. Neighbours of equal type are
// not merged, so a descriptor may report less than the full contiguous area.
void
DxeServices::SetType (uint64_t Base, uint64_t Length, uint32_t Type)
{
  std::vector<Range>  Map;
  const uint64_t      End = Base + Length;

  if ((Length == 0) || (End < Base)) {
    Fatal ("GCD range 0x%llx+0x%llx is empty or wraps", (unsigned long long)Base, (unsigned long long)Length);
  }

  for (const Range &R : mMap) {
    const uint64_t  REnd = R.Base + R.Length;

    // Ends are exclusive, so a range that merely touches the new one is kept whole.
    if ((REnd <= Base) || (R.Base >= End)) {
      Map.push_back (R);
      continue;
    }

    // What sticks out on the left or right keeps its old type; a range wholly covered adds nothing
    // and disappears.
    if (R.Base < Base) {
      Map.push_back ({ R.Base, Base - R.Base, R.Type });
    }

    if (REnd > End) {
      Map.push_back ({ End, REnd - End, R.Type });
    }
  }

  Map.push_back ({ Base, Length, Type });
  std::sort (Map.begin (), Map.end (), [] (const Range &A, const Range &B) { return A.Base < B.Base; });
  mMap = Map;
}

EFI_STATUS
EFIAPI
DxeServices::GetMemorySpaceDescriptorThunk (
  EFI_PHYSICAL_ADDRESS             BaseAddress,
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR  *Descriptor
  )
{
  DxeServices  &Self = Current ().Dxe;

  // Logged before the argument check, so failed lookups are counted too.
  Self.Lookups.push_back (BaseAddress);
  if (Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  for (const Range &R : Self.mMap) {
    if ((BaseAddress >= R.Base) && (BaseAddress - R.Base < R.Length)) {
      // Clearing first leaves capabilities and attributes at zero for types other than system
      // memory and memory-mapped I/O.
      std::memset (Descriptor, 0, sizeof (*Descriptor));
      Descriptor->BaseAddress   = R.Base;
      Descriptor->Length        = R.Length;
      //
      // Through memcpy, so that a type no PI release defines reaches the
      // code under test (C, where an enum is an int) as given.
      //
      std::memcpy (&Descriptor->GcdMemoryType, &R.Type, sizeof (Descriptor->GcdMemoryType));
      if (R.Type == EfiGcdMemoryTypeSystemMemory) {
        Descriptor->Capabilities = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
        Descriptor->Attributes   = EFI_MEMORY_WB;
      } else if (R.Type == EfiGcdMemoryTypeMemoryMappedIo) {
        Descriptor->Capabilities = EFI_MEMORY_UC | EFI_MEMORY_RUNTIME;
        Descriptor->Attributes   = EFI_MEMORY_UC;
      }

      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

} // namespace Sim
