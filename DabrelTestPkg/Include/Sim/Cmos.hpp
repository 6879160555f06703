/** @file
  Simulated RTC/CMOS RAM: index port 0x70 (bit 7 is the NMI-disable bit,
  bits 6:0 select one of 128 bytes) and data port 0x71.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Bus.hpp"

#include <cstdint>
#include <array>

namespace Sim {

class Cmos : public Device {
public:
  static constexpr uint16_t IndexPort = 0x70;
  static constexpr uint16_t DataPort  = 0x71;

  uint64_t Read (uint64_t Offset, unsigned Width) override;
  void Write (uint64_t Offset, unsigned Width, uint64_t Value) override;

  /// Untraced access to the RAM, for set-up and inspection.
  uint8_t Get (uint8_t Index) const { return mRam[Index & 0x7F]; }
  void Set (uint8_t Index, uint8_t Value) { mRam[Index & 0x7F] = Value; }

  /// Store Value little-endian from Index on (Bytes bytes).
  void SetLe (uint8_t Index, uint64_t Value, unsigned Bytes);

  bool NmiDisabled () const { return (mIndex & 0x80) != 0; }

private:
  std::array<uint8_t, 128>    mRam{};
  uint8_t                     mIndex = 0;
};

} // namespace Sim
