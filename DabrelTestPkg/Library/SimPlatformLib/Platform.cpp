/** @file
  The simulated platform: standard wiring, the current-platform pointer and
  the processor's breakpoint.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/PcdLib.h>
#include <Library/UnitTestHostBaseLib.h>

//
// The test module's own size of its list of bases: in a library
// PcdGetSize may be the platform's (DabrelPkg's DabrelBoardLayoutLib tells
// why), the size variable of the module's AutoGen.c never is.
//
extern const UINTN  _gPcd_FixedAtBuild_Size_PcdDebugUartRegisterBases;
}

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Sim {

namespace {

Platform  *mCurrent = nullptr;

//
// The host BaseLib's interrupt-flag services, bound to the current
// platform's processor while one exists.
//
VOID EFIAPI
SimEnableInterrupts (
  VOID
  )
{
  Current ().Cpu.SetInterrupts (true);
}

VOID EFIAPI
SimDisableInterrupts (
  VOID
  )
{
  Current ().Cpu.SetInterrupts (false);
}

VOID EFIAPI
SimEnableDisableInterrupts (
  VOID
  )
{
  Current ().Cpu.SetInterrupts (true);
  Current ().Cpu.SetInterrupts (false);
}

BOOLEAN EFIAPI
SimGetInterruptState (
  VOID
  )
{
  return Current ().Cpu.InterruptsEnabled () ? TRUE : FALSE;
}

UNIT_TEST_HOST_BASE_LIB_COMMON  mSimInterrupts = {
  SimEnableInterrupts,
  SimDisableInterrupts,
  SimEnableDisableInterrupts,
  SimGetInterruptState
};

UNIT_TEST_HOST_BASE_LIB_COMMON  *mHostInterrupts = nullptr;

} // namespace

void
Cpu::SetInterrupts (bool Enabled)
{
  mInterrupts = Enabled;
  while (mInterrupts && (mPending > 0)) {
    mPending--;
    mTaken++;
    if (OnInterrupt) {
      OnInterrupt ();
    }
  }
}

void
Cpu::RaiseInterrupt ()
{
  mPending++;
  SetInterrupts (mInterrupts);
}

const EFI_GUID  Platform::TableSlotSpace = {
  0xC1F0F3CA, 0x9042, 0x4928, { 0x8B, 0x1B, 0x56, 0xA7, 0x17, 0xCA, 0x5D, 0xE0 }
};

const EFI_GUID  Platform::DebugSpace = {
  0x3DF141BA, 0x47EB, 0x45B3, { 0x98, 0xC2, 0x30, 0x41, 0xAF, 0x59, 0xDA, 0x19 }
};

void
Fatal (const char *Format, ...)
{
  va_list  Args;

  std::fflush (stdout);
  std::fprintf (stderr, "\n*** simulated platform: ");
  va_start (Args, Format);
  std::vfprintf (stderr, Format, Args);
  va_end (Args);
  std::fprintf (stderr, "\n");
  std::abort ();
}

std::string
GuidText (const EFI_GUID &Guid)
{
  char  Text[40];

  std::snprintf (
    Text,
    sizeof (Text),
    "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
    Guid.Data1,
    Guid.Data2,
    Guid.Data3,
    Guid.Data4[0],
    Guid.Data4[1],
    Guid.Data4[2],
    Guid.Data4[3],
    Guid.Data4[4],
    Guid.Data4[5],
    Guid.Data4[6],
    Guid.Data4[7]
    );
  return Text;
}

std::string
GuidName (const EFI_GUID &Guid)
{
  //
  // Written out here, not taken from the packages, so that a name is not
  // given to a wrong GUID there.
  //
  static const struct {
    EFI_GUID      Guid;
    const char    *Name;
  } Known[] = {
    { { 0x27ABF055, 0xB1B8, 0x4C26, { 0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF } }, "ExitBootServices" },
    { { 0x02CE967A, 0xDD7E, 0x4FFC, { 0x9E, 0xE7, 0x81, 0x0C, 0xF0, 0x47, 0x08, 0x80 } }, "End of DXE" },
    { { 0x7CE88FB3, 0x4BD7, 0x4679, { 0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B } }, "ReadyToBoot" },
    { { 0x13FA7698, 0xC831, 0x49C7, { 0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96 } }, "VirtualAddressChange" },
    { { 0x60FF8964, 0xE906, 0x41D0, { 0xAF, 0xED, 0xF2, 0x41, 0xE9, 0x74, 0xE0, 0x8E } }, "DXE SMM ReadyToLock protocol" },
    { { 0x296EB418, 0xC4C8, 0x4E05, { 0xAB, 0x59, 0x39, 0xE8, 0xAF, 0x56, 0xF0, 0x0A } }, "SMM ExitBootServices protocol" },
    { { 0x47B7FA8C, 0xF4BD, 0x4AF6, { 0x82, 0x00, 0x33, 0x30, 0x86, 0xF0, 0xD2, 0xC8 } }, "SMM ReadyToLock protocol" },
    { { 0x24E70042, 0xD5C5, 0x4260, { 0x8C, 0x39, 0x0A, 0xD3, 0xAA, 0x32, 0xE9, 0x3D } }, "SMM End of DXE protocol" },
    { { 0x4C8A2451, 0xC207, 0x405B, { 0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41 } }, "Debug Mask protocol" },
  };

  for (const auto &K : Known) {
    if (SameGuid (K.Guid, Guid)) {
      return K.Name;
    }
  }

  return GuidText (Guid);
}

Platform::BoardLayout
Platform::Layout ()
{
  BoardLayout  L;
  const UINT8  *Bases = (const UINT8 *)PcdGetPtr (PcdDebugUartRegisterBases);

  for (UINTN Index = 0; (Index + 1) * sizeof (UINT16) <= _gPcd_FixedAtBuild_Size_PcdDebugUartRegisterBases; Index++) {
    L.UartBases.push_back (ReadUnaligned16 ((const UINT16 *)(Bases + Index * sizeof (UINT16))));
  }

  L.SioIndexPort = PcdGet16 (PcdDebugSioIndexPort);
  L.SioDataPort  = PcdGet16 (PcdDebugSioDataPort);
  L.PostCodePort = PcdGet16 (PcdDebugAssertPostCodePort);
  return L;
}

namespace {

std::vector<std::unique_ptr<Uart16550> >
MakeUarts (const Platform::BoardLayout &L)
{
  std::vector<std::unique_ptr<Uart16550> >  Out;

  for (uint16_t Base : L.UartBases) {
    Out.push_back (std::make_unique<Uart16550>(Base));
  }

  return Out;
}

} // namespace

Platform::Platform ()
  : Uarts (MakeUarts (Layout ())), Com1 (Uart (0)), Com2 (Uart (1))
{
  const BoardLayout  L = Layout ();

  if (mCurrent != nullptr) {
    Fatal ("a second platform was built while one is current");
  }

  mCurrent                    = this;
  mHostInterrupts             = gUnitTestHostBaseLib.Common;
  gUnitTestHostBaseLib.Common = &mSimInterrupts;
  Bus.SetTplSource ([this] { return Events.Current (); });

  //
  // The CMOS, the SuperIO and the post-code latch first, then each UART
  // whose 8 ports are still free: a board whose layout is not sound (two
  // UARTs over each other, a UART over the SuperIO or the CMOS ports) is
  // still built, for the tests that show no access is made from it. The
  // SuperIO takes one window where its data port follows its index
  // port (as on the default board, so that a test can detach the chip),
  // else one per port.
  //
  Bus.Attach (Space::Io, Cmos::IndexPort, 2, Cmos);
  if ((L.SioDataPort == L.SioIndexPort + 1) && Bus.Free (Space::Io, L.SioIndexPort, 2)) {
    Bus.Attach (Space::Io, L.SioIndexPort, 2, SuperIo);
  } else {
    if (Bus.Free (Space::Io, L.SioIndexPort, 1)) {
      Bus.Attach (Space::Io, L.SioIndexPort, 1, SuperIo.Index);
    }

    if (Bus.Free (Space::Io, L.SioDataPort, 1)) {
      Bus.Attach (Space::Io, L.SioDataPort, 1, SuperIo.Data);
    }
  }

  if (Bus.Free (Space::Io, L.PostCodePort, 1)) {
    Bus.Attach (Space::Io, L.PostCodePort, 1, PostCodes);
  }

  for (auto &U : Uarts) {
    if ((U->Base () != 0) && Bus.Free (Space::Io, U->Base (), 8)) {
      Bus.Attach (Space::Io, U->Base (), 8, *U);
    }
  }

  Bus.Attach (Space::Mmio, PciExpressWindow::Base, PciExpressWindow::Size, PciExpress);
  PciExpress.SetModeByte (0x00);

  System.AddConfigurationTable (gEfiDxeServicesTableGuid, Dxe.Table ());

  Pcd.Declare (TableSlotSpace, TableSlotToken, PcdDatabase::Kind::Uint64, ~0ULL);
  Pcd.Declare (DebugSpace, UsbDebugToken, PcdDatabase::Kind::Boolean, 0);
  if (EFI_ERROR (Protocols.Install (&PcdHandle, gEfiPcdProtocolGuid, Pcd.Protocol ()))) {
    Fatal ("cannot install the PI PCD protocol");
  }

  LoadedImage.Revision     = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  LoadedImage.SystemTable  = System.Table ();
  LoadedImage.ImageCodeType = EfiBootServicesCode;
  LoadedImage.ImageDataType = EfiBootServicesData;
  if (EFI_ERROR (Protocols.Install (&ImageHandle, gEfiLoadedImageProtocolGuid, &LoadedImage))) {
    Fatal ("cannot install the image's Loaded Image protocol");
  }
}

void
Platform::EndOfDxe ()
{
  static const EFI_GUID  EndOfDxeGroup = { 0x02CE967A, 0xDD7E, 0x4FFC, { 0x9E, 0xE7, 0x81, 0x0C, 0xF0, 0x47, 0x08, 0x80 } };

  Events.SignalGroup (EndOfDxeGroup);
}

void
Platform::ReadyToLock ()
{
  static EFI_GUID  DxeSmmReadyToLock = { 0x60FF8964, 0xE906, 0x41D0, { 0xAF, 0xED, 0xF2, 0x41, 0xE9, 0x74, 0xE0, 0x8E } };
  EFI_HANDLE       Handle            = nullptr;

  if (EFI_ERROR (Boot.Table ()->InstallProtocolInterface (&Handle, &DxeSmmReadyToLock, EFI_NATIVE_INTERFACE, nullptr))) {
    Fatal ("cannot install the DXE SMM ReadyToLock protocol");
  }
}

void
Platform::ReadyToBoot ()
{
  static const EFI_GUID  ReadyToBootGroup = { 0x7CE88FB3, 0x4BD7, 0x4679, { 0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B } };

  Events.SignalGroup (ReadyToBootGroup);
}

Platform::~Platform ()
{
  gUnitTestHostBaseLib.Common = mHostInterrupts;
  mCurrent                    = nullptr;
}

Platform &
Current ()
{
  if (mCurrent == nullptr) {
    Fatal ("firmware code ran with no simulated platform");
  }

  return *mCurrent;
}

Platform *
CurrentOrNull ()
{
  return mCurrent;
}

} // namespace Sim

/**
  The processor's software breakpoint, as the code under test sees it (the
  link maps CpuBreakpoint here). Records the hit and returns, as a debugger
  that resumes does.
**/
extern "C" VOID EFIAPI
__wrap_CpuBreakpoint (
  VOID
  )
{
  Sim::Platform  &P = Sim::Current ();

  P.Cpu.Breakpoint (P.Bus.Trace ().size (), P.PostCodes.Codes ().size ());
}

/**
  The processor's dead loop, as the code under test sees it (the link maps
  CpuDeadLoop here). Records it and returns, so the test goes on.
**/
extern "C" VOID EFIAPI
__wrap_CpuDeadLoop (
  VOID
  )
{
  Sim::Platform  &P = Sim::Current ();

  P.Cpu.DeadLoop (P.Bus.Trace ().size (), P.PostCodes.Codes ().size ());
}
