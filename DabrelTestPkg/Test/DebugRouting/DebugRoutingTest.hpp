/** @file
  Fixture of the routing tests: the debug library constructed as in the
  image (hook, mask, UARTs, then gBS), on a platform with a debug hook, a
  system console, the USB-output PCD and a USB-serial adapter, each of
  which a test can leave out.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Bench/Bench.hpp>
#include <Bench/FormatCount.hpp>
#include <Bench/LibraryConstructors.hpp>
#include <Sim/DebugSinks.hpp>

extern "C" {
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
#include <PrivateInclude/Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <string>
#include <vector>

constexpr UINTN  kError = 0x80000000;   ///< DEBUG_ERROR.

struct Board {
  bool      Hook         = true;
  UINT32    HookMask     = 0;
  UINT32    DebugMask    = (UINT32)kError;   ///< CMOS 0x7A..0x7D.
  bool      Console      = true;
  bool      UsbPcd       = true;
  bool      UsbAdapter   = true;
  bool      BootServices = true;             ///< Run UefiBootServicesTableLib's constructor.
};

class DebugRoutingFixture : public Bench::BenchTest {
protected:
  /// Build the platform of S and construct the library as the image does.
  void Start (const Board &S = Board ())
  {
    Platform.SuperIo.Set (3, 0x30, 0x01);
    Platform.Cmos.SetLe (0x7A, S.DebugMask, 4);
    Hook.LevelMask = S.HookMask;
    if (S.Hook) {
      ASSERT_EQ (Hook.Install (Platform.Protocols), EFI_SUCCESS);
    }

    if (S.Console) {
      SetConsole ();
    }

    Platform.Pcd.SetValue (Sim::Platform::DebugSpace, Sim::Platform::UsbDebugToken, S.UsbPcd);
    if (S.UsbAdapter) {
      ASSERT_EQ (Usb.Install (Platform.Protocols), EFI_SUCCESS);
    }

    ASSERT_EQ (DebugHookConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    ASSERT_EQ (DebugMaskConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    ASSERT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
    ASSERT_EQ (DebugOutputConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    if (S.BootServices) {
      ASSERT_EQ (UefiBootServicesTableLibConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    }

    Platform.Bus.ClearTrace ();
    Bench::ResetFormatCalls ();
  }

  void SetConsole ()
  {
    Platform.System.SetConsoleOutHandle (reinterpret_cast<EFI_HANDLE>(&mConsole));
  }

  /// Reads of the USB-output PCD through the PCD protocol.
  size_t UsbPcdReads () const
  {
    return Platform.Pcd.LogOf (Sim::Platform::DebugSpace, Sim::Platform::UsbDebugToken).size ();
  }

  /// Positions in the trace of the THR writes of one port.
  std::vector<size_t> ThrWrites (uint16_t Base) const
  {
    std::vector<size_t>  Out;
    const auto           &Trace = Platform.Bus.Trace ();

    for (size_t Index = 0; Index < Trace.size (); Index++) {
      if (Trace[Index].IsWrite && (Trace[Index].Where == Sim::Space::Io) && (Trace[Index].Address == Base)) {
        Out.push_back (Index);
      }
    }

    return Out;
  }

  /// What both UARTs carried; they must agree.
  std::string UartText () const
  {
    EXPECT_EQ (Platform.Com1.Transmitted (), Platform.Com2.Transmitted ());
    return Platform.Com1.Transmitted ();
  }

  std::vector<std::string> HookTexts () const
  {
    std::vector<std::string>  Out;

    for (const Sim::HookMessage &M : Hook.Messages) {
      Out.push_back (M.Text);
    }

    return Out;
  }

  std::vector<std::string> UsbWrites () const
  {
    std::vector<std::string>  Out;

    for (const Sim::SerialWrite &W : Usb.Writes) {
      Out.push_back (W.Bytes);
    }

    return Out;
  }

  Sim::DebugHook         Hook;
  Sim::SerialIoDevice    Usb{ 0x00010001, &Sim::UsbSerialDeviceType };

private:
  int    mConsole = 0;
};
