/** @file
  The DXE memory log: its layout as a reader outside the firmware sees it,
  every level kept while the UARTs stay quiet, one formatting for every
  sink, the text as the UARTs take it, a full log, writers at two TPLs, the
  log of an earlier image, the PEI records carried first, and the end of
  boot services.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "MemoryLogTest.hpp"

#include <cstdio>

extern "C" {
#include <Guid/EventGroup.h>
}

namespace {

/// gDabrelMemoryLogGuid as it lies in memory (EFI_GUID: three little-endian
/// fields, then eight bytes).
const uint8_t  kGuidBytes[16] = {
  0x8F, 0x6B, 0x41, 0xF3, 0x14, 0x0D, 0x3F, 0x47, 0x85, 0xCB, 0xBC, 0xD5, 0xDB, 0x1D, 0x52, 0xEB
};

// 0x20000 is 131072 bytes, header included. A build with another log size needs this constant
// changed with it.
constexpr uint32_t  kLogSize = 0x20000;   ///< PcdMemoryLogSize's default.

} // namespace

TEST_F (MemoryLogFixture, FirstImagePublishesAnEmptyLogInRuntimeData) {
  Start (Quiet ());

  const void             *Raw = Platform.System.Find (gDabrelMemoryLogGuid);
  const Sim::Allocation  *A   = Platform.Pool.Find (Raw);

  ASSERT_NE (A, nullptr) << "no configuration table entry of pool memory";
  EXPECT_EQ (A->Type, EfiRuntimeServicesData) << "the OS could not read the log";
  EXPECT_EQ (A->Size, kLogSize);

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (std::memcmp (V.Guid, kGuidBytes, 16), 0);
  EXPECT_EQ (V.Version, 2);
  EXPECT_EQ (V.HeaderSize, 64);
  EXPECT_EQ (V.Size, kLogSize);
  EXPECT_EQ (V.Used, 0u);
  EXPECT_EQ (V.Lost, 0u);
  EXPECT_EQ (V.Written, 0u);
  EXPECT_EQ (V.Flags, 0x14u) << "a ring, and only the locator set (the sim has a variable service)";
  EXPECT_TRUE (V.Records.empty ());
}

TEST_F (MemoryLogFixture, RecordLayoutByteForByte) {
  Start (Quiet ());
  Tsc::Next = 0x1122334455667788ULL;
  DebugPrint (kInfo, "abc %d\n", 7);

  const auto  *B = (const uint8_t *)Platform.System.Find (gDabrelMemoryLogGuid);

  //
  // 20 bytes of record header, "MemoryLog" (9), "abc 7\r\n" (7, the
  // formatter's line end): 36 bytes, 40 with the padding.
  //
  const uint8_t  Expected[40] = {
    40,   0,    3,    9,    0x40, 0,    0,    0,
    0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
    7,    0,    0,    0,    'M',  'e',  'm',  'o',
    'r',  'y',  'L',  'o',  'g',  'a',  'b',  'c',
    ' ',  '7',  '\r', '\n', 0,    0,    0,    0
  };

  ASSERT_NE (B, nullptr);
  EXPECT_EQ (Bench::LeAt<uint32_t>(B, 24), 40u) << "Used";
  EXPECT_EQ (std::vector<uint8_t>(B + 64, B + 104), std::vector<uint8_t>(Expected, Expected + 40));
  EXPECT_EQ (Bench::LeAt<uint32_t>(B, 56), 1u) << "Records";
  EXPECT_EQ (Platform.Com1.Transmitted (), "") << "the UARTs were to stay quiet";
  EXPECT_TRUE (Hook.Messages.empty ());
}

// A level is a UINTN but a record keeps 32 bits of it. With bit 32 alone set, nothing remains
// after the cut to 32 bits, and that message is expected in no sink. InfoAndError shows that one
// bit shared with the debug mask is enough for the UARTs, while the record keeps both bits.
struct LevelCase {
  const char    *Name;
  UINTN         Level;
  bool          Logged;
  bool          OnUarts;    ///< Under the debug mask DEBUG_ERROR.
};

// GoogleTest finds this overload by argument type and shows the case's name in a failure instead
// of a dump of its bytes.
void
PrintTo (const LevelCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class MemoryLogLevelTest : public MemoryLogFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P (MemoryLogLevelTest, EveryLevelIsLoggedWhateverTheDebugMask) {
  const LevelCase  &C = GetParam ();
  Board            B;

  B.DebugMask = (UINT32)kError;
  B.Hook      = false;
  Start (B);
  DebugPrint (C.Level, "level line\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  if (C.Logged) {
    ASSERT_EQ (V.Records.size (), 1u);
    EXPECT_EQ (V.Records[0].Level, (uint32_t)C.Level);
    EXPECT_EQ (V.Records[0].Text, "level line\r\n");
  } else {
    EXPECT_TRUE (V.Records.empty ());
  }

  EXPECT_EQ (UartText (), C.OnUarts ? "level line\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P (
  Levels,
  MemoryLogLevelTest,
  ::testing::Values (
    LevelCase{ "Init", 0x00000001, true, false },
    LevelCase{ "Warn", 0x00000002, true, false },
    LevelCase{ "Info", kInfo, true, false },
    LevelCase{ "Verbose", kVerbose, true, false },
    LevelCase{ "Error", kError, true, true },
    LevelCase{ "InfoAndError", kInfo | kError, true, true },
    LevelCase{ "OnlyAboveBit31", (UINTN)1 << 32, false, false }
    ),
  [](const ::testing::TestParamInfo<LevelCase> &I) { return std::string (I.param.Name); }
  );

// One message goes to the log, the hook, the UARTs and USB. The single format call shows that they
// share one buffer, and the bus trace shows that the record is stamped before the first byte goes
// out.
TEST_F (MemoryLogFixture, OneFormattingServesEverySinkInOrder) {
  Board  B;

  B.HookMask = (UINT32)kError;
  Start (B);

  size_t  TraceAtRead = 0;

  // Keeps the trace length at the latest stamp. With n accesses made so far the next one gets
  // index n, so a stamp taken after the first data byte would give a number above that byte's
  // index.
  Tsc::OnRead = [&] { TraceAtRead = Platform.Bus.Trace ().size (); };
  DebugPrint (kError, "all %a\n", "four");

  Bench::LogView  V = Log ();

  EXPECT_EQ (Bench::FormatCalls (), 1u);
  ASSERT_TRUE (V.Valid) << V.Fault;
  ASSERT_EQ (V.Records.size (), 1u);
  EXPECT_EQ (V.Records[0].Text, "all four\r\n");
  EXPECT_EQ (HookTexts (), std::vector<std::string>{ "all four\r\n" });
  EXPECT_EQ (UartText (), "all four\r\n");
  // "all four" and the line end are 10 characters; the length of 11 takes in the terminating NUL,
  // which the USB write carries and the other sinks' texts do not.
  EXPECT_EQ (UsbWrites (), std::vector<std::string>({ std::string ("all four\r\n", 11) }));
  ASSERT_FALSE (ThrWrites (0x3F8).empty ());
  EXPECT_LT (TraceAtRead, ThrWrites (0x3F8).front ()) << "the record was stamped after the UART write began";
}

// The log must hold the text after the line end is converted and the length is cut: 300 characters
// come out as 255 in the record and on the wire alike.
TEST_F (MemoryLogFixture, TextIsWhatTheUartsTake) {
  Board  B;

  B.Hook = false;
  Start (B);
  DebugPrint (kError, "one\n");
  DebugPrint (kError, "%a", std::string (300, 'x').c_str ());

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>({ "one\r\n", std::string (255, 'x') }));
  EXPECT_EQ (UartText (), "one\r\n" + std::string (255, 'x'));
}

namespace {

/// The number N of a "message number N ..." text, or -1.
long
MessageNumber (const std::string &Text)
{
  unsigned  N = 0;

  return (std::sscanf (Text.c_str (), "message number %u", &N) == 1) ? (long)N : -1;
}

/// A full ring's records: the head is messages 0.. in order, the gap at
/// GapAt, then messages up to the last printed, in order, with no other
/// gap; what was lost is exactly what lies between the two.
void
ExpectHeadThenNewest (const Bench::LogView &V, unsigned Printed)
{
  ASSERT_NE (V.GapAt, SIZE_MAX) << "the log never wrapped";
  ASSERT_GT (V.GapAt, 0u) << "no head kept";
  ASSERT_LT (V.GapAt, V.Records.size ()) << "nothing behind the head";
  for (size_t Index = 0; Index < V.GapAt; Index++) {
    ASSERT_EQ (MessageNumber (V.Records[Index].Text), (long)Index) << "head record " << Index;
  }

  const long  After = MessageNumber (V.Records[V.GapAt].Text);

  for (size_t Index = V.GapAt; Index < V.Records.size (); Index++) {
    ASSERT_EQ (MessageNumber (V.Records[Index].Text), After + (long)(Index - V.GapAt)) << "ring record " << Index;
  }

  EXPECT_EQ (MessageNumber (V.Records.back ().Text), (long)Printed - 1) << "the newest record is not the last message";
  EXPECT_EQ (V.Written, Printed);
  EXPECT_EQ (V.Lost, (uint32_t)(After - (long)V.GapAt)) << "lost is not what the gap holds";
  EXPECT_EQ (V.Overwritten, V.Lost);
}

} // namespace

TEST_F (MemoryLogFixture, FullLogKeepsItsHeadAndTheNewestRecordsAndCountsTheGap) {
  Start (Quiet ());

  unsigned  Printed = 0;

  //
  // Two and a half times what the log holds (a record is 80 bytes): the
  // ring goes round more than once, so its older pass is used up and
  // begins again.
  //
  for ( ; Printed < 5 * kLogSize / 2 / 80; Printed++) {
    DebugPrint (kInfo, "message number %u of a boot that fills its log\n", Printed);
  }

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (V.Flags & 0x21u, 0x20u) << "a ring is marked wrapped, never full";
  ExpectHeadThenNewest (V, Printed);

  //
  // The head is the records that end within the first quarter of the room,
  // all of them: the next one would end past it.
  //
  EXPECT_LE (V.Head, (kLogSize - 64) / 4);
  EXPECT_GT (V.Head + 80, (kLogSize - 64) / 4);

  //
  // A record far smaller than the one before still goes in, as the newest.
  //
  DebugPrint (kInfo, "x");

  Bench::LogView  W = Log ();

  ASSERT_TRUE (W.Valid) << W.Fault;
  EXPECT_EQ (W.Records.back ().Text, "x");
  EXPECT_EQ (W.Written, Printed + 1);
  EXPECT_EQ (W.Written - W.Lost, W.Records.size ());
}

TEST_F (MemoryLogFixture, InterruptInsideARecordOfAFullRingLandsAfterIt) {
  Start (Quiet ());

  unsigned  Printed = 0;

  const auto  *Raw = (const uint8_t *)Platform.System.Find (gDabrelMemoryLogGuid);

  ASSERT_NE (Raw, nullptr);
  for ( ; ((Bench::LeAt<uint32_t>(Raw, 40) & 0x20) == 0) && (Printed < 5000); Printed++) {
    DebugPrint (kInfo, "message number %u of a boot that fills its log\n", Printed);
  }

  //
  // The ring's next record takes the room of its oldest; a timer interrupt
  // inside it prints from TPL_NOTIFY, which must make its own room behind
  // it rather than write into the one being written.
  //
  Tsc::OnRead = [&] {
                  Tsc::OnRead = nullptr;
                  Platform.Cpu.RaiseInterrupt ();
                };
  Platform.Cpu.OnInterrupt = [&] {
                               EFI_TPL  Old = Platform.Events.Raise (TPL_NOTIFY);

                               DebugPrint (kInfo, "message number %u from the interrupt\n", Printed + 1);
                               Platform.Events.Restore (Old);
                             };
  Platform.Events.Raise (TPL_CALLBACK);
  DebugPrint (kInfo, "message number %u, interrupted\n", Printed);
  Platform.Events.Restore (TPL_APPLICATION);
  Printed += 2;

  Bench::LogView  V = Log ();

  EXPECT_EQ (Platform.Cpu.Interrupts (), 1u);
  ASSERT_TRUE (V.Valid) << V.Fault;
  ASSERT_GE (V.Records.size (), 2u);
  EXPECT_EQ (V.Records[V.Records.size () - 2].Text, "message number " + std::to_string (Printed - 2) + ", interrupted\r\n");
  EXPECT_EQ (V.Records.back ().Text, "message number " + std::to_string (Printed - 1) + " from the interrupt\r\n");
  ExpectHeadThenNewest (V, Printed);
}

TEST_F (MemoryLogFixture, InterruptInsideARecordLandsAfterIt) {
  Start (Quiet ());

  //
  // The first time-stamp reading comes with a timer interrupt whose handler
  // prints from TPL_NOTIFY. Taken inside the record, it would write its
  // own record into the room of the one being written.
  //
  Tsc::OnRead = [&] {
                  Tsc::OnRead = nullptr;
                  Platform.Cpu.RaiseInterrupt ();
                };
  Platform.Cpu.OnInterrupt = [&] {
                               EFI_TPL  Old = Platform.Events.Raise (TPL_NOTIFY);

                               DebugPrint (kInfo, "from the interrupt\n");
                               Platform.Events.Restore (Old);
                             };
  // The interrupted message is printed below TPL_NOTIFY, so the handler can raise to that level
  // and print as a real timer notification would. Raising the TPL to TPL_CALLBACK does not hold
  // the interrupt off; the record has to be finished with interrupts disabled.
  Platform.Events.Raise (TPL_CALLBACK);
  DebugPrint (kInfo, "the interrupted message\n");
  Platform.Events.Restore (TPL_APPLICATION);

  Bench::LogView  V = Log ();

  // The interrupt must be delivered, not dropped: it waits until the record is complete and then
  // runs once, which puts its text second.
  EXPECT_EQ (Platform.Cpu.Interrupts (), 1u);
  EXPECT_TRUE (Platform.Cpu.InterruptsEnabled ()) << "interrupts left off";
  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>({ "the interrupted message\r\n", "from the interrupt\r\n" }));
}

namespace {

VOID
EFIAPI
PrintFromNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  DebugPrint (kError, "notify\n");
}

} // namespace

// The record is written before the UARTs are touched, so a notification that breaks into the slow
// UART write finds the outer record complete and adds its own behind it. Only the log's order is
// checked, as the wire may carry the two texts mixed.
TEST_F (MemoryLogFixture, NotificationDuringTheUartWriteComesNext) {
  EFI_EVENT  Event = nullptr;
  Board      B;

  B.Hook = false;
  Start (B);
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, PrintFromNotify, nullptr, &Event), EFI_SUCCESS);
  Platform.Bus.OnAccess = [&](const Sim::Access &A) {
                            if (A.IsWrite && (A.Address == 0x3F8) && (Event != nullptr)) {
                              EFI_EVENT  Once = Event;

                              // Cleared before the signal because the notification prints to the
                              // same port: its writes come back into this hook and would signal
                              // again.
                              Event = nullptr;
                              gBS->SignalEvent (Once);
                            }
                          };
  DebugPrint (kError, "outer line\n");
  Platform.Bus.OnAccess = nullptr;

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>({ "outer line\r\n", "notify\r\n" }));
  ASSERT_EQ (V.Records.size (), 2u);
  EXPECT_LT (V.Records[0].TimeStamp, V.Records[1].TimeStamp);
}

TEST_F (MemoryLogFixture, LaterImageAppendsToTheBootsLog) {
  // Built from uint64_t so that the log starts on an 8-byte boundary; 4096 / 8 elements give the
  // 4096 bytes passed to the initializer.
  std::vector<uint64_t>  Earlier (4096 / 8, 0);
  auto                   *Log = (DABREL_MEMORY_LOG *)Earlier.data ();

  DabrelMemoryLogInit (Log, 4096);
  DabrelMemoryLogAppend (Log, DABREL_MEMORY_LOG_PHASE_DXE, kInfo, "EarlierImage", "first\n", 6);
  Platform.System.AddConfigurationTable (gDabrelMemoryLogGuid, Log);

  Start (Quiet ());
  DebugPrint (kInfo, "second\n");

  Bench::LogView  V = Bench::ReadLog (Log, 4096);

  // The first image's log is runtime services data, so an allocation of that type here would mean
  // that the entry already in the table was passed over.
  for (const Sim::Allocation &A : Platform.Pool.Allocations ()) {
    EXPECT_NE (A.Type, EfiRuntimeServicesData) << "a second log was allocated";
  }

  ASSERT_TRUE (V.Valid) << V.Fault;
  ASSERT_EQ (V.Records.size (), 2u);
  EXPECT_EQ (V.Records[0].Module, "EarlierImage");
  EXPECT_EQ (V.Records[1].Module, "MemoryLog");
  EXPECT_EQ (V.Records[1].Text, "second\r\n");
}

TEST_F (MemoryLogFixture, EntryOfAnotherLayoutIsLeftAlone) {
  std::vector<uint64_t>  Other (4096 / 8, 0);
  auto                   *Log = (DABREL_MEMORY_LOG *)Other.data ();

  DabrelMemoryLogInit (Log, 4096);
  Log->Version = 1;     // the layout before the ring, 48-byte header

  const std::vector<uint64_t>  Copy = Other;

  Platform.System.AddConfigurationTable (gDabrelMemoryLogGuid, Log);
  Start (Quiet ());
  DebugPrint (kInfo, "not logged\n");
  EXPECT_EQ (Other, Copy);
  EXPECT_EQ (Platform.System.Find (gDabrelMemoryLogGuid), (VOID *)Log);
}

TEST_F (MemoryLogFixture, PeiRecordsComeFirstInTheirOrder) {
  std::vector<uint64_t>  Pei (1024 / 8, 0);
  auto                   *PeiLog = (DABREL_MEMORY_LOG *)Pei.data ();

  DabrelMemoryLogInit (PeiLog, 1024);
  DabrelMemoryLogAppend (PeiLog, DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM, kInfo, "PlatformPei", "before memory\n", 14);
  DabrelMemoryLogAppend (PeiLog, DABREL_MEMORY_LOG_PHASE_PEI, kError, "DxeIpl", "after memory\n", 13);
  PeiLog->LostRecords = 3;
  PeiLog->Flags       = DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN;

  // The HOB carries all 1024 bytes that the log's Size field claims, not just the part in use.
  std::vector<uint8_t>  Data ((const uint8_t *)PeiLog, (const uint8_t *)PeiLog + 1024);

  Hobs.Handoff ().Guid (gDabrelMemoryLogGuid, Data).End ();
  Platform.System.InstallHobList (Hobs);
  Start (Quiet ());
  DebugPrint (kVerbose, "in DXE\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  ASSERT_EQ (V.Records.size (), 3u);
  EXPECT_EQ (V.Records[0].Phase, 1);
  EXPECT_EQ (V.Records[0].Module, "PlatformPei");
  // The bare "\n" survives because carried records are copied as they stand; only the message
  // printed in DXE passes through the formatter and gains its "\r".
  EXPECT_EQ (V.Records[0].Text, "before memory\n");
  EXPECT_EQ (V.Records[1].Phase, 2);
  EXPECT_EQ (V.Records[1].Level, (uint32_t)kError);
  EXPECT_EQ (V.Records[1].Text, "after memory\n");
  EXPECT_EQ (V.Records[2].Phase, 3);
  EXPECT_EQ (V.Records[2].Text, "in DXE\r\n");
  EXPECT_EQ (V.Lost, 3u) << "the PEI log's lost records";
  EXPECT_EQ (V.Flags & 2u, 0u) << "a PEI-only flag came along";
}

TEST_F (MemoryLogFixture, EveryPeiLogHobIsCarriedInListOrder) {
  std::vector<uint64_t>  First (512 / 8, 0);
  std::vector<uint64_t>  Second (512 / 8, 0);
  auto                   *A = (DABREL_MEMORY_LOG *)First.data ();
  auto                   *B = (DABREL_MEMORY_LOG *)Second.data ();

  DabrelMemoryLogInit (A, 512);
  DabrelMemoryLogAppend (A, DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM, kInfo, "SecCore", "one\n", 4);
  A->Flags       = DABREL_MEMORY_LOG_FLAG_FULL;   // temporary RAM lost some
  A->LostRecords = 5;
  DabrelMemoryLogInit (B, 512);
  DabrelMemoryLogAppend (B, DABREL_MEMORY_LOG_PHASE_PEI, kInfo, "DxeIpl", "two\n", 4);
  Hobs.Handoff ();
  Hobs.Guid (gDabrelMemoryLogGuid, std::vector<uint8_t>((const uint8_t *)A, (const uint8_t *)A + 512));
  // The search has to step over a HOB with another GUID and go on, rather than end at the first
  // match or the first stranger.
  Hobs.Guid (gDabrelUartStateGuid, std::vector<uint8_t>(16, 0));   // another HOB between them
  Hobs.Guid (gDabrelMemoryLogGuid, std::vector<uint8_t>((const uint8_t *)B, (const uint8_t *)B + 512));
  Hobs.End ();
  Platform.System.InstallHobList (Hobs);
  Start (Quiet ());
  DebugPrint (kInfo, "three\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>({ "one\n", "two\n", "three\r\n" }));
  EXPECT_EQ (V.Lost, 5u);
  // The full mark speaks of the small PEI buffer. Carried over, it would stop the DXE log with
  // nearly all its room free, so only the count of 5 lost records comes along.
  EXPECT_EQ (V.Flags & 1u, 0u) << "the full PEI log made the DXE log full";
}

TEST_F (MemoryLogFixture, PeiRecordsBeyondTheDxeLogsRoomKeepTheHeadAndTheNewest) {
  //
  // Three full PEI log HOBs of 60 KiB (a board that logs a lot before DXE)
  // hold more records than the DXE log's 128 KiB. The carry places them
  // one by one as messages are placed: the first of them stay as the head,
  // the newest fill the ring, and those between count as lost together
  // with those the PEI logs lost themselves; nothing is written past the
  // log's end (each record is checked against its range by the reader).
  //
  constexpr uint32_t                   kPeiLogSize = 60 * 1024;
  std::vector<std::vector<uint64_t> >  PeiLogs (3, std::vector<uint64_t>(kPeiLogSize / 8, 0));
  std::vector<std::string>             Texts;   // every PEI record's text, in order
  uint32_t                             PeiLost = 0;

  Hobs.Handoff ();
  for (std::vector<uint64_t> &Words : PeiLogs) {
    auto  *Pei = (DABREL_MEMORY_LOG *)Words.data ();

    DabrelMemoryLogInit (Pei, kPeiLogSize);
    while ((Pei->Flags & DABREL_MEMORY_LOG_FLAG_FULL) == 0) {
      char  Number[16];

      std::snprintf (Number, sizeof (Number), "pei %05zu", Texts.size ());

      const std::string  Text = Number + std::string (200, '.') + "\n";
      const uint32_t     Used = Pei->Used;

      DabrelMemoryLogAppend (Pei, DABREL_MEMORY_LOG_PHASE_PEI, kInfo, "PeiCore", Text.c_str (), Text.size ());
      if (Pei->Used != Used) {
        Texts.push_back (Text);
      }
    }

    PeiLost += Pei->LostRecords;
    Hobs.Guid (gDabrelMemoryLogGuid, std::vector<uint8_t>((const uint8_t *)Pei, (const uint8_t *)Pei + kPeiLogSize));
  }

  Hobs.End ();
  Platform.System.InstallHobList (Hobs);
  ASSERT_EQ (PeiLost, 3u) << "each full PEI log lost the one record that ended it";
  Start (Quiet ());
  DebugPrint (kInfo, "d\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  ASSERT_NE (V.GapAt, SIZE_MAX) << "the PEI records fit the DXE log";
  ASSERT_EQ (V.Records.back ().Text, "d\r\n") << "DXE's record is not the newest";

  const size_t  Ring = V.Records.size () - 1 - V.GapAt;   // the PEI records behind the gap

  EXPECT_EQ (Bench::LogTexts (V), [&] {
    std::vector<std::string>  Want (Texts.begin (), Texts.begin () + V.GapAt);

    Want.insert (Want.end (), Texts.end () - Ring, Texts.end ());
    Want.push_back ("d\r\n");
    return Want;
  }());
  EXPECT_EQ (V.Written, (uint32_t)Texts.size () + PeiLost + 1);
  EXPECT_EQ (V.Lost, (uint32_t)(Texts.size () - V.GapAt - Ring) + PeiLost);
  EXPECT_EQ (V.Overwritten, (uint32_t)(Texts.size () - V.GapAt - Ring));
  EXPECT_EQ (V.Flags & 1u, 0u) << "a ring is never marked full";
}

class MemoryLogShortHobTest : public MemoryLogFixture, public ::testing::WithParamInterface<UINT16> {};

TEST_P (MemoryLogShortHobTest, CarryStopsAtAHobShorterThanItsHeader) {
  //
  // A PEI log HOB, then a HOB of length 0 to 7, shorter than its own
  // header, as the list's last readable bytes: a list cut short, with no
  // end-of-list HOB. Its Reserved bytes read as the start of another HOB
  // (an 8-byte resource descriptor), as stale memory may. The carry keeps
  // the records before it and reads nothing behind that header: a walk
  // that stepped on from it would fault at the end of readable memory, and
  // a zero length would never move at all.
  //
  std::vector<uint64_t>  Pei (512 / 8, 0);
  auto                   *PeiLog = (DABREL_MEMORY_LOG *)Pei.data ();

  DabrelMemoryLogInit (PeiLog, 512);
  DabrelMemoryLogAppend (PeiLog, DABREL_MEMORY_LOG_PHASE_PEI, kInfo, "DxeIpl", "before it\n", 10);
  Hobs.Handoff ();
  Hobs.Guid (gDabrelMemoryLogGuid, std::vector<uint8_t>((const uint8_t *)PeiLog, (const uint8_t *)PeiLog + 512));
  Hobs.RawHeader (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, GetParam ());

  auto  *Short = (EFI_HOB_GENERIC_HEADER *)((uint8_t *)Hobs.Data () + Hobs.Size () - sizeof (EFI_HOB_GENERIC_HEADER));

  Short->Reserved = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR | (sizeof (EFI_HOB_GENERIC_HEADER) << 16);
  Platform.System.InstallGuardedHobList (Hobs);
  Start (Quiet ());
  DebugPrint (kInfo, "dxe\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>({ "before it\n", "dxe\r\n" }));
  EXPECT_EQ (V.Lost, 0u);
}

INSTANTIATE_TEST_SUITE_P (
  Lengths,
  MemoryLogShortHobTest,
  ::testing::Range<UINT16>(0, sizeof (EFI_HOB_GENERIC_HEADER)),
  [](const ::testing::TestParamInfo<UINT16> &I) { return "Length" + std::to_string (I.param); }
  );

TEST_F (MemoryLogFixture, PeiHobOfAnotherLayoutIsNotCarried) {
  std::vector<uint64_t>  Pei (1024 / 8, 0);
  auto                   *PeiLog = (DABREL_MEMORY_LOG *)Pei.data ();

  DabrelMemoryLogInit (PeiLog, 1024);
  DabrelMemoryLogAppend (PeiLog, DABREL_MEMORY_LOG_PHASE_PEI, kInfo, "Peim", "old layout\n", 11);
  PeiLog->Size = 4096;    // claims more than the HOB holds

  Hobs.Handoff ().Guid (gDabrelMemoryLogGuid, std::vector<uint8_t>((const uint8_t *)PeiLog, (const uint8_t *)PeiLog + 1024)).End ();
  Platform.System.InstallHobList (Hobs);
  Start (Quiet ());
  DebugPrint (kInfo, "dxe\n");
  EXPECT_EQ (Bench::LogTexts (Log ()), std::vector<std::string>{ "dxe\r\n" });
}

TEST_F (MemoryLogFixture, NothingIsLoggedOnceExitBootServicesBegins) {
  static const EFI_GUID  Exit = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;

  Start (Quiet ());
  DebugPrint (kInfo, "before\n");
  // Only the event group is signalled and boot services are not ended, so the notification by
  // itself has to close the log.
  Platform.Events.SignalGroup (Exit);
  DebugPrint (kInfo, "after\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>{ "before\r\n" });
  // With the log closed and the other sinks quiet, the second message must be dropped before it is
  // formatted; the one call belongs to "before".
  EXPECT_EQ (Bench::FormatCalls (), 1u) << "a message was formatted for nobody";
}

//
// The S3 boot script executor's copy, saved at ReadyToLock and restored in
// place on S3 resume, never saw the ExitBootServices notification: the log
// it points to is the OS's, and a record written there on resume would be
// the OS's memory changed behind its back.
//
TEST_F (MemoryLogFixture, CopySavedBeforeExitBootServicesLogsNothingAfterIt) {
  static const EFI_GUID  Exit = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;

  Start (Quiet ());
  DebugPrint (kInfo, "saved\n");
  // Closing the group's events takes the notification away from the library, as for a copy that
  // never received it. The simulator's event handle is the address of its record, hence the cast
  // back.
  for (const Sim::EventRecord *Ev : Platform.Events.InGroup (Exit)) {
    ASSERT_EQ (Platform.Events.Close (reinterpret_cast<EFI_EVENT>(const_cast<Sim::EventRecord *>(Ev))), EFI_SUCCESS);
  }

  // No handler is left to run here, so the silence that follows must come from a check made when
  // printing, not from a flag set by the event.
  Platform.Boot.ExitBootServices ();
  DebugPrint (kInfo, "resumed\n");

  Bench::LogView  V = Log ();

  ASSERT_TRUE (V.Valid) << V.Fault;
  EXPECT_EQ (Bench::LogTexts (V), std::vector<std::string>{ "saved\r\n" });
  EXPECT_EQ (Bench::FormatCalls (), 1u) << "a message was formatted for nobody";
}

TEST_F (MemoryLogFixture, AllocationFailureLeavesTheOtherSinks) {
  Board  B;

  B.Hook = false;
  // The first allocation during Start succeeds and the second, the log's, fails. The test depends
  // on that order: another allocation ahead of the log would take the failure instead.
  Platform.Pool.FailNext (1, EFI_OUT_OF_RESOURCES, 1);    // the wedged-port record first
  Start (B);
  DebugPrint (kError, "still on the wire\n");
  // A failed allocation must leave no table entry behind, since a later image or an outside reader
  // would follow it.
  EXPECT_EQ (Platform.System.Find (gDabrelMemoryLogGuid), nullptr);
  EXPECT_EQ (UartText (), "still on the wire\r\n");
}
