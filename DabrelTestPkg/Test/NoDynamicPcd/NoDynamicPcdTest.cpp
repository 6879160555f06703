/** @file
  The debug library in a module that links MdePkg's BasePcdLibNull (the
  PCD driver, built here under its base name PcdDxe): it names the module
  and the fix once, on the UARTs at DEBUG_ERROR, and keeps the USB sink
  off, so the USB-output PCD is never read through a PcdLib that asserts
  on every dynamic read. The module's messages still go out.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "../DebugRouting/DebugRoutingTest.hpp"

TEST_F (DebugRoutingFixture, AModuleWithoutDynamicPcdsIsNamedAndItsUsbSinkStaysOff) {
  Board  S;

  S.HookMask = (UINT32)kError;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  //
  // Start clears the trace, not the UARTs: the constructor's line is there.
  //
  const std::string  Said = Platform.Com1.Transmitted ();

  EXPECT_NE (Said.find ("PcdDxe: links DabrelPkg's DebugLib over a PcdLib without dynamic PCDs: give it the platform's own DebugLib"), std::string::npos)
    << Said;
  EXPECT_EQ (Said.find ("ASSERT"), std::string::npos) << "BasePcdLibNull was asked for a dynamic PCD";

  DebugPrint (kError, "a message with the console up\n");
  EXPECT_NE (UartText ().find ("a message with the console up"), std::string::npos);
  EXPECT_EQ (HookTexts ().back (), "a message with the console up\r\n");
  EXPECT_TRUE (Usb.Writes.empty ()) << "the USB sink read the PCD through BasePcdLibNull";
  EXPECT_TRUE (Platform.PostCodes.Codes ().empty ()) << "an assertion was taken";
  EXPECT_TRUE (Platform.Cpu.Breakpoints ().empty ());
}
