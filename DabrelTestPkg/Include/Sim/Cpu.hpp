/** @file
  The simulated processor's software breakpoint and dead loop.

  CpuBreakpoint of the code under test lands here (the bench links with
  --wrap=CpuBreakpoint, since the host BaseLib's own version executes int3
  and would kill the test process). Each hit is recorded together with how
  far the bus trace and the post codes had got, and then returns, as a
  breakpoint resumed from a debugger does. CpuDeadLoop lands here too
  (--wrap=CpuDeadLoop): it is recorded in the same way and returns, as a
  loop that a debugger breaks out of does, instead of hanging the test.

  The interrupt flag: the host BaseLib's EnableInterrupts, DisableInterrupts
  and GetInterruptState act on it while a platform exists. The board starts
  with interrupts on, as DXE runs. An interrupt raised by a device or a test
  (RaiseInterrupt) runs its handler at once when interrupts are on, and
  otherwise as soon as they are turned on again, as the processor takes a
  pending interrupt at the first instruction boundary with IF set.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace Sim {

struct BreakpointHit {
  size_t    TraceLength;     ///< Bus accesses made before the breakpoint.
  size_t    PostCodes;       ///< Post codes written before the breakpoint.
};

class Cpu {
public:
  void Breakpoint (size_t TraceLength, size_t PostCodes)
  {
    mHits.push_back ({ TraceLength, PostCodes });
    if (OnBreakpoint) {
      OnBreakpoint ();
    }
  }

  const std::vector<BreakpointHit> &Breakpoints () const { return mHits; }

  void DeadLoop (size_t TraceLength, size_t PostCodes) { mDeadLoops.push_back ({ TraceLength, PostCodes }); }

  const std::vector<BreakpointHit> &DeadLoops () const { return mDeadLoops; }

  bool InterruptsEnabled () const { return mInterrupts; }

  /// The processor's IF, as the code under test sets it.
  void SetInterrupts (bool Enabled);

  /// An interrupt request: OnInterrupt runs now or once interrupts are on.
  void RaiseInterrupt ();

  /// Interrupt handler (another driver's code at a higher TPL).
  std::function<void ()>    OnInterrupt;

  /// Handlers run so far.
  unsigned Interrupts () const { return mTaken; }

  /// Called at each breakpoint, after it has been recorded.
  std::function<void ()>    OnBreakpoint;

private:
  std::vector<BreakpointHit>    mHits;
  std::vector<BreakpointHit>    mDeadLoops;
  bool                          mInterrupts = true;
  unsigned                      mPending    = 0;
  unsigned                      mTaken      = 0;
};

} // namespace Sim
