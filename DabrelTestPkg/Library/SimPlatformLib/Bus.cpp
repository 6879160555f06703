/** @file
  The simulated system bus.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Bus.hpp>

#include <cinttypes>
#include <cstdio>

namespace Sim {

// Routes simulated port and memory accesses to device windows and logs them in one trace. Read and
// Write look up the window with Find and give its device an offset from the window's base. Where
// no window matches, a port read gives all ones and a port write is dropped, while memory accesses
// fall through to the sparse byte map mRam. Each access ends in Observe, which passes the logged
// record to OnAccess if one is set. The trace queries return filtered copies in access order.
void
PrintTo (const Access &A, std::ostream *Os)
{
  char  Text[96];

  std::snprintf (
    Text,
    sizeof (Text),
    "%s%s%u(0x%" PRIx64 ") %s 0x%" PRIx64 " [TPL %u]",
    A.Where == Space::Io ? "Io" : "Mmio",
    A.IsWrite ? "Wr" : "Rd",
    A.Width * 8,
    A.Address,
    A.IsWrite ? "<-" : "->",
    A.Value,
    (unsigned)A.Tpl
    );
  *Os << Text;
}

std::ostream &
operator<< (std::ostream &Os, const Access &A)
{
  PrintTo (A, &Os);
  return Os;
}

// Windows are half-open and each space is checked on its own: 0x3F8+8 and 0x400+8 can both be
// attached, since 0x400 < 0x400 is false. The device is kept by pointer, so it must stay alive
// until Detach removes its windows.
void
Bus::Attach (Space Where, uint64_t Base, uint64_t Size, Device &Dev)
{
  for (const Window &W : mWindows) {
    if ((W.Where == Where) && (Base < W.Base + W.Size) && (W.Base < Base + Size)) {
      Fatal ("bus: window 0x%" PRIx64 "+0x%" PRIx64 " overlaps an attached device", Base, Size);
    }
  }

  mWindows.push_back ({ Where, Base, Size, &Dev });
}

bool
Bus::Free (Space Where, uint64_t Base, uint64_t Size) const
{
  for (const Window &W : mWindows) {
    if ((W.Where == Where) && (Base < W.Base + W.Size) && (W.Base < Base + Size)) {
      return false;
    }
  }

  return true;
}

void
Bus::Detach (Device &Dev)
{
  std::vector<Window>  Kept;

  for (const Window &W : mWindows) {
    if (W.Dev != &Dev) {
      Kept.push_back (W);
    }
  }

  mWindows = Kept;
}

const Bus::Window *
Bus::Find (Space Where, uint64_t Address) const
{
  for (const Window &W : mWindows) {
    // Subtracting after the lower-bound test avoids computing W.Base + W.Size, which could wrap
    // for a window at the top of the address space.
    if ((W.Where == Where) && (Address >= W.Base) && (Address - W.Base < W.Size)) {
      return &W;
    }
  }

  return nullptr;
}

void
Bus::Record (Space Where, uint64_t Address, unsigned Width, bool IsWrite, uint64_t Value, Device *Dev)
{
  Access  A{ Where, Address, Width, IsWrite, Value };

  A.Tpl    = mTplSource ? mTplSource () : 0;
  A.Target = Dev;
  mTrace.push_back (A);
}

uint64_t
Bus::Read (Space Where, uint64_t Address, unsigned Width)
{
  const Window  *W;
  uint64_t      Value;

  W = Find (Where, Address);
  if (W != nullptr) {
    Value = W->Dev->Read (Address - W->Base, Width) & AllOnes (Width);
  } else if (Where == Space::Io) {
    Value = AllOnes (Width);
  } else {
    Value = Peek (Address, Width);
  }

  // A read is recorded after the device has answered, because its value is part of the record.
  Record (Where, Address, Width, false, Value, W != nullptr ? W->Dev : nullptr);
  Observe ();
  return Value;
}

void
Bus::Write (Space Where, uint64_t Address, unsigned Width, uint64_t Value)
{
  const Window  *W;

  // Truncating first makes the trace, the device and RAM see the same value.
  Value &= AllOnes (Width);
  W      = Find (Where, Address);
  //
  // Record first: a device may react to a write with accesses of its own
  // observers (none today), and the trace must keep cause before effect.
  //
  Record (Where, Address, Width, true, Value, W != nullptr ? W->Dev : nullptr);
  if (W != nullptr) {
    W->Dev->Write (Address - W->Base, Width, Value);
  } else if (Where == Space::Mmio) {
    Poke (Address, Value, Width);
  }

  Observe ();
}

void
Bus::Observe ()
{
  if (OnAccess) {
    //
    // A copy: the observer's own accesses grow the trace.
    //
    Access  Last = mTrace.back ();

    OnAccess (Last);
  }
}

// Stores the low byte first: 0x1234 with Width 2 at 0x1000 puts 0x34 at 0x1000 and 0x12 at 0x1001.
// Direct calls bypass devices and leave no trace entry.
void
Bus::Poke (uint64_t Address, uint64_t Value, unsigned Width)
{
  for (unsigned Index = 0; Index < Width; Index++) {
    mRam[Address + Index] = (uint8_t)(Value >> (8 * Index));
  }
}

uint64_t
Bus::Peek (uint64_t Address, unsigned Width) const
{
  uint64_t  Value = 0;

  for (unsigned Index = 0; Index < Width; Index++) {
    // A lookup with find adds no map entry; bytes that were never stored count as zero.
    auto  It = mRam.find (Address + Index);
    if (It != mRam.end ()) {
      Value |= (uint64_t)It->second << (8 * Index);
    }
  }

  return Value;
}

std::vector<Access>
Bus::TraceOf (Space Where) const
{
  std::vector<Access>  Out;

  for (const Access &A : mTrace) {
    if (A.Where == Where) {
      Out.push_back (A);
    }
  }

  return Out;
}

std::vector<Access>
Bus::RegisterTrace () const
{
  std::vector<Access>  Out;

  for (const Access &A : mTrace) {
    // Target was fixed when the access was made, so attaching or detaching a device later does not
    // change what is selected here.
    if ((A.Where == Space::Mmio) && (A.Target == nullptr)) {
      Out.push_back (A);
    }
  }

  return Out;
}

std::vector<Access>
Bus::TraceIn (Space Where, uint64_t First, uint64_t Count) const
{
  std::vector<Access>  Out;

  for (const Access &A : mTrace) {
    // Only the starting address counts: with First 0x3F8 and Count 8, an access at 0x3FF is kept
    // and one at 0x400 is not, whatever its width.
    if ((A.Where == Where) && (A.Address >= First) && (A.Address - First < Count)) {
      Out.push_back (A);
    }
  }

  return Out;
}

} // namespace Sim
