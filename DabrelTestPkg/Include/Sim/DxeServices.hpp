/** @file
  The DXE Services Table with the GCD memory-space map of the simulated
  board: which address ranges are system memory, memory-mapped I/O,
  reserved or claimed by nothing. GetMemorySpaceDescriptor answers from the
  map; every other DXE service aborts the test.

  The board's map, as a q35-style machine with 2 GiB below 4 GiB and a
  36-bit address space would have it:
    0x0000000000-0x007FFFFFFF  system memory
    0x0080000000-0x008FFFFFFF  reserved (the PCI Express window)
    0x0090000000-0x00FEBFFFFF  non-existent
    0x00FEC00000-0x00FFFFFFFF  memory-mapped I/O (the register block of the
                               tests, 0xFED40000, lies here)
    0x0100000000-0x0FFFFFFFFF  non-existent
  Addresses from 2^36 on are outside the map (EFI_NOT_FOUND).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

extern "C" {
#include <Guid/DxeServices.h>
}

#include <cstdint>
#include <vector>

namespace Sim {

class DxeServices {
public:
  /// One range of the map.
  ///
  /// Type is held as a plain number: a value no PI release defines is not
  /// a value of C++'s enum type, and loading it as one is undefined.
  ///
  struct Range {
    uint64_t    Base;
    uint64_t    Length;
    uint32_t    Type;
  };

  DxeServices ();
  DxeServices (const DxeServices &) = delete;
  DxeServices &operator= (const DxeServices &) = delete;

  EFI_DXE_SERVICES *Table () { return &mTable; }

  ///
  /// Give [Base, Base + Length) the type Type (the ranges it overlaps are
  /// cut), as a platform that adds or converts space would. The type is
  /// stored as given, so a test can also use a value no PI release defines.
  ///
  void SetType (uint64_t Base, uint64_t Length, uint32_t Type);

  /// The map, in address order.
  const std::vector<Range> &Map () const { return mMap; }

  /// Every address GetMemorySpaceDescriptor was asked about, in order.
  std::vector<uint64_t>    Lookups;

private:
  static EFI_STATUS EFIAPI GetMemorySpaceDescriptorThunk (EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);

  EFI_DXE_SERVICES      mTable;
  std::vector<Range>    mMap;
};

} // namespace Sim
