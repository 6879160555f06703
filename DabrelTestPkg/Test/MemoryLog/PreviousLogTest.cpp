/** @file
  The previous boot's memory log. The host DSC gives this module
  PcdMemoryLogAddress = kRamBase, where the test maps RAM of its own and
  keeps it across the simulated boot (Pool::KeepRam): what lies there when
  the first image starts is what the boot before left. The first image
  takes those pages for its log; a log of this layout and size found there
  is copied whole, before the new log is laid out, into runtime data
  under gDabrelMemoryLogPreviousGuid and named in a locator variable;
  anything else is not.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "MemoryLogTest.hpp"

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uintptr_t  kRamBase = 0x5A0000000000ULL;   ///< The host DSC's PcdMemoryLogAddress.
constexpr size_t     kRamSize = 0x40000;
constexpr uint32_t   kLogSize = 0x20000;             ///< PcdMemoryLogSize's default.

/// RAM at kRamBase, mapped once for the process.
uint8_t *
Ram ()
{
  static uint8_t  *Mapped = nullptr;

  if (Mapped == nullptr) {
    void  *At = mmap ((void *)kRamBase, kRamSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);

    Mapped = (At == (void *)kRamBase) ? (uint8_t *)At : nullptr;
  }

  return Mapped;
}

/// The address a locator variable holds, or 0 when there is none.
uint64_t
Locator (const Sim::Platform &P, const std::u16string &Name)
{
  const auto  *Data    = P.Runtime.Find (Name, gDabrelMemoryLogGuid);
  uint64_t    Address = 0;

  for (size_t Index = 0; (Data != nullptr) && (Index < 8) && (Index < Data->size ()); Index++) {
    Address |= (uint64_t)(*Data)[Index] << (8 * Index);
  }

  return Address;
}

} // namespace

class PreviousLogTest : public MemoryLogFixture {
protected:
  void SetUp () override
  {
    MemoryLogFixture::SetUp ();
    ASSERT_NE (Ram (), nullptr) << "cannot map the test's RAM at 0x" << std::hex << kRamBase;
    std::memset (Ram (), 0, kRamSize);
    Platform.Pool.KeepRam (Ram (), kRamSize);
  }

  /// What the boot before left: a ring of the library's own making that
  /// wrapped, its last record an assertion line.
  std::vector<uint8_t> LeaveWrappedLog ()
  {
    auto  *Old = (DABREL_MEMORY_LOG *)Ram ();

    DabrelMemoryLogInit (Old, kLogSize);
    Old->Flags |= DABREL_MEMORY_LOG_FLAG_RING;
    for (unsigned Index = 0; (Old->Flags & DABREL_MEMORY_LOG_FLAG_WRAPPED) == 0 || Old->Overwritten < 100; Index++) {
      const std::string  Text = "boot one, message " + std::to_string (Index) + "\n";

      DabrelMemoryLogAppend (Old, DABREL_MEMORY_LOG_PHASE_DXE, kInfo, "OldDriver", Text.c_str (), Text.size ());
    }

    DabrelMemoryLogAppend (Old, DABREL_MEMORY_LOG_PHASE_DXE, 0x80000000, "OldDriver", "ASSERT [OldDriver] Old.c(7): FALSE\n", 35);
    return std::vector<uint8_t>(Ram (), Ram () + kLogSize);
  }

  const DABREL_MEMORY_LOG *Previous () const
  {
    return (const DABREL_MEMORY_LOG *)Platform.System.Find (gDabrelMemoryLogPreviousGuid);
  }
};

TEST_F (PreviousLogTest, ColdStartFindsNoPreviousLogAndLogsAtTheAddress) {
  Start (Quiet ());
  DebugPrint (kInfo, "first\n");

  const void             *At = Platform.System.Find (gDabrelMemoryLogGuid);
  const Sim::Allocation  *A  = Platform.Pool.Find (At);

  EXPECT_EQ (At, (const void *)Ram ()) << "the log is not at PcdMemoryLogAddress";
  ASSERT_NE (A, nullptr);
  EXPECT_EQ (A->Type, EfiRuntimeServicesData);
  EXPECT_EQ (A->Size, kLogSize);
  EXPECT_EQ (Previous (), nullptr) << "zeroed RAM taken for a log";
  EXPECT_EQ (Locator (Platform, u"DabrelMemoryLogPrevious"), 0u);
  EXPECT_EQ (Bench::LogTexts (Log ()), std::vector<std::string>{ "first\r\n" });
  EXPECT_EQ (Log ().Flags & 0x40u, 0u) << "said to be elsewhere";
}

TEST_F (PreviousLogTest, PreviousLogIsCopiedWholeBeforeTheNewOneIsLaidOut) {
  const std::vector<uint8_t>  Left = LeaveWrappedLog ();

  Start (Quiet ());
  DebugPrint (kInfo, "second boot\n");

  const DABREL_MEMORY_LOG  *Copy = Previous ();

  ASSERT_NE (Copy, nullptr) << "the previous boot's log was not kept";
  ASSERT_NE ((const void *)Copy, (const void *)Ram ());

  const Sim::Allocation  *A = Platform.Pool.Find (Copy);

  ASSERT_NE (A, nullptr);
  EXPECT_EQ (A->Type, EfiRuntimeServicesData) << "the OS could not read the copy";
  ASSERT_EQ (A->Size, kLogSize);
  EXPECT_TRUE (std::memcmp (Copy, Left.data (), kLogSize) == 0) << "the copy is not the previous boot's log byte for byte";

  Bench::LogView  Old = Bench::ReadLog (Copy, kLogSize);

  ASSERT_TRUE (Old.Valid) << Old.Fault;
  ASSERT_NE (Old.GapAt, SIZE_MAX);
  EXPECT_EQ (Old.Records.back ().Text, "ASSERT [OldDriver] Old.c(7): FALSE\n");
  EXPECT_EQ (Old.Records.front ().Text, "boot one, message 0\n");
  EXPECT_EQ (Locator (Platform, u"DabrelMemoryLogPrevious"), (uint64_t)(UINTN)Copy);

  //
  // The new log is this boot's alone, at the address.
  //
  EXPECT_EQ (Platform.System.Find (gDabrelMemoryLogGuid), (void *)Ram ());

  Bench::LogView  New = Log ();

  ASSERT_TRUE (New.Valid) << New.Fault;
  EXPECT_EQ (Bench::LogTexts (New), std::vector<std::string>{ "second boot\r\n" });
  EXPECT_EQ (New.Written, 1u);
  EXPECT_EQ (New.Lost, 0u);
}

struct LeftCase {
  const char                       *Name;
  std::function<void (uint8_t *)>  Leave;
};

void
PrintTo (const LeftCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class PreviousLogLeftTest : public PreviousLogTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P (PreviousLogLeftTest, WhatIsNotALogOfThisLayoutAndSizeIsNotKept) {
  GetParam ().Leave (Ram ());
  Start (Quiet ());
  DebugPrint (kInfo, "this boot\n");
  EXPECT_EQ (Previous (), nullptr);
  EXPECT_EQ (Locator (Platform, u"DabrelMemoryLogPrevious"), 0u);
  EXPECT_EQ (Platform.System.Find (gDabrelMemoryLogGuid), (void *)Ram ());
  EXPECT_EQ (Bench::LogTexts (Log ()), std::vector<std::string>{ "this boot\r\n" });
}

INSTANTIATE_TEST_SUITE_P (
  Left,
  PreviousLogLeftTest,
  ::testing::Values (
    LeftCase{ "RandomRam", [](uint8_t *R) {
      uint32_t  X = 0x12345678;

      for (size_t Index = 0; Index < kLogSize; Index++) {
        X        = X * 1103515245 + 12345;
        R[Index] = (uint8_t)(X >> 16);
      }
    } },
    LeftCase{ "VersionOne", [](uint8_t *R) {
      DabrelMemoryLogInit ((DABREL_MEMORY_LOG *)R, kLogSize);
      ((DABREL_MEMORY_LOG *)R)->Version = 1;
    } },
    LeftCase{ "OtherHeaderSize", [](uint8_t *R) {
      DabrelMemoryLogInit ((DABREL_MEMORY_LOG *)R, kLogSize);
      ((DABREL_MEMORY_LOG *)R)->HeaderSize = 48;
    } },
    LeftCase{ "SmallerLog", [](uint8_t *R) {
      DabrelMemoryLogInit ((DABREL_MEMORY_LOG *)R, kLogSize / 2);
    } },
    LeftCase{ "LargerThanItsPages", [](uint8_t *R) {
      DabrelMemoryLogInit ((DABREL_MEMORY_LOG *)R, kLogSize);
      ((DABREL_MEMORY_LOG *)R)->Size = kLogSize * 2;
    } }
    ),
  [](const ::testing::TestParamInfo<LeftCase> &I) { return std::string (I.param.Name); }
  );

TEST_F (PreviousLogTest, TakenAddressSendsTheLogElsewhereAndSaysSo) {
  const std::vector<uint8_t>  Left = LeaveWrappedLog ();
  VOID                        *Taken = nullptr;

  ASSERT_EQ (Platform.Pool.AllocateAt (EfiBootServicesData, Ram (), EFI_PAGE_SIZE, TPL_APPLICATION), EFI_SUCCESS);
  Taken = Ram ();
  Start (Quiet ());
  DebugPrint (kInfo, "elsewhere\n");

  const void  *At = Platform.System.Find (gDabrelMemoryLogGuid);

  ASSERT_NE (At, nullptr);
  EXPECT_NE (At, Taken);
  EXPECT_EQ (Previous (), nullptr) << "memory another owner holds was read as the previous log";
  EXPECT_EQ (Log ().Flags & 0x40u, 0x40u) << "the log does not say the next boot will not find it";
  EXPECT_EQ (Bench::LogTexts (Log ()), std::vector<std::string>{ "elsewhere\r\n" });
  EXPECT_TRUE (std::memcmp (Ram (), Left.data (), kLogSize) == 0) << "the other owner's pages were written";
}
