/** @file
  Routing of debug prints: which sinks get a message, in which order, with
  which length, how often it is formatted, and when the USB-output PCD is
  read.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugRoutingTest.hpp"

//
// The sinks of one message under the masks and conditions of the platform.
// The text "ab7" is formatted from "%a%d", so a sink that got the format
// string instead of the text is caught.
//
struct SinkCase {
  const char    *Name;
  UINTN         Level;
  Board         On;
  bool          ToHook;
  bool          ToUarts;
  bool          ToUsb;
};

void
PrintTo (const SinkCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

namespace {

Board
With (UINT32 HookMask, UINT32 DebugMask)
{
  Board  S;

  S.HookMask  = HookMask;
  S.DebugMask = DebugMask;
  return S;
}

template <typename F>
Board
With (UINT32 HookMask, UINT32 DebugMask, F Change)
{
  Board  S = With (HookMask, DebugMask);

  Change (S);
  return S;
}

} // namespace

class DebugRoutingSinkTest : public DebugRoutingFixture, public ::testing::WithParamInterface<SinkCase> {};

TEST_P (DebugRoutingSinkTest, EachSinkUnderItsOwnTestInOrderFromOneFormatting) {
  const SinkCase  &C = GetParam ();

  ASSERT_NO_FATAL_FAILURE (Start (C.On));
  DebugPrint (C.Level, "%a%d", "ab", 7);

  EXPECT_EQ (Hook.MaskQueries, C.On.Hook ? std::vector<UINT8>{ 0 } : std::vector<UINT8>{ })
    << "GetLevelMask is asked once per message, with 0";
  EXPECT_EQ (Bench::FormatCalls (), (C.ToHook || C.ToUarts) ? 1u : 0u);

  ASSERT_EQ (Hook.Messages.size (), C.ToHook ? 1u : 0u);
  EXPECT_EQ (UartText (), C.ToUarts ? "ab7" : "");
  ASSERT_EQ (Usb.Writes.size (), C.ToUsb ? 1u : 0u);

  std::vector<size_t>  Primary   = ThrWrites (0x3F8);
  std::vector<size_t>  Secondary = ThrWrites (0x2F8);

  if (C.ToHook) {
    EXPECT_EQ (Hook.Messages[0].Text, "ab7");
    EXPECT_EQ (Hook.Messages[0].Length, 3u);
    if (C.ToUarts) {
      EXPECT_LE (Hook.Messages[0].TraceLength, Primary.front ()) << "the hook comes before the UARTs";
    }
  }

  if (C.ToUsb) {
    EXPECT_EQ (Usb.Writes[0].Bytes, std::string ("ab7", 4)) << "the USB sink gets the NUL too";
    EXPECT_EQ (Usb.Writes[0].BufferSize, 4u);
    EXPECT_GT (Usb.Writes[0].TraceLength, std::max (Primary.back (), Secondary.back ())) << "the USB sink comes after the UARTs";
  }

  if (!C.ToUarts) {
    EXPECT_TRUE (Primary.empty () && Secondary.empty ());
  }

  EXPECT_EQ (UsbPcdReads (), (C.ToUarts && C.On.Console) ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P (
  Masks,
  DebugRoutingSinkTest,
  ::testing::Values (
    SinkCase{ "HookOnly", kError, With (0x80000000, 0), true, false, false },
    SinkCase{ "UartsAndUsbOnly", kError, With (0, 0x80000000), false, true, true },
    SinkCase{ "AllThree", kError, With (0x80000000, 0x80000000), true, true, true },
    SinkCase{ "NeitherMaskShares", kError, With (0x7FFFFFFF, 0x7FFFFFFF), false, false, false },
    SinkCase{ "LevelBitsAbove31Only", (UINTN)0xFFFFFFFF00000000ULL, With (0xFFFFFFFF, 0xFFFFFFFF), false, false, false },
    SinkCase{ "OnlyTheLow32LevelBitsCount", ((UINTN)1 << 32) | 0x2, With (0x2, 0x2), true, true, true },
    SinkCase{ "NoHook", kError, With (0xFFFFFFFF, 0x80000000, [] (Board &S) { S.Hook = false; }), false, true, true },
    SinkCase{ "NoConsoleNoUsbNoPcdRead", kError, With (0, 0x80000000, [] (Board &S) { S.Console = false; }), false, true, false },
    SinkCase{ "UsbPcdFalse", kError, With (0, 0x80000000, [] (Board &S) { S.UsbPcd = false; }), false, true, false },
    SinkCase{ "NoUsbAdapter", kError, With (0, 0x80000000, [] (Board &S) { S.UsbAdapter = false; }), false, true, false }
    ),
  [] (const ::testing::TestParamInfo<SinkCase> &Info) { return std::string (Info.param.Name); }
  );

//
// The buffer holds 255 characters and the NUL: the hook gets Length 255,
// the UARTs 255 bytes, the USB sink 256 with the NUL last.
//
TEST_F (DebugRoutingFixture, LongTextIsCutTo255Characters) {
  Board  S;

  S.HookMask = 0x80000000;
  ASSERT_NO_FATAL_FAILURE (Start (S));
  const std::string  Long (300, 'x');

  DebugPrint (kError, "%a!", Long.c_str ());

  const std::string  Cut (255, 'x');

  ASSERT_EQ (Hook.Messages.size (), 1u);
  EXPECT_EQ (Hook.Messages[0].Text, Cut);
  EXPECT_EQ (Hook.Messages[0].Length, 255u);
  EXPECT_EQ (UartText (), Cut);
  ASSERT_EQ (Usb.Writes.size (), 1u);
  EXPECT_EQ (Usb.Writes[0].Bytes, Cut + std::string (1, '\0'));
  EXPECT_EQ (Bench::FormatCalls (), 1u);
}

//
// The USB-output PCD is read once, by the first message that passes the
// debug mask while the system console exists; what it held then decides for
// the image's life.
//
struct PcdCase {
  const char    *Name;
  bool          First;
  bool          Later;
};

void
PrintTo (const PcdCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugRoutingPcdTest : public DebugRoutingFixture, public ::testing::WithParamInterface<PcdCase> {};

TEST_P (DebugRoutingPcdTest, ReadOnceWhenTheConsoleExists) {
  const PcdCase  &C = GetParam ();
  Board          S;

  S.Console = false;
  S.UsbPcd  = C.First;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  DebugPrint (kError, "%a", "one");
  EXPECT_EQ (UsbPcdReads (), 0u) << "no console yet: the PCD is not read";
  SetConsole ();
  DebugPrint (kError, "%a", "two");
  EXPECT_EQ (UsbPcdReads (), 1u);
  Platform.Pcd.SetValue (Sim::Platform::DebugSpace, Sim::Platform::UsbDebugToken, C.Later);
  DebugPrint (kError, "%a", "three");
  EXPECT_EQ (UsbPcdReads (), 1u);

  EXPECT_EQ (UartText (), "onetwothree");
  EXPECT_EQ (UsbWrites (), C.First ? (std::vector<std::string>{ std::string ("two", 4), std::string ("three", 6) }) : std::vector<std::string>{ });
  EXPECT_EQ (Platform.Protocols.LocateHandleBufferCalls, C.First ? 2u : 0u) << "the adapter is searched anew for every message";
}

INSTANTIATE_TEST_SUITE_P (
  Values,
  DebugRoutingPcdTest,
  ::testing::Values (PcdCase{ "TrueStaysOn", true, false }, PcdCase{ "FalseStaysOff", false, true }),
  [] (const ::testing::TestParamInfo<PcdCase> &Info) { return std::string (Info.param.Name); }
  );

//
// gBS is set only by UefiBootServicesTableLib's constructor, after the debug
// library's. A message that reaches the USB stage before then skips the USB
// sink without reaching for the PCD (whose library goes through gBS) and
// leaves the PCD unread, so a later message reads it.
//
TEST_F (DebugRoutingFixture, UsbStageBeforeGbsSkipsAndLeavesThePcdUnread) {
  Board  S;

  S.BootServices = false;
  ASSERT_NO_FATAL_FAILURE (Start (S));
  ASSERT_EQ (gBS, nullptr);

  DebugPrint (kError, "%a", "early");
  EXPECT_EQ (UartText (), "early");
  EXPECT_TRUE (Usb.Writes.empty ());
  EXPECT_EQ (UsbPcdReads (), 0u);

  ASSERT_EQ (UefiBootServicesTableLibConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
  DebugPrint (kError, "%a", "late");
  EXPECT_EQ (UsbPcdReads (), 1u);
  EXPECT_EQ (UsbWrites (), (std::vector<std::string>{ std::string ("late", 5) }));
}

//
// Before DebugMaskConstructor has run the mask is the default, 0: only the
// hook can receive a message, and nothing settles the mask (no TPL probe,
// no CMOS read).
//
TEST_F (DebugRoutingFixture, BeforeTheMaskIsConstructedOnlyTheHookPrints) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Hook.LevelMask = 0x80000000;
  ASSERT_EQ (Hook.Install (Platform.Protocols), EFI_SUCCESS);
  SetConsole ();
  ASSERT_EQ (Usb.Install (Platform.Protocols), EFI_SUCCESS);
  ASSERT_EQ (DebugHookConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);

  DebugPrint (kError, "%a", "first");

  EXPECT_EQ (HookTexts (), (std::vector<std::string>{ "first" }));
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  EXPECT_TRUE (Platform.Events.TplLog ().empty ());
  EXPECT_TRUE (Usb.Writes.empty ());
}

//
// The hook is located once, by the first constructor; one installed later
// is never asked for its mask nor given a message.
//
TEST_F (DebugRoutingFixture, HookInstalledAfterConstructionIsNeverUsed) {
  Board  S;

  S.Hook = false;
  ASSERT_NO_FATAL_FAILURE (Start (S));
  Hook.LevelMask = 0xFFFFFFFF;
  ASSERT_EQ (Hook.Install (Platform.Protocols), EFI_SUCCESS);

  DebugPrint (kError, "%a", "text");

  EXPECT_TRUE (Hook.MaskQueries.empty ());
  EXPECT_TRUE (Hook.Messages.empty ());
  EXPECT_EQ (UartText (), "text");
}

//
// A message is formatted in the frame of its own call. A notification at
// TPL_NOTIFY that prints while another print is writing to the UARTs (here:
// right after the 35th byte, in the last chunk, reached the primary port)
// keeps its own text everywhere, and its bytes go out between those of the
// interrupted one.
//
// (Earlier in a chunk the interrupted print would overrun the FIFOs: it
// waited for empty transmitters before its chunk, not for the bytes the
// notification added since, so the ports drop the chunk's last bytes.)
//
namespace {

VOID EFIAPI
PrintFromNotification (EFI_EVENT Event, VOID *Context)
{
  DebugPrint (kError, "%a", static_cast<const char *>(Context));
}

} // namespace

TEST_F (DebugRoutingFixture, NotificationPrintInsideAPrintKeepsItsOwnText) {
  Board  S;

  S.HookMask = 0x80000000;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  EFI_EVENT    Event;
  static char  Inner[] = "<inner>";

  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, PrintFromNotification, Inner, &Event), EFI_SUCCESS);

  unsigned     PrimaryBytes = 0;
  bool         Fired        = false;

  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if (!Fired && A.IsWrite && (A.Address == 0x3F8) && (++PrimaryBytes == 35)) {
                              Fired = true;
                              gBS->SignalEvent (Event);
                            }
                          };

  const std::string  Outer = "outer message, forty characters long...!";

  ASSERT_EQ (Outer.size (), 40u);
  DebugPrint (kError, "%a", Outer.c_str ());
  ASSERT_TRUE (Fired);

  EXPECT_EQ (Platform.Com1.Transmitted (), Outer.substr (0, 35) + Inner + Outer.substr (35));
  EXPECT_EQ (Platform.Com2.Transmitted (), Outer.substr (0, 34) + Inner + Outer.substr (34));
  EXPECT_EQ (Platform.Com1.Overruns () + Platform.Com2.Overruns (), 0u);
  EXPECT_EQ (HookTexts (), (std::vector<std::string>{ Outer, Inner }));
  EXPECT_EQ (UsbWrites (), (std::vector<std::string>{ std::string (Inner, sizeof (Inner)), Outer + std::string (1, '\0') }));
  ASSERT_EQ (Hook.Messages.size (), 2u);
  EXPECT_EQ (Hook.Messages[1].Tpl, (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ (Usb.Writes[0].Tpl, (EFI_TPL)TPL_NOTIFY);

  //
  // Every byte of the inner print went out at TPL_NOTIFY, every byte of the
  // outer one at TPL_APPLICATION.
  //
  std::string  AtNotify, AtApplication;

  for (const Sim::Access &A : Platform.Bus.Trace ()) {
    if (A.IsWrite && (A.Address == 0x3F8)) {
      (A.Tpl == TPL_NOTIFY ? AtNotify : AtApplication).push_back ((char)A.Value);
    }
  }

  EXPECT_EQ (AtNotify, Inner);
  EXPECT_EQ (AtApplication, Outer);
  EXPECT_EQ (Platform.Events.Current (), (EFI_TPL)TPL_APPLICATION);
}

//
// The DEBUG macro's gates: print and assert enabled by the property mask,
// and a level passes the fixed filter 0xFFFFFFFF only with a bit among bits
// 0 to 31.
//
TEST_F (DebugRoutingFixture, GatesOfTheMacros) {
  //
  // Property mask 0x1F: every one of its four enables is set.
  //
  EXPECT_TRUE (DebugAssertEnabled ());
  EXPECT_TRUE (DebugPrintEnabled ());
  EXPECT_TRUE (DebugCodeEnabled ());
  EXPECT_TRUE (DebugClearMemoryEnabled ());

  //
  // DEBUG_CLEAR_MEMORY fills with the clear-memory value, MdePkg's 0xAF
  // (no platform of the bench overrides it), every byte and no byte more.
  //
  UINT8  Memory[12];

  std::memset (Memory, 0x11, sizeof (Memory));
  EXPECT_EQ (DebugClearMemory (Memory + 1, 10), Memory + 1);
  EXPECT_EQ (Memory[0], 0x11);
  EXPECT_EQ (Memory[11], 0x11);
  for (unsigned Index = 1; Index <= 10; Index++) {
    EXPECT_EQ (Memory[Index], 0xAF) << "byte " << Index;
  }

  const struct {
    UINTN      Level;
    BOOLEAN    Enabled;
  } Levels[] = {
    { 0x80000000, TRUE }, { 0x00000001, TRUE }, { 0xFFFFFFFF, TRUE }, { ((UINTN)1 << 32) | 0x40, TRUE },
    { 0, FALSE }, { (UINTN)1 << 32, FALSE }, { (UINTN)0xFFFFFFFF00000000ULL, FALSE },
  };

  for (const auto &L : Levels) {
    EXPECT_EQ (DebugPrintLevelEnabled (L.Level), L.Enabled) << "level 0x" << std::hex << L.Level;
  }

  //
  // Through the macro, a level with bits above 31 only never reaches the
  // routing: not even the hook is asked for its mask.
  //
  Board  S;

  S.HookMask  = 0xFFFFFFFF;
  S.DebugMask = 0xFFFFFFFF;
  ASSERT_NO_FATAL_FAILURE (Start (S));
  DEBUG (((UINTN)1 << 40, "%a", "hidden"));
  EXPECT_TRUE (Hook.MaskQueries.empty ());
  DEBUG ((DEBUG_ERROR, "%a", "shown"));
  EXPECT_EQ (Hook.MaskQueries.size (), 1u);
  EXPECT_EQ (UartText (), "shown");
}

//
// DebugBPrint (a BASE_LIST of arguments) formats the message and routes it
// as DebugPrint routes its own: the same text to the same sinks under the
// same masks, tested before anything is formatted and formatted once.
//
TEST_F (DebugRoutingFixture, BaseListPrintIsRoutedAsDebugPrintIs) {
  Board  S;

  S.HookMask = 0x80000000;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  const char  *Text = "ab";
  UINTN       Arguments[] = { (UINTN)Text, 7, 'x' };

  Bench::ResetFormatCalls ();
  DebugBPrint (kError, "%a%d%c\n", (BASE_LIST)Arguments);
  EXPECT_EQ (Bench::FormatCalls (), 1u) << "a message the hook and the UARTs take is formatted once";
  Bench::ResetFormatCalls ();
  DebugBPrint (0x40, "%a", (BASE_LIST)Arguments);    // passes neither mask
  EXPECT_EQ (Bench::FormatCalls (), 0u) << "a message no sink takes was formatted";

  ASSERT_EQ (Hook.Messages.size (), 1u);
  EXPECT_EQ (Hook.Messages[0].Text, "ab7x\r\n");
  EXPECT_EQ (Hook.Messages[0].Length, 6u);
  EXPECT_EQ (UartText (), "ab7x\r\n");
  ASSERT_EQ (Usb.Writes.size (), 1u);
  EXPECT_EQ (Usb.Writes[0].Bytes, std::string ("ab7x\r\n", 7));
}

//
// A settled image: a message that neither mask takes costs one question to
// the hook and nothing else: no TPL probe, no variable query, no bus
// access, no formatting, whichever print function it came through. The
// debug mask it is tested against is the one in force: after SetDebugMask
// the next message meets the new mask.
//
TEST_F (DebugRoutingFixture, SettledImageFiltersWithOneHookQueryAndNothingElse) {
  constexpr EFI_GUID  DebugMaskProtocolGuid = {
    0x4C8A2451, 0xC207, 0x405B, { 0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41 }
  };
  struct MaskInstance {
    UINT64        Revision;
    EFI_STATUS    (EFIAPI *GetDebugMask)(VOID *This, UINTN *Mask);
    EFI_STATUS    (EFIAPI *SetDebugMask)(VOID *This, UINTN Mask);
  };
  Board  S;

  S.HookMask = (UINT32)kError;
  ASSERT_NO_FATAL_FAILURE (Start (S));

  const size_t  TplChanges = Platform.Events.TplLog ().size ();
  const size_t  Queries    = Platform.Runtime.Queries ().size ();
  UINTN         Arguments[] = { 7 };

  Hook.MaskQueries.clear ();
  DebugPrint (DEBUG_INFO, "info %d\n", 7);
  DebugBPrint (DEBUG_INFO, "info %d\n", (BASE_LIST)Arguments);

  EXPECT_EQ (Hook.MaskQueries, (std::vector<UINT8>{ 0, 0 })) << "the hook is asked once per message, filtered or not";
  EXPECT_TRUE (Hook.Messages.empty ());
  EXPECT_EQ (Platform.Events.TplLog ().size (), TplChanges) << "a settled mask needs no TPL probe";
  EXPECT_EQ (Platform.Runtime.Queries ().size (), Queries) << "a settled mask asks no variable";
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  EXPECT_EQ (Bench::FormatCalls (), 0u);

  auto  *Mask = static_cast<MaskInstance *>(Platform.Protocols.Interface (Platform.ImageHandle, DebugMaskProtocolGuid));

  ASSERT_NE (Mask, nullptr);
  ASSERT_EQ (Mask->SetDebugMask (Mask, DEBUG_INFO), EFI_SUCCESS);
  DebugPrint (DEBUG_INFO, "info %d\n", 8);
  DebugPrint (kError, "error\n");
  EXPECT_EQ (UartText (), "info 8\r\n") << "the UARTs follow SetDebugMask at the next message";
  EXPECT_EQ (HookTexts (), (std::vector<std::string>{ "error\r\n" }));
  EXPECT_EQ (Platform.Events.TplLog ().size (), TplChanges + 6)
    << "one TPL probe for each message that reached the hook or the UARTs (the sinks' nesting guard), "
       "and the USB stage's own for the one message it took";
}

//
// A quiet image (CMOS mask 0, no default, no HOB) that starts before the
// variable service: its mask stays unsettled, and every message asks the
// variable again (a query that answers at once). The CMOS mask bytes are
// read once, by the constructor, however many messages follow; when the
// variable service comes up the variable takes effect at the next message,
// still without another CMOS read.
//
TEST_F (DebugRoutingFixture, QuietImageBeforeTheVariableServiceReadsCmosOnce) {
  constexpr size_t    Messages = 200;
  constexpr EFI_GUID  DebugMaskGuid = {
    0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 }
  };
  size_t              MaskByteReads = 0;
  Board               Quiet;

  Quiet.Hook      = false;
  Quiet.DebugMask = 0;

  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if ((A.Where == Sim::Space::Io) && (A.Address == 0x70) && A.IsWrite && (A.Value >= 0x7A) && (A.Value <= 0x7D)) {
                              MaskByteReads++;
                            }
                          };
  Platform.Runtime.GetVariableStatus = EFI_NOT_AVAILABLE_YET;
  Start (Quiet);
  EXPECT_EQ (MaskByteReads, 4u) << "the constructor reads the four mask bytes";

  for (size_t Index = 0; Index < Messages; Index++) {
    DebugPrint (0xFFFFFFFF, "quiet %d\n", (int)Index);
  }

  EXPECT_EQ (MaskByteReads, 4u) << "a message at mask 0 read CMOS again";
  EXPECT_EQ (Platform.Runtime.Queries ().size (), 1 + Messages) << "each message asks the variable while the service is not up";
  EXPECT_EQ (UartText (), "");

  Platform.Runtime.GetVariableStatus.reset ();
  Platform.Runtime.SetVariable (u"EFIDebug", DebugMaskGuid, { 0x00, 0x00, 0x00, 0x80 });
  DebugPrint (kError, "loud\n");
  DebugPrint (kError, "again\n");
  EXPECT_EQ (UartText (), "loud\r\nagain\r\n");
  EXPECT_EQ (Platform.Runtime.Queries ().size (), 2 + Messages) << "the variable settles the mask";
  EXPECT_EQ (MaskByteReads, 4u);
  Platform.Bus.OnAccess = nullptr;
}
