/** @file
  The DXE instance of the debug library in an image the DXE core unloads.

  A DXE driver, runtime driver or UEFI driver starts through
  UefiDriverEntryPoint: the library constructors, the driver's entry, and
  the destructors when the entry fails; the DXE core then unloads it
  (CoreUnloadAndCloseImage) and loads the next image into its memory. A
  UEFI application (UefiApplicationEntryPoint) runs its destructors and is
  unloaded whenever it returns. Whatever the library registered must be
  gone by then: the ExitBootServices notification, which would otherwise
  run in the next image's code as the OS starts, and the Debug Mask
  protocol, which another driver would find and call. What the library
  shares with the boot's other images stays: the UART state record and the
  memory log, allocated from pool and pages and published in the
  configuration table, serve the next image, which finds and uses them.

  The platform has SMM, so every step of the rest of the boot also reaches
  SMM as the SMM core's protocols.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>
#include <Bench/LibraryConstructors.hpp>
#include <Bench/MemoryLog.hpp>
#include <Sim/SmmCore.hpp>

extern "C" {
#include <Guid/DabrelMemoryLog.h>
#include <Guid/DebugMask.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
}

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINTN     kError     = 0x80000000;   ///< DEBUG_ERROR.
constexpr uint16_t  kSecondary = 0x2F8;
constexpr uint16_t  kLsr       = 5;

/// How the image starts and when the DXE core unloads it.
enum class EntryKind {
  Driver,       ///< UefiDriverEntryPoint: unloaded when the entry fails.
  Application   ///< UefiApplicationEntryPoint: unloaded whenever it returns.
};

} // namespace

class DxeUnloadTest : public Bench::BenchTest {
protected:
  void SetUp () override
  {
    Platform.SuperIo.Set (3, 0x30, 0x01);
    Platform.Cmos.SetLe (0x7A, (uint32_t)kError, 4);
    ASSERT_EQ (Smm.Install (Platform), EFI_SUCCESS);
  }

  ///
  /// The DXE core loads image Name and starts it: the constructor list the
  /// build generates for an image linked with the DXE instance, the
  /// image's entry (Entry), the destructor list as the entry point library
  /// of Kind runs it, then the core's unload, or the image stays.
  ///
  Sim::ImageId Run (const std::string &Name, EntryKind Kind, std::function<EFI_STATUS ()> Entry)
  {
    EFI_HANDLE         Handle = Platform.Images.Load (Name);
    Sim::ImageId       Id     = Platform.Images.Running ();
    EFI_SYSTEM_TABLE   *St    = Platform.St ();

    EXPECT_EQ (DebugHookConstructor (Handle, St), EFI_SUCCESS);
    EXPECT_EQ (DebugMaskConstructor (Handle, St), EFI_SUCCESS);
    EXPECT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
    EXPECT_EQ (DebugOutputConstructor (Handle, St), EFI_SUCCESS);
    EXPECT_EQ (UefiBootServicesTableLibConstructor (Handle, St), EFI_SUCCESS);

    EFI_STATUS  Status   = Entry ();
    bool        Unloaded = (Kind == EntryKind::Application) || EFI_ERROR (Status);

    if (Unloaded) {
      EXPECT_EQ (DebugMaskDestructor (Handle, St), EFI_SUCCESS);
      Platform.Images.Unload ();
    } else {
      Platform.Images.StayResident ();
    }

    return Id;
  }

  /// The rest of the boot, in its order, as the platform drives it.
  void RestOfTheBoot ()
  {
    Platform.EndOfDxe ();
    Platform.ReadyToLock ();
    Platform.ReadyToBoot ();
    Platform.Boot.ExitBootServices ();
  }

  /// The Debug Mask protocol as another driver looks for it.
  EFI_STATUS LocateDebugMask (EFI_DEBUG_MASK_PROTOCOL **Found)
  {
    return Platform.Boot.Table ()->LocateProtocol (&gEfiDebugMaskProtocolGuid, nullptr, (VOID **)Found);
  }

  /// The image's ExitBootServices events (open or closed).
  std::vector<const Sim::EventRecord *> ExitBootServicesEventsOf (Sim::ImageId Id) const
  {
    std::vector<const Sim::EventRecord *>  Out;

    for (const Sim::EventRecord *Ev : Platform.Events.InGroup (gEfiEventExitBootServicesGuid)) {
      if (Ev->Owner == Id) {
        Out.push_back (Ev);
      }
    }

    return Out;
  }

  size_t SecondaryLsrReads () const
  {
    return Platform.Bus.TraceIn (Sim::Space::Io, kSecondary + kLsr, 1).size ();
  }

  Sim::SmmCore    Smm;
};

struct UnloadCase {
  const char    *Name;
  EntryKind     Kind;
  EFI_STATUS    Status;     ///< What the image's entry returns.
};

void
PrintTo (const UnloadCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DxeUnloadedImageTest : public DxeUnloadTest, public ::testing::WithParamInterface<UnloadCase> {};

//
// The image prints one line and finds COM2 dead, which it records in the
// shared UART record; then it is unloaded. After that its registrations are
// gone (the fixture fails the test on any notification of it the rest of
// the boot reaches, and on any lookup that finds its protocol), while a
// later image finds the records where the first left them: it spends one
// LSR read on the wedged COM2 instead of a poll bound, and its line follows
// the first image's in the same memory log.
//
TEST_P (DxeUnloadedImageTest, LeavesNothingRegisteredAndItsRecordsToTheNext) {
  const UnloadCase  &C = GetParam ();

  Sim::ImageId  First = Run (
                          "FirstImage",
                          C.Kind,
                          [&] {
    Platform.Com2.ForceLsr (0x00);
    DebugPrint (kError, "first image\n");
    return C.Status;
  }
                          );

  ASSERT_EQ (Platform.Images.State (First), Sim::ImageState::Unloaded);
  EXPECT_EQ (Platform.Events.OpenOf (First), 0u) << "an event of the unloaded image is still open";
  EXPECT_EQ (Platform.Protocols.OwnedBy (First), 0u) << "an interface of the unloaded image is still installed";
  EXPECT_FALSE (Platform.Protocols.IsHandle (Platform.Images.Handle (First)));

  EFI_DEBUG_MASK_PROTOCOL  *Mask = nullptr;

  EXPECT_EQ (LocateDebugMask (&Mask), EFI_NOT_FOUND);

  //
  // The shared records: in pool and in pages, live, and as the first image
  // left them.
  //
  auto         *State = static_cast<DABREL_UART_STATE *>(Platform.System.Find (gDabrelUartStateGuid));
  const void   *Log   = Platform.System.Find (gDabrelMemoryLogGuid);

  ASSERT_NE (State, nullptr);
  ASSERT_NE (Log, nullptr);
  ASSERT_NE (Platform.Pool.Find (State), nullptr);
  ASSERT_NE (Platform.Pool.Find (Log), nullptr);
  EXPECT_TRUE (Platform.Pool.Find (State)->Live);
  EXPECT_TRUE (Platform.Pool.Find (Log)->Live);
  EXPECT_EQ (Platform.Pool.Find (Log)->Type, EfiRuntimeServicesData);
  EXPECT_EQ (State->Signature, (UINT32)DABREL_UART_STATE_SIGNATURE);
  EXPECT_EQ (State->Wedged[kCom2Index], 1);

  size_t  LogsBefore = 0;

  for (const Sim::Allocation &A : Platform.Pool.Allocations ()) {
    LogsBefore += (A.Type == EfiRuntimeServicesData) ? 1 : 0;
  }

  //
  // A later driver, loaded into the freed memory, with its own library.
  //
  size_t        LaterLsrReads = 0;
  Sim::ImageId  Later         = Run (
                                  "LaterDriver",
                                  EntryKind::Driver,
                                  [&] {
    Platform.Bus.ClearTrace ();
    DebugPrint (kError, "later image\n");
    LaterLsrReads = SecondaryLsrReads ();
    return EFI_SUCCESS;
  }
                                  );

  EXPECT_EQ (Platform.System.Find (gDabrelUartStateGuid), State) << "the later image published a record of its own";
  EXPECT_EQ (Platform.System.Find (gDabrelMemoryLogGuid), Log) << "the later image published a log of its own";
  EXPECT_EQ (LaterLsrReads, 1u) << "the later image did not take COM2 as wedged";

  size_t  LogsAfter = 0;

  for (const Sim::Allocation &A : Platform.Pool.Allocations ()) {
    LogsAfter += (A.Type == EfiRuntimeServicesData) ? 1 : 0;
  }

  EXPECT_EQ (LogsAfter, LogsBefore);

  Bench::LogView  V = Bench::ReadLog (Log, Platform.Pool.Find (Log)->Size);

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), (std::vector<std::string>{ "first image\r\n", "later image\r\n" }));

  //
  // The Debug Mask protocol found now is the later image's, and works.
  //
  UINTN  Reported = 0;

  ASSERT_EQ (LocateDebugMask (&Mask), EFI_SUCCESS);
  ASSERT_EQ ((VOID *)Mask, Platform.Protocols.Interface (Platform.Images.Handle (Later), gEfiDebugMaskProtocolGuid))
    << "the lookup found another image's Debug Mask protocol";
  EXPECT_EQ (Platform.Protocols.OwnerOf (Platform.Images.Handle (Later), gEfiDebugMaskProtocolGuid), Later);
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, kError);

  //
  // The rest of the boot reaches the later image's notification, once, and
  // none of the first's.
  //
  RestOfTheBoot ();

  const auto  LaterEvents = ExitBootServicesEventsOf (Later);

  ASSERT_EQ (LaterEvents.size (), 1u);
  EXPECT_EQ (LaterEvents[0]->Notifies, 1u);
  for (const Sim::EventRecord *Ev : ExitBootServicesEventsOf (First)) {
    EXPECT_EQ (Ev->Notifies, 0u);
  }

  EXPECT_EQ (Platform.Com1.Transmitted (), "first image\r\nlater image\r\n");
}

INSTANTIATE_TEST_SUITE_P (
  Images,
  DxeUnloadedImageTest,
  ::testing::Values (
    UnloadCase{ "DriverEntryFails", EntryKind::Driver, EFI_DEVICE_ERROR },
    UnloadCase{ "ApplicationReturns", EntryKind::Application, EFI_SUCCESS }
    ),
  [] (const ::testing::TestParamInfo<UnloadCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A driver whose entry succeeds stays loaded with its registrations: the
// Debug Mask protocol is found and is its own, its ExitBootServices
// notification runs once at ExitBootServices, and nothing reaches the
// ports after that.
//
TEST_F (DxeUnloadTest, ResidentDriverKeepsItsRegistrations) {
  Sim::ImageId  Resident = Run ("ResidentDriver", EntryKind::Driver, [] { return EFI_SUCCESS; });

  EFI_DEBUG_MASK_PROTOCOL  *Mask = nullptr;

  EXPECT_EQ (Platform.Images.State (Resident), Sim::ImageState::Resident);
  ASSERT_EQ (LocateDebugMask (&Mask), EFI_SUCCESS);
  EXPECT_EQ (Platform.Protocols.OwnerOf (Platform.ImageHandle, gEfiDebugMaskProtocolGuid), Resident);
  EXPECT_EQ (Platform.Protocols.Interface (Platform.ImageHandle, gEfiDebugMaskProtocolGuid), (VOID *)Mask);
  ASSERT_EQ (ExitBootServicesEventsOf (Resident).size (), 1u);

  Platform.EndOfDxe ();
  Platform.ReadyToLock ();
  Platform.ReadyToBoot ();
  DebugPrint (kError, "before\n");
  Platform.Boot.ExitBootServices ();
  Platform.Bus.ClearTrace ();
  DebugPrint (kError, "after\n");

  EXPECT_EQ (ExitBootServicesEventsOf (Resident)[0]->Notifies, 1u);
  EXPECT_FALSE (ExitBootServicesEventsOf (Resident)[0]->Closed);
  EXPECT_EQ (Platform.Com1.Transmitted (), "before\r\n");
  EXPECT_EQ (Platform.Com2.Transmitted (), "before\r\n");
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}
