/** @file
  Simulated PCI Express configuration window.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/PciExpress.hpp>

namespace Sim {

uint8_t
PciExpressWindow::GetByte (uint64_t Offset) const
{
  auto  It = mBytes.find (Offset);

  return It == mBytes.end () ? 0xFF : It->second;
}

uint64_t
PciExpressWindow::Read (uint64_t Offset, unsigned Width)
{
  uint64_t  Value = 0;

  for (unsigned Index = 0; Index < Width; Index++) {
    Value |= (uint64_t)GetByte (Offset + Index) << (8 * Index);
  }

  return Value;
}

void
PciExpressWindow::Write (uint64_t Offset, unsigned Width, uint64_t Value)
{
  for (unsigned Index = 0; Index < Width; Index++) {
    SetByte (Offset + Index, (uint8_t)(Value >> (8 * Index)));
  }
}

} // namespace Sim
