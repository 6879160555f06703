/** @file
  The SMM instance of the debug library: its mask is settled at load time
  (build default, else the first debug-mask HOB, else the CMOS bytes) and a
  message later calls no boot service and reads neither the HOB list nor
  CMOS; it has no hook; once the SMM core reports ExitBootServices it
  writes nothing.

  The SMM Base 2 protocol and the SMM system table are stand-ins of this
  file: the constructor locates the one and registers its notification
  through the other, which records it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "../DebugUart/DebugUartTest.hpp"

#include <Sim/DebugSinks.hpp>

extern "C" {
#include <PiSmm.h>
#include <Protocol/SmmBase2.h>
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
#include <Library/DebugLib.h>

EFI_STATUS
EFIAPI
DabrelSmmDebugMaskConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

EFI_STATUS
EFIAPI
DabrelSmmDebugOutputConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );
}

using namespace Uart;

//
// Written out here, not taken from the packages, so that a wrong GUID there
// is caught.
//
static const EFI_GUID  mMaskHobGuid     = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } };
static const EFI_GUID  mLookAlikeGuid   = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x44 } };
static const EFI_GUID  mSmmBase2Guid    = { 0xF4CCBFB7, 0xF6E0, 0x47FD, { 0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91 } };
static const EFI_GUID  mSmmExitBootGuid = { 0x296EB418, 0xC4C8, 0x4E05, { 0xAB, 0x59, 0x39, 0xE8, 0xAF, 0x56, 0xF0, 0x0A } };

///
/// The SMM core as the library meets it: SMM Base 2 hands out the SMM
/// system table, whose RegisterProtocolNotify records what it is given.
///
struct FakeSmm {
  EFI_SMM_BASE2_PROTOCOL    Base2{};
  EFI_SMM_SYSTEM_TABLE2     Smst{};
  std::vector<EFI_GUID>     Registered;
  EFI_SMM_NOTIFY_FN         Notify = nullptr;

  static FakeSmm            *Current;

  static EFI_STATUS EFIAPI GetSmst (CONST EFI_SMM_BASE2_PROTOCOL *This, EFI_SMM_SYSTEM_TABLE2 **Table)
  {
    *Table = &Current->Smst;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI RegisterNotify (CONST EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration)
  {
    Current->Registered.push_back (*Protocol);
    Current->Notify = Function;
    *Registration   = &Current->Notify;
    return EFI_SUCCESS;
  }

  FakeSmm ()
  {
    Current                        = this;
    Base2.GetSmstLocation          = GetSmst;
    Smst.SmmRegisterProtocolNotify = RegisterNotify;
  }
};

FakeSmm  *FakeSmm::Current = nullptr;

class SmmDebugLibTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    ReadyPorts ();
    EFI_HANDLE  Handle = nullptr;

    ASSERT_EQ (Platform.Protocols.Install (&Handle, mSmmBase2Guid, &Smm.Base2), EFI_SUCCESS);
  }

  /// The constructor list of an SMM driver that prints.
  EFI_STATUS Construct ()
  {
    EFI_STATUS  Status = DabrelSmmDebugMaskConstructor (Platform.ImageHandle, Platform.St ());

    EXPECT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
    EXPECT_EQ (DabrelSmmDebugOutputConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    return Status;
  }

  ///
  /// What an SMI handler meets once the OS owns the machine: no boot
  /// service may be called (the bench fails the test on any call) and the
  /// HOB list is gone from the system table.
  ///
  void OsOwnsTheMachine ()
  {
    Platform.System.ClearConfigurationTables ();
    Platform.Boot.ExitBootServices ();
  }

  ///
  /// Invert the first four data bytes of every debug-mask HOB in the
  /// published list, so that a library that read the HOB again later would
  /// take another mask.
  ///
  void InvertMaskHobs ()
  {
    auto  *Hob = static_cast<uint8_t *>(Platform.System.Find (gEfiHobListGuid));

    while (Hob != nullptr) {
      auto  *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Hob);

      if ((Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) || (Header->HobLength < sizeof (*Header))) {
        break;
      }

      auto  *Guid = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);

      if ((Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION) && (memcmp (&Guid->Name, &mMaskHobGuid, sizeof (EFI_GUID)) == 0)) {
        auto  *Data = reinterpret_cast<uint8_t *>(Guid + 1);

        for (unsigned Index = 0; Index < 4; Index++) {
          Data[Index] = (uint8_t)~Data[Index];
        }
      }

      Hob += Header->HobLength;
    }
  }

  FakeSmm          Smm;
  Sim::HobList     Hobs;
};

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

class SmmMaskTest : public SmmDebugLibTest, public ::testing::WithParamInterface<SmmMaskCase> {};

//
// The mask is settled once, at load time; a message later, made while the
// OS owns the machine, reads no CMOS byte (CMOS then holds the complement),
// no HOB (the list is gone) and calls no boot service.
//
TEST_P (SmmMaskTest, SettledAtLoadAndNotReadAgain) {
  const SmmMaskCase  &C      = GetParam ();
  const std::string  Message = "SMM " + Text (20) + "\n";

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
  OsOwnsTheMachine ();
  Platform.Bus.ClearTrace ();
  Platform.Com1.ClearTransmitted ();
  Platform.Com2.ClearTransmitted ();
  DebugPrint (C.Level, "%a", Message.c_str ());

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
  ASSERT_EQ (Smm.Registered.size (), 1u);
  EXPECT_EQ (memcmp (&Smm.Registered[0], &mSmmExitBootGuid, sizeof (EFI_GUID)), 0);

  DebugPrint (DEBUG_ERROR, "%a", "before\n");
  OsOwnsTheMachine ();
  ASSERT_NE (Smm.Notify, nullptr);
  EXPECT_EQ (Smm.Notify (&mSmmExitBootGuid, nullptr, nullptr), EFI_SUCCESS);
  Platform.Bus.ClearTrace ();
  DebugPrint (DEBUG_ERROR, "%a", "after\n");

  EXPECT_EQ (Platform.Com1.Transmitted (), "before\n");
  EXPECT_EQ (Platform.Com2.Transmitted (), "before\n");
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}
