/** @file
  The routing under UEFI's rules: at each TPL a message may be printed at,
  during the ExitBootServices notifications and after them. The simulated
  boot services refuse, and fail the test on, any service called where UEFI
  forbids it, so a sink that calls one there is seen.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugRoutingTest.hpp"

extern "C" {
#include <Guid/EventGroup.h>

extern EFI_GUID  gDabrelUartStateGuid;
}

enum class When {
  AtTpl,                        ///< At Tpl, boot services in force.
  InExitBootServicesNotify,     ///< In another driver's ExitBootServices notification at Tpl.
  AfterExitBootServices         ///< From a runtime driver's call, at Tpl.
};

struct RuleCase {
  const char    *Name;
  When          Moment;
  EFI_TPL       Tpl;
  bool          HookAndUarts;   ///< The hook and both UARTs get the message.
  bool          Usb;            ///< The USB-serial adapter gets it.
};

void
PrintTo (const RuleCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

namespace {

VOID
EFIAPI
PrintFromNotification (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  DebugPrint (kError, (CONST CHAR8 *)Context);
}

} // namespace

class DebugRoutingRulesTest : public DebugRoutingFixture, public ::testing::WithParamInterface<RuleCase> {};

TEST_P (DebugRoutingRulesTest, SinksKeepToWhatUefiAllowsThere) {
  const RuleCase         &C   = GetParam ();
  static const EFI_GUID  Exit = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
  static CHAR8           Text[] = "rule\n";
  EFI_EVENT              Event;

  Board                  B;

  B.HookMask = (UINT32)kError;
  Start (B);
  DebugPrint (kError, "ok\n");
  ASSERT_EQ (UsbWrites ().size (), 1u) << "the adapter was not reached at all";
  Hook.Messages.clear ();
  Hook.MaskQueries.clear ();
  Usb.Writes.clear ();
  Platform.Bus.ClearTrace ();

  const size_t  Sent = UartText ().size ();

  switch (C.Moment) {
    case When::AtTpl:
      Platform.Events.Raise (C.Tpl);
      DebugPrint (kError, Text);
      Platform.Events.Restore (TPL_APPLICATION);
      break;
    case When::InExitBootServicesNotify:
      ASSERT_EQ (Platform.Events.Create (EVT_NOTIFY_SIGNAL, C.Tpl, PrintFromNotification, Text, &Exit, &Event), EFI_SUCCESS);
      Platform.Boot.ExitBootServices ();
      ASSERT_EQ (Platform.Events.Find (Event)->Notifies, 1u);
      break;
    case When::AfterExitBootServices:
      Platform.Boot.ExitBootServices ();
      Platform.Events.Raise (C.Tpl);
      DebugPrint (kError, Text);
      Platform.Events.Restore (TPL_APPLICATION);
      break;
  }

  EXPECT_EQ (HookTexts (), C.HookAndUarts ? std::vector<std::string>{ "rule\r\n" } : std::vector<std::string>{});
  EXPECT_EQ (Hook.MaskQueries.size (), C.HookAndUarts ? 1u : 0u) << "the hook's memory is the OS's after ExitBootServices";
  EXPECT_EQ (UartText ().substr (Sent), C.HookAndUarts ? "rule\r\n" : "");
  EXPECT_EQ (UsbWrites ().size (), C.Usb ? 1u : 0u);
  if (!C.HookAndUarts) {
    EXPECT_TRUE (Platform.Bus.Trace ().empty ()) << "the ports are the OS's after ExitBootServices";
  }
}

INSTANTIATE_TEST_SUITE_P (
  Moments,
  DebugRoutingRulesTest,
  ::testing::Values (
    RuleCase{ "Application", When::AtTpl, TPL_APPLICATION, true, true },
    RuleCase{ "Callback", When::AtTpl, TPL_CALLBACK, true, true },
    RuleCase{ "Notify", When::AtTpl, TPL_NOTIFY, true, true },
    //
    // Above TPL_NOTIFY no handle search, no FreePool, no adapter driver:
    // the UARTs and the hook still get the message.
    //
    RuleCase{ "HighLevel", When::AtTpl, TPL_HIGH_LEVEL, true, false },
    //
    // Another driver's ExitBootServices notification, registered after
    // the library's, at either TPL a driver uses for it.
    //
    RuleCase{ "ExitBootServicesNotifyAtNotify", When::InExitBootServicesNotify, TPL_NOTIFY, false, false },
    RuleCase{ "ExitBootServicesNotifyAtCallback", When::InExitBootServicesNotify, TPL_CALLBACK, false, false },
    RuleCase{ "RuntimeCallAfterExitBootServices", When::AfterExitBootServices, TPL_APPLICATION, false, false },
    RuleCase{ "RuntimeCallAtHighLevelAfterExitBootServices", When::AfterExitBootServices, TPL_HIGH_LEVEL, false, false }
    ),
  [] (const ::testing::TestParamInfo<RuleCase> &Info) { return std::string (Info.param.Name); }
  );

//
// After ExitBootServices an assertion still stops where the property mask
// says, but writes no line and no post code, and a port that recovers does
// not rejoin: the boot's shared wedged-port record is boot-services memory,
// and it is left exactly as it was.
//
TEST_F (DebugRoutingFixture, AfterExitBootServicesNothingIsWrittenAnywhere) {
  Platform.Com2.ForceLsr (0x00);
  Start ();
  DebugPrint (kError, "before\n");
  DABREL_UART_CALL  Call;

  DabrelUartStateLocate (&Call);
  ASSERT_TRUE (DabrelUartWedged (&Call, kCom2Index)) << "the dead COM2 was not taken as wedged";

  const UINT8  *Record = static_cast<const UINT8 *>(Platform.System.Find (gDabrelUartStateGuid));

  ASSERT_NE (Record, nullptr) << "no shared wedged-port record was published";
  const std::vector<UINT8>  Before (Record, Record + sizeof (DABREL_UART_STATE));

  Platform.Boot.ExitBootServices ();
  Platform.Com2.ForceLsr (std::nullopt);
  Platform.Bus.ClearTrace ();

  const std::string  Sent = Platform.Com1.Transmitted ();

  DebugPrint (kError, "after\n");
  DebugAssert ("File.c", 7, "after");

  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  EXPECT_EQ (Platform.Com1.Transmitted (), Sent);
  EXPECT_EQ (std::vector<UINT8>(Record, Record + sizeof (DABREL_UART_STATE)), Before);
  EXPECT_TRUE (Platform.PostCodes.Codes ().empty ());
  EXPECT_EQ (Platform.Cpu.Breakpoints ().size (), 1u);
  EXPECT_EQ (HookTexts (), std::vector<std::string>{});
  EXPECT_EQ (UsbWrites (), std::vector<std::string>{ std::string ("before\r\n", 9) });
}

//
// The S3 boot script executor runs its code again on every S3 resume, as
// the copy EDK II saves to a lock box at ReadyToLock and restores in place:
// its data are the image's before ExitBootServices, the notification never
// seen, and the hook and the boot services they point to are the
// OS's memory by then (an OS reuses the hook's pages, so a call through it
// lands in whatever the OS keeps there). That copy is this image with its
// ExitBootServices event gone before the OS booted: it must see from the
// system table that boot services have ended and touch nothing.
//
TEST_F (DebugRoutingFixture, CopySavedBeforeExitBootServicesTouchesNothingAfterIt) {
  static const EFI_GUID  Exit = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
  Board                  B;

  B.HookMask = (UINT32)kError;
  Start (B);
  DebugPrint (kError, "saved\n");
  ASSERT_EQ (HookTexts (), std::vector<std::string>{ "saved\r\n" });

  for (const Sim::EventRecord *Ev : Platform.Events.InGroup (Exit)) {
    ASSERT_EQ (Platform.Events.Close (reinterpret_cast<EFI_EVENT>(const_cast<Sim::EventRecord *>(Ev))), EFI_SUCCESS);
  }

  Platform.Boot.ExitBootServices ();
  ASSERT_EQ (Platform.St ()->BootServices, nullptr);
  Hook.Messages.clear ();
  Hook.MaskQueries.clear ();
  Usb.Writes.clear ();
  Platform.Bus.ClearTrace ();

  const std::string  Sent = UartText ();

  DebugPrint (kError, "resumed\n");
  DebugAssert ("File.c", 9, "resumed");

  EXPECT_EQ (Hook.MaskQueries.size (), 0u) << "the hook was called through the OS's memory";
  EXPECT_EQ (HookTexts (), std::vector<std::string>{});
  EXPECT_EQ (UsbWrites (), std::vector<std::string>{});
  EXPECT_EQ (UartText (), Sent);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ()) << "the ports are the OS's after ExitBootServices";
  EXPECT_TRUE (Platform.PostCodes.Codes ().empty ());
  EXPECT_EQ (Platform.Cpu.Breakpoints ().size (), 1u) << "the assertion no longer stops where the property mask says";
}
