/** @file
  Simulated PCI Express memory-mapped configuration window (ECAM): 4 KiB of
  configuration space per function at (Bus << 20 | Device << 15 |
  Function << 12). Functions that nothing populated read all-ones.

  The platform mode byte lives at offset 0xFC of bus 0, device 0, function 0.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Bus.hpp"

#include <cstdint>
#include <map>

namespace Sim {

class PciExpressWindow : public Device {
public:
  static constexpr uint64_t Base = 0x80000000;
  static constexpr uint64_t Size = 0x10000000;
  static constexpr uint16_t ModeByteOffset = 0xFC;

  uint64_t Read (uint64_t Offset, unsigned Width) override;
  void Write (uint64_t Offset, unsigned Width, uint64_t Value) override;

  static uint64_t Address (unsigned Bus, unsigned Dev, unsigned Fn, unsigned Reg)
  {
    return ((uint64_t)Bus << 20) | ((uint64_t)Dev << 15) | ((uint64_t)Fn << 12) | Reg;
  }

  /// Untraced configuration-space byte access.
  void SetByte (uint64_t Offset, uint8_t Value) { mBytes[Offset] = Value; }
  uint8_t GetByte (uint64_t Offset) const;

  void SetModeByte (uint8_t Value) { SetByte (Address (0, 0, 0, ModeByteOffset), Value); }
  uint8_t ModeByte () const { return GetByte (Address (0, 0, 0, ModeByteOffset)); }

private:
  std::map<uint64_t, uint8_t>    mBytes;
};

} // namespace Sim
