/** @file
  Messages of the SMM instance printed from inside its one sink, the UARTs.
  SMI handlers run on every processor, and nothing interrupts a handler on
  its processor: a message that comes while the same processor is inside
  the UART code was printed from there (an assertion in a library that
  code calls) and must not be written through it again, while another
  processor's message at that moment goes out as any other.

  The library tells processors apart by the initial APIC ID that CPUID
  leaf 1 reports; the test answers CPUID through the host BaseLib's hook
  with the processor it says is running, and switches it to stand for a
  second processor printing while the first is inside the UARTs.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "../DebugUart/DebugUartTest.hpp"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/UnitTestHostBaseLib.h>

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

#include <vector>

namespace {

constexpr uint64_t  kPlatformModeByte = 0x80000000 + 0xFC;   ///< PCI Express 00:00.0, offset 0xFC.
constexpr UINTN     kError            = 0x80000000;

/// The initial APIC ID of the processor that runs the code under test.
UINT32                            mRunningProcessor = 0;
UNIT_TEST_HOST_BASE_LIB_ASM_CPUID  mHostCpuid        = nullptr;

/// CPUID as the running processor answers it: leaf 1 gives its initial
/// APIC ID in EBX bits 31:24; everything else is the host BaseLib's.
UINT32
EFIAPI
ProcessorCpuid (
  IN  UINT32  Index,
  OUT UINT32  *Eax OPTIONAL,
  OUT UINT32  *Ebx OPTIONAL,
  OUT UINT32  *Ecx OPTIONAL,
  OUT UINT32  *Edx OPTIONAL
  )
{
  UINT32  Result = mHostCpuid (Index, Eax, Ebx, Ecx, Edx);

  if ((Index == 1) && (Ebx != NULL)) {
    *Ebx = (*Ebx & 0x00FFFFFF) | (mRunningProcessor << 24);
  }

  return Result;
}

class SmmNestingTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    mHostCpuid                           = gUnitTestHostBaseLib.X86->AsmCpuid;
    gUnitTestHostBaseLib.X86->AsmCpuid   = ProcessorCpuid;
    mRunningProcessor                    = 0;
    ReadyPorts ();
    Platform.Cmos.SetLe (0x7A, (UINT32)kError, 4);

    //
    // No SMM Base 2 here: the mask is settled all the same, and the
    // ExitBootServices registration, which these tests do not need, fails.
    //
    DabrelSmmDebugMaskConstructor (Platform.ImageHandle, Platform.St ());
    ASSERT_EQ (DebugUartConstructor (), RETURN_SUCCESS);
    ASSERT_EQ (DabrelSmmDebugOutputConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
    Platform.Bus.ClearTrace ();
  }

  void TearDown () override
  {
    Platform.Bus.OnAccess              = nullptr;
    gUnitTestHostBaseLib.X86->AsmCpuid = mHostCpuid;
    DebugUartTest::TearDown ();
  }
};

//
// An assertion in a library the UART code calls on every write (the PCI
// Express read of the platform mode byte): its line would go through the
// same code and assert again. It leaves its line out and still writes its
// post code and breaks; the message being written goes out whole.
//
TEST_F (SmmNestingTest, AnAssertionInsideTheUartCodeDoesNotWriteItsLineThroughIt) {
  unsigned  Depth    = 0;
  unsigned  Asserted = 0;

  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if (!A.IsWrite && (A.Where == Sim::Space::Mmio) && (A.Address == kPlatformModeByte)) {
                              if (Depth >= 16) {
                                ADD_FAILURE () << "the assertion line was written through the UART code that asserted";
                                return;
                              }

                              Depth++;
                              Asserted++;
                              DebugAssert ("PciExpressLib.c", 12, "Address valid");
                              Depth--;
                            }
                          };

  DebugPrint (kError, "message");

  EXPECT_EQ (Asserted, 1u);
  EXPECT_EQ (Platform.Com1.Transmitted (), "message");
  EXPECT_EQ (Platform.Com2.Transmitted (), "message");
  EXPECT_EQ (Platform.PostCodes.Codes (), (std::vector<uint8_t>{ 0xD2 }));
  EXPECT_EQ (Platform.Cpu.Breakpoints ().size (), 1u);
}

//
// While one processor is inside the UARTs, another prints: its message goes
// out, between the bytes of the first one's.
//
TEST_F (SmmNestingTest, AnotherProcessorsMessageGoesOutWhileOneIsInsideTheUarts) {
  bool  Printed = false;

  mRunningProcessor     = 2;
  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if (!Printed && A.IsWrite && (A.Where == Sim::Space::Io) && (A.Address == 0x3F8)) {
                              Printed           = true;
                              mRunningProcessor = 5;
                              DebugPrint (kError, "<other>");
                              mRunningProcessor = 2;
                            }
                          };

  DebugPrint (kError, "first");

  ASSERT_TRUE (Printed);
  EXPECT_EQ (Platform.Com1.Transmitted (), "f<other>irst");

  //
  // The same processor printing from there is held out, as from the UART
  // code itself.
  //
  Printed               = false;
  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if (!Printed && A.IsWrite && (A.Where == Sim::Space::Io) && (A.Address == 0x3F8)) {
                              Printed = true;
                              DebugPrint (kError, "<same>");
                            }
                          };

  DebugPrint (kError, "again");
  ASSERT_TRUE (Printed);
  EXPECT_EQ (Platform.Com1.Transmitted (), "f<other>irstagain");
}

} // namespace
