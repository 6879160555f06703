/** @file
  The DabrelLog Shell application: the memory log printed, filtered by
  level, phase and module; bad command lines refused; every Debug Mask
  instance listed with its mask, and one set for the rest of the boot.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>
#include <Bench/LibraryConstructors.hpp>
#include <Bench/MemoryLog.hpp>

extern "C" {
#include <Guid/DebugMask.h>
#include <Protocol/ShellParameters.h>
#include <Application/DabrelLog/DabrelLogInternal.h>
}

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the DabrelLog entry point on the simulated platform and judges it by its status and by the
// text it prints. The fixture builds a log of four records and points the system table's console
// at a function that collects output here. A test first publishes a log or adds mask instances,
// then calls Run, which hands over the arguments through a Shell Parameters protocol and empties
// this string, so Lines and Texts describe the latest run alone. The filter, bad-line and
// previous-log suites repeat one body over tables of cases. The tests that damage a log do so in
// place and rely on its layout: a header, then records back to back, each Size bytes long.
std::string  gConsole;

// Appends to gConsole, so a line printed in several calls comes out whole.
EFI_STATUS EFIAPI
ConsoleOutput (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *Text)
{
  for ( ; *Text != 0; Text++) {
    // Code units from 0x80 up become '?', which keeps the capture plain ASCII for comparison with
    // narrow string literals.
    gConsole.push_back (*Text < 0x80 ? (char)*Text : '?');
  }

  return EFI_SUCCESS;
}

/// A Debug Mask protocol instance of another image.
struct MaskInstance {
  // Must stay the first member: GetMask and SetMask receive a pointer to it and cast that pointer
  // to the whole MaskInstance.
  EFI_DEBUG_MASK_PROTOCOL    Protocol;
  UINTN                      Mask;
  // Counts the SetMask calls. A write of the value already held leaves Mask as it was and shows
  // only here.
  unsigned                   Sets   = 0;
  EFI_HANDLE                 Handle = nullptr;    ///< A new handle, as an image's own.
};

// Answers from the instance that This belongs to, so several instances can share this one function
// and still report different masks.
EFI_STATUS EFIAPI
GetMask (EFI_DEBUG_MASK_PROTOCOL *This, UINTN *Mask)
{
  *Mask = reinterpret_cast<MaskInstance *>(This)->Mask;
  return EFI_SUCCESS;
}

// Changes only the instance that This belongs to and counts the call, which lets a test tell "not
// called" from "called with the same mask".
EFI_STATUS EFIAPI
SetMask (EFI_DEBUG_MASK_PROTOCOL *This, UINTN Mask)
{
  reinterpret_cast<MaskInstance *>(This)->Mask = Mask;
  reinterpret_cast<MaskInstance *>(This)->Sets++;
  return EFI_SUCCESS;
}

} // namespace

class DabrelLogTest : public Bench::BenchTest {
protected:
  // The log is built but not published, so a test can add to it or damage it first, or leave it
  // out altogether. The four records differ in phase, level and module so that a filter can single
  // them out: A and D share level 0x40, C and D share the DXE phase.
  void SetUp () override
  {
    gConsole.clear ();
    // mConOut has no initializer; this leaves its other members null rather than indeterminate
    // before OutputString is set.
    std::memset (&mConOut, 0, sizeof (mConOut));
    mConOut.OutputString   = ConsoleOutput;
    Platform.St ()->ConOut = &mConOut;
    DabrelMemoryLogInit (Log (), sizeof (mLog));
    DabrelMemoryLogAppend (Log (), DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM, 0x40, "PlatformPei", "A\r\n", 3);
    DabrelMemoryLogAppend (Log (), DABREL_MEMORY_LOG_PHASE_PEI, 0x80000000, "DxeIpl", "B\r\n", 3);
    // The one record without a line end, there to show that the application adds it. Without that,
    // C and D would run together on one line.
    DabrelMemoryLogAppend (Log (), DABREL_MEMORY_LOG_PHASE_DXE, 0x00400000, "PciBusDxe", "C", 1);
    DabrelMemoryLogAppend (Log (), DABREL_MEMORY_LOG_PHASE_DXE, 0x40, "DabrelDxe", "D\r\n", 3);
    // With a frequency of 0 the times are printed as raw ticks. The test of the microsecond times
    // sets its own value.
    Log ()->TscFrequency = 0;
  }

  DABREL_MEMORY_LOG *Log () { return (DABREL_MEMORY_LOG *)mLog; }

  // Hands over the address of the fixture's own buffer, and the test of the times relies on that:
  // it changes TscFrequency after publishing and expects the next run to see it.
  void PublishLog () { Platform.System.AddConfigurationTable (gDabrelMemoryLogGuid, Log ()); }

  /// Run the application with a command line.
  EFI_STATUS Run (std::vector<std::u16string> Args)
  {
    std::vector<CHAR16 *>  Argv;

    // Argument 0 is the program's name, as the Shell passes it. It goes in before any pointer is
    // taken, since the insertion moves the strings and would leave earlier pointers stale.
    Args.insert (Args.begin (), u"DabrelLog");
    for (std::u16string &A : Args) {
      Argv.push_back ((CHAR16 *)A.c_str ());
    }

    // Argv and the strings it points to are locals of this call, so these parameters hold only
    // until Run returns; each run fills them in again.
    mParameters.Argc = Argv.size ();
    mParameters.Argv = Argv.data ();
    // The protocol is installed once per test. Later runs reuse it, since the installed interface
    // is mParameters itself and the new arguments are already in it.
    if (!mInstalled) {
      EXPECT_EQ (Platform.Protocols.Install (&Platform.ImageHandle, gEfiShellParametersProtocolGuid, &mParameters), EFI_SUCCESS);
      mInstalled = true;
    }

    gConsole.clear ();
    return DabrelLogMain (Platform.ImageHandle, Platform.St ());
  }

  /// The console's lines, without line ends.
  std::vector<std::string> Lines () const
  {
    std::vector<std::string>  Out;
    size_t                    At = 0;

    // The search resumes two characters on, past the "\r\n". Text after the last line end is not
    // returned, so a test that needs an unfinished line has to search gConsole.
    for (size_t End; (End = gConsole.find ("\r\n", At)) != std::string::npos; At = End + 2) {
      Out.push_back (gConsole.substr (At, End - At));
    }

    return Out;
  }

  /// The text of each record line (after "MODULE: ").
  std::vector<std::string> Texts () const
  {
    std::vector<std::string>  Out;

    for (const std::string &L : Lines ()) {
      size_t  At = L.find (": ");

      // Other lines can hold ": " as well, such as the application's own messages or a summary
      // with "unknown: times in ticks", so those that begin with '(' or "DabrelLog:" are dropped.
      // L[0] is read only after ": " was found, so the line is not empty.
      if ((At != std::string::npos) && (L[0] != '(') && (L.rfind ("DabrelLog:", 0) != 0)) {
        Out.push_back (L.substr (At + 2));
      }
    }

    return Out;
  }

  // Installs an instance on a new handle and returns it for the test to inspect. The tests expect
  // the application to number instances in the order they were added, from 0.
  MaskInstance *AddInstance (UINTN Mask)
  {
    auto  I = std::make_unique<MaskInstance>();

    I->Protocol.Revision     = EFI_DEBUG_MASK_REVISION;
    I->Protocol.GetDebugMask = GetMask;
    I->Protocol.SetDebugMask = SetMask;
    I->Mask                  = Mask;

    EXPECT_EQ (Platform.Protocols.Install (&I->Handle, gEfiDebugMaskProtocolGuid, &I->Protocol), EFI_SUCCESS);
    // The vector owns the instance through a pointer, so its address, already given to the
    // protocol database, stays the same when the vector grows.
    mInstances.push_back (std::move (I));
    return mInstances.back ().get ();
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL              mConOut;
  EFI_SHELL_PARAMETERS_PROTOCOL                mParameters{};
  bool                                         mInstalled = false;
  // Raw bytes that Log () casts to the log's header, hence the alignment.
  alignas (8) uint8_t                          mLog[1024];
  std::vector<std::unique_ptr<MaskInstance>>   mInstances;
};

// Four record lines and the summary make the five. The 17 characters compared are the phase padded
// to 6 columns, the 10 characters of the level and a space: "PEI   0x80000000 " for record B.
TEST_F (DabrelLogTest, EveryRecordALineWithPhaseLevelTimeAndModule) {
  PublishLog ();
  ASSERT_EQ (Run ({}), EFI_SUCCESS);

  auto  L = Lines ();

  ASSERT_EQ (L.size (), 5u) << gConsole;
  EXPECT_EQ (L[0].substr (0, 17), "PEI-T 0x00000040 ");
  EXPECT_NE (L[0].find (" PlatformPei: A"), std::string::npos);
  EXPECT_EQ (L[1].substr (0, 17), "PEI   0x80000000 ");
  EXPECT_EQ (L[2].substr (0, 17), "DXE   0x00400000 ");
  EXPECT_NE (L[2].find (" PciBusDxe: C"), std::string::npos) << "a record without a line end gets one";
  EXPECT_NE (L[4].find ("4 of 4 records shown"), std::string::npos) << L[4];
  EXPECT_NE (L[4].find ("0 lost"), std::string::npos);
}

// One command line, without the program's name, and the record texts it should leave, in log
// order.
struct FilterCase {
  const char                     *Name;
  std::vector<std::u16string>    Args;
  std::vector<std::string>       Texts;
};

// GoogleTest finds this overload through the argument's type and prints the case's name with a
// failure, where it would otherwise dump the bytes of the structure.
void
PrintTo (const FilterCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DabrelLogFilterTest : public DabrelLogTest, public ::testing::WithParamInterface<FilterCase> {};

// Comparing the whole list catches a record wrongly let through as well as one wrongly held back,
// and a change of order too.
TEST_P (DabrelLogFilterTest, OnlyTheRecordsTheFiltersLetThrough) {
  PublishLog ();
  ASSERT_EQ (Run (GetParam ().Args), EFI_SUCCESS) << gConsole;
  EXPECT_EQ (Texts (), GetParam ().Texts);
}

// Filters combine with "and". In AllThree the level 0x80000040 lets A, B and D through, phase 3
// keeps only D of these, and the module agrees. LevelDecimal's 2147483648 is 0x80000000, the level
// of B. ModuleIsWhole asks for a mere prefix of "DabrelDxe" and gets nothing, which still counts
// as success.
INSTANTIATE_TEST_SUITE_P (
  Filters,
  DabrelLogFilterTest,
  ::testing::Values (
    FilterCase{ "None", {}, { "A", "B", "C", "D" } },
    FilterCase{ "LevelInfo", { u"-l", u"0x40" }, { "A", "D" } },
    FilterCase{ "LevelDecimal", { u"-l", u"2147483648" }, { "B" } },
    FilterCase{ "PhaseDxe", { u"-p", u"3" }, { "C", "D" } },
    FilterCase{ "PhaseBeforeMemory", { u"-p", u"1" }, { "A" } },
    FilterCase{ "Module", { u"-m", u"PciBusDxe" }, { "C" } },
    FilterCase{ "ModuleIsWhole", { u"-m", u"Dabrel" }, { } },
    FilterCase{ "AllThree", { u"-l", u"0x80000040", u"-p", u"3", u"-m", u"DabrelDxe" }, { "D" } }
    ),
  [](const ::testing::TestParamInfo<FilterCase> &I) { return std::string (I.param.Name); }
  );

TEST_F (DabrelLogTest, LevelFilterTakesARecordSharingAnyBitWithIt) {
  //
  // A message may carry several level bits (the DXE core prints image
  // loads at DEBUG_INFO | DEBUG_LOAD); -l lists it when any of its bits is
  // asked for, as the debug mask lets it through, not only when all are.
  //
  DabrelMemoryLogAppend (Log (), DABREL_MEMORY_LOG_PHASE_DXE, 0x40 | 0x04, "DxeCore", "E\r\n", 3);
  // Record E has level 0x44, so it appears for 0x40 beside A and D, and alone for 0x4. A test for
  // equality would miss it both times.
  PublishLog ();

  const struct {
    std::u16string              Level;
    std::vector<std::string>    Texts;
  } Cases[] = {
    { u"0x40",       { "A", "D", "E" } },
    { u"0x4",        { "E" } },
    { u"0x80000000", { "B" } },
  };

  for (const auto &C : Cases) {
    ASSERT_EQ (Run ({ u"-l", C.Level }), EFI_SUCCESS) << gConsole;
    EXPECT_EQ (Texts (), C.Texts) << "-l " << std::string (C.Level.begin (), C.Level.end ());
  }
}

class DabrelLogBadLineTest : public DabrelLogTest, public ::testing::WithParamInterface<std::vector<std::u16string>> {};

TEST_P (DabrelLogBadLineTest, IsRefusedWithTheUsage) {
  // A real instance 0 exists, so "-set 0 0x100000000" is refused for its mask and not for want of
  // an instance.
  MaskInstance  *Instance = AddInstance (0x80000000);

  PublishLog ();
  EXPECT_EQ (Run (GetParam ()), EFI_INVALID_PARAMETER);
  EXPECT_NE (gConsole.find ("usage: DabrelLog"), std::string::npos);
  // The log is published, so a listing would show here if the application printed before it had
  // checked the line.
  EXPECT_EQ (gConsole.find ("records shown"), std::string::npos);
  EXPECT_EQ (Instance->Sets, 0u) << "a refused line set a mask";
  EXPECT_EQ (Instance->Mask, 0x80000000u);
}

// Values just outside the range stand beside malformed ones: 0x100000000 is one more than 32 bits
// hold, and phases 0 and 4 enclose the accepted 1 to 3. The suite has no name generator, so
// GoogleTest numbers the cases by position and an insertion renumbers those after it.
INSTANTIATE_TEST_SUITE_P (
  Lines,
  DabrelLogBadLineTest,
  ::testing::Values (
    std::vector<std::u16string>{ u"-l" },
    std::vector<std::u16string>{ u"-l", u"0x100000000" },
    std::vector<std::u16string>{ u"-l", u"4x" },
    std::vector<std::u16string>{ u"-p", u"4" },
    std::vector<std::u16string>{ u"-p", u"0" },
    std::vector<std::u16string>{ u"-x", u"1" },
    std::vector<std::u16string>{ u"-set", u"1" },
    std::vector<std::u16string>{ u"-set", u"one", u"0x40" },
    std::vector<std::u16string>{ u"-set", u"0", u"0x100000000" },
    std::vector<std::u16string>{ u"-masks", u"extra" },
    std::vector<std::u16string>{ u"-l", u"010" },
    std::vector<std::u16string>{ u"-l", u"0x" }
    )
  );

//
// A refused line names the argument at fault and what is wrong with it,
// before the usage; a leading zero is refused as tools/run.sh refuses it.
//
TEST_F (DabrelLogTest, ARefusedLineNamesTheArgumentAtFault) {
  const struct {
    std::vector<std::u16string>    Line;
    const char                     *Said;
  } Cases[] = {
    { { u"-l", u"zzz" },             "DabrelLog: zzz: not a number" },
    { { u"-l", u"010" },             "DabrelLog: 010: not a number (decimal without leading zeros" },
    { { u"-l", u"0x100000000" },     "DabrelLog: 0x100000000: not a 32-bit level mask" },
    { { u"-p", u"4" },               "DabrelLog: 4: not a phase" },
    { { u"-q", u"1" },               "DabrelLog: -q: not an option" },
    { { u"-m" },                     "DabrelLog: -m: wants a value" },
    { { u"-set", u"x", u"1" },       "DabrelLog: x: not an instance number" },
    { { u"-set", u"0", u"09" },      "DabrelLog: 09: not a 32-bit mask" },
    { { u"-set", u"0" },             "DabrelLog: -set takes an instance number and a mask" },
    { { u"-masks", u"1" },           "DabrelLog: 1: -masks takes no argument" },
  };

  PublishLog ();
  for (const auto &C : Cases) {
    EXPECT_EQ (Run (C.Line), EFI_INVALID_PARAMETER);
    const size_t  Said  = gConsole.find (C.Said);
    const size_t  Usage = gConsole.find ("usage: DabrelLog");

    EXPECT_NE (Said, std::string::npos) << C.Said << "\n" << gConsole;
    EXPECT_LT (Said, Usage) << "the fault comes before the usage";
  }

  // The counterpart of the refused "010": the rule against leading zeros must not catch the number
  // 0 itself.
  ASSERT_EQ (Run ({ u"-l", u"0" }), EFI_SUCCESS) << "a lone 0 is a number" << gConsole;
  ASSERT_EQ (Run ({ u"-l", u"64" }), EFI_SUCCESS) << gConsole;
}

// Nothing is published here, although SetUp has built a log.
TEST_F (DabrelLogTest, NoLogIsSaidSo) {
  EXPECT_EQ (Run ({}), EFI_NOT_FOUND);
  EXPECT_NE (gConsole.find ("no memory log"), std::string::npos);
}

TEST_F (DabrelLogTest, ABrokenRecordEndsThePrintingThere) {
  // The addresses are found by stepping over the sizes of the records before, so all three must be
  // taken before any Size is overwritten.
  auto  *First  = (DABREL_MEMORY_LOG_RECORD *)((uint8_t *)Log () + sizeof (DABREL_MEMORY_LOG));
  auto  *Second = (DABREL_MEMORY_LOG_RECORD *)((uint8_t *)First + First->Size);
  auto  *Third  = (DABREL_MEMORY_LOG_RECORD *)((uint8_t *)Second + Second->Size);

  // A walk that adds a size of 0 would stay on this record for ever. The application has to stop
  // here, with A and B already printed, and still report failure.
  Third->Size = 0;
  PublishLog ();
  EXPECT_EQ (Run ({}), EFI_NOT_FOUND);
  EXPECT_EQ (Texts (), (std::vector<std::string>{ "A", "B" }));
  EXPECT_NE (gConsole.find ("breaks the layout"), std::string::npos);
}

TEST_F (DabrelLogTest, MasksListsEveryInstanceWithItsMask) {
  AddInstance (0x80000000);
  AddInstance (0x80000040);
  ASSERT_EQ (Run ({ u"-masks" }), EFI_SUCCESS);

  auto  L = Lines ();

  ASSERT_EQ (L.size (), 2u) << gConsole;
  EXPECT_NE (L[0].find ("0x80000000"), std::string::npos);
  EXPECT_NE (L[1].find ("0x80000040"), std::string::npos);
  // The index is right-aligned in three columns, and it is the number that -set takes.
  EXPECT_EQ (L[0].substr (0, 3), "  0");
  EXPECT_EQ (L[1].substr (0, 3), "  1");
}

//
// An instance on a handle that is not an image's, as a driver that
// relocates itself and starts its copy on a handle of its own leaves it
// (EDK II's S3 boot script executor tags that handle with its file GUID):
// named by that tag, with its mask; a handle with nothing else on it stays
// "(unknown)". The protocol buffer is freed (the fixture checks that).
//
TEST_F (DabrelLogTest, MasksNamesARelocatedCopyByItsHandlesTag) {
  static const EFI_GUID  Tag = { 0x9A8D3433, 0x9FE8, 0x42B6, { 0x87, 0x0B, 0x1E, 0x31, 0xC8, 0x4E, 0xBE, 0x3B } };

  // The control case: its handle carries only the Debug Mask protocol, so there is no tag to name
  // it by.
  AddInstance (0x80000000);
  MaskInstance  *Copy = AddInstance (0x00000000);

  // The tag is a protocol GUID with a null interface. It carries no data, and its presence on the
  // handle is all the application can go by.
  ASSERT_EQ (Platform.Protocols.Install (&Copy->Handle, Tag, nullptr), EFI_SUCCESS);
  ASSERT_EQ (Run ({ u"-masks" }), EFI_SUCCESS);

  auto  L = Lines ();

  ASSERT_EQ (L.size (), 2u) << gConsole;
  EXPECT_NE (L[0].find ("(unknown)"), std::string::npos) << L[0];
  EXPECT_NE (L[1].find ("(relocated, tagged 9A8D3433-9FE8-42B6-870B-1E31C84EBE3B) 0x00000000"), std::string::npos) << L[1];
}

TEST_F (DabrelLogTest, SetChangesThatInstanceAlone) {
  // Both start with the same mask, so only the index can tell them apart. Index 1 must reach the
  // second, with exactly one call.
  MaskInstance  *First  = AddInstance (0x80000000);
  MaskInstance  *Second = AddInstance (0x80000000);

  ASSERT_EQ (Run ({ u"-set", u"1", u"0x80400002" }), EFI_SUCCESS) << gConsole;
  EXPECT_EQ (Second->Mask, 0x80400002u);
  EXPECT_EQ (Second->Sets, 1u);
  EXPECT_EQ (First->Sets, 0u);
  EXPECT_NE (gConsole.find ("0x80400002"), std::string::npos) << "the new mask is not reported";
  // With two instances, index 2 is the first that does not exist. The line itself is well formed,
  // so the answer is EFI_NOT_FOUND and not EFI_INVALID_PARAMETER.
  EXPECT_EQ (Run ({ u"-set", u"2", u"0x40" }), EFI_NOT_FOUND);
  EXPECT_EQ (First->Sets + Second->Sets, 1u);
}

//
// The previous boot's log (-previous): memory nothing vouches for, a copy
// of what the boot before left. It lies here in front of bytes that read
// as records of text "GUARD", so a reader that trusts a size or an offset
// of the header and walks past the log's room lists them.
//
struct PreviousCase {
  const char                                            *Name;
  std::function<void (DABREL_MEMORY_LOG *, uint32_t *)>  Corrupt;   ///< The log, and the offsets of its records.
  EFI_STATUS                                            Status;
  std::vector<std::string>                              Texts;
  const char                                            *Said;
};

void
PrintTo (const PreviousCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

// Adds a second, larger buffer to the fixture. The log under test keeps the header of the
// 1024-byte log, although the memory behind it goes on with readable records.
class DabrelLogPreviousTest : public DabrelLogTest, public ::testing::WithParamInterface<PreviousCase> {
protected:
  /// The previous log: the fixture's four records, then the guard.
  DABREL_MEMORY_LOG *Previous ()
  {
    alignas (8) uint8_t  Guard[1024];
    auto                 *G = (DABREL_MEMORY_LOG *)Guard;

    std::memcpy (mPrevious, mLog, sizeof (mLog));
    DabrelMemoryLogInit (G, sizeof (Guard));
    // This log is not a ring, so appending goes on until the log reports itself full.
    while ((G->Flags & DABREL_MEMORY_LOG_FLAG_FULL) == 0) {
      DabrelMemoryLogAppend (G, DABREL_MEMORY_LOG_PHASE_DXE, 0x40, "Guard", "GUARD\r\n", 7);
    }

    // The guard's header is left out, so its first record starts exactly where the 1024 bytes of
    // the copied log end. A reader that gets there by a wrong offset finds a well-formed record
    // and gives itself away by listing "GUARD".
    std::memcpy (mPrevious + sizeof (mLog), Guard + sizeof (DABREL_MEMORY_LOG), sizeof (Guard) - sizeof (DABREL_MEMORY_LOG));
    return (DABREL_MEMORY_LOG *)mPrevious;
  }

  // Needs room for the copied log and for the guard without its header: 1024 bytes, and less than
  // 1024 more.
  alignas (8) uint8_t  mPrevious[2048];
};

TEST_P (DabrelLogPreviousTest, IsRefusedOrReadUpToItsLastWholeRecord) {
  DABREL_MEMORY_LOG  *Log = Previous ();
  uint32_t           Offsets[4];
  uint32_t           At = 0;

  for (uint32_t &Offset : Offsets) {
    Offset = At;
    At    += ((DABREL_MEMORY_LOG_RECORD *)(mPrevious + sizeof (DABREL_MEMORY_LOG) + At))->Size;
  }

  // The four offsets must cover the log exactly, or the damage would land somewhere other than in
  // the intended record.
  ASSERT_EQ (At, Log->Used);
  // Damage comes last, after the sizes have served to find the offsets.
  GetParam ().Corrupt (Log, Offsets);
  Platform.System.AddConfigurationTable (gDabrelMemoryLogPreviousGuid, Log);
  EXPECT_EQ (Run ({ u"-previous" }), GetParam ().Status) << gConsole;
  EXPECT_EQ (Texts (), GetParam ().Texts) << gConsole;
  EXPECT_NE (gConsole.find (GetParam ().Said), std::string::npos) << gConsole;
}

// A plain log is listed up to the damage and then fails. C starts at offset 72 and D at 104, the
// offsets that the messages name. Taking 8 from Used leaves D incomplete, so A, B and C remain.
// UsedPastTheRoom claims the whole 2048-byte buffer, and a reader must stop after D instead of
// going on into the guard.
INSTANTIATE_TEST_SUITE_P (
  Corrupt,
  DabrelLogPreviousTest,
  ::testing::Values (
    PreviousCase{ "Whole", [](DABREL_MEMORY_LOG *, uint32_t *) {}, EFI_SUCCESS, { "A", "B", "C", "D" }, "4 of 4 records shown" },
    PreviousCase{ "BadSignature", [](DABREL_MEMORY_LOG *L, uint32_t *) { L->Guid.Data1 ^= 1; }, EFI_NOT_FOUND, { }, "no previous boot's log" },
    PreviousCase{ "OtherVersion", [](DABREL_MEMORY_LOG *L, uint32_t *) { L->Version = 1; }, EFI_NOT_FOUND, { }, "is version 1; this DabrelLog reads version 2 only" },
    PreviousCase{ "RecordSizePastTheEnd", [](DABREL_MEMORY_LOG *L, uint32_t *O) {
      ((DABREL_MEMORY_LOG_RECORD *)((uint8_t *)(L + 1) + O[2]))->Size = 1024;
    }, EFI_NOT_FOUND, { "A", "B" }, "a record at offset 72 breaks the layout" },
    PreviousCase{ "RecordSizeZero", [](DABREL_MEMORY_LOG *L, uint32_t *O) {
      ((DABREL_MEMORY_LOG_RECORD *)((uint8_t *)(L + 1) + O[2]))->Size = 0;
    }, EFI_NOT_FOUND, { "A", "B" }, "breaks the layout" },
    PreviousCase{ "UsedPastTheRoom", [](DABREL_MEMORY_LOG *L, uint32_t *) { L->Used = 2048 - sizeof (DABREL_MEMORY_LOG); }, EFI_NOT_FOUND, { "A", "B", "C", "D" }, "breaks the layout" },
    PreviousCase{ "CutInsideTheLastRecord", [](DABREL_MEMORY_LOG *L, uint32_t *) { L->Used -= 8; }, EFI_NOT_FOUND, { "A", "B", "C" }, "a record at offset 104 breaks the layout" },
    PreviousCase{ "WrappedRingOffsetsPastTheRoom", [](DABREL_MEMORY_LOG *L, uint32_t *O) {
      // The flags are set by hand on a log that never wrapped, so that the reader takes the
      // offsets below into account.
      L->Flags  |= DABREL_MEMORY_LOG_FLAG_RING | DABREL_MEMORY_LOG_FLAG_WRAPPED;
      L->Head    = O[2];
      // Used equals Head, so the newer pass is empty and only A and B, in front of Head, can be
      // listed.
      L->Used    = O[2];
      // 1200 and 1400 are in order and lie inside the 2048-byte buffer, but past the 1024 bytes of
      // the log, so following them would list guard records.
      L->Oldest  = 1200;
      L->WrapEnd = 1400;
    }, EFI_SUCCESS, { "A", "B" }, "offsets break the layout" },
    PreviousCase{ "WrappedRingOlderPassBehindTheNewer", [](DABREL_MEMORY_LOG *L, uint32_t *O) {
      L->Flags  |= DABREL_MEMORY_LOG_FLAG_RING | DABREL_MEMORY_LOG_FLAG_WRAPPED;
      L->Head    = O[1];
      // The newer pass would run from B to the end of C, while the older one is said to start at
      // C. The reader can trust neither, so just A, in front of Head, is listed, and the run still
      // succeeds.
      L->Used    = O[3];
      L->Oldest  = O[2];          // Used > Oldest: the passes overlap
      // Makes 104 + 40 = 144, beyond Oldest at 72 and within the log's room, which leaves the
      // overlap as the fault to be found.
      L->WrapEnd = L->Used + 40;
    }, EFI_SUCCESS, { "A" }, "offsets break the layout" }
    ),
  [](const ::testing::TestParamInfo<PreviousCase> &I) { return std::string (I.param.Name); }
  );

TEST_F (DabrelLogTest, AWrappedRingIsListedHeadGapOlderNewer) {
  alignas (8) uint8_t  Ring[512];
  auto                 *L = (DABREL_MEMORY_LOG *)Ring;

  DabrelMemoryLogInit (L, sizeof (Ring));
  // Set before the first append: a log without this flag fills up and stops, where a ring goes on
  // by writing over older records.
  L->Flags |= DABREL_MEMORY_LOG_FLAG_RING;
  // Forty records do not fit into 512 bytes, so the ring has to wrap. The numbered texts make both
  // a loss and a change of order visible.
  for (unsigned Index = 0; Index < 40; Index++) {
    const std::string  Text = "m" + std::to_string (Index) + "\r\n";

    DabrelMemoryLogAppend (L, DABREL_MEMORY_LOG_PHASE_DXE, 0x40, "Ring", Text.c_str (), Text.size ());
  }

  // The expected listing comes from the bench's own reader, so the test does not have to work out
  // which records survive.
  Bench::LogView  V = Bench::ReadLog (Ring, sizeof (Ring));

  ASSERT_TRUE (V.Valid) << V.Fault;
  // These two checks guard the test itself: if a change of the record size left no gap or no older
  // pass, the comparison below would hold without showing the order at issue.
  ASSERT_NE (V.GapAt, SIZE_MAX);
  ASSERT_GT (V.Oldest, V.Head) << "the older pass was used up: the case shows no older pass";
  Platform.System.AddConfigurationTable (gDabrelMemoryLogPreviousGuid, L);
  ASSERT_EQ (Run ({ u"-previous" }), EFI_SUCCESS) << gConsole;

  std::vector<std::string>  Want;

  for (const Bench::LogRecord &R : V.Records) {
    // Takes off the "\r\n" that each message was given, since Texts returns lines without it.
    Want.push_back (R.Text.substr (0, R.Text.size () - 2));
  }

  EXPECT_EQ (Texts (), Want);

  const auto    Listed = Lines ();
  // No heading is expected, so the gap line's index equals the number of records listed before it.
  // If the line is missing, find returns the end and the index becomes the number of lines, which
  // shows up as a mismatch.
  const size_t  Gap    = std::find (Listed.begin (), Listed.end (), "--- " + std::to_string (V.Overwritten) + " records written over here ---") - Listed.begin ();

  EXPECT_EQ (Gap, V.GapAt) << gConsole;
  EXPECT_NE (gConsole.find (std::to_string (V.Records.size ()) + " of " + std::to_string (V.Records.size ()) + " records shown"), std::string::npos) << gConsole;
  EXPECT_EQ (gConsole.find ("the header counts"), std::string::npos) << gConsole;
}

TEST_F (DabrelLogTest, TimesAreMicrosecondsSinceResetWhenTheFrequencyIsKnown) {
  auto  *First  = (DABREL_MEMORY_LOG_RECORD *)((uint8_t *)Log () + sizeof (DABREL_MEMORY_LOG));
  auto  *Second = (DABREL_MEMORY_LOG_RECORD *)((uint8_t *)First + First->Size);

  // At 3 GHz a microsecond is 3000 ticks: 4500000123456 / 3000 is 1500000041.152, and the fraction
  // is dropped.
  First->TimeStamp  = 4500000123456ULL;       // 1500.000041152 s at 3 GHz
  // The highest time stamp there is: divided by 3000 it gives 6148914691236517, which a 64-bit
  // product with a million would not.
  Second->TimeStamp = 0xFFFFFFFFFFFFFFFFULL;  // a product with a million would overflow
  PublishLog ();

  const struct {
    uint64_t       Frequency;
    const char     *First;
    const char     *Second;
    const char     *Summary;
  } Cases[] = {
    { 3000000000ULL, " 1500000041 PlatformPei: A", " 6148914691236517 DxeIpl: B", "times in microseconds since reset" },
    { 0,             " 4500000123456 PlatformPei: A", " 18446744073709551615 DxeIpl: B", "unknown: times in ticks" },
  };

  for (const auto &C : Cases) {
    // Only the frequency changes between the runs, so the same stamps are read once as times and
    // once as ticks.
    Log ()->TscFrequency = C.Frequency;
    ASSERT_EQ (Run ({}), EFI_SUCCESS) << gConsole;

    auto  L = Lines ();

    ASSERT_EQ (L.size (), 5u) << gConsole;
    EXPECT_NE (L[0].find (C.First), std::string::npos) << L[0];
    EXPECT_NE (L[1].find (C.Second), std::string::npos) << L[1];
    EXPECT_NE (L[4].find (C.Summary), std::string::npos) << L[4];
  }
}
