/** @file
  Simulated 16550 UART in I/O space (register stride 1).

  Registers: 0 RBR/THR (DLL with DLAB), 1 IER (DLM with DLAB), 2 IIR/FCR,
  3 LCR (bit 7 DLAB), 4 MCR, 5 LSR, 6 MSR, 7 SCR.

  Transmit model: a byte written to THR enters the transmit FIFO (16 bytes,
  or as SetFifoDepth says, with FCR bit 0 set; else the single holding
  register); the shift register sends one byte per character time (10 bits
  at the line rate). Time passes
  only when the line status is read: each LSR read advances the UART's clock
  by a configurable step, as a polling loop would. LSR bit 5 (THR empty) is
  set when the FIFO is empty, bit 6 (transmitter empty) when the shift
  register is idle as well. A byte written into a full FIFO is lost and
  counted as an overrun; a transmit-FIFO reset drops the bytes still queued.

  Out of reset, as on real parts and in QEMU, the FIFOs are off (IIR bits
  7:6 read 00) and the transmitter holds one byte. A dead part (SetDead)
  reads one value in every register, 0x00 for a chip that is there but
  unclocked or held in reset, and takes no write.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Bus.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace Sim {

class Uart16550 : public Device {
public:
  static constexpr uint8_t LsrThrEmpty = 0x20;
  static constexpr uint8_t LsrTxEmpty  = 0x40;
  static constexpr uint32_t ClockRate  = 115200;   ///< Line rate at divisor 1.

  explicit Uart16550 (uint16_t Base) : mBase (Base) {}

  uint64_t Read (uint64_t Offset, unsigned Width) override;
  void Write (uint64_t Offset, unsigned Width, uint64_t Value) override;

  uint16_t Base () const { return mBase; }

  //
  // Configuration.
  //

  /// Registers as earlier firmware left them (untraced).
  void Preset (uint8_t Lcr, uint16_t Divisor, bool FifoEnabled);

  /// Fixed line rate in bit/s; 0 (default) derives it from the divisor.
  void SetLineRate (uint32_t BitsPerSecond) { mFixedRate = BitsPerSecond; }

  /// Time that passes at each LSR read, in nanoseconds (default 1000).
  void SetLsrStep (uint64_t Nanoseconds) { mLsrStepNs = Nanoseconds; }

  /// Make IIR read this value whatever the FIFO state (nullopt: modelled).
  void ForceIir (std::optional<uint8_t> Value) { mForcedIir = Value; }

  /// Make LSR read this value forever (a stuck or absent transmitter).
  void ForceLsr (std::optional<uint8_t> Value) { mForcedLsr = Value; }

  /// Make every register read Value and drop every write (nullopt: alive).
  void SetDead (std::optional<uint8_t> Value) { mDead = Value; }

  /// Depth of the transmit FIFO when enabled (default 16; 64 for a 16750).
  void SetFifoDepth (unsigned Bytes) { mFifoDepth = Bytes; }

  static constexpr uint8_t MsrCts = 0x10;
  static constexpr uint8_t MsrDsr = 0x20;

  /// The modem status register's value (0xB0, DCD, DSR and CTS asserted,
  /// by default; 0x00 is a port with no cable).
  void SetModemStatus (uint8_t Value) { mMsr = Value; }

  /// Hold the Clear To Send line high or low.
  void SetCts (bool High) { mMsr = High ? (uint8_t)(mMsr | MsrCts) : (uint8_t)(mMsr & ~MsrCts); }

  /// Hold the Data Set Ready line high or low.
  void SetDsr (bool High) { mMsr = High ? (uint8_t)(mMsr | MsrDsr) : (uint8_t)(mMsr & ~MsrDsr); }

  /// Toggle CTS after every Reads MSR reads (0: hold it as it is).
  void ToggleCtsEvery (unsigned Reads) { mCtsToggle = Reads; mMsrReads = 0; }

  /// MSR reads so far.
  unsigned MsrReads () const { return mMsrTotal; }

  /// Let time pass without a register access.
  void Advance (uint64_t Nanoseconds);

  //
  // Observation (untraced).
  //

  /// Every byte accepted by THR, in order: sent, on the line, or queued.
  std::string Transmitted () const;
  void ClearTransmitted () { mSent.clear (); }

  uint8_t Lcr () const { return mLcr; }
  uint8_t Ier () const { return mIer; }
  uint8_t Mcr () const { return mMcr; }
  uint16_t Divisor () const { return (uint16_t)((mDlm << 8) | mDll); }
  bool FifoEnabled () const { return mFifoEnabled; }
  uint32_t LineRate () const;
  uint64_t Now () const { return mNowNs; }
  unsigned Overruns () const { return mOverruns; }
  unsigned Dropped () const { return mDropped; }
  size_t Queued () const { return mFifo.size () + (mShiftBusy ? 1 : 0); }

private:
  uint8_t Lsr ();
  unsigned Depth () const { return mFifoEnabled ? mFifoDepth : 1; }
  uint64_t CharacterTime () const;
  void TransmitHoldingWrite (uint8_t Byte);
  void FifoControlWrite (uint8_t Value);

  uint16_t                  mBase;
  uint8_t                   mDll = 0, mDlm = 0, mIer = 0, mLcr = 0, mMcr = 0, mScr = 0;
  uint8_t                   mMsr = 0xB0;
  unsigned                  mCtsToggle = 0;
  unsigned                  mMsrReads  = 0;
  unsigned                  mMsrTotal  = 0;
  bool                      mFifoEnabled = false;
  unsigned                  mFifoDepth = 16;

  std::deque<uint8_t>       mFifo;
  bool                      mShiftBusy = false;
  uint8_t                   mShiftByte = 0;
  uint64_t                  mShiftDoneNs = 0;
  uint64_t                  mNowNs = 0;
  std::string               mSent;       ///< Bytes that reached the shift register.

  uint32_t                  mFixedRate = 0;
  uint64_t                  mLsrStepNs = 1000;
  std::optional<uint8_t>    mForcedIir;
  std::optional<uint8_t>    mForcedLsr;
  std::optional<uint8_t>    mDead;
  unsigned                  mOverruns = 0;
  unsigned                  mDropped = 0;
};

} // namespace Sim
