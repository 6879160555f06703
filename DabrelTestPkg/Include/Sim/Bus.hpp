/** @file
  The simulated system bus: I/O-port and memory spaces with pluggable
  devices and one global access trace.

  Every access made through IoLib reaches the bus. A device claims a window
  of one space and sees offsets into it. An I/O port that no device claims
  reads all-ones (nothing drives the bus) and ignores writes. Memory that no
  device claims behaves as plain registers: it reads back what was last
  written, 0 before that.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

namespace Sim {

enum class Space : uint8_t {
  Io,
  Mmio
};

class Device {
public:
  virtual ~Device () = default;

  /// Read Width bytes (1, 2, 4 or 8) at Offset into the device's window.
  virtual uint64_t Read (uint64_t Offset, unsigned Width) = 0;

  /// Write Width bytes at Offset into the device's window.
  virtual void Write (uint64_t Offset, unsigned Width, uint64_t Value) = 0;
};

///
/// One bus access. Equality compares what a bus analyser would see: space,
/// address, width, direction and value. The TPL at the time of the access and
/// the device that answered are kept for finer checks.
///
struct Access {
  Space       Where;
  uint64_t    Address;
  unsigned    Width;
  bool        IsWrite;
  uint64_t    Value;
  EFI_TPL     Tpl    = 0;
  Device      *Target = nullptr;

  bool operator== (const Access &Other) const
  {
    return Where == Other.Where && Address == Other.Address && Width == Other.Width &&
           IsWrite == Other.IsWrite && Value == Other.Value;
  }
};

void
PrintTo (const Access &A, std::ostream *Os);

std::ostream &
operator<< (std::ostream &Os, const Access &A);

//
// Expected-access builders for exact trace comparisons.
//
inline Access IoRd (uint64_t Port, uint64_t Value, unsigned Width = 1) { return { Space::Io, Port, Width, false, Value }; }
inline Access IoWr (uint64_t Port, uint64_t Value, unsigned Width = 1) { return { Space::Io, Port, Width, true, Value }; }
inline Access MmioRd (uint64_t Address, uint64_t Value, unsigned Width = 4) { return { Space::Mmio, Address, Width, false, Value }; }
inline Access MmioWr (uint64_t Address, uint64_t Value, unsigned Width = 4) { return { Space::Mmio, Address, Width, true, Value }; }

class Bus {
public:
  /// Let Dev answer [Base, Base + Size) of Where. Windows must not overlap.
  void Attach (Space Where, uint64_t Base, uint64_t Size, Device &Dev);

  /// True when no attached device decodes any of [Base, Base + Size).
  bool Free (Space Where, uint64_t Base, uint64_t Size) const;

  /// Remove every window of Dev: its addresses fall back to the open bus
  /// (I/O) or to plain registers (memory).
  void Detach (Device &Dev);

  /// Traced accesses, as IoLib makes them.
  uint64_t Read (Space Where, uint64_t Address, unsigned Width);
  void Write (Space Where, uint64_t Address, unsigned Width, uint64_t Value);

  /// Untraced set-up and inspection of plain memory registers.
  void Poke (uint64_t Address, uint64_t Value, unsigned Width = 4);
  uint64_t Peek (uint64_t Address, unsigned Width = 4) const;

  const std::vector<Access> &Trace () const { return mTrace; }
  void ClearTrace () { mTrace.clear (); }

  /// The accesses of one space, in order.
  std::vector<Access> TraceOf (Space Where) const;

  /// The accesses to plain memory registers (no device), in order.
  std::vector<Access> RegisterTrace () const;

  /// The accesses to [First, First + Count) of Where, in order.
  std::vector<Access> TraceIn (Space Where, uint64_t First, uint64_t Count) const;

  /// Where the bus takes the TPL stamped on each access.
  void SetTplSource (std::function<EFI_TPL ()> Source) { mTplSource = std::move (Source); }

  ///
  /// Called after each traced access has been recorded and has reached its
  /// device, with a copy of its trace entry. A test can let time pass here
  /// (one clock for all devices) or act as an interrupt would, signalling
  /// an event in the middle of the code under test; accesses made from the
  /// observer are traced and observed too, so an observer that makes any
  /// must guard against recursion.
  ///
  std::function<void (const Access &)>    OnAccess;

private:
  struct Window {
    Space       Where;
    uint64_t    Base;
    uint64_t    Size;
    Device      *Dev;
  };

  const Window *Find (Space Where, uint64_t Address) const;
  void Record (Space Where, uint64_t Address, unsigned Width, bool IsWrite, uint64_t Value, Device *Dev);
  void Observe ();

  std::vector<Window>            mWindows;
  std::map<uint64_t, uint8_t>    mRam;
  std::vector<Access>            mTrace;
  std::function<EFI_TPL ()>      mTplSource;
};

/// All-ones of Width bytes.
inline uint64_t
AllOnes (unsigned Width)
{
  return Width >= 8 ? ~0ULL : ((1ULL << (8 * Width)) - 1);
}

} // namespace Sim
