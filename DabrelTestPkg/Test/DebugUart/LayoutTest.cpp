/** @file
  The debug UARTs on boards of one, two and three ports: bring-up, the
  lockstep write in chunks, and one port wedged and rejoining, whichever
  port it is. The same source builds a module per board
  (DebugUartLayout1Test, DebugUartLayout2Test, DebugUartLayout3Test), each
  with its layout set for it in DabrelTestPkgHost.dsc; the simulated board
  takes the module's layout too, so the ports under test are where the
  library looks for them.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

#include <optional>

using namespace Uart;

extern "C" {
extern EFI_GUID  gDabrelUartStateGuid;
}

namespace {

///
/// The boards the host DSC builds this source for. The bases are not the
/// default pair in the default order on any of them, so that a library
/// that still took 0x3F8 for its first port, or kept two ports, fails.
///
struct Board {
  const char                *Name;
  std::vector<uint16_t>     Bases;
  std::vector<uint8_t>      Devices;
  std::vector<uint8_t>      Irqs;
};

const Board  kBoards[] = {
  { "OnePort",    { 0x2E8 },               { 0x05 },             { 0x07 }             },
  { "TwoSwapped", { 0x2F8, 0x3F8 },        { 0x02, 0x03 },       { 0x03, 0x04 }       },
  { "ThreePorts", { 0x3F8, 0x2F8, 0x3E8 }, { 0x03, 0x02, 0x04 }, { 0x04, 0x03, 0x05 } },
};

/// The row of this module's build: its PCDs must be one of the boards.
const Board *
ThisBoard ()
{
  const std::vector<uint16_t>  Bases = Sim::Platform::Layout ().UartBases;
  const auto                   *Dev  = (const uint8_t *)FixedPcdGetPtr (PcdDebugSioUartDevices);
  const auto                   *Irq  = (const uint8_t *)FixedPcdGetPtr (PcdDebugSioUartInterrupts);

  for (const Board &B : kBoards) {
    if ((B.Bases == Bases) &&
        (B.Devices == std::vector<uint8_t>(Dev, Dev + FixedPcdGetSize (PcdDebugSioUartDevices))) &&
        (B.Irqs == std::vector<uint8_t>(Irq, Irq + FixedPcdGetSize (PcdDebugSioUartInterrupts))))
    {
      return &B;
    }
  }

  return nullptr;
}

} // namespace

class DebugUartLayoutTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    B = ThisBoard ();
    ASSERT_NE (B, nullptr) << "the host DSC builds this module with a board layout that no row describes";
    ASSERT_EQ (Platform.Uarts.size (), B->Bases.size ());
  }

  /// Every port as earlier firmware leaves it at 115200 bit/s, FIFOs on.
  void ReadyAll ()
  {
    for (auto &U : Platform.Uarts) {
      U->Preset (0x03, 1, true);
    }
  }

  /// The image's UART library constructed as in DXE (it finds or
  /// publishes the boot's record), with the trace cleared after.
  void Construct ()
  {
    Platform.System.InstallHobList (Hobs);
    ASSERT_EQ (DebugMaskConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    ASSERT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
    Platform.Bus.ClearTrace ();
  }

  /// The bases without entry Index.
  std::vector<uint16_t> Without (size_t Index) const
  {
    std::vector<uint16_t>  Out = B->Bases;

    Out.erase (Out.begin () + (std::ptrdiff_t)Index);
    return Out;
  }

  const Board      *B = nullptr;
  Sim::HobList     Hobs;
};

//
// Bring-up with no device active: every device's activate register in list
// order, then the five pairs of each device, the selector, then each port
// probed and programmed in list order.
//
TEST_F (DebugUartLayoutTest, BringsUpEveryPortInListOrder) {
  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  Steps  Expected = SioProbeOf (0x4E, 0x4F, B->Devices, std::vector<uint8_t>(B->Devices.size (), 0x00)) +
                    SioTableOf (0x4E, 0x4F, B->Bases, B->Devices, B->Irqs) + BaudSelectorAt (0x6F, 0x00);

  for (uint16_t Base : B->Bases) {
    Expected += PortProbe (Base, 0x00, 0x0000) + PortProgram (Base, 1);
  }

  EXPECT_TRACE (Expected);
  for (size_t At = 0; At < B->Bases.size (); At++) {
    EXPECT_TRUE (Platform.SuperIo.Active (B->Devices[At]));
    EXPECT_EQ (Platform.SuperIo.IoBase (B->Devices[At]), B->Bases[At]);
    EXPECT_EQ (Platform.SuperIo.Get (B->Devices[At], 0x70), B->Irqs[At]);
    EXPECT_EQ (Platform.Uart (At).Divisor (), 1);
    EXPECT_EQ (Platform.Uart (At).Lcr (), 0x03);
  }
}

//
// Any one device found active, the last one included, leaves the SuperIO
// alone: every activate register is still read, nothing is written.
//
TEST_F (DebugUartLayoutTest, OneActiveDeviceLeavesTheSuperIoAlone) {
  std::vector<uint8_t>  Found (B->Devices.size (), 0x00);

  Found.back () = 0x01;
  Platform.SuperIo.Set (B->Devices.back (), 0x30, 0x01);
  ReadyAll ();

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  Steps  Expected = SioProbeOf (0x4E, 0x4F, B->Devices, Found) + BaudSelectorAt (0x6F, 0x00);

  for (uint16_t Base : B->Bases) {
    Expected += PortProbe (Base, 0x03, 1);
  }

  EXPECT_TRACE (Expected);
}

//
// A 40-byte message goes out in chunks of 16, 16 and 8: before each, the
// first port's IIR and a wait for every transmitter; then each byte to every
// port in list order.
//
TEST_F (DebugUartLayoutTest, WritesEveryByteToEveryPortInLockstep) {
  const std::string  Bytes = Text (40);

  ReadyAll ();
  EXPECT_EQ (Write (Bytes), Bytes.size ());
  EXPECT_TRACE (WriteStart (0x00) + ChunksToPorts (B->Bases, Bytes));
  for (auto &U : Platform.Uarts) {
    EXPECT_EQ (U->Transmitted (), Bytes);
  }
}

//
// Each port in turn stuck with its transmitter never empty: one poll bound,
// once; the others go on (the chunk is sized again from the next live port
// when the first one wedged); the stuck port then gets one LSR read per
// message, and rejoins the message after one shows it empty. The boot's
// record counts this board's ports and flags the stuck one.
//
class DebugUartLayoutWedgeTest : public DebugUartLayoutTest, public ::testing::WithParamInterface<size_t> {};

TEST_P (DebugUartLayoutWedgeTest, StuckPortIsLeftOutUntilItRejoins) {
  const size_t  Bad = GetParam ();

  const std::string            First  = Text (20);
  const std::string            Second = Text (5);
  const std::vector<uint16_t>  Live   = Without (Bad);
  const uint16_t               BadBase = B->Bases[Bad];

  Construct ();
  ReadyAll ();
  Platform.Uart (Bad).ForceLsr (0x00);

  EXPECT_EQ (Write (First), Live.empty () ? 0u : First.size ());

  Steps  Expected = WriteStart (0x00) + Steps{ X (Sim::IoRd (B->Bases[0] + Iir, 0xC1)) };

  for (size_t At = 0; At < B->Bases.size (); At++) {
    Expected.push_back ((At == Bad) ? PollRunsOut (BadBase, 0x40, PollLimit) : Poll (B->Bases[At], 0x40));
  }

  if (!Live.empty ()) {
    if (Bad == 0) {
      //
      // The port that sized the chunk wedged: sized again from the next.
      //
      Expected += ChunkToPorts (Live, 0xC1, First.substr (0, 16));
    } else {
      for (char C : First.substr (0, 16)) {
        for (uint16_t Base : Live) {
          Expected.push_back (X (Sim::IoWr (Base + Thr, (uint8_t)C)));
        }
      }
    }

    Expected += ChunksToPorts (Live, First.substr (16));
  }

  EXPECT_TRACE (Expected);

  const auto  *State = (const DABREL_UART_STATE *)Platform.System.Find (gDabrelUartStateGuid);

  ASSERT_NE (State, nullptr);
  EXPECT_EQ (State->Count, B->Bases.size ());
  for (size_t At = 0; At < DABREL_UART_MAX_PORTS; At++) {
    EXPECT_EQ (State->Wedged[At], (At == Bad) ? 1 : 0) << "flag " << At;
  }

  //
  // Still stuck: one LSR read, nothing else on it.
  //
  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Second), Live.empty () ? 0u : Second.size ());
  Expected = WriteStart (0x00) + Steps{ X (Sim::IoRd (BadBase + Lsr, 0x00)) };
  if (!Live.empty ()) {
    Expected += ChunksToPorts (Live, Second);
  }

  EXPECT_TRACE (Expected);

  //
  // Empty again: it rejoins at the start of the next message.
  //
  Platform.Uart (Bad).ForceLsr (std::nullopt);
  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Second), Second.size ());
  EXPECT_TRACE (WriteStart (0x00) + Steps{ X (Sim::IoRd (BadBase + Lsr, 0x60)) } + ChunksToPorts (B->Bases, Second));
  EXPECT_EQ (State->Wedged[Bad], 0);
}

/// Every port of this module's board.
std::vector<size_t>
EveryPort ()
{
  std::vector<size_t>  Out;

  for (size_t At = 0; At < Sim::Platform::Layout ().UartBases.size (); At++) {
    Out.push_back (At);
  }

  return Out;
}

INSTANTIATE_TEST_SUITE_P (Port, DebugUartLayoutWedgeTest, ::testing::ValuesIn (EveryPort ()));

//
// An earlier image's record is taken only when it counts this board's
// ports. With the count right, the port it flags is skipped (one LSR read,
// which finds it ready, and it rejoins); with one port more it is another
// board's record: left alone, unwritten, and every port is written as if
// there were none.
//
class DebugUartLayoutRecordTest : public DebugUartLayoutTest, public ::testing::WithParamInterface<size_t> {};

TEST_P (DebugUartLayoutRecordTest, RecordIsTakenOnlyForThisPortCount) {
  const bool            Ours  = (GetParam () == 0);
  std::vector<uint8_t>  Flags (B->Bases.size () + GetParam (), 0);

  Flags[0] = 1;
  std::vector<uint8_t>  Record = UartStateRecord (Flags);

  Hobs.Handoff ().End ();
  Platform.System.AddConfigurationTable (gDabrelUartStateGuid, Record.data ());
  Construct ();
  ReadyAll ();

  const std::string  Bytes = Text (3);

  EXPECT_EQ (Write (Bytes), Bytes.size ());
  EXPECT_TRACE (WriteStart (0x00) + (Ours ? Steps{ X (Sim::IoRd (B->Bases[0] + Lsr, 0x60)) } : Steps{}) + ChunksToPorts (B->Bases, Bytes));
  Flags[0] = Ours ? 0 : 1;
  EXPECT_EQ (Record, UartStateRecord (Flags)) << (Ours ? "the rejoin was not recorded" : "the other board's record was written");
}

INSTANTIATE_TEST_SUITE_P (ExtraPorts, DebugUartLayoutRecordTest, ::testing::Values (0, 1));
