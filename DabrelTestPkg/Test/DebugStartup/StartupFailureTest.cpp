/** @file
  DabrelDxe's start-up with a failing second constructor (the Debug Mask
  protocol cannot be installed) or fourth constructor (the UARTs cannot be
  initialized): each failure is only reported, the other constructors and
  the driver entry run, and the image starts.

  The reports are printed before gBS exists while the system console does:
  the USB sink must skip them without reading its PCD, and a later message
  then reads it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>
#include <Bench/DabrelDxeImage.hpp>
#include <Sim/DebugSinks.hpp>

extern "C" {
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

extern RETURN_STATUS  gInjectedPlatformHookStatus;
}

#include <optional>

struct FailureCase {
  const char                   *Name;
  std::optional<EFI_STATUS>    Install;      ///< Result of the protocol installation.
  RETURN_STATUS                UartHook;     ///< Result of the platform hook.
  std::vector<std::string>     Reports;      ///< Status texts, in order.
  std::vector<std::string>     Asserting;    ///< The constructor whose result each report tests.
};

void
PrintTo (const FailureCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugStartupTest : public Bench::BenchTest, public ::testing::WithParamInterface<FailureCase> {
protected:
  size_t UsbPcdReads () const
  {
    return Platform.Pcd.LogOf (Sim::Platform::DebugSpace, Sim::Platform::UsbDebugToken).size ();
  }

  Sim::SerialIoDevice    Usb{ 0x00010001, &Sim::UsbSerialDeviceType };
  int                    Console = 0;
};

TEST_P (DebugStartupTest, FailingConstructorIsReportedAndTheRestRuns) {
  const FailureCase  &C = GetParam ();

  //
  // UARTs as earlier firmware left them, so reports that come before (or
  // instead of) their initialization are seen; errors let through by CMOS.
  //
  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Com1.Preset (0x03, 1, true);
  Platform.Com2.Preset (0x03, 1, true);
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Platform.System.SetConsoleOutHandle (&Console);
  Platform.Pcd.SetValue (Sim::Platform::DebugSpace, Sim::Platform::UsbDebugToken, 1);
  ASSERT_EQ (Usb.Install (Platform.Protocols), EFI_SUCCESS);
  Platform.Protocols.FailInstallMultiple = C.Install;
  gInjectedPlatformHookStatus            = C.UartHook;

  EXPECT_EQ (Bench::StartDabrelDxeImage (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);

  //
  // Constructors 5 and 6 and the driver entry ran.
  //
  EXPECT_EQ (gImageHandle, Platform.ImageHandle);
  EXPECT_EQ (gBS, Platform.Boot.Table ());
  EXPECT_NE (Platform.TableSlot (), ~0ULL) << "the sixth constructor did not create the table";
  EXPECT_EQ (Platform.Events.All ().size (), 2u) << "the library's ExitBootServices event and the driver's End-of-DXE event";
  EXPECT_EQ (Platform.Protocols.UninstallMultipleCalls, 0u);

  //
  // Each failure: its status message, then the assertion line of the
  // constructor list, post code and breakpoint.
  //
  std::string                       Text    = Platform.Com1.Transmitted ();
  std::vector<Bench::AssertReport>  Reports = Bench::AssertionsIn (Text);

  EXPECT_EQ (Text, Platform.Com2.Transmitted ());
  ASSERT_EQ (Reports.size (), C.Reports.size ()) << Text;
  std::string  Rebuilt;

  for (size_t Index = 0; Index < Reports.size (); Index++) {
    EXPECT_EQ (Reports[Index].Module, "DebugStartup");
    EXPECT_NE (Reports[Index].File.find ("DabrelDxeImage.cpp"), std::string::npos) << Reports[Index].File;
    EXPECT_EQ (Reports[Index].Description, Bench::StatusAssertDescription);
    //
    // The line is the one of the assertion after that constructor's call
    // in the bench's constructor list, found in the source itself.
    //
    const unsigned  Line = Bench::SourceLine (
                             "DabrelTestPkg/Library/DabrelDxeImageLib/DabrelDxeImage.cpp",
                             "Status = " + C.Asserting[Index] + " (",
                             "ASSERT_EFI_ERROR (Status)"
                             );

    ASSERT_NE (Line, 0u) << C.Asserting[Index];
    EXPECT_EQ (Reports[Index].Line, Line) << C.Asserting[Index];
    Rebuilt += "\r\nASSERT_EFI_ERROR (Status = " + C.Reports[Index] + ")\r\n" +
               "ASSERT [DebugStartup] " + Reports[Index].File + "(" + std::to_string (Line) + "): " +
               std::string (Bench::StatusAssertDescription) + "\r\n";
  }

  EXPECT_EQ (Text, Rebuilt);
  EXPECT_EQ (Platform.PostCodes.Codes (), std::vector<uint8_t>(C.Reports.size (), 0xD2));
  EXPECT_EQ (Platform.Cpu.Breakpoints ().size (), C.Reports.size ());

  //
  // A failed UART initialization stops before the line-rate selector and
  // the port registers: no CMOS 0x6F, no line-control access.
  //
  bool  UartsProgrammed = !RETURN_ERROR (C.UartHook);

  size_t  SelectorReads = 0;

  for (const Sim::Access &A : Platform.Bus.TraceIn (Sim::Space::Io, 0x70, 1)) {
    SelectorReads += (A.IsWrite && (A.Value == 0x6F)) ? 1 : 0;
  }

  EXPECT_EQ (SelectorReads, UartsProgrammed ? 1u : 0u);
  EXPECT_EQ (Platform.Bus.TraceIn (Sim::Space::Io, 0x3FB, 1).empty (), !UartsProgrammed);
  EXPECT_EQ (Platform.Bus.TraceIn (Sim::Space::Io, 0x2FB, 1).empty (), !UartsProgrammed);

  //
  // The reports came before gBS: no USB output and no PCD read yet. The
  // first message after start-up reads the PCD and reaches the adapter.
  //
  EXPECT_TRUE (Usb.Writes.empty ());
  EXPECT_EQ (UsbPcdReads (), 0u);
  DebugPrint (0x80000000, "%a", "later");
  EXPECT_EQ (UsbPcdReads (), 1u);
  ASSERT_EQ (Usb.Writes.size (), 1u);
  EXPECT_EQ (Usb.Writes[0].Bytes, std::string ("later", 6));
}

INSTANTIATE_TEST_SUITE_P (
  Constructors,
  DebugStartupTest,
  ::testing::Values (
    FailureCase{ "SecondFails", EFI_OUT_OF_RESOURCES, RETURN_SUCCESS, { "Out of Resources" }, { "DebugMaskConstructor" } },
    FailureCase{ "FourthFails", std::nullopt, RETURN_DEVICE_ERROR, { "Device Error" }, { "DebugOutputConstructor" } },
    FailureCase{ "SecondAndFourthFail", EFI_OUT_OF_RESOURCES, RETURN_UNSUPPORTED, { "Out of Resources", "Unsupported" },
                 { "DebugMaskConstructor", "DebugOutputConstructor" } }
    ),
  [] (const ::testing::TestParamInfo<FailureCase> &Info) { return std::string (Info.param.Name); }
  );
