/** @file
  Self-tests of the simulated bus and devices, through the bench's IoLib.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>

extern "C" {
#include <Library/IoLib.h>
}

using namespace Sim;

class BusTest : public Bench::BenchTest {};

TEST_F (BusTest, UnclaimedPortsFloatAndMemoryRegistersReadBack) {
  // With no device claiming the port, each read returns all ones at its own width.
  EXPECT_EQ (IoRead8 (0x80), 0xFF);
  EXPECT_EQ (IoRead16 (0x84), 0xFFFF);
  EXPECT_EQ (IoRead32 (0x88), 0xFFFFFFFFu);
  IoWrite8 (0x80, 0x12);
  EXPECT_EQ (MmioRead32 (0xFED00000), 0u);
  MmioWrite32 (0xFED00000, 0x12345678);
  EXPECT_EQ (MmioRead32 (0xFED00000), 0x12345678u);
  // Byte 1 of the little-endian value 0x12345678 is 0x56.
  EXPECT_EQ (MmioRead8 (0xFED00001), 0x56);

  std::vector<Access>  Expected = {
    IoRd (0x80, 0xFF), IoRd (0x84, 0xFFFF, 2), IoRd (0x88, 0xFFFFFFFF, 4), IoWr (0x80, 0x12),
    MmioRd (0xFED00000, 0), MmioWr (0xFED00000, 0x12345678), MmioRd (0xFED00000, 0x12345678),
    MmioRd (0xFED00001, 0x56, 1),
  };

  EXPECT_EQ (Platform.Bus.Trace (), Expected);
  // The full trace has eight accesses; the register trace keeps the four memory-mapped ones and
  // leaves out the port accesses.
  EXPECT_EQ (Platform.Bus.RegisterTrace ().size (), 4u);
}

TEST_F (BusTest, MdePkgBitFieldWriteIsOneReadThenOneWrite) {
  // Poke leaves no trace entry, so the expected trace holds just the read and write of the library
  // call. Replacing bits 4 to 7 of 0xFFFFFFFF with 5 gives 0xFFFFFF5F.
  Platform.Bus.Poke (0xFED00010, 0xFFFFFFFF);
  MmioBitFieldWrite32 (0xFED00010, 4, 7, 0x5);
  EXPECT_EQ (Platform.Bus.Trace (), (std::vector<Access>{ MmioRd (0xFED00010, 0xFFFFFFFF), MmioWr (0xFED00010, 0xFFFFFF5F) }));
}

TEST_F (BusTest, DetachedDeviceFloats) {
  Platform.Cmos.Set (0x10, 0x42);
  IoWrite8 (Cmos::IndexPort, 0x10);
  EXPECT_EQ (IoRead8 (Cmos::DataPort), 0x42);
  // The index still selects 0x10, so the change from 0x42 to 0xFF comes from the detach alone.
  Platform.Bus.Detach (Platform.Cmos);
  EXPECT_EQ (IoRead8 (Cmos::DataPort), 0xFF);
}

TEST_F (BusTest, CmosIndexIgnoresNmiBit) {
  Platform.Cmos.Set (0x7A, 0x5A);
  // The byte written is 0xFA: bit 7 disables NMI and the low seven bits select register 0x7A.
  IoWrite8 (Cmos::IndexPort, 0x80 | 0x7A);
  EXPECT_TRUE (Platform.Cmos.NmiDisabled ());
  EXPECT_EQ (IoRead8 (Cmos::DataPort), 0x5A);
}

TEST_F (BusTest, SuperIoRegistersBelongToTheSelectedDevice) {
  // Activates device 3, then selects device 2 and reads the same register number. The 0 read back
  // shows that registers from RegActivate up are kept per device, while the select register is
  // shared.
  IoWrite8 (SuperIo::IndexPort, SuperIo::RegDeviceSelect);
  IoWrite8 (SuperIo::DataPort, 3);
  IoWrite8 (SuperIo::IndexPort, SuperIo::RegActivate);
  IoWrite8 (SuperIo::DataPort, 1);
  IoWrite8 (SuperIo::IndexPort, SuperIo::RegDeviceSelect);
  IoWrite8 (SuperIo::DataPort, 2);
  IoWrite8 (SuperIo::IndexPort, SuperIo::RegActivate);
  EXPECT_EQ (IoRead8 (SuperIo::DataPort), 0);
  EXPECT_TRUE (Platform.SuperIo.Active (3));
  EXPECT_FALSE (Platform.SuperIo.Active (2));
}

TEST_F (BusTest, PciExpressModeByteAndAbsentFunctions) {
  Platform.PciExpress.SetModeByte (0x04);
  EXPECT_EQ (MmioRead8 (0x800000FC), 0x04);
  EXPECT_EQ (MmioRead32 (0x80000000 + PciExpressWindow::Address (0, 31, 0, 0)), 0xFFFFFFFFu);
  // Both reads above were memory-mapped, yet accesses to the PCI Express window are kept out of
  // the register trace.
  EXPECT_TRUE (Platform.Bus.RegisterTrace ().empty ());
}

TEST_F (BusTest, PostCodesAreRecorded) {
  IoWrite8 (PostCodePort::Port, 0xD2);
  IoWrite8 (PostCodePort::Port, 0x10);
  EXPECT_EQ (Platform.PostCodes.Codes (), (std::vector<uint8_t>{ 0xD2, 0x10 }));
}

//
// 16550 transmit model. Registers: 0 THR/DLL, 1 IER/DLM, 2 IIR/FCR, 3 LCR,
// 5 LSR.
//
class UartTest : public Bench::BenchTest {
protected:
  static constexpr uint16_t  Base = 0x3F8;

  // Returns how many LSR reads it took until all of Bits were set, counting the successful one, or
  // 0 when Limit reads were not enough. Each read also advances the UART's clock by its LSR step.
  unsigned LsrReadsUntil (uint8_t Bits, unsigned Limit = 1000000)
  {
    for (unsigned Reads = 1; Reads <= Limit; Reads++) {
      if ((IoRead8 (Base + 5) & Bits) == Bits) {
        return Reads;
      }
    }

    return 0;
  }
};

TEST_F (UartTest, DivisorLatchAndLineControl) {
  // Setting DLAB sends the next two writes to the divisor latch. Divisor 12 gives 9600 baud, and
  // nothing is transmitted until DLAB is cleared.
  IoWrite8 (Base + 3, 0x80);
  IoWrite8 (Base + 1, 0x00);
  IoWrite8 (Base + 0, 0x0C);
  IoWrite8 (Base + 3, 0x03);
  EXPECT_EQ (Platform.Com1.Divisor (), 12);
  EXPECT_EQ (Platform.Com1.LineRate (), 9600u);
  EXPECT_EQ (Platform.Com1.Lcr (), 0x03);
  EXPECT_TRUE (Platform.Com1.Transmitted ().empty ());
  IoWrite8 (Base + 0, 'A');
  EXPECT_EQ (Platform.Com1.Transmitted (), "A");
  EXPECT_EQ (Platform.Com1.Divisor (), 12);
}

TEST_F (UartTest, IirFifoBitsFollowFcr) {
  EXPECT_EQ (IoRead8 (Base + 2) & 0xC0, 0x00);
  IoWrite8 (Base + 2, 0x01);
  EXPECT_EQ (IoRead8 (Base + 2) & 0xC0, 0xC0);
  // The forced value wins although the FIFO is still enabled, which would otherwise read as 0xC1.
  Platform.Com1.ForceIir (0x41);
  EXPECT_EQ (IoRead8 (Base + 2), 0x41);
}

TEST_F (UartTest, FifoDrainsAtTheLineRate) {
  struct {
    uint32_t    Rate;
    uint64_t    StepNs;
  } Cases[] = {
    { 115200, 1000 }, { 9600, 5000 }
  };

  for (auto &C : Cases) {
    Sim::Uart16550  &Uart = Platform.Com1;

    Uart.Preset (0x03, 1, true);
    // The fixed rate overrides the one that divisor 1 would give.
    Uart.SetLineRate (C.Rate);
    Uart.SetLsrStep (C.StepNs);
    uint64_t  Start    = Uart.Now ();
    // The counter is not reset between cases, so the checks compare against its value at the
    // start.
    unsigned  Overruns = Uart.Overruns ();

    // 16 bytes fit the FIFO behind the byte in the shift register.
    for (int Index = 0; Index < 17; Index++) {
      // Writes take no simulated time; only LSR reads do. No byte drains during this loop, so the
      // eighteenth byte below must overrun.
      IoWrite8 (Base, (uint8_t)('a' + Index));
    }

    EXPECT_EQ (Uart.Overruns (), Overruns);
    IoWrite8 (Base, 'X');
    EXPECT_EQ (Uart.Overruns (), Overruns + 1);

    unsigned  Reads     = LsrReadsUntil (Uart16550::LsrTxEmpty);
    // Uses the same truncating division as the model, so the bounds are exact. At 115200 baud a
    // character takes 86805 ns and 17 take 1475685 ns, which 1000 ns steps first reach at read
    // 1476, at 1476000 ns.
    uint64_t  Character = 10ULL * 1000000000ULL / C.Rate;

    ASSERT_GT (Reads, 0u);
    // The transmitter empties after 17 character times, within one poll.
    EXPECT_GE (Uart.Now () - Start, 17 * Character);
    EXPECT_LT (Uart.Now () - Start, 17 * Character + C.StepNs);
    EXPECT_EQ (Uart.Transmitted ().size (), 17u);
    // Without this, the next case would count these 17 bytes as well.
    Uart.ClearTransmitted ();
  }
}

TEST_F (UartTest, TransmitFifoResetDropsQueuedBytes) {
  Platform.Com1.Preset (0x03, 1, true);
  for (char C : std::string ("hello")) {
    IoWrite8 (Base, (uint8_t)C);
  }

  // 0x07 keeps the FIFO enabled and sets the transmit clear bit. 'h' is already in the shift
  // register and survives; the four queued bytes of "ello" are dropped.
  IoWrite8 (Base + 2, 0x07);
  EXPECT_EQ (Platform.Com1.Dropped (), 4u);
  EXPECT_EQ (Platform.Com1.Transmitted (), "h");
}

TEST_F (UartTest, StuckLsrNeverReportsEmpty) {
  Platform.Com1.Preset (0x03, 1, true);
  Platform.Com1.ForceLsr (0x00);
  // Time still advances on each read, but the forced status hides the empty transmitter, so the
  // helper gives up after 1000 reads and returns 0.
  EXPECT_EQ (LsrReadsUntil (Uart16550::LsrThrEmpty, 1000), 0u);
}

TEST_F (BusTest, ObserverSeesEveryAccessAfterItsEffect) {
  std::vector<Access>  Seen;
  uint8_t              LcrSeen = 0;

  Platform.Bus.OnAccess = [&] (const Access &A) {
    Seen.push_back (A);
    if (A.IsWrite && (A.Address == 0x3FB)) {
      // Reading the device from inside the callback shows whether the write had already taken
      // effect.
      LcrSeen = Platform.Com1.Lcr ();
    }
  };
  IoWrite8 (0x3FB, 0x03);
  IoRead8 (0x80);
  MmioWrite32 (0xFED00000, 7);

  EXPECT_EQ (Seen, Platform.Bus.Trace ());
  EXPECT_EQ (LcrSeen, 0x03) << "the observer ran before the device saw the write";

  //
  // An observer that makes accesses of its own: they are traced after the
  // access that caused them.
  //
  Platform.Bus.ClearTrace ();
  // Keeps the observer from reacting again while its own write is under way.
  bool  Inside = false;

  Platform.Bus.OnAccess = [&] (const Access &A) {
    if (!Inside && (A.Address == 0x80)) {
      Inside = true;
      IoWrite8 (0x81, 0x55);
      Inside = false;
    }
  };
  IoRead8 (0x80);
  EXPECT_EQ (Platform.Bus.Trace (), (std::vector<Access>{ IoRd (0x80, 0xFF), IoWr (0x81, 0x55) }));
}
