/** @file
  Simulated SuperIO configuration interface, always in configuration mode
  (no entry key). Its index and data ports are where the board puts them
  (the platform attaches its two Port adapters at the test module's
  PcdDebugSioIndexPort and PcdDebugSioDataPort, 0x4E and 0x4F by default).

  Register 0x07 selects the logical device; registers 0x30 and up belong to
  the selected device: 0x30 activate, 0x60/0x61 I/O base high/low byte, 0x70
  interrupt number. Registers below 0x30 are global.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Bus.hpp"

#include <cstdint>
#include <array>

namespace Sim {

class SuperIo : public Device {
public:
  /// The ports of the default board.
  static constexpr uint16_t IndexPort = 0x4E;
  static constexpr uint16_t DataPort  = 0x4F;

  /// One of the two ports, for a bus window of its own (the board may put
  /// them apart).
  class Port : public Device {
  public:
    Port (SuperIo &Chip, uint64_t Which) : mChip (Chip), mWhich (Which) {}

    uint64_t Read (uint64_t, unsigned Width) override { return mChip.Read (mWhich, Width); }
    void Write (uint64_t, unsigned Width, uint64_t Value) override { mChip.Write (mWhich, Width, Value); }

  private:
    SuperIo     &mChip;
    uint64_t    mWhich;
  };

  Port    Index{ *this, 0 };
  Port    Data{ *this, 1 };

  static constexpr uint8_t RegDeviceSelect = 0x07;
  static constexpr uint8_t RegActivate     = 0x30;
  static constexpr uint8_t RegBaseHigh     = 0x60;
  static constexpr uint8_t RegBaseLow      = 0x61;
  static constexpr uint8_t RegIrq          = 0x70;

  uint64_t Read (uint64_t Offset, unsigned Width) override;
  void Write (uint64_t Offset, unsigned Width, uint64_t Value) override;

  /// Untraced access to a logical device's register.
  uint8_t Get (uint8_t Device, uint8_t Reg) const { return mDevice[Device][Reg]; }
  void Set (uint8_t Device, uint8_t Reg, uint8_t Value) { mDevice[Device][Reg] = Value; }

  uint8_t SelectedDevice () const { return mGlobal[RegDeviceSelect]; }
  bool Active (uint8_t Device) const { return Get (Device, RegActivate) == 0x01; }
  uint16_t IoBase (uint8_t Device) const { return (uint16_t)((Get (Device, RegBaseHigh) << 8) | Get (Device, RegBaseLow)); }

private:
  uint8_t &Reg (uint8_t Index);

  std::array<uint8_t, 0x30>                        mGlobal{};
  std::array<std::array<uint8_t, 256>, 16>         mDevice{};
  uint8_t                                          mIndex = 0;
};

} // namespace Sim
