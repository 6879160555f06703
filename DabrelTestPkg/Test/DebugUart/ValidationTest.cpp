/** @file
  Board layouts that cannot be sound, each built as a module of its own
  (DabrelTestPkgHost.dsc gives each its one wrong setting): two UARTs over
  each other, no base at all, a device list shorter than the bases, the
  debug mask's CMOS bytes past 0x7F and the line-rate selector inside them.
  The library sees the lists only at run time; it must refuse the layout at
  start-up with an error status, say which setting is wrong, and never
  touch a UART or the SuperIO from it (nor CMOS before it has refused).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

#include <Bench/MemoryLog.hpp>

extern "C" {
#include <Library/DabrelSioLib.h>
#include <PrivateInclude/Library/DabrelCmosLib.h>
extern EFI_GUID  gDabrelMemoryLogGuid;
extern EFI_GUID  gDabrelUartStateGuid;
}

using namespace Uart;

namespace {

struct BadLayout {
  const char    *Name;
  const char    *Pcd;          ///< The setting the error must name.
  bool          MaskReadable;  ///< The debug mask's CMOS bytes are sound.
};

/// The layout this module is built with, told by its one wrong setting.
BadLayout
ThisLayout ()
{
  const std::vector<uint16_t>  Bases = Sim::Platform::Layout ().UartBases;

  if (FixedPcdGetSize (PcdDebugUartRegisterBases) < sizeof (UINT16)) {
    return { "NoBase", "PcdDebugUartRegisterBases", true };
  }

  if (Bases == std::vector<uint16_t>{ 0x3F8, 0x3FC }) {
    return { "Overlap", "PcdDebugUartRegisterBases", true };
  }

  if (FixedPcdGetSize (PcdDebugSioUartDevices) != Bases.size ()) {
    return { "ShortDeviceList", "PcdDebugSioUartDevices", true };
  }

  if (FixedPcdGet8 (PcdDebugMaskCmosOffset) > 0x7C) {
    return { "MaskPastCmos", "PcdDebugMaskCmosOffset", false };
  }

  if ((FixedPcdGet8 (PcdDebugUartBaudCmosOffset) >= FixedPcdGet8 (PcdDebugMaskCmosOffset)) &&
      (FixedPcdGet8 (PcdDebugUartBaudCmosOffset) < FixedPcdGet8 (PcdDebugMaskCmosOffset) + 4))
  {
    return { "SelectorInMask", "PcdDebugUartBaudCmosOffset", true };
  }

  return { nullptr, nullptr, false };
}

/// Accesses of the trace that reach a UART range or the SuperIO ports.
size_t
UartOrSioAccesses (const Sim::Platform &P)
{
  size_t  Count = 0;

  for (const Sim::Access &A : P.Bus.Trace ()) {
    bool  Hit = (A.Where == Sim::Space::Io) && ((A.Address == 0x4E) || (A.Address == 0x4F));

    for (uint16_t Base : Sim::Platform::Layout ().UartBases) {
      Hit = Hit || ((A.Where == Sim::Space::Io) && (A.Address >= Base) && (A.Address < Base + 8u));
    }

    Count += Hit ? 1 : 0;
  }

  return Count;
}

} // namespace

class DebugUartValidationTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    L = ThisLayout ();
    ASSERT_NE (L.Name, nullptr) << "the host DSC builds this module with a layout that no case describes";

    //
    // Ports and SuperIO that would answer: nothing may reach them.
    //
    Platform.SuperIo.Set (3, 0x30, 0x00);
    Platform.Cmos.Set (0x6F, 0x02);
  }

  BadLayout    L{};
};

//
// Start-up refuses the layout before any access, CMOS included; the write
// and the flush write nothing and return 0; the SuperIO is not programmed
// by a direct call either.
//
TEST_F (DebugUartValidationTest, UnsoundLayoutIsNeverAccessed) {
  EXPECT_EQ (InitializeDebugUarts (), RETURN_DEVICE_ERROR);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ()) << L.Name << ": start-up made an access";

  const std::string  Bytes = Text (20);
  UINT8              Byte  = 'x';

  EXPECT_EQ (Write (Bytes), 0u);
  EXPECT_EQ (WriteDebugUarts (&Byte, 0), 0u);
  EnableSioUarts ();
  EXPECT_TRUE (Platform.Bus.Trace ().empty ()) << L.Name << ": a write, flush or the SuperIO enabling made an access";

  CONST CHAR8  *Error = DebugUartLayoutError ();

  ASSERT_NE (Error, nullptr);
  EXPECT_EQ (std::string (Error).rfind (L.Pcd, 0), 0u) << "the error names another setting: " << Error;
}

//
// The debug mask's bytes, when they are what is wrong, are not read: the
// CMOS source gives 0 without an access. Where they are sound they are
// read (four index/data pairs), whatever else is wrong.
//
TEST_F (DebugUartValidationTest, MaskBytesOutsideCmosAreNotRead) {
  Platform.Cmos.SetLe (FixedPcdGet8 (PcdDebugMaskCmosOffset), 0x80000042, 4);

  EXPECT_EQ (DabrelCmosReadDebugMask (), L.MaskReadable ? 0x80000042u : 0u) << L.Name;
  EXPECT_EQ (Platform.Bus.Trace ().size (), L.MaskReadable ? 12u : 0u) << L.Name;
}

//
// Through the image's constructors: the UART one fails with the error
// status, and one DEBUG_ERROR line naming the setting reaches the memory
// log, while the UARTs and the SuperIO see no access at all.
//
TEST_F (DebugUartValidationTest, ConstructorFailsAndTheLogNamesTheSetting) {
  ASSERT_EQ (DebugHookConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
  ASSERT_EQ (DebugMaskConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
  ASSERT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
  EXPECT_EQ (DebugOutputConstructor (Platform.ImageHandle, Platform.St ()), EFI_DEVICE_ERROR);

  EXPECT_EQ (UartOrSioAccesses (Platform), 0u);

  const void             *Log = Platform.System.Find (gDabrelMemoryLogGuid);
  const Sim::Allocation  *A   = Platform.Pool.Find (Log);
  const Bench::LogView   V    = Bench::ReadLog (Log, (A != nullptr) ? A->Size : 48);
  size_t                 Lines = 0;

  ASSERT_EQ (V.Fault, "");
  for (const Bench::LogRecord &R : V.Records) {
    Lines += (R.Text.find (L.Pcd) != std::string::npos) ? 1 : 0;
  }

  EXPECT_EQ (Lines, 1u) << "the memory log does not name " << L.Pcd << " once";
  EXPECT_EQ (Platform.System.Find (gDabrelUartStateGuid), nullptr) << "a record was published for a layout that is not sound";
}
