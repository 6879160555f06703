/** @file
  Start-up of the two debug UARTs: SuperIO enabling, the CMOS line-rate
  selector and the programming of each port, with exact access traces.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

#include <Bench/LibraryConstructors.hpp>

extern "C" {
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
}

using namespace Uart;

//
// CMOS byte 0x6F bits 2:1 choose the line rate; the other bits are ignored.
// Power-on ports (LCR 0, divisor 0) and an inactive SuperIO: everything is
// enabled and programmed.
//
struct BaudCase {
  uint8_t     Selector;
  uint16_t    Divisor;
  uint32_t    Rate;
};

class DebugUartBaudTest : public DebugUartTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P (DebugUartBaudTest, ProgramsBothPortsAtTheSelectedRate) {
  const BaudCase  &C = GetParam ();

  Platform.Cmos.Set (0x6F, C.Selector);
  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  EXPECT_TRACE (
    SioProbe (0, 0) + SioTable () + BaudSelector (C.Selector) +
    PortProbe (Primary, 0, 0) + PortProgram (Primary, C.Divisor) +
    PortProbe (Secondary, 0, 0) + PortProgram (Secondary, C.Divisor)
    );

  for (Sim::Uart16550 *U : { &Platform.Com1, &Platform.Com2 }) {
    EXPECT_EQ (U->Divisor (), C.Divisor);
    EXPECT_EQ (U->LineRate (), C.Rate);
    EXPECT_EQ (U->Lcr (), 0x03);
    EXPECT_TRUE (U->FifoEnabled ());
    EXPECT_EQ (U->Ier (), 0x00);
    EXPECT_EQ (U->Mcr (), 0x00);
  }
}

INSTANTIATE_TEST_SUITE_P (
  Selector,
  DebugUartBaudTest,
  ::testing::Values (
    BaudCase{ 0x00, 1, 115200 },
    BaudCase{ 0x02, 2, 57600 },
    BaudCase{ 0x04, 6, 19200 },
    BaudCase{ 0x06, 12, 9600 },
    BaudCase{ 0xF9, 1, 115200 },
    BaudCase{ 0xFF, 12, 9600 }
    ),
  [] (const ::testing::TestParamInfo<BaudCase> &Info) { return "Cmos" + std::to_string (Info.param.Selector); }
  );

//
// Each port on its own: one found at 8N1 (bits 6 and 7 of LCR aside) with
// the selected divisor gets only the two DLAB writes of the probe; any other
// is programmed in full.
//
struct PortSetup {
  bool        PowerOn;
  uint8_t     Lcr;
  uint16_t    Divisor;
};

struct PortStateCase {
  const char    *Name;
  uint8_t       Selector;
  PortSetup     Com1;
  PortSetup     Com2;
  bool          Program1;
  bool          Program2;
};

void
PrintTo (const PortStateCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugUartPortStateTest : public DebugUartTest, public ::testing::WithParamInterface<PortStateCase> {};

TEST_P (DebugUartPortStateTest, ProgramsOnlyAPortThatIsNotAlreadySetUp) {
  const PortStateCase  &C = GetParam ();
  const uint16_t       Divisor = (C.Selector == 0x06) ? 12 : 1;

  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Cmos.Set (0x6F, C.Selector);
  if (!C.Com1.PowerOn) {
    Platform.Com1.Preset (C.Com1.Lcr, C.Com1.Divisor, true);
  }

  if (!C.Com2.PowerOn) {
    Platform.Com2.Preset (C.Com2.Lcr, C.Com2.Divisor, true);
  }

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  Steps  Expected = SioProbe (1, 0) + BaudSelector (C.Selector) + PortProbe (Primary, C.Com1.Lcr, C.Com1.Divisor);

  if (C.Program1) {
    Expected += PortProgram (Primary, Divisor);
  }

  Expected += PortProbe (Secondary, C.Com2.Lcr, C.Com2.Divisor);
  if (C.Program2) {
    Expected += PortProgram (Secondary, Divisor);
  }

  EXPECT_TRACE (Expected);
  EXPECT_EQ (Platform.Com1.Lcr (), C.Program1 ? 0x03 : C.Com1.Lcr & 0x7F);
  EXPECT_EQ (Platform.Com2.Lcr (), C.Program2 ? 0x03 : C.Com2.Lcr & 0x7F);
  EXPECT_EQ (Platform.Com1.Divisor (), Divisor);
  EXPECT_EQ (Platform.Com2.Divisor (), Divisor);
}

INSTANTIATE_TEST_SUITE_P (
  Ports,
  DebugUartPortStateTest,
  ::testing::Values (
    PortStateCase{ "BothSetUp", 0x00, { false, 0x03, 1 }, { false, 0x03, 1 }, false, false },
    PortStateCase{ "BothSetUpAt9600", 0x06, { false, 0x03, 12 }, { false, 0x03, 12 }, false, false },
    PortStateCase{ "OnlyPrimarySetUp", 0x00, { false, 0x03, 1 }, { true, 0, 0 }, false, true },
    PortStateCase{ "OnlySecondarySetUp", 0x00, { true, 0, 0 }, { false, 0x03, 1 }, true, false },
    PortStateCase{ "Lcr43Counts", 0x00, { false, 0x43, 1 }, { false, 0x03, 1 }, false, false },
    PortStateCase{ "Lcr83CountsAndDlabEndsClear", 0x00, { false, 0x83, 1 }, { false, 0xC3, 1 }, false, false },
    PortStateCase{ "RightLineWrongDivisor", 0x06, { false, 0x03, 1 }, { false, 0x03, 12 }, true, false },
    PortStateCase{ "RightDivisorWrongLine", 0x00, { false, 0x1B, 1 }, { false, 0x02, 1 }, true, true },
    //
    // The found divisor is DLM x 256 + DLL: 0x010C and 0x0C00 are not 12.
    //
    PortStateCase{ "DivisorIsBothLatchBytes", 0x06, { false, 0x03, 0x010C }, { false, 0x03, 0x0C00 }, true, true }
    ),
  [] (const ::testing::TestParamInfo<PortStateCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A port that must be reprogrammed while it is still sending is left alone
// until both its FIFO and its shift register are empty: changing the
// divisor or the FIFO under a byte in flight garbles or drops it.
//
TEST_F (DebugUartTest, ReprogrammingWaitsUntilThePortHasSentEverything) {
  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Com1.Preset (0x03, 12, true);
  Platform.Com2.Preset (0x03, 1, true);
  for (char C : std::string ("abcd")) {
    Platform.Bus.Write (Sim::Space::Io, Primary + Thr, 1, (uint8_t)C);
  }

  Platform.Bus.ClearTrace ();

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  MatchResult  M = Match (
                     Platform.Bus.Trace (),
                     SioProbe (1, 0) + BaudSelector (0) + PortProbe (Primary, 0x03, 12) + PortProgram (Primary, 1) +
                     PortProbe (Secondary, 0x03, 1)
                     );

  ASSERT_TRUE (M.Ok) << M.Why;
  ASSERT_EQ (M.PollReads.size (), 1u);
  EXPECT_GT (M.PollReads[0], 1u) << "the port was busy; the wait must have polled";
  EXPECT_EQ (Platform.Com1.Transmitted (), "abcd");
  EXPECT_EQ (Platform.Com1.Dropped (), 0u);
  EXPECT_EQ (Platform.Com1.Queued (), 0u);
}

//
// SuperIO: the table is written only when neither UART device reads back
// exactly 0x01 in its activate register.
//
struct SioCase {
  const char    *Name;
  bool          Chip;
  uint8_t       Device3;
  uint8_t       Device2;
  bool          Table;
};

void
PrintTo (const SioCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugUartSioTest : public DebugUartTest, public ::testing::WithParamInterface<SioCase> {};

TEST_P (DebugUartSioTest, EnablesBothDevicesOnlyWhenNeitherIsActive) {
  const SioCase  &C = GetParam ();

  Platform.Com1.Preset (0x03, 1, true);
  Platform.Com2.Preset (0x03, 1, true);
  if (C.Chip) {
    Platform.SuperIo.Set (3, 0x30, C.Device3);
    Platform.SuperIo.Set (2, 0x30, C.Device2);
  } else {
    Platform.Bus.Detach (Platform.SuperIo);
  }

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  //
  // The SuperIO comes first, before the selector and the ports.
  //
  Steps  Expected = SioProbe (C.Device3, C.Device2);

  if (C.Table) {
    Expected += SioTable ();
  }

  EXPECT_TRACE (Expected + BaudSelector (0) + PortProbe (Primary, 0x03, 1) + PortProbe (Secondary, 0x03, 1));

  if (C.Chip) {
    EXPECT_EQ (Platform.SuperIo.Active (3), C.Table || (C.Device3 == 0x01));
    EXPECT_EQ (Platform.SuperIo.Active (2), C.Table || (C.Device2 == 0x01));
    if (C.Table) {
      EXPECT_EQ (Platform.SuperIo.IoBase (3), 0x3F8);
      EXPECT_EQ (Platform.SuperIo.Get (3, 0x70), 4);
      EXPECT_EQ (Platform.SuperIo.IoBase (2), 0x2F8);
      EXPECT_EQ (Platform.SuperIo.Get (2, 0x70), 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P (
  Devices,
  DebugUartSioTest,
  ::testing::Values (
    SioCase{ "Device3Active", true, 0x01, 0x00, false },
    SioCase{ "Device2Active", true, 0x00, 0x01, false },
    SioCase{ "BothActive", true, 0x01, 0x01, false },
    SioCase{ "NeitherActive", true, 0x00, 0x00, true },
    SioCase{ "OtherBitsAreNotActive", true, 0x03, 0x81, true },
    SioCase{ "NoChip", false, 0xFF, 0xFF, true }
    ),
  [] (const ::testing::TestParamInfo<SioCase> &Info) { return std::string (Info.param.Name); }
  );

//
// Absent UARTs read 0xFF everywhere: they fail the line test, pass the LSR
// wait at once, are written to, and start-up still succeeds.
//
TEST_F (DebugUartTest, AbsentPortsAreProgrammedBlindly) {
  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Bus.Detach (Platform.Com1);
  Platform.Bus.Detach (Platform.Com2);

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);
  EXPECT_TRACE (
    SioProbe (1, 0) + BaudSelector (0) +
    PortProbe (Primary, 0xFF, 0xFFFF) + PortProgram (Primary, 1) +
    PortProbe (Secondary, 0xFF, 0xFFFF) + PortProgram (Secondary, 1)
    );
}

TEST_F (DebugUartTest, RegisterRoutinesMakeOneAccessEach) {
  Platform.Com2.Preset (0x1B, 1, false);
  EXPECT_EQ (UartRegisterRead (Secondary, Lcr), 0x1B);
  EXPECT_EQ (UartRegisterWrite (Secondary, Mcr, 0x0B), 0x0B);
  EXPECT_EQ (Platform.Bus.Trace (), (std::vector<Sim::Access>{ Sim::IoRd (0x2FB, 0x1B), Sim::IoWr (0x2FC, 0x0B) }));
}

//
// The ports have no flow control: the trace is sent whether or not anyone
// listens. With no cable (the modem status reads 0: no CTS, DSR or DCD)
// every byte still goes out on both ports, and the flow-control test
// (UartWritable) reads no modem status register on the way.
//
TEST_F (DebugUartTest, NoCableStillGetsEveryByteAndNoModemStatusIsRead) {
  ReadyPorts ();
  Platform.Com1.SetModemStatus (0x00);
  Platform.Com2.SetModemStatus (0x00);
  Platform.Bus.ClearTrace ();

  EXPECT_EQ (Write (Text (40)), 40u);
  EXPECT_EQ (Platform.Com1.Transmitted (), Text (40));
  EXPECT_EQ (Platform.Com2.Transmitted (), Text (40));
  EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Io, Primary + Msr, 1).empty ());
  EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Io, Secondary + Msr, 1).empty ());
}

//
// The debug library's constructor brings up the ports and returns the
// status of that. The system table is DabrelDebugMaskLib's, recorded by its
// own constructor: this one leaves it alone.
//
TEST_F (DebugUartTest, DebugOutputConstructorProgramsThePorts) {
  Platform.SuperIo.Set (3, 0x30, 0x01);
  EXPECT_EQ (DebugOutputConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
  EXPECT_EQ (DabrelDebugSystemTable (), nullptr);
  EXPECT_TRACE (
    SioProbe (1, 0) + BaudSelector (0) +
    PortProbe (Primary, 0, 0) + PortProgram (Primary, 1) +
    PortProbe (Secondary, 0, 0) + PortProgram (Secondary, 1)
    );
}
