/** @file
  Simulated post-code port (an 8-bit latch a debug card would display).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstdint>

#include "Bus.hpp"

namespace Sim {

class PostCodePort : public Device {
public:
  /// The port of the default board; the platform attaches the latch at the
  /// test module's PcdDebugAssertPostCodePort.
  static constexpr uint16_t Port = 0xCB0;

  uint64_t Read (uint64_t, unsigned Width) override { return mCodes.empty () ? AllOnes (Width) : mCodes.back (); }
  void Write (uint64_t, unsigned, uint64_t Value) override { mCodes.push_back ((uint8_t)Value); }

  /// Every code written, in order.
  const std::vector<uint8_t> &Codes () const { return mCodes; }

private:
  std::vector<uint8_t>    mCodes;
};

} // namespace Sim
