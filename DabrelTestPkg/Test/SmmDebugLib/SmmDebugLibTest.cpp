/** @file
  The SMM instance of the debug library: its mask is settled at load time
  (build default, else the first debug-mask HOB, else the CMOS bytes) and a
  message later calls no boot service and reads neither the HOB list nor
  CMOS; it has no hook; once the SMM core reports ExitBootServices it
  writes nothing.

  The SMM core is the simulated platform's stand-in (Sim/SmmCore.hpp):
  the constructor locates SMM Base 2 and registers its notification
  through the SMM system table; the stand-in installs the SMM core's
  ExitBootServices protocol, and so calls it, when ExitBootServices comes.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "SmmDebugLibTest.hpp"

using namespace Uart;

enum class HobKind {
  None,       ///< No debug-mask HOB.
  Data,       ///< A debug-mask HOB holding HobData.
  LookAlike   ///< A GUID HOB of another name holding HobData.
};

struct SmmMaskCase {
  const char              *Name;
  HobKind                 Hob;
  std::vector<uint8_t>    HobData;
  uint32_t                Cmos;
  UINTN                   Level;
  bool                    Printed;
  bool                    CmosReadAtLoad;
};

class SmmMaskTest : public SmmDebugLibTest, public ::testing::WithParamInterface<SmmMaskCase> {
protected:
  ///
  /// The message "later": made by an SMM notification of the SMM core's
  /// ExitBootServices protocol registered before the image's own, so it
  /// runs first, while the OS already owns the machine and before the
  /// library has heard of it.
  ///
  static EFI_STATUS EFIAPI LateMessage (CONST EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle)
  {
    mLateCalls++;
    DebugPrint (mLateLevel, "%a", mLateText.c_str ());
    return EFI_SUCCESS;
  }

  static inline unsigned     mLateCalls = 0;
  static inline UINTN        mLateLevel = 0;
  static inline std::string  mLateText;
};

//
// The mask is settled once, at load time; a message later, made while the
// OS owns the machine, reads no CMOS byte (CMOS then holds the complement),
// no HOB (the list is gone) and calls no boot service.
//
TEST_P (SmmMaskTest, SettledAtLoadAndNotReadAgain) {
  const SmmMaskCase  &C      = GetParam ();
  const std::string  Message = "SMM " + Text (20) + "\n";
  VOID               *Late   = nullptr;

  mLateLevel = C.Level;
  mLateText  = Message;
  ASSERT_EQ (Smm.Smst ()->SmmRegisterProtocolNotify (&mSmmExitBootGuid, LateMessage, &Late), EFI_SUCCESS);

  Hobs.Handoff ();
  if (C.Hob == HobKind::Data) {
    Hobs.Guid (mMaskHobGuid, C.HobData);
  } else if (C.Hob == HobKind::LookAlike) {
    Hobs.Guid (mLookAlikeGuid, C.HobData);
  }

  Hobs.End ();
  Platform.System.InstallGuardedHobList (Hobs);
  Platform.Cmos.SetLe (0x7A, C.Cmos, 4);

  EXPECT_EQ (DabrelSmmDebugMaskConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
  EXPECT_EQ (Platform.Bus.TraceIn (Sim::Space::Io, 0x71, 1).size (), C.CmosReadAtLoad ? 4u : 0u);
  EXPECT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
  EXPECT_EQ (DabrelSmmDebugOutputConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);

  Platform.Cmos.SetLe (0x7A, ~C.Cmos, 4);
  InvertMaskHobs ();
  Platform.Bus.ClearTrace ();
  Platform.Com1.ClearTransmitted ();
  Platform.Com2.ClearTransmitted ();
  OsOwnsTheMachine ();

  EXPECT_EQ (mLateCalls, 1u);
  EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Io, 0x70, 2).empty ());
  EXPECT_EQ (Platform.Com1.Transmitted (), C.Printed ? Message : "");
  EXPECT_EQ (Platform.Com2.Transmitted (), Platform.Com1.Transmitted ());
  EXPECT_TRUE (Platform.Boot.Violations ().empty ());
}

INSTANTIATE_TEST_SUITE_P (
  Sources,
  SmmMaskTest,
  ::testing::Values (
                SmmMaskCase { "HobWins", HobKind::Data, { 0x40, 0, 0, 0, 0, 0, 0, 0 }, 0x80000000, DEBUG_INFO, true, false },
                SmmMaskCase { "HobOfZeroSilences", HobKind::Data, { 0, 0, 0, 0, 0x40, 0, 0, 0 }, 0xFFFFFFFF, DEBUG_INFO, false, false },
                SmmMaskCase { "HobLowHalfOnly", HobKind::Data, { 0x02, 0, 0, 0, 0x40, 0, 0, 0 }, 0xFFFFFFFF, DEBUG_INFO, false, false },
                SmmMaskCase { "LookAlikeHobIgnored", HobKind::LookAlike, { 0x40, 0, 0, 0, 0, 0, 0, 0 }, 0x80000000, DEBUG_INFO, false, true },
                SmmMaskCase { "CmosWithoutHob", HobKind::None, { }, 0x80000040, DEBUG_INFO, true, true },
                SmmMaskCase { "CmosOfOtherLevels", HobKind::None, { }, 0x80000000, DEBUG_INFO, false, true }
                ),
  [] (const ::testing::TestParamInfo<SmmMaskCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A hook protocol that exists when the SMM driver loads is not used: the
// hook's code is boot-services memory, not SMRAM.
//
TEST_F (SmmDebugLibTest, NoHook) {
  Sim::DebugHook  Hook;

  Hook.LevelMask = 0xFFFFFFFF;
  ASSERT_EQ (Hook.Install (Platform.Protocols), EFI_SUCCESS);
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  EXPECT_EQ (Construct (), EFI_SUCCESS);

  DebugPrint (DEBUG_ERROR, "%a", "to the UARTs only\n");

  EXPECT_EQ (Platform.Com1.Transmitted (), "to the UARTs only\n");
  EXPECT_TRUE (Hook.Messages.empty ());
  EXPECT_TRUE (Hook.MaskQueries.empty ());
}

//
// The constructor registers for the SMM core's ExitBootServices protocol;
// from its notification on nothing reaches the ports, the OS's by then.
//
TEST_F (SmmDebugLibTest, SilentFromSmmExitBootServices) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  EXPECT_EQ (Construct (), EFI_SUCCESS);

  const auto  Registered = Smm.Notifications ();

  ASSERT_EQ (Registered.size (), 1u);
  EXPECT_EQ (memcmp (&Registered[0]->Protocol, &mSmmExitBootGuid, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (Registered[0]->Calls, 0u);

  DebugPrint (DEBUG_ERROR, "%a", "before\n");
  OsOwnsTheMachine ();
  EXPECT_EQ (Registered[0]->Calls, 1u);
  EXPECT_EQ (Registered[0]->LastStatus, EFI_SUCCESS);
  Platform.Bus.ClearTrace ();
  DebugPrint (DEBUG_ERROR, "%a", "after\n");

  EXPECT_EQ (Platform.Com1.Transmitted (), "before\n");
  EXPECT_EQ (Platform.Com2.Transmitted (), "before\n");
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}
