/** @file
  Fixture of the SMM instance's tests: a platform with SMM (the SMM core
  stand-in of the simulated platform, Sim/SmmCore.hpp), the ports ready,
  and the library's lists as the build generates them for an SMM driver
  that prints.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "../DebugUart/DebugUartTest.hpp"

#include <Sim/DebugSinks.hpp>
#include <Sim/SmmCore.hpp>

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

//
// The destructor the mask library's INF names, when it names one: weak, so
// that the bench also builds against a library without it, whose
// generated destructor list is then empty.
//
EFI_STATUS
EFIAPI
DabrelSmmDebugMaskDestructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  ) __attribute__ ((weak));
}

//
// Written out here, not taken from the packages, so that a wrong GUID there
// is caught.
//
static const EFI_GUID  mMaskHobGuid     = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } };
static const EFI_GUID  mLookAlikeGuid   = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x44 } };
static const EFI_GUID  mSmmExitBootGuid = { 0x296EB418, 0xC4C8, 0x4E05, { 0xAB, 0x59, 0x39, 0xE8, 0xAF, 0x56, 0xF0, 0x0A } };

class SmmDebugLibTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    ReadyPorts ();
    ASSERT_EQ (Smm.Install (Platform), EFI_SUCCESS);
  }

  /// The constructor list of an SMM driver that prints.
  EFI_STATUS Construct (EFI_HANDLE ImageHandle = nullptr)
  {
    EFI_HANDLE  Handle = (ImageHandle != nullptr) ? ImageHandle : Platform.ImageHandle;
    EFI_STATUS  Status = DabrelSmmDebugMaskConstructor (Handle, Platform.St ());

    EXPECT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
    EXPECT_EQ (DabrelSmmDebugOutputConstructor (Handle, Platform.St ()), EFI_SUCCESS);
    return Status;
  }

  ///
  /// The destructor list of that driver (ProcessLibraryDestructorList),
  /// which UefiDriverEntryPoint runs when the entry fails: the mask
  /// library's destructor, when the library has one.
  ///
  void Destruct (EFI_HANDLE ImageHandle)
  {
    if (DabrelSmmDebugMaskDestructor != nullptr) {
      EXPECT_EQ (DabrelSmmDebugMaskDestructor (ImageHandle, Platform.St ()), EFI_SUCCESS);
    }
  }

  ///
  /// What an SMI handler meets once the OS owns the machine: no boot
  /// service may be called (the bench fails the test on any call) and the
  /// HOB list is gone from the system table. The SMM core installs its
  /// ExitBootServices protocol in SMM on the way.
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

  Sim::SmmCore     Smm;
  Sim::HobList     Hobs;
};
