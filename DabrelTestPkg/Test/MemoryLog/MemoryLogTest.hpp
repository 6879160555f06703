/** @file
  Fixture of the memory log tests: the routing fixture's board (debug
  library constructed as in the image) with a time-stamp counter the test
  drives. The module is linked with -Wl,--wrap=AsmReadTsc: every reading
  returns the next tick of a counter and can raise an interrupt at that
  moment, as a timer would in the middle of a message.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "../DebugRouting/DebugRoutingTest.hpp"

#include <Bench/MemoryLog.hpp>

extern "C" {
#include <Guid/DabrelMemoryLog.h>
}

#include <functional>

constexpr UINTN  kInfo    = 0x00000040;   ///< DEBUG_INFO.
constexpr UINTN  kVerbose = 0x00400000;   ///< DEBUG_VERBOSE.

namespace Tsc {

/// The next value a reading returns; each reading adds one.
extern uint64_t                 Next;

/// Called at each reading, before it returns.
extern std::function<void ()>   OnRead;

/// Readings so far.
extern unsigned                 Reads;

} // namespace Tsc

class MemoryLogFixture : public DebugRoutingFixture {
protected:
  void SetUp () override
  {
    Tsc::Next   = 1000;
    Tsc::Reads  = 0;
    Tsc::OnRead = nullptr;
  }

  void TearDown () override
  {
    Tsc::OnRead = nullptr;
    DebugRoutingFixture::TearDown ();
  }

  /// The board with the UARTs quiet: debug mask 0, no hook mask.
  static Board Quiet ()
  {
    Board  B;

    B.DebugMask = 0;
    return B;
  }

  /// The log the configuration table names, read as an outside reader
  /// would; the allocation it lives in bounds what may be read.
  Bench::LogView Log () const
  {
    const void              *Log = Platform.System.Find (gDabrelMemoryLogGuid);
    const Sim::Allocation   *A   = Platform.Pool.Find (Log);

    return Bench::ReadLog (Log, (A != nullptr) ? A->Size : 48);
  }

  /// The HOB list a test gives the image, installed before Start.
  Sim::HobList    Hobs;
};
