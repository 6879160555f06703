/** @file
  The CMOS reads of the UART and debug-mask libraries: the line-rate
  selector and the four debug-mask bytes. Another user of the RTC at a
  higher TPL must not get between an index write and its data read, and no
  index write may change the NMI-disable bit that the platform chose.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

extern "C" {
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
}

#include <functional>

using namespace Uart;

struct CmosReader {
  const char                                     *Name;
  std::function<uint32_t (Sim::Platform &)>      Read;       ///< Runs the reader; the value it read.
  uint32_t                                       Expected;
};

struct CmosCase {
  CmosReader    Reader;
  bool          NmiDisabled;     ///< The platform's choice, left in port 0x70.
};

void
PrintTo (const CmosCase &C, std::ostream *Os)
{
  *Os << C.Reader.Name << (C.NmiDisabled ? "NmiDisabled" : "NmiEnabled");
}

class DebugCmosTest : public DebugUartTest, public ::testing::WithParamInterface<CmosCase> {};

TEST_P (DebugCmosTest, ReadsAreWholeAndKeepTheNmiBit) {
  const CmosCase  &C    = GetParam ();
  const uint8_t   Nmi   = C.NmiDisabled ? 0x80 : 0x00;
  constexpr uint8_t  RivalIndex = 0x0C;   // RTC register C, read by the RTC's interrupt work.

  Platform.SuperIo.Set (3, 0x30, 0x01);
  Platform.Cmos.Set (0x6F, 0x06);
  Platform.Cmos.SetLe (0x7A, 0x80000040, 4);
  Platform.Cmos.Set (RivalIndex, 0x00);
  Platform.Cmos.Write (0, 1, Nmi);
  Bench::ArmCmosRival (Platform, RivalIndex);

  EXPECT_EQ (C.Reader.Read (Platform), C.Reader.Expected) << "another RTC user got between an index and its data";
  Platform.Bus.OnAccess = nullptr;

  EXPECT_GT (Platform.Cpu.Interrupts (), 0u) << "the rival never ran: interrupts were left off";
  EXPECT_TRUE (Platform.Cpu.InterruptsEnabled ());
  EXPECT_EQ (Platform.Cmos.NmiDisabled (), C.NmiDisabled);
  size_t  IndexWrites = 0;

  for (const Sim::Access &A : Platform.Bus.TraceIn (Sim::Space::Io, 0x70, 1)) {
    if (A.IsWrite) {
      IndexWrites++;
      EXPECT_EQ (A.Value & 0x80, Nmi) << "index write 0x" << std::hex << A.Value;
    }
  }

  EXPECT_GT (IndexWrites, 0u);
}

namespace {

const CmosReader  kBaudSelector{
  "BaudSelector",
  [] (Sim::Platform &P) -> uint32_t {
    EXPECT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);
    return P.Com1.Divisor ();
  },
  12
};

const CmosReader  kDebugMask{
  "DebugMask",
  [] (Sim::Platform &P) -> uint32_t {
    EXPECT_EQ (DebugMaskConstructor (P.ImageHandle, P.St ()), EFI_SUCCESS);
    return ResolveDebugMask ();
  },
  0x80000040
};

} // namespace

INSTANTIATE_TEST_SUITE_P (
  Readers,
  DebugCmosTest,
  ::testing::Values (
    CmosCase{ kBaudSelector, false },
    CmosCase{ kBaudSelector, true },
    CmosCase{ kDebugMask, false },
    CmosCase{ kDebugMask, true }
    ),
  [] (const ::testing::TestParamInfo<CmosCase> &Info) {
    return std::string (Info.param.Reader.Name) + (Info.param.NmiDisabled ? "NmiDisabled" : "NmiEnabled");
  }
  );
