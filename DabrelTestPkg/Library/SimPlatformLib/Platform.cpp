/** @file
  The simulated platform: standard wiring, the current-platform pointer and
  the processor's breakpoint.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

extern "C" {
#include <Library/UnitTestHostBaseLib.h>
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

Platform::Platform ()
{
  if (mCurrent != nullptr) {
    Fatal ("a second platform was built while one is current");
  }

  mCurrent                    = this;
  mHostInterrupts             = gUnitTestHostBaseLib.Common;
  gUnitTestHostBaseLib.Common = &mSimInterrupts;
  Bus.SetTplSource ([this] { return Events.Current (); });

  Bus.Attach (Space::Io, Cmos::IndexPort, 2, Cmos);
  Bus.Attach (Space::Io, SuperIo::IndexPort, 2, SuperIo);
  Bus.Attach (Space::Io, Com1.Base (), 8, Com1);
  Bus.Attach (Space::Io, Com2.Base (), 8, Com2);
  Bus.Attach (Space::Io, PostCodePort::Port, 1, PostCodes);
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
