/** @file
  The search for the USB-serial adapter among the Serial I/O instances:
  the first of the USB-serial device type in handle-buffer order wins,
  others are passed over, and the handle buffer is freed every time.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugRoutingTest.hpp"

#include <memory>
#include <optional>

namespace {

/// The serial-terminal device type: a Serial I/O device that is not ours.
constexpr EFI_GUID  kTerminalType = {
  0x6AD9A60F, 0x5815, 0x4C7C, { 0x8A, 0x10, 0x50, 0x53, 0xD2, 0xBF, 0x7A, 0x1B }
};

const EFI_GUID *const  kUsb = &Sim::UsbSerialDeviceType;

} // namespace

struct Device {
  UINT32            Revision;
  const EFI_GUID    *Type;     ///< For revision 0x00010000: what lies behind Mode.
};

struct SearchCase {
  const char                   *Name;
  std::vector<Device>          Devices;    ///< In handle order.
  int                          Chosen;     ///< Index of the adapter, -1 for none.
  size_t                       Opened;     ///< HandleProtocol calls of one search.
  size_t                       Buffers;    ///< Handle buffers of the two messages.
  std::optional<EFI_STATUS>    LocateFails;
  int                          OpenFails = -1;   ///< Index whose HandleProtocol fails.
};

void
PrintTo (const SearchCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugRoutingUsbSearchTest : public DebugRoutingFixture, public ::testing::WithParamInterface<SearchCase> {};

TEST_P (DebugRoutingUsbSearchTest, FirstUsbSerialInstanceGetsTheMessage) {
  const SearchCase                                    &C = GetParam ();
  std::vector<std::unique_ptr<Sim::SerialIoDevice>>  Devices;
  Board                                               S;

  S.UsbAdapter = false;
  ASSERT_NO_FATAL_FAILURE (Start (S));
  for (const Device &D : C.Devices) {
    Devices.push_back (std::make_unique<Sim::SerialIoDevice>(D.Revision, D.Type));
    ASSERT_EQ (Devices.back ()->Install (Platform.Protocols), EFI_SUCCESS);
  }

  Platform.Protocols.FailLocateHandleBuffer = C.LocateFails;

  //
  // A handle whose HandleProtocol fails is passed over and the search goes
  // on; the decoy it leaves behind (an adapter of the right type) must not
  // be used.
  //
  Sim::SerialIoDevice  Decoy (0x00010001, kUsb);

  if (C.OpenFails >= 0) {
    Platform.Protocols.FailHandleProtocol[Devices[C.OpenFails]->Handle ()] = EFI_UNSUPPORTED;
    Platform.Protocols.FailedInterface = Decoy.Protocol ();
  }

  //
  // An injected LocateHandleBuffer failure hits the first message only.
  //
  const char  *Texts[] = { "first", "second" };

  for (unsigned Message = 0; Message < 2; Message++) {
    size_t  HandleProtocolCalls = Platform.Protocols.HandleProtocolCalls;
    bool    Searched            = !C.Devices.empty () && !(C.LocateFails && (Message == 0));

    DebugPrint (kError, "%a", Texts[Message]);
    EXPECT_EQ (Platform.Protocols.HandleProtocolCalls - HandleProtocolCalls, Searched ? C.Opened : 0u)
      << "the search opens handles in order and stops at the adapter";
  }

  std::vector<std::string>  Delivered = { std::string ("second", 7) };

  if (!C.LocateFails) {
    Delivered.insert (Delivered.begin (), std::string ("first", 6));
  }

  for (size_t Index = 0; Index < Devices.size (); Index++) {
    std::vector<std::string>  Got;

    for (const Sim::SerialWrite &W : Devices[Index]->Writes) {
      Got.push_back (W.Bytes);
    }

    EXPECT_EQ (Got, (int)Index == C.Chosen ? Delivered : std::vector<std::string>{ }) << "device " << Index;
  }

  EXPECT_EQ (UartText (), "firstsecond");
  EXPECT_TRUE (Decoy.Writes.empty ()) << "the interface of a failed HandleProtocol was used";

  //
  // One search per message; routing allocates nothing but the handle
  // buffers, and frees each before the message is done.
  //
  EXPECT_EQ (Platform.Protocols.LocateHandleBufferCalls, 2u);
  size_t  Buffers = 0;

  for (const Sim::Allocation &A : Platform.Pool.Allocations ()) {
    if (A.Buffer == Platform.System.Find (gDabrelUartStateGuid)) {
      continue;   // the shared wedged-port record, allocated at construction
    }

    EXPECT_TRUE (A.HandleBuffer) << "routing allocated " << A.Size << " bytes of its own";
    EXPECT_FALSE (A.Live);
    Buffers++;
  }

  EXPECT_EQ (Buffers, C.Buffers);
  EXPECT_EQ (Platform.Pool.Frees (), Buffers);
}

INSTANTIATE_TEST_SUITE_P (
  Instances,
  DebugRoutingUsbSearchTest,
  ::testing::Values (
    SearchCase{ "OnlyOne", { { 0x00010001, kUsb } }, 0, 1, 2, {} },
    SearchCase{ "FirstOfTwoWins", { { 0x00010001, kUsb }, { 0x00010001, kUsb } }, 0, 1, 2, {} },
    SearchCase{ "OtherTypesAndNullPassedOver", { { 0x00010001, &kTerminalType }, { 0x00010001, nullptr }, { 0x00010001, kUsb } }, 2, 3, 2, {} },
    SearchCase{ "OldRevisionPassedOver", { { 0x00010000, kUsb }, { 0x00010001, kUsb } }, 1, 2, 2, {} },
    SearchCase{ "LaterRevisionCounts", { { 0x00020000, kUsb } }, 0, 1, 2, {} },
    SearchCase{ "NoneOfOurType", { { 0x00010001, &kTerminalType }, { 0x00010001, nullptr }, { 0x00010000, kUsb } }, -1, 3, 2, {} },
    SearchCase{ "NoSerialIoAtAll", {}, -1, 0, 0, {} },
    SearchCase{ "LocateHandleBufferFailsOnce", { { 0x00010001, kUsb } }, 0, 1, 1, EFI_OUT_OF_RESOURCES },
    SearchCase{ "HandleProtocolFailsBeforeTheAdapter", { { 0x00010001, &kTerminalType }, { 0x00010001, kUsb }, { 0x00010001, kUsb } }, 2, 3, 2, {}, 1 },
    SearchCase{ "HandleProtocolFailsOnTheOnlyAdapter", { { 0x00010001, kUsb }, { 0x00010001, &kTerminalType } }, -1, 2, 2, {}, 0 }
    ),
  [] (const ::testing::TestParamInfo<SearchCase> &Info) { return std::string (Info.param.Name); }
  );
