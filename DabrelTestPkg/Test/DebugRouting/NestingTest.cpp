/** @file
  Messages printed from inside a sink. The hook's code, the USB-serial
  adapter's driver and the libraries the UART code calls belong to other
  modules and may print through DebugLib; such a message must never be
  given to the sink it came from (that recursion runs until the stack is
  gone) but goes to the other sinks. A notification that interrupts a
  message while it is inside a sink is not such a message: it reaches that
  sink as every other message does.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugRoutingTest.hpp"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t  kPlatformModeByte = 0x80000000 + 0xFC;   ///< PCI Express 00:00.0, offset 0xFC.

/// Where the sink under test prints from.
enum class From {
  HookWriteMessage,
  HookGetLevelMask,
  UsbWrite
};

struct NestedCase {
  const char                  *Name;
  From                        Where;
  std::string                 Uarts;    ///< Both UARTs, in order.
  std::vector<std::string>    Hook;     ///< WriteMessage texts, in order.
  std::vector<std::string>    Usb;      ///< Write buffers, NULs included.
};

class SinkNesting : public DebugRoutingFixture, public ::testing::WithParamInterface<NestedCase> {
};

//
// Every sink prints "inner" at DEBUG_ERROR, which the hook's mask and the
// debug mask both take, for each call it gets. A router that gives the
// inner message to the same sink again recurses until the sink's nesting
// limit stops the test.
//
TEST_P (SinkNesting, APrintFromInsideASinkReachesTheOtherSinksOnly) {
  const NestedCase  &C = GetParam ();
  Board             S;

  S.HookMask = (UINT32)kError;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  auto  Print = [] (const std::string &) {
                  DebugPrint (kError, "inner");
                };

  switch (C.Where) {
    case From::HookWriteMessage:
      Hook.OnWriteMessage = Print;
      break;
    case From::HookGetLevelMask:
      Hook.OnGetLevelMask = [] {
                              DebugPrint (kError, "inner");
                            };
      break;
    case From::UsbWrite:
      Usb.OnWrite = Print;
      break;
  }

  DebugPrint (kError, "outer");

  EXPECT_EQ (UartText (), C.Uarts);
  EXPECT_EQ (HookTexts (), C.Hook);
  EXPECT_EQ (UsbWrites (), C.Usb);
  EXPECT_EQ (Hook.MaxDepth, 1u) << "the hook was entered from inside itself";
  EXPECT_EQ (Usb.MaxDepth, 1u) << "the adapter was entered from inside itself";

  //
  // Nothing is left marked as entered: the next message reaches every sink.
  //
  Hook.OnWriteMessage = nullptr;
  Hook.OnGetLevelMask = nullptr;
  Usb.OnWrite         = nullptr;
  Hook.Messages.clear ();
  Usb.Writes.clear ();
  DebugPrint (kError, "after");
  EXPECT_EQ (HookTexts (), (std::vector<std::string>{ "after" }));
  EXPECT_EQ (UsbWrites (), (std::vector<std::string>{ std::string ("after", 6) }));
  EXPECT_EQ (UartText (), C.Uarts + "after");
}

INSTANTIATE_TEST_SUITE_P (
  Sinks,
  SinkNesting,
  ::testing::Values (
                NestedCase{ "HookWriteMessage", From::HookWriteMessage, "innerouter", { "outer" }, { std::string ("inner", 6), std::string ("outer", 6) } },
                NestedCase{ "HookGetLevelMask", From::HookGetLevelMask, "innerouter", { "outer" }, { std::string ("inner", 6), std::string ("outer", 6) } },
                NestedCase{ "UsbWrite", From::UsbWrite, "outerinner", { "outer", "inner" }, { std::string ("outer", 6) } }
                ),
  [] (const ::testing::TestParamInfo<NestedCase> &Info) {
    return std::string (Info.param.Name);
  }
  );

//
// A notification at TPL_NOTIFY signalled from inside a sink's call
// interrupts the message there. Its message reaches that sink too, at its
// own TPL: it was not printed by the sink. Inside the hook's GetLevelMask
// (a getter of a few instructions) a message is never offered to the hook,
// whatever printed it, so that a message no sink takes needs no TPL probe;
// it still reaches the UARTs and the adapter.
//
struct InterruptCase {
  const char                  *Name;
  From                        Where;
  std::vector<std::string>    Hook;
  std::vector<std::string>    Usb;
};

class SinkInterrupted : public DebugRoutingFixture, public ::testing::WithParamInterface<InterruptCase> {
};

VOID EFIAPI
PrintNotification (EFI_EVENT Event, VOID *Context)
{
  DebugPrint (kError, "notified");
}

TEST_P (SinkInterrupted, ANotificationInsideASinkStillReachesIt) {
  const InterruptCase  &C = GetParam ();
  Board                S;

  S.HookMask = (UINT32)kError;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  EFI_EVENT  Event;

  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, PrintNotification, nullptr, &Event), EFI_SUCCESS);

  bool  Fired  = false;
  auto  Signal = [&] {
                   if (!Fired) {
                     Fired = true;
                     gBS->SignalEvent (Event);
                   }
                 };

  switch (C.Where) {
    case From::HookWriteMessage:
      Hook.OnWriteMessage = [&] (const std::string &) {
                              Signal ();
                            };
      break;
    case From::HookGetLevelMask:
      Hook.OnGetLevelMask = Signal;
      break;
    case From::UsbWrite:
      Usb.OnWrite = [&] (const std::string &) {
                      Signal ();
                    };
      break;
  }

  DebugPrint (kError, "outer");
  ASSERT_TRUE (Fired);

  EXPECT_EQ (HookTexts (), C.Hook);
  EXPECT_EQ (UsbWrites (), C.Usb);
  EXPECT_NE (UartText ().find ("notified"), std::string::npos);
  EXPECT_NE (UartText ().find ("outer"), std::string::npos);
  for (const Sim::HookMessage &M : Hook.Messages) {
    EXPECT_EQ (M.Tpl, (EFI_TPL)(M.Text == "notified" ? TPL_NOTIFY : TPL_APPLICATION)) << M.Text;
  }

  EXPECT_EQ (Platform.Events.Current (), (EFI_TPL)TPL_APPLICATION);
}

INSTANTIATE_TEST_SUITE_P (
  Sinks,
  SinkInterrupted,
  ::testing::Values (
                InterruptCase{ "HookWriteMessage", From::HookWriteMessage, { "outer", "notified" }, { std::string ("notified", 9), std::string ("outer", 6) } },
                InterruptCase{ "HookGetLevelMask", From::HookGetLevelMask, { "outer" }, { std::string ("notified", 9), std::string ("outer", 6) } },
                InterruptCase{ "UsbWrite", From::UsbWrite, { "outer", "notified" }, { std::string ("outer", 6), std::string ("notified", 9) } }
                ),
  [] (const ::testing::TestParamInfo<InterruptCase> &Info) {
    return std::string (Info.param.Name);
  }
  );

//
// A hook that raises the TPL and prints from WriteMessage cannot be told
// from a notification at that TPL: it is entered once more there, and no
// further, so the nesting stays bounded by the TPLs above the message's.
//
TEST_F (DebugRoutingFixture, AHookThatRaisesTheTplAndPrintsIsEnteredOnceMoreAtMost) {
  Board  S;

  S.HookMask = (UINT32)kError;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  Hook.OnWriteMessage = [] (const std::string &) {
                          EFI_TPL  Old = gBS->RaiseTPL (TPL_NOTIFY);

                          DebugPrint (kError, "raised");
                          gBS->RestoreTPL (Old);
                        };

  DebugPrint (kError, "outer");

  EXPECT_EQ (HookTexts (), (std::vector<std::string>{ "outer", "raised" }));
  EXPECT_EQ (Hook.MaxDepth, 2u);
  EXPECT_EQ (UartText (), "raisedraisedouter");
}

//
// An assertion in a library the UART code calls, on every call (here the
// PCI Express read of the platform mode byte, which every UART write makes):
// its line would be written through the same code and assert again. Inside
// the UARTs an assertion leaves its line out and still writes its post code
// and breaks; the message that was being written goes out whole.
//
TEST_F (DebugRoutingFixture, AnAssertionInsideTheUartCodeDoesNotWriteItsLineThroughIt) {
  Board  S;

  ASSERT_NO_FATAL_FAILURE (Start (S));

  unsigned  Depth    = 0;
  unsigned  Asserted = 0;

  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if (!A.IsWrite && (A.Where == Sim::Space::Mmio) && (A.Address == kPlatformModeByte)) {
                              if (Depth >= Sim::SinkNestingLimit) {
                                ADD_FAILURE () << "the assertion line was written through the UART code that asserted";
                                return;
                              }

                              Depth++;
                              Asserted++;
                              DebugAssert ("PciExpressLib.c", 12, "Address valid");
                              Depth--;
                            }
                          };

  DebugPrint (kError, "message");
  Platform.Bus.OnAccess = nullptr;

  EXPECT_EQ (Asserted, 1u);
  EXPECT_EQ (UartText (), "message");
  EXPECT_EQ (Platform.PostCodes.Codes (), (std::vector<uint8_t>{ 0xD2 }));
  EXPECT_EQ (Platform.Cpu.Breakpoints ().size (), 1u);

  //
  // Outside the UARTs an assertion writes its line as always.
  //
  DebugAssert ("File.c", 7, "later");
  EXPECT_NE (UartText ().find ("ASSERT [DebugRouting] File.c(7): later"), std::string::npos) << UartText ();
}

} // namespace
