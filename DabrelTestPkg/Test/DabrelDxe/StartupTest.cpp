/** @file
  Image start-up of DabrelDxe: the constructors, the driver entry's
  End-of-DXE registration, and the destructor when the entry fails.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DabrelDxeTest.hpp"

#include <optional>

namespace {

/// What the loader left in the Loaded Image protocol's Unload member.
EFI_STATUS EFIAPI
LoaderUnload (IN EFI_HANDLE ImageHandle)
{
  return EFI_UNSUPPORTED;
}

} // namespace

//
// A successful start, on firmware of any system-table revision (the image
// requires none).
//
class StartupRevisionTest : public DabrelDxeTest, public ::testing::WithParamInterface<UINT32> {};

TEST_P (StartupRevisionTest, StartsAndStaysResident) {
  Platform.System.SetRevision (GetParam ());
  Platform.LoadedImage.Unload = LoaderUnload;

  ASSERT_EQ (StartImage (), EFI_SUCCESS);

  EXPECT_EQ (gImageHandle, Platform.ImageHandle);
  EXPECT_EQ (gST, Platform.St ());
  EXPECT_EQ (gBS, Platform.Boot.Table ());
  EXPECT_NE (Platform.Protocols.Interface (Platform.ImageHandle, gEfiDebugMaskProtocolGuid), nullptr);
  EXPECT_EQ (Platform.Protocols.UninstallMultipleCalls, 0u);
  EXPECT_NE (Platform.TableSlot (), DABREL_TABLE_SLOT_EMPTY);
  EXPECT_NE (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  EXPECT_EQ (EndOfDxeEvents ().size (), 1u);
  EXPECT_EQ (Platform.LoadedImage.Unload, LoaderUnload) << "the image entry wrote the Unload member";
  EXPECT_TRUE (Platform.Bus.RegisterTrace ().empty ());
  ExpectNoAssertion ();
}

INSTANTIATE_TEST_SUITE_P (
  Revisions,
  StartupRevisionTest,
  ::testing::Values (0u, EFI_1_10_SYSTEM_TABLE_REVISION, EFI_2_70_SYSTEM_TABLE_REVISION, 0xFFFFFFFFu)
  );

class StartupTest : public DabrelDxeTest {};

//
// The image registers two notifications: the End-of-DXE one of the driver,
// and, first, the debug library's own ExitBootServices one, after which it
// writes nothing.
//
TEST_F (StartupTest, RegistersOneEndOfDxeNotificationBesideTheLibrarysExitBootServicesEvent) {
  ASSERT_EQ (StartImage (), EFI_SUCCESS);

  auto  Events = Platform.Events.All ();

  ASSERT_EQ (Events.size (), 2u);
  ASSERT_TRUE (Events[0]->HasGroup);
  EXPECT_TRUE (Sim::SameGuid (Events[0]->Group, gEfiEventExitBootServicesGuid));
  EXPECT_EQ (Events[0]->NotifyTpl, (EFI_TPL)TPL_NOTIFY);
  EXPECT_FALSE (Events[0]->Closed);

  const Sim::EventRecord  &Ev = *Events[1];

  EXPECT_EQ (Ev.Type, (UINT32)EVT_NOTIFY_SIGNAL);
  EXPECT_EQ (Ev.NotifyTpl, (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ (Ev.NotifyFunction, DabrelEndOfDxeNotify);
  EXPECT_EQ (Ev.NotifyContext, nullptr);
  ASSERT_TRUE (Ev.HasGroup);
  EXPECT_TRUE (Sim::SameGuid (Ev.Group, gEfiEndOfDxeEventGroupGuid));
  EXPECT_FALSE (Ev.Closed);
  EXPECT_EQ (Ev.Signals, 0u) << "the image signalled its own event";
  EXPECT_EQ (Ev.Notifies, 0u);
}

//
// The driver entry fails: its status is the image's, and the destructor list
// runs once, after it.
//
struct EntryFailure {
  const char                   *Name;
  EFI_STATUS                   CreateStatus;
  const char                   *StatusText;       ///< %r of CreateStatus.
  std::optional<EFI_STATUS>    UninstallStatus;   ///< Injected into the destructor.
};

class StartupFailureTest : public DabrelDxeTest, public ::testing::WithParamInterface<EntryFailure> {};

TEST_P (StartupFailureTest, EntryStatusIsReturnedAfterTheDestructor) {
  const EntryFailure  &C = GetParam ();

  EnableErrorMessages ();
  Platform.Events.FailNextCreate (C.CreateStatus, gEfiEndOfDxeEventGroupGuid);
  Platform.Protocols.FailUninstallMultiple = C.UninstallStatus;
  uint64_t  SlotBefore = 0;

  Platform.Pool.OnAllocate = [&] (const Sim::Allocation &A) { SlotBefore = (uint64_t)(UINTN)A.Buffer; };

  EXPECT_EQ (StartImage (), C.CreateStatus);

  //
  // The driver's event was refused; the library's ExitBootServices event,
  // whose notification lies in the unloaded image, was closed by the
  // destructor.
  //
  EXPECT_EQ (Platform.Events.CreateCalls (), 2u);
  EXPECT_TRUE (EndOfDxeEvents ().empty ());
  ASSERT_EQ (Platform.Events.All ().size (), 1u);
  EXPECT_TRUE (Platform.Events.All ()[0]->Closed) << "the ExitBootServices event outlives the image";
  EXPECT_EQ (Platform.Protocols.UninstallMultipleCalls, 1u);
  bool  Gone = Platform.Protocols.Interface (Platform.ImageHandle, gEfiDebugMaskProtocolGuid) == nullptr;

  EXPECT_EQ (Gone, !C.UninstallStatus.has_value ());
  // No destructor touches the table: the slot keeps the header the sixth
  // constructor made.
  EXPECT_EQ (Platform.TableSlot (), SlotBefore);
  EXPECT_EQ (SlotSets (), 1u);

  std::string  Com1 = Platform.Com1.Transmitted ();

  // PrintLib sends each "\n" of a format as "\r\n".
  EXPECT_NE (Com1.find (std::string ("\r\nASSERT_EFI_ERROR (Status = ") + C.StatusText + ")\r\n"), std::string::npos) << Com1;
  if (C.UninstallStatus.has_value ()) {
    ExpectAssertions ({ { "DabrelDxe.c", Bench::StatusAssertDescription }, { "DabrelDxeImage.cpp", Bench::StatusAssertDescription } });
  } else {
    ExpectAssertions ({ { "DabrelDxe.c", Bench::StatusAssertDescription } });
  }
}

INSTANTIATE_TEST_SUITE_P (
  CreateEventExFails,
  StartupFailureTest,
  ::testing::Values (
    EntryFailure{ "OutOfResources", EFI_OUT_OF_RESOURCES, "Out of Resources", std::nullopt },
    EntryFailure{ "InvalidParameter", EFI_INVALID_PARAMETER, "Invalid Parameter", std::nullopt },
    EntryFailure{ "DestructorFailsToo", EFI_OUT_OF_RESOURCES, "Out of Resources", EFI_DEVICE_ERROR }
    ),
  [] (const ::testing::TestParamInfo<EntryFailure> &Info) { return std::string (Info.param.Name); }
  );
