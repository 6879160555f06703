/** @file
  The time-stamp counter's frequency measured against the ACPI PM timer.
  The host DSC gives this module PcdMemoryLogPmTimerPort = 0x608 (Q35's)
  and no frequency of its own; the simulated processor reports none (no
  CPUID leaf 0x15 or 0x16 with a value). The fake timer at that port
  advances Step ticks per read and lets the counter advance TscPerRead
  ticks per read, so the counter's true frequency is
  3579545 * TscPerRead / Step: the header must give that, to a tenth of a
  percent, from a timer whose 24 bits wrap during the measurement; a port
  where nothing runs gives 0 after a bounded number of reads.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "MemoryLogTest.hpp"

extern "C" {
#include <Library/UnitTestHostBaseLib.h>
}

#include <cmath>

namespace {

constexpr uint64_t  kPort    = 0x608;
constexpr double    kPmHertz = 3579545.0;

/// An ACPI PM timer: a 32-bit port whose count runs Step ticks per read.
class FakePmTimer : public Sim::Device {
public:
  uint32_t    Count      = 0;
  uint32_t    Step       = 0;
  uint64_t    TscPerRead = 0;
  unsigned    Reads      = 0;

  uint64_t Read (uint64_t Offset, unsigned Width) override
  {
    Reads++;
    Count      += Step;
    Tsc::Next  += TscPerRead;
    return Count;
  }

  void Write (uint64_t Offset, unsigned Width, uint64_t Value) override
  {
  }
};

/// A processor that has CPUID leaves 0x15 and 0x16 and fills them with 0,
/// as QEMU's TCG does: no frequency of its own.
UINT32
EFIAPI
SilentCpuid (
  IN  UINT32  Index,
  OUT UINT32  *Eax OPTIONAL,
  OUT UINT32  *Ebx OPTIONAL,
  OUT UINT32  *Ecx OPTIONAL,
  OUT UINT32  *Edx OPTIONAL
  )
{
  for (UINT32 *Register : { Eax, Ebx, Ecx, Edx }) {
    if (Register != nullptr) {
      *Register = 0;
    }
  }

  if ((Index == 0) && (Eax != nullptr)) {
    *Eax = 0x16;
  }

  return Index;
}

} // namespace

class MemoryLogTimerTest : public MemoryLogFixture {
protected:
  void SetUp () override
  {
    MemoryLogFixture::SetUp ();
    mHostCpuid                         = gUnitTestHostBaseLib.X86->AsmCpuid;
    gUnitTestHostBaseLib.X86->AsmCpuid = SilentCpuid;
    Platform.Bus.Attach (Sim::Space::Io, kPort, 4, Timer);
  }

  void TearDown () override
  {
    Platform.Bus.Detach (Timer);
    gUnitTestHostBaseLib.X86->AsmCpuid = mHostCpuid;
    MemoryLogFixture::TearDown ();
  }

  UNIT_TEST_HOST_BASE_LIB_ASM_CPUID  mHostCpuid = nullptr;
  FakePmTimer    Timer;
};

struct TimerCase {
  const char    *Name;
  uint32_t      Start;
  uint32_t      Step;
  uint64_t      TscPerRead;
};

void
PrintTo (const TimerCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class MemoryLogTimerRunTest : public MemoryLogTimerTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P (MemoryLogTimerRunTest, FrequencyIsTheCountersOwn) {
  const TimerCase  &C = GetParam ();

  Timer.Count      = C.Start;
  Timer.Step       = C.Step;
  Timer.TscPerRead = C.TscPerRead;
  Start (Quiet ());

  const double    Want = kPmHertz * (double)C.TscPerRead / (double)C.Step;
  Bench::LogView  V    = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_LT (std::fabs ((double)V.TscFrequency - Want), Want / 1000) << "measured " << V.TscFrequency << " Hz, the counter runs at " << Want;
  EXPECT_GT (Timer.Reads, 3580u / C.Step) << "less than a millisecond of the timer";
}

INSTANTIATE_TEST_SUITE_P (
  Timers,
  MemoryLogTimerRunTest,
  ::testing::Values (
    TimerCase{ "WrapsIts24Bits", 0x00FFFF00, 7, 5000 },
    TimerCase{ "ThirtyTwoBitTimer", 0xFFFFFFF0, 1, 700 },
    TimerCase{ "Coarse", 0x00001234, 40, 12000 }
    ),
  [](const ::testing::TestParamInfo<TimerCase> &I) { return std::string (I.param.Name); }
  );

TEST_F (MemoryLogTimerTest, TimerThatDoesNotRunLeavesTheFrequencyUnknown) {
  Timer.Step       = 0;          // reads the same value forever, as a port with no timer does
  Timer.TscPerRead = 1;
  Start (Quiet ());

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (V.TscFrequency, 0u);
  EXPECT_LE (Timer.Reads, 4000001u) << "the poll is not bounded";
}
