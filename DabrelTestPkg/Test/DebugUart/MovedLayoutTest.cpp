/** @file
  A board with everything moved (DebugUartMovedLayoutTest; the values are
  set for the module in DabrelTestPkgHost.dsc and checked below): UARTs at
  0x3E8 and 0x2E8, the SuperIO at 0x2E/0x2F with other devices and
  interrupts, the debug mask's CMOS bytes at 0x40..0x43, the line-rate
  selector at CMOS 0x50 and the assertion post code 0xE1 on port 0x80.
  Nothing may be left at the default place.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

extern "C" {
#include <Library/DebugLib.h>
#include <PrivateInclude/Library/DabrelCmosLib.h>
}

using namespace Uart;

namespace {

const std::vector<uint16_t>  kBases   = { 0x3E8, 0x2E8 };
const std::vector<uint8_t>   kDevices = { 0x04, 0x05 };
const std::vector<uint8_t>   kIrqs    = { 0x06, 0x07 };

} // namespace

class DebugUartMovedTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    const Sim::Platform::BoardLayout  L = Sim::Platform::Layout ();

    ASSERT_EQ (L.UartBases, kBases) << "the host DSC must build this module with the moved board";
    ASSERT_EQ (L.SioIndexPort, 0x2E);
    ASSERT_EQ (L.SioDataPort, 0x2F);
    ASSERT_EQ (L.PostCodePort, 0x80);
    ASSERT_EQ (FixedPcdGet8 (PcdDebugMaskCmosOffset), 0x40u);
    ASSERT_EQ (FixedPcdGet8 (PcdDebugUartBaudCmosOffset), 0x50u);
    ASSERT_EQ (FixedPcdGet8 (PcdDebugAssertPostCode), 0xE1u);
  }
};

//
// Bring-up: the SuperIO at its ports with its devices, the selector from
// CMOS 0x50 (0x04: 19200 bit/s, divisor 6), the ports at their bases; no
// access at the default SuperIO ports, selector or UARTs.
//
TEST_F (DebugUartMovedTest, BringUpUsesTheBoardsResources) {
  Platform.Cmos.Set (0x50, 0x04);
  Platform.Cmos.Set (0x6F, 0x06);

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);
  EXPECT_TRACE (
    SioProbeOf (0x2E, 0x2F, kDevices, { 0x00, 0x00 }) + SioTableOf (0x2E, 0x2F, kBases, kDevices, kIrqs) +
    BaudSelectorAt (0x50, 0x04) +
    PortProbe (0x3E8, 0x00, 0) + PortProgram (0x3E8, 6) + PortProbe (0x2E8, 0x00, 0) + PortProgram (0x2E8, 6)
    );
  EXPECT_EQ (Platform.Uart (0).Divisor (), 6);
  EXPECT_EQ (Platform.Uart (1).Divisor (), 6);
  EXPECT_EQ (Platform.SuperIo.IoBase (0x04), 0x3E8);
  EXPECT_EQ (Platform.SuperIo.IoBase (0x05), 0x2E8);
}

//
// The debug mask's four CMOS bytes from 0x40, least significant first; the
// default bytes 0x7A..0x7D, which hold another value here, are not read.
//
TEST_F (DebugUartMovedTest, DebugMaskComesFromTheMovedCmosBytes) {
  const uint8_t  Moved[4]   = { 0x42, 0x00, 0x40, 0x80 };
  const uint8_t  Default[4] = { 0xFF, 0xFF, 0xFF, 0xFF };

  for (uint8_t At = 0; At < 4; At++) {
    Platform.Cmos.Set ((uint8_t)(0x40 + At), Moved[At]);
    Platform.Cmos.Set ((uint8_t)(0x7A + At), Default[At]);
  }

  EXPECT_EQ (DabrelCmosReadDebugMask (), 0x80400042u);

  Steps  Expected;

  for (uint8_t At = 0; At < 4; At++) {
    Expected += BaudSelectorAt ((uint8_t)(0x40 + At), Moved[At], (At == 0) ? 0x00 : (uint8_t)(0x40 + At - 1));
  }

  EXPECT_TRACE (Expected);
}

//
// A failed assertion writes the board's post code to the board's port, and
// nothing to the default 0xCB0.
//
TEST_F (DebugUartMovedTest, AssertionWritesTheBoardsPostCode) {
  ReadyPorts ();

  DebugAssert ("Moved.c", 7, "Board");

  EXPECT_EQ (Platform.PostCodes.Codes (), std::vector<uint8_t>{ 0xE1 });
  EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Io, 0xCB0, 1).empty ());
  EXPECT_EQ (Platform.Bus.TraceIn (Sim::Space::Io, 0x80, 1), (std::vector<Sim::Access>{ Sim::IoWr (0x80, 0xE1) }));
  EXPECT_EQ (Platform.Cpu.Breakpoints ().size (), 1u);
  EXPECT_NE (Platform.Uart (0).Transmitted ().find ("Moved.c(7): Board"), std::string::npos);
  EXPECT_EQ (Platform.Uart (0).Transmitted (), Platform.Uart (1).Transmitted ());
}
