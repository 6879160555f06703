/** @file
  The PEI memory log: one GUID HOB built by the first message that finds a
  HOB list, records before and after permanent memory was found in order,
  the S3 resume rule, and what a PEI message costs in HOB list walks.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PeiDebugLibTest.hpp"

#include <Bench/MemoryLog.hpp>

#include <functional>

#include <pthread.h>

extern "C" {
#include <Guid/DabrelMemoryLog.h>

extern EFI_GUID  gEfiPeiMemoryDiscoveredPpiGuid;
}

class PeiMemoryLogTest : public PeiDebugLibTest {
protected:
  /// The memory log HOBs of the list.
  std::vector<EFI_HOB_GUID_TYPE *> LogHobs () { return Platform.Pei.GuidHobs (gDabrelMemoryLogGuid); }

  /// The first log HOB, read as an outside reader would.
  Bench::LogView Log ()
  {
    auto  Hobs = LogHobs ();

    if (Hobs.empty ()) {
      return Bench::LogView ();
    }

    return Bench::ReadLog (Hobs[0] + 1, Hobs[0]->Header.HobLength - sizeof (EFI_HOB_GUID_TYPE));
  }

  EFI_HOB_HANDOFF_INFO_TABLE *Handoff () { return (EFI_HOB_HANDOFF_INFO_TABLE *)Platform.Pei.HobList (); }

  int    mMemoryDiscovered = 0;
};

TEST_F (PeiMemoryLogTest, RecordsBeforeAndAfterMemoryKeepTheirOrderAndPhase) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);   // the UARTs take errors only
  Print (DEBUG_INFO, "in temporary RAM\n");
  Print (DEBUG_ERROR, "still before memory\n");
  Platform.Pei.InstallPpi (gEfiPeiMemoryDiscoveredPpiGuid, &mMemoryDiscovered);
  Print (DEBUG_VERBOSE, "in permanent memory\n");

  ASSERT_EQ (LogHobs ().size (), 1u) << "one log HOB per boot";
  EXPECT_EQ (LogHobs ()[0]->Header.HobLength, sizeof (EFI_HOB_GUID_TYPE) + FixedPcdGet32 (PcdMemoryLogPeiSize));

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  ASSERT_EQ (V.Records.size (), 3u);
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>({ "in temporary RAM\n", "still before memory\n", "in permanent memory\n" }));
  EXPECT_EQ (V.Records[0].Phase, 1);
  EXPECT_EQ (V.Records[1].Phase, 1);
  EXPECT_EQ (V.Records[2].Phase, 2);
  EXPECT_EQ (V.Records[0].Level, (uint32_t)DEBUG_INFO);
  EXPECT_EQ (V.Records[2].Level, (uint32_t)DEBUG_VERBOSE);
  EXPECT_EQ (V.Records[0].Module, "PeiMemoryLog");
  EXPECT_LT (V.Records[0].TimeStamp, V.Records[2].TimeStamp);
  EXPECT_EQ (Platform.Com1.Transmitted (), "still before memory\n");
}

TEST_F (PeiMemoryLogTest, MemoryFoundIsNotedInTheLog) {
  Platform.Pei.InstallPpi (gEfiPeiMemoryDiscoveredPpiGuid, &mMemoryDiscovered);
  Print (DEBUG_INFO, "one\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (V.Flags & 2u, 2u);
  ASSERT_EQ (V.Records.size (), 1u);
  EXPECT_EQ (V.Records[0].Phase, 2);
}

struct BootModeCase {
  const char         *Name;
  EFI_BOOT_MODE      Mode;
  bool               Logged;
};

void
PrintTo (const BootModeCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class PeiMemoryLogBootModeTest : public PeiMemoryLogTest, public ::testing::WithParamInterface<BootModeCase> {};

TEST_P (PeiMemoryLogBootModeTest, S3ResumeWritesNoRecord) {
  const BootModeCase  &C = GetParam ();

  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Handoff ()->BootMode = C.Mode;
  Print (DEBUG_ERROR, "resume line\n");
  EXPECT_EQ (LogHobs ().size (), C.Logged ? 1u : 0u);
  EXPECT_EQ (Platform.Com1.Transmitted (), "resume line\n") << "the UARTs take it whatever the boot mode";
}

INSTANTIATE_TEST_SUITE_P (
  Modes,
  PeiMemoryLogBootModeTest,
  ::testing::Values (
    BootModeCase{ "FullConfiguration", BOOT_WITH_FULL_CONFIGURATION, true },
    BootModeCase{ "Recovery", BOOT_IN_RECOVERY_MODE, true },
    BootModeCase{ "S3Resume", BOOT_ON_S3_RESUME, false }
    ),
  [](const ::testing::TestParamInfo<BootModeCase> &I) { return std::string (I.param.Name); }
  );

TEST_F (PeiMemoryLogTest, S3ResumeLeavesAnEarlierLogHobAsItWas) {
  Print (DEBUG_INFO, "before the boot mode was known\n");

  const Bench::LogView  Before = Log ();

  Handoff ()->BootMode = BOOT_ON_S3_RESUME;
  Print (DEBUG_INFO, "after\n");
  EXPECT_EQ (Bench::LogTexts (Log ()), Bench::LogTexts (Before));
  EXPECT_EQ (Log ().Used, Before.Used);
}

TEST_F (PeiMemoryLogTest, NoHobListNoRecordAndNoHob) {
  Sim::Platform  &P = Platform;

  P.Pei.~PeiServices ();
  new (&P.Pei) Sim::PeiServices ();    // the PEI core before its memory services
  ReadyPorts ();
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Print (DEBUG_ERROR, "early\n");
  EXPECT_EQ (Platform.Pei.CreateHobCalls (), 0u);
  EXPECT_EQ (Platform.Com1.Transmitted (), "early\n");
}

TEST_F (PeiMemoryLogTest, HobThatDoesNotFitIsNotAskedFor) {
  //
  // Leave less free memory than the log HOB needs: the PEI core would
  // refuse it with a message of its own, which would come back here.
  //
  Handoff ()->EfiFreeMemoryTop = Handoff ()->EfiFreeMemoryBottom + FixedPcdGet32 (PcdMemoryLogPeiSize);
  Print (DEBUG_INFO, "no room\n");
  EXPECT_TRUE (LogHobs ().empty ());
  EXPECT_EQ (Platform.Pei.CreateHobCalls (), StateHobs ().size () + MaskStateHobs ().size ())
    << "only the state HOBs, which fit, were asked for";
  EXPECT_EQ (MaskStateHobs ().size (), 1u) << "the mask policy keeps what it resolved";
}

/// Run Body on a thread whose stack is [Base, Base + Bytes).
static void
RunOnStack (void *Base, size_t Bytes, const std::function<void ()> &Body)
{
  pthread_attr_t  Attr;
  pthread_t       Thread;

  ASSERT_EQ (pthread_attr_init (&Attr), 0);
  ASSERT_EQ (pthread_attr_setstack (&Attr, Base, Bytes), 0);
  ASSERT_EQ (
    pthread_create (
      &Thread,
      &Attr,
      [](void *Arg) -> void * {
    (*(const std::function<void ()> *)Arg)();
    return nullptr;
  },
      (void *)&Body
      ),
    0
    );
  pthread_join (Thread, nullptr);
  pthread_attr_destroy (&Attr);
}

struct StackCase {
  const char    *Name;
  long          Spare;      ///< Free memory beyond the log HOB and the 4 KiB it leaves behind.
  long          Gap;        ///< Bytes from the free memory's top to the stack; below it when negative.
  bool          Logged;
};

void
PrintTo (const StackCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class PeiMemoryLogStackTest : public PeiMemoryLogTest, public ::testing::WithParamInterface<StackCase> {};

TEST_P (PeiMemoryLogStackTest, TemporaryRamLogStaysClearOfTheStack) {
  //
  // Temporary RAM as OVMF's SEC lays it out: the HOB space, and the stack
  // above it, growing down toward it. The PEIM's stack is 20 KiB of the
  // HOB buffer above the free memory's top, or inside the free memory; a
  // PEIM may take 32 KiB of stack below the message that builds the log
  // (MtrrLib's one frame takes up to 29 KiB), so right above the free
  // memory, or right above the log inside it, that stack would reach into
  // the log.
  //
  const StackCase  &C         = GetParam ();
  const size_t     LogHob     = sizeof (EFI_HOB_GUID_TYPE) + FixedPcdGet32 (PcdMemoryLogPeiSize);
  const size_t     StackBytes = 20 * 1024;

  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Handoff ()->EfiFreeMemoryTop = Handoff ()->EfiFreeMemoryBottom + LogHob + 4096 + C.Spare;

  const UINTN  Stack = ALIGN_VALUE ((UINTN)(Handoff ()->EfiFreeMemoryTop + C.Gap), 4096);

  ASSERT_LE (Stack + StackBytes, (UINTN)Platform.Pei.BufferEnd ()) << "the stack lies in the HOB buffer";
  if (C.Gap < 0) {
    ASSERT_GE (Stack, (UINTN)Handoff ()->EfiFreeMemoryBottom);
    ASSERT_LE (Stack + StackBytes, (UINTN)Handoff ()->EfiFreeMemoryTop) << "the stack lies inside the free memory";
  }

  RunOnStack ((VOID *)Stack, StackBytes, [this] { Print (DEBUG_ERROR, "before memory\n"); });

  ASSERT_EQ (LogHobs ().size (), C.Logged ? 1u : 0u);
  if (C.Logged) {
    EXPECT_EQ (Bench::LogTexts (Log ()), std::vector<std::string>({ "before memory\n" }));
    EXPECT_LE ((UINTN)LogHobs ()[0] + LogHob, Stack) << "the log HOB reaches into the stack";
  }

  EXPECT_EQ (Platform.Com1.Transmitted (), "before memory\n") << "the UARTs take it either way";
}

INSTANTIATE_TEST_SUITE_P (
  Layouts,
  PeiMemoryLogStackTest,
  ::testing::Values (
    StackCase{ "StackFarAbove", 1024, 64 * 1024, true },
    StackCase{ "StackRightAbove", 1024, 0, false },
    StackCase{ "StackFarAboveReserveShort", -8, 64 * 1024, false },
    //
    // A stack inside the free memory (a SEC that puts it in the HOB
    // space's upper part) grows down toward the HOBs just the same: the
    // log needs the allowance below it whether or not the free memory's
    // top lies above it.
    //
    StackCase{ "StackInsideFreeMemoryFarAbove", 64 * 1024, -32 * 1024, true },
    StackCase{ "StackInsideFreeMemoryRightAbove", 64 * 1024, -64 * 1024, false }
    ),
  [](const ::testing::TestParamInfo<StackCase> &I) { return std::string (I.param.Name); }
  );

TEST_F (PeiMemoryLogTest, FullLogInTemporaryRamCountsTheRest) {
  unsigned  Printed = 0;

  for ( ; Printed < 1000 && Log ().Lost == 0; Printed++) {
    Print (DEBUG_INFO, "pei message " + std::to_string (Printed) + "\n");
  }

  Print (DEBUG_INFO, "x");
  Printed++;

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (LogHobs ().size (), 1u) << "temporary RAM holds one log HOB";
  EXPECT_EQ (V.Lost, 2u);
  EXPECT_EQ (V.Records.size () + 2, Printed);
  EXPECT_EQ (V.Records.back ().Text, "pei message " + std::to_string (Printed - 3) + "\n");
}

TEST_F (PeiMemoryLogTest, InPermanentMemoryAFullLogHobIsFollowedByAnother) {
  //
  // Temporary RAM fills its log and loses records; once memory is found
  // the records go on in a second HOB, in order, nothing lost.
  //
  unsigned  Before = 0;

  for ( ; Before < 1000 && Log ().Lost == 0; Before++) {
    Print (DEBUG_INFO, "early " + std::to_string (Before) + "\n");
  }

  Platform.Pei.InstallPpi (gEfiPeiMemoryDiscoveredPpiGuid, &mMemoryDiscovered);

  const unsigned  After = 300;    // more than one HOB holds

  for (unsigned Index = 0; Index < After; Index++) {
    Print (DEBUG_INFO, "late " + std::to_string (Index) + "\n");
  }

  auto  Hobs = LogHobs ();

  ASSERT_GE (Hobs.size (), 3u);

  std::vector<std::string>  Late;
  uint32_t                  Lost = 0;

  for (size_t Index = 0; Index < Hobs.size (); Index++) {
    Bench::LogView  V = Bench::ReadLog (Hobs[Index] + 1, Hobs[Index]->Header.HobLength - sizeof (EFI_HOB_GUID_TYPE));

    ASSERT_TRUE (V.Valid) << "HOB " << Index << ": " << V.Fault;
    Lost += V.Lost;
    for (const Bench::LogRecord &R : V.Records) {
      if (R.Text.rfind ("late ", 0) == 0) {
        EXPECT_EQ (R.Phase, 2);
        Late.push_back (R.Text);
      }
    }
  }

  EXPECT_EQ (Lost, 1u) << "only the one temporary RAM could not hold";
  ASSERT_EQ (Late.size (), After);
  for (unsigned Index = 0; Index < After; Index++) {
    ASSERT_EQ (Late[Index], "late " + std::to_string (Index) + "\n");
  }
}

TEST_F (PeiMemoryLogTest, LaterLogHobLeavesThePeimsAMargin) {
  Platform.Pei.InstallPpi (gEfiPeiMemoryDiscoveredPpiGuid, &mMemoryDiscovered);
  Print (DEBUG_INFO, "first\n");
  Handoff ()->EfiFreeMemoryTop = Handoff ()->EfiFreeMemoryBottom + 64 * 1024;
  for (unsigned Index = 0; Index < 200; Index++) {
    Print (DEBUG_INFO, "message " + std::to_string (Index) + "\n");
  }

  EXPECT_EQ (LogHobs ().size (), 1u);
  EXPECT_GT (Log ().Lost, 0u);
}

TEST_F (PeiMemoryLogTest, MessageWalksTheHobListAFixedNumberOfTimes) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Platform.Pei.InstallPpi (gEfiPeiMemoryDiscoveredPpiGuid, &mMemoryDiscovered);
  Print (DEBUG_ERROR, "first\n");

  std::vector<size_t>  Walks;

  for (size_t Length : { 1, 40, 255 }) {
    const size_t  Before = Platform.Pei.GetHobListCalls ();

    Print (DEBUG_ERROR, std::string (Length, 'w'));
    Walks.push_back (Platform.Pei.GetHobListCalls () - Before);
  }

  EXPECT_EQ (Walks, (std::vector<size_t>{ Walks[0], Walks[0], Walks[0] })) << "walks grow with the message";
  EXPECT_LE (Walks[0], 4u) << "the memory log, the mask, the state HOB and the write: one look-up each";
}
