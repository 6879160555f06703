/** @file
  Simulated SuperIO configuration interface.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/SuperIo.hpp>

namespace Sim {

uint8_t &
SuperIo::Reg (uint8_t Index)
{
  if (Index < RegActivate) {
    return mGlobal[Index];
  }

  return mDevice[mGlobal[RegDeviceSelect] & 0x0F][Index];
}

uint64_t
SuperIo::Read (uint64_t Offset, unsigned Width)
{
  return Offset == 0 ? mIndex : Reg (mIndex);
}

void
SuperIo::Write (uint64_t Offset, unsigned Width, uint64_t Value)
{
  if (Offset == 0) {
    mIndex = (uint8_t)Value;
  } else {
    Reg (mIndex) = (uint8_t)Value;
  }
}

} // namespace Sim
