/** @file
  Simulated CMOS RAM.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Cmos.hpp>

namespace Sim {

uint64_t
Cmos::Read (uint64_t Offset, unsigned Width)
{
  if (Offset == 0) {
    //
    // The index register reads back on the chipsets this board models.
    //
    return mIndex;
  }

  return mRam[mIndex & 0x7F];
}

void
Cmos::Write (uint64_t Offset, unsigned Width, uint64_t Value)
{
  if (Offset == 0) {
    mIndex = (uint8_t)Value;
  } else {
    mRam[mIndex & 0x7F] = (uint8_t)Value;
  }
}

void
Cmos::SetLe (uint8_t Index, uint64_t Value, unsigned Bytes)
{
  for (unsigned Byte = 0; Byte < Bytes; Byte++) {
    Set ((uint8_t)(Index + Byte), (uint8_t)(Value >> (8 * Byte)));
  }
}

} // namespace Sim
