/** @file
  Simulated 16550 UART.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Uart16550.hpp>

namespace Sim {

namespace {

// Offsets 0 and 1 reach the divisor latch instead while LcrDlab is set in LCR; offset 2 is IIR
// when read and FIFO control when written.
enum : unsigned {
  RegData = 0,
  RegIer  = 1,
  RegIir  = 2,
  RegLcr  = 3,
  RegMcr  = 4,
  RegLsr  = 5,
  RegMsr  = 6,
  RegScr  = 7
};

constexpr uint8_t  LcrDlab = 0x80;

} // namespace

// Sets the state directly, leaving queued bytes alone. Divisor 0x010C becomes mDll 0x0C and mDlm
// 0x01.
void
Uart16550::Preset (uint8_t Lcr, uint16_t Divisor, bool FifoEnabled)
{
  mLcr         = Lcr;
  mDll         = (uint8_t)Divisor;
  mDlm         = (uint8_t)(Divisor >> 8);
  mFifoEnabled = FifoEnabled;
}

uint32_t
Uart16550::LineRate () const
{
  if (mFixedRate != 0) {
    return mFixedRate;
  }

  // A divisor of 0 counts as 1, which avoids a division by zero.
  return ClockRate / (Divisor () == 0 ? 1 : Divisor ());
}

// In nanoseconds, rounded down: at 115200 baud a character takes 86805 ns.
uint64_t
Uart16550::CharacterTime () const
{
  //
  // Start bit, 8 data bits, stop bit.
  //
  return 10ULL * 1000000000ULL / LineRate ();
}

void
Uart16550::Advance (uint64_t Nanoseconds)
{
  mNowNs += Nanoseconds;
  while (mShiftBusy && (mNowNs >= mShiftDoneNs)) {
    mShiftBusy = false;
    if (!mFifo.empty ()) {
      // The next character starts when the last one ended, not at mNowNs, so one long step sends
      // several back to back. With 100 ns characters, an end at 100 and two bytes queued, reaching
      // 250 starts them at 100 and 200; the second is still shifting.
      uint64_t  Start = mShiftDoneNs;

      mShiftByte = mFifo.front ();
      mFifo.pop_front ();
      mSent.push_back ((char)mShiftByte);
      mShiftBusy   = true;
      mShiftDoneNs = Start + CharacterTime ();
    }
  }
}

void
Uart16550::TransmitHoldingWrite (uint8_t Byte)
{
  Advance (0);
  // An idle transmitter takes the byte straight into the shift register, so the FIFO stays empty.
  // mSent records a byte when its shifting starts.
  if (!mShiftBusy && mFifo.empty ()) {
    mShiftByte = Byte;
    mSent.push_back ((char)Byte);
    mShiftBusy   = true;
    mShiftDoneNs = mNowNs + CharacterTime ();
    return;
  }

  if (mFifo.size () >= Depth ()) {
    // The new byte is lost; those already queued are kept.
    mOverruns++;
    return;
  }

  mFifo.push_back (Byte);
}

void
Uart16550::FifoControlWrite (uint8_t Value)
{
  bool  Enable = (Value & 0x01) != 0;

  //
  // Changing the FIFO enable clears both FIFOs; bit 2 clears the transmit
  // FIFO (the byte already in the shift register still goes out).
  //
  if ((Enable != mFifoEnabled) || ((Value & 0x04) != 0)) {
    // Cleared bytes never reach mSent, so they are counted here.
    mDropped += (unsigned)mFifo.size ();
    mFifo.clear ();
  }

  mFifoEnabled = Enable;
}

uint8_t
Uart16550::Lsr ()
{
  // Each poll moves the clock, so a loop waiting on LSR can see the transmitter drain. Time passes
  // even when the value is forced.
  Advance (mLsrStepNs);
  if (mForcedLsr.has_value ()) {
    return *mForcedLsr;
  }

  uint8_t  Value = 0;

  if (mFifo.empty ()) {
    Value |= LsrThrEmpty;
    // With the FIFO empty but a character still shifting, only LsrThrEmpty is set.
    if (!mShiftBusy) {
      Value |= LsrTxEmpty;
    }
  }

  return Value;
}

std::string
Uart16550::Transmitted () const
{
  // Queued bytes follow those already started, in the order written.
  return mSent + std::string (mFifo.begin (), mFifo.end ());
}

uint64_t
Uart16550::Read (uint64_t Offset, unsigned Width)
{
  bool  Dlab = (mLcr & LcrDlab) != 0;

  // A dead port answers every offset with this value, and reading it neither moves the clock nor
  // counts an MSR read.
  if (mDead.has_value ()) {
    return *mDead;
  }

  switch (Offset) {
    case RegData:
      return Dlab ? mDll : 0x00;    // Nothing is ever received.
    case RegIer:
      return Dlab ? mDlm : mIer;
    case RegIir:
      if (mForcedIir.has_value ()) {
        return *mForcedIir;
      }

      return (mFifoEnabled ? 0xC0 : 0x00) | 0x01;   // No interrupt pending.
    case RegLcr:
      return mLcr;
    case RegMcr:
      return mMcr;
    case RegLsr:
      return Lsr ();
    case RegMsr:
    {
      // Taken before the toggle, so the read that flips CTS still returns the old state: with
      // mCtsToggle at 3 and the count at 0, three reads see the old state and the fourth the new.
      uint8_t  Value = mMsr;

      mMsrTotal++;
      if ((mCtsToggle != 0) && (++mMsrReads == mCtsToggle)) {
        mMsrReads = 0;
        mMsr     ^= MsrCts;
      }

      return Value;
    }
    default:
      return mScr;
  }
}

void
Uart16550::Write (uint64_t Offset, unsigned Width, uint64_t Value)
{
  bool     Dlab = (mLcr & LcrDlab) != 0;
  uint8_t  Byte = (uint8_t)Value;

  if (mDead.has_value ()) {
    return;
  }

  switch (Offset) {
    case RegData:
      if (Dlab) {
        // A new divisor applies from the next character started; the one being shifted keeps its
        // end time.
        mDll = Byte;
      } else {
        TransmitHoldingWrite (Byte);
      }

      break;
    case RegIer:
      if (Dlab) {
        mDlm = Byte;
      } else {
        mIer = Byte;
      }

      break;
    case RegIir:
      FifoControlWrite (Byte);
      break;
    case RegLcr:
      mLcr = Byte;
      break;
    case RegMcr:
      mMcr = Byte;
      break;
    case RegScr:
      mScr = Byte;
      break;
    default:
      break;    // LSR and MSR are read-only.
  }
}

} // namespace Sim
