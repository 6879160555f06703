/** @file
  An SMM driver with the SMM instance whose entry point fails: the SMM core
  runs the library's destructors (UefiDriverEntryPoint) and frees the
  image's SMRAM (SmmFreePages), where it loads the next SMM driver. Nothing
  the image registered may be left: the SMM core would call a notification
  left behind in SMM, at End of DXE, ReadyToLock, ReadyToBoot or as the OS
  takes over (the SMM core's ExitBootServices protocol), in the next
  driver's code. A later driver still works as any; one whose entry
  succeeds keeps its registration and goes silent as the OS takes over.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "SmmDebugLibTest.hpp"

extern "C" {
#include <Guid/DebugMask.h>
}

#include <functional>

class SmmUnloadTest : public SmmDebugLibTest {
protected:
  ///
  /// The SMM core loads the driver Name and calls its entry point:
  /// UefiDriverEntryPoint's constructors, the driver's entry (Entry), and
  /// on an error the destructors; the SMM core then frees the image, or
  /// the image stays. Returns the image.
  ///
  Sim::ImageId RunDriver (const std::string &Name, std::function<EFI_STATUS ()> Entry)
  {
    EFI_HANDLE    Handle = Platform.Images.Load (Name);
    Sim::ImageId  Id     = Platform.Images.Running ();

    EXPECT_EQ (Construct (Handle), EFI_SUCCESS);

    EFI_STATUS  Status = Entry ();

    if (EFI_ERROR (Status)) {
      Destruct (Handle);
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

  /// The image's SMM notifications that are still hooked.
  size_t LiveNotificationsOf (Sim::ImageId Id) const
  {
    size_t  Count = 0;

    for (const Sim::SmmNotification *N : Smm.Notifications ()) {
      Count += (N->Live && (N->Owner == Id)) ? 1 : 0;
    }

    return Count;
  }

  /// The Debug Mask protocol as another driver looks for it.
  EFI_STATUS LocateDebugMask ()
  {
    VOID  *Interface = nullptr;

    return Platform.Boot.Table ()->LocateProtocol (&gEfiDebugMaskProtocolGuid, nullptr, &Interface);
  }
};

//
// The failed driver registered for the SMM core's ExitBootServices
// protocol in its constructor; its destructor must unhook that before the
// SMM core frees it. Then a later driver loads into the freed SMRAM, its
// registration is its own, and the whole rest of the boot calls nothing of
// the failed one (the fixture fails the test on any such call).
//
TEST_F (SmmUnloadTest, FailedDriverLeavesNothingRegistered) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);

  Sim::ImageId  Failed = RunDriver (
                           "FailingSmmDriver",
                           [] {
    DebugPrint (DEBUG_ERROR, "%a", "failing\n");
    return EFI_DEVICE_ERROR;
  }
                           );

  EXPECT_EQ (Platform.Images.State (Failed), Sim::ImageState::Unloaded);
  EXPECT_EQ (LiveNotificationsOf (Failed), 0u) << "an SMM notification of the failed driver is still hooked";
  EXPECT_EQ (Smm.Protocols.OwnedBy (Failed), 0u);
  EXPECT_EQ (Platform.Protocols.OwnedBy (Failed), 0u);
  EXPECT_EQ (Platform.Events.OpenOf (Failed), 0u);
  EXPECT_FALSE (Platform.Protocols.IsHandle (Platform.Images.Handle (Failed)));
  EXPECT_EQ (LocateDebugMask (), EFI_NOT_FOUND);

  Sim::ImageId  Later = RunDriver (
                          "LaterSmmDriver",
                          [] {
    DebugPrint (DEBUG_ERROR, "%a", "later\n");
    return EFI_SUCCESS;
  }
                          );

  EXPECT_EQ (LiveNotificationsOf (Later), 1u) << "the later driver's registration is not its own";
  RestOfTheBoot ();
  DebugPrint (DEBUG_ERROR, "%a", "after ExitBootServices\n");

  const auto  Hooked = Smm.LiveNotifications (mSmmExitBootGuid);

  ASSERT_EQ (Hooked.size (), 1u);
  EXPECT_EQ (Hooked[0]->Owner, Later);
  EXPECT_EQ (Hooked[0]->Calls, 1u);
  EXPECT_EQ (Platform.Com1.Transmitted (), "failing\nlater\n");
  EXPECT_EQ (Platform.Com2.Transmitted (), Platform.Com1.Transmitted ());
}

//
// A driver whose entry succeeds stays: its registration stays hooked, the
// SMM core calls it once as the OS takes over, and nothing reaches the
// ports after that.
//
TEST_F (SmmUnloadTest, ResidentDriverKeepsItsRegistration) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);

  Sim::ImageId  Resident = RunDriver ("ResidentSmmDriver", [] { return EFI_SUCCESS; });

  ASSERT_EQ (LiveNotificationsOf (Resident), 1u);
  Platform.EndOfDxe ();
  Platform.ReadyToLock ();
  Platform.ReadyToBoot ();
  DebugPrint (DEBUG_ERROR, "%a", "before\n");
  Platform.Boot.ExitBootServices ();
  Platform.Bus.ClearTrace ();
  DebugPrint (DEBUG_ERROR, "%a", "after\n");

  EXPECT_EQ (LiveNotificationsOf (Resident), 1u);
  EXPECT_EQ (Smm.LiveNotifications (mSmmExitBootGuid).at (0)->Calls, 1u);
  EXPECT_EQ (Platform.Com1.Transmitted (), "before\n");
  EXPECT_EQ (Platform.Com2.Transmitted (), "before\n");
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}
