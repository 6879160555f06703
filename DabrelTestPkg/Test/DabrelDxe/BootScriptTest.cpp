/** @file
  The S3 boot-script records of the End-of-DXE application: each performed
  entry is recorded through the S3 Save State protocol as one 32-bit memory
  read-modify-write, right after its register write and in table order,
  without any bus access of its own; an entry whose address the GCD memory
  map shows as RAM is performed but not recorded.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DabrelDxeTest.hpp"

#include <Sim/S3SaveState.hpp>

#include <map>

using Sim::MemReadWrite32;
using Sim::MmioRd;
using Sim::MmioWr;

namespace {

constexpr uint64_t  RegA   = 0xFED40000;
constexpr uint64_t  RegB   = 0xFED40004;
constexpr uint64_t  RegBad = 0xFED40100;

/// A register on a page of its own, whose GCD type the tests choose.
constexpr uint64_t  RegPage = 0xFED41000;

/// Level bits the debug mask needs for the recording's own messages.
constexpr uint32_t  ErrorAndInfo = 0x80000040;

} // namespace

///
/// The image is resident on a platform with S3 support (a save-state
/// protocol installed); the tests publish entries as a producer does.
///
class BootScriptTest : public DabrelDxeTest {
protected:
  ///
  /// Start the image under a CMOS debug mask (the image settles its mask
  /// in its constructor).
  ///
  void Start (uint32_t Mask = ErrorAndInfo)
  {
    Platform.Cmos.SetLe (0x7A, Mask, 4);
    ASSERT_EQ (StartImage (), EFI_SUCCESS);
  }

  void Queue (std::vector<DABREL_ENTRY> &Entries)
  {
    Table ()->Count   = (UINT32)Entries.size ();
    Table ()->Entries = Entries.empty () ? 0 : (UINT64)(UINTN)Entries.data ();
  }

  void Preset (const std::vector<std::pair<uint64_t, uint32_t>> &Registers)
  {
    for (auto &R : Registers) {
      Platform.Bus.Poke (R.first, R.second);
    }
  }

  /// Debug text on the UARTs, with the UART library's CR before each LF
  /// (COM1 = COM2 is checked too).
  std::string Text () const
  {
    EXPECT_EQ (Platform.Com1.Transmitted (), Platform.Com2.Transmitted ());
    return Platform.Com1.Transmitted ();
  }

  Sim::S3SaveState    SaveState;
};

//
// A table of cases: registers before End of DXE, the table, the register
// trace it must give (exactly as without recording), the records in order,
// and an assertion that an invalid entry raises.
//
struct RecordCase {
  const char                                     *Name;
  std::vector<std::pair<uint64_t, uint32_t>>     Initial;
  std::vector<DABREL_ENTRY>                      Entries;
  std::vector<Sim::Access>                       Trace;
  std::vector<Sim::BootScriptWrite>              Records;
  const char                                     *Assertion;
  const char                                     *Rejection;   ///< The rejected entry's line, or nullptr.
};

class RecordTest : public BootScriptTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P (RecordTest, EachPerformedEntryIsOneReadModifyWriteRecordInTableOrder) {
  RecordCase  C       = GetParam ();
  auto        Entries = C.Entries;

  Start ();
  ASSERT_EQ (SaveState.Install (Platform.Protocols), EFI_SUCCESS);
  Preset (C.Initial);
  Queue (Entries);
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (Platform.Bus.RegisterTrace (), C.Trace);
  EXPECT_EQ (SaveState.Calls, C.Records);

  //
  // Each record comes right after the register write of its own entry and
  // before the next entry's read (an assertion's output may sit in
  // between, so only plain-register accesses are counted); all at the
  // notification's TPL.
  //
  const auto  &Trace = Platform.Bus.Trace ();

  for (size_t Index = 0; Index < SaveState.Calls.size (); Index++) {
    size_t  Before = SaveState.Calls[Index].TraceLength;
    size_t  Mmio   = 0;

    ASSERT_GT (Before, 0u);
    ASSERT_LE (Before, Trace.size ());
    for (size_t At = 0; At < Before; At++) {
      Mmio += ((Trace[At].Where == Sim::Space::Mmio) && (Trace[At].Target == nullptr)) ? 1 : 0;
    }

    EXPECT_EQ (Mmio, 2 * (Index + 1)) << "record " << Index;
    EXPECT_EQ (Trace[Before - 1], C.Trace[2 * Index + 1]) << "record " << Index;
    EXPECT_EQ (SaveState.Calls[Index].Tpl, (EFI_TPL)TPL_NOTIFY) << "record " << Index;
  }

  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  if (C.Assertion == nullptr) {
    ExpectNoAssertion ();
  } else {
    ExpectAssertions ({ { "DabrelLib.c", C.Assertion } });
  }

  //
  // Resume: the registers come back at their values before End of DXE (as
  // a reset would leave them), the executor replays the script, and every
  // register holds what End of DXE left.
  //
  std::map<uint64_t, uint32_t>  AfterBoot;

  for (const Sim::Access &A : C.Trace) {
    AfterBoot[A.Address] = Platform.Bus.Peek (A.Address);
  }

  Preset (C.Initial);
  SaveState.Replay (Platform.Bus);
  for (auto &R : AfterBoot) {
    EXPECT_EQ (Platform.Bus.Peek (R.first), R.second) << "register 0x" << std::hex << R.first << " after replay";
  }

  //
  // Nothing is reported on success but the counts; a rejected entry is
  // named by its index with the precondition it breaks, after its
  // assertion, so that a build without assertions says so too. Every
  // performed write was recorded.
  //
  std::string  Lines = Text ();

  for (size_t At; (At = Lines.find ("ASSERT [")) != std::string::npos;) {
    Lines.erase (At, Lines.find ('\n', At) + 1 - At);
  }

  const std::string  Rejection = (C.Rejection != nullptr) ? std::string ("DabrelDxe: End of DXE: ") + C.Rejection + "\r\n" : "";

  EXPECT_EQ (Lines, Rejection + EndOfDxeLine ((unsigned)C.Records.size (), C.Assertion != nullptr ? 1 : 0, (unsigned)C.Records.size ()));
}

INSTANTIATE_TEST_SUITE_P (
  Tables,
  RecordTest,
  ::testing::Values (
    RecordCase{ "Empty", {}, {}, {}, {}, nullptr, nullptr },
    //
    // Overlapping fields of one register: replayed in the other order the
    // register would end as 0xA5A5AB23, not 0xA5A5A233.
    //
    RecordCase{
      "OverlappingFieldsOfOneRegister",
      { { RegA, 0xA5A5A5A5 } },
      { { RegA, 0, 8, 0x23 }, { RegA, 4, 8, 0x23 } },
      { MmioRd (RegA, 0xA5A5A5A5), MmioWr (RegA, 0xA5A5A523), MmioRd (RegA, 0xA5A5A523), MmioWr (RegA, 0xA5A5A233) },
      { MemReadWrite32 (RegA, 0x00000023, 0xFFFFFF00), MemReadWrite32 (RegA, 0x00000230, 0xFFFFF00F) },
      nullptr
    },
    RecordCase{
      "FullWidth",
      { { RegA, 0xFFFFFFFF } },
      { { RegA, 0, 32, 0x12345678 } },
      { MmioRd (RegA, 0xFFFFFFFF), MmioWr (RegA, 0x12345678) },
      { MemReadWrite32 (RegA, 0x12345678, 0x00000000) },
      nullptr
    },
    RecordCase{
      "TopBitCleared",
      { { RegA, 0xFFFFFFFF } },
      { { RegA, 31, 1, 0 } },
      { MmioRd (RegA, 0xFFFFFFFF), MmioWr (RegA, 0x7FFFFFFF) },
      { MemReadWrite32 (RegA, 0x00000000, 0x7FFFFFFF) },
      nullptr
    },
    RecordCase{
      "ValueEqualToContentsIsStillRecorded",
      { { RegA, 0x000000F0 } },
      { { RegA, 4, 4, 0xF } },
      { MmioRd (RegA, 0xF0), MmioWr (RegA, 0xF0) },
      { MemReadWrite32 (RegA, 0x000000F0, 0xFFFFFF0F) },
      nullptr
    },
    RecordCase{
      "TableOrderNotAddressOrder",
      { { RegA, 0 }, { RegB, 0xFFFF0000 } },
      { { RegB, 16, 16, 0x1234 }, { RegA, 8, 8, 0x77 } },
      { MmioRd (RegB, 0xFFFF0000), MmioWr (RegB, 0x12340000), MmioRd (RegA, 0), MmioWr (RegA, 0x7700) },
      { MemReadWrite32 (RegB, 0x12340000, 0x0000FFFF), MemReadWrite32 (RegA, 0x00007700, 0xFFFF00FF) },
      nullptr
    },
    //
    // An entry rejected at End of DXE is neither performed nor recorded;
    // the entries around it are both.
    //
    RecordCase{
      "ValueWiderThanFieldBetweenTwoValid",
      { { RegA, 0 }, { RegB, 0 }, { RegBad, 0xCAFEF00D } },
      { { RegA, 0, 8, 0x11 }, { RegBad, 0, 4, 0x10 }, { RegB, 24, 8, 0x22 } },
      { MmioRd (RegA, 0), MmioWr (RegA, 0x11), MmioRd (RegB, 0), MmioWr (RegB, 0x22000000) },
      { MemReadWrite32 (RegA, 0x00000011, 0xFFFFFF00), MemReadWrite32 (RegB, 0x22000000, 0x00FFFFFF) },
      "Value",
      "entry 1 rejected: the value does not fit in the field"
    },
    RecordCase{
      "UnalignedAddress",
      { { RegA, 0 }, { RegBad, 0 } },
      { { RegBad + 2, 0, 8, 0x1 }, { RegA, 0, 1, 1 } },
      { MmioRd (RegA, 0), MmioWr (RegA, 0x1) },
      { MemReadWrite32 (RegA, 0x00000001, 0xFFFFFFFE) },
      "Address & 3",
      "entry 0 rejected: the address is not a multiple of 4"
    },
    RecordCase{
      "ZeroWidth",
      { { RegA, 0 }, { RegBad, 0 } },
      { { RegA, 0, 1, 1 }, { RegBad, 4, 0, 0 } },
      { MmioRd (RegA, 0), MmioWr (RegA, 0x1) },
      { MemReadWrite32 (RegA, 0x00000001, 0xFFFFFFFE) },
      "BitWidth",
      "entry 1 rejected: the field is 0 bits wide"
    }
    ),
  [] (const ::testing::TestParamInfo<RecordCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A platform without S3 support: no record, no error, the same register
// trace, and one informational line before the counts.
//
TEST_F (BootScriptTest, AbsentProtocolIsOneInformationalLineBeforeTheCounts) {
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x42 }, { RegB, 8, 8, 0x17 } };

  Start ();
  Queue (Entries);
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (
    Platform.Bus.RegisterTrace (),
    (std::vector<Sim::Access>{ MmioRd (RegA, 0), MmioWr (RegA, 0x42), MmioRd (RegB, 0), MmioWr (RegB, 0x1700) })
    );
  EXPECT_EQ (Text (), "DabrelDxe: no S3 Save State protocol; register writes not recorded for S3 resume\r\n" + EndOfDxeLine (2, 0, 0));
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectNoAssertion ();
}

TEST_F (BootScriptTest, AbsentProtocolIsSilentUnderAnErrorMask) {
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x42 } };

  Start (0x80000000);
  Queue (Entries);
  SignalEndOfDxe ();

  EXPECT_EQ (Text (), "");
  EXPECT_EQ (Platform.Bus.Peek (RegA), 0x42u);
  ExpectNoAssertion ();
}

//
// Refused records: every entry is still performed, the later ones are
// still offered to the boot script, and the failure is one DEBUG_ERROR line
// after the last register write, whatever the number of refusals.
//
struct FailureCase {
  const char                      *Name;
  std::map<size_t, EFI_STATUS>    Fail;
  size_t                          Recorded;
  const char                      *Line;
};

class RecordFailureTest : public BootScriptTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P (RecordFailureTest, IsReportedOnceAndChangesNoRegisterWrite) {
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x42 }, { RegB, 8, 8, 0x17 }, { RegA, 16, 16, 0xBEEF } };

  Start ();
  SaveState.FailCall = GetParam ().Fail;
  ASSERT_EQ (SaveState.Install (Platform.Protocols), EFI_SUCCESS);
  Queue (Entries);
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (
    Platform.Bus.RegisterTrace (),
    (std::vector<Sim::Access>{ MmioRd (RegA, 0), MmioWr (RegA, 0x42), MmioRd (RegB, 0), MmioWr (RegB, 0x1700),
                               MmioRd (RegA, 0x42), MmioWr (RegA, 0xBEEF0042) })
    );
  EXPECT_EQ (
    SaveState.Calls,
    (std::vector<Sim::BootScriptWrite>{ MemReadWrite32 (RegA, 0x42, 0xFFFFFF00), MemReadWrite32 (RegB, 0x1700, 0xFFFF00FF),
                                        MemReadWrite32 (RegA, 0xBEEF0000, 0x0000FFFF) })
    ) << "every performed entry is offered, refused or not";
  EXPECT_EQ (SaveState.Script ().size (), GetParam ().Recorded);
  EXPECT_EQ (Text (), GetParam ().Line + EndOfDxeLine (3, 0, (unsigned)GetParam ().Recorded)) << "the counts count the records taken";

  //
  // The line comes after the walk: all six register accesses precede the
  // first UART access.
  //
  const auto  &Trace = Platform.Bus.Trace ();

  for (size_t Index = 0; Index < 6 && Index < Trace.size (); Index++) {
    EXPECT_EQ (Trace[Index].Where, Sim::Space::Mmio) << "access " << Index;
  }

  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectNoAssertion ();
}

INSTANTIATE_TEST_SUITE_P (
  Refusals,
  RecordFailureTest,
  ::testing::Values (
    FailureCase{
      "FirstRefused",
      { { 0, EFI_OUT_OF_RESOURCES } },
      2,
      "DabrelDxe: S3 boot script: 1 of 3 register writes not recorded (Out of Resources); they are lost on S3 resume\r\n"
    },
    FailureCase{
      "MiddleAndLastRefusedFirstStatusNamed",
      { { 1, EFI_INVALID_PARAMETER }, { 2, EFI_OUT_OF_RESOURCES } },
      1,
      "DabrelDxe: S3 boot script: 2 of 3 register writes not recorded (Invalid Parameter); they are lost on S3 resume\r\n"
    },
    FailureCase{
      "AllRefused",
      { { 0, EFI_DEVICE_ERROR }, { 1, EFI_DEVICE_ERROR }, { 2, EFI_DEVICE_ERROR } },
      0,
      "DabrelDxe: S3 boot script: 3 of 3 register writes not recorded (Device Error); they are lost on S3 resume\r\n"
    }
    ),
  [] (const ::testing::TestParamInfo<FailureCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (BootScriptTest, SecondSignalRecordsNothingMore) {
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x42 } };

  Start ();
  ASSERT_EQ (SaveState.Install (Platform.Protocols), EFI_SUCCESS);
  Queue (Entries);
  SignalEndOfDxe ();
  ASSERT_EQ (SaveState.Calls.size (), 1u);
  SignalEndOfDxe ();

  EXPECT_EQ (SaveState.Calls.size (), 1u);
  EXPECT_EQ (Text (), EndOfDxeLine (1, 0, 1)) << "the second signal prints nothing";
}

//
// The GCD memory type of an entry's address decides whether its write is
// replayed on resume: memory-mapped I/O, reserved space and space nothing
// decodes are; RAM of every kind, a type unknown to the driver, an address
// outside the map and a platform without a DXE Services Table are not. The
// entry is performed either way, between two entries that are recorded,
// and one DEBUG_ERROR line after the walk names each write kept out.
//
enum class GcdLookup {
  Type,         ///< RegPage's page has the case's type.
  Beyond,       ///< The entry's address lies past the map.
  NoTable       ///< No DXE Services Table in the configuration table.
};

struct GcdCase {
  const char             *Name;
  GcdLookup              Lookup;
  uint32_t               Type;        ///< EFI_GCD_MEMORY_TYPE, or a value no PI release defines
  const char             *Line;       ///< nullptr: recorded, nothing reported
};

class GcdTypeTest : public BootScriptTest, public ::testing::WithParamInterface<GcdCase> {};

TEST_P (GcdTypeTest, OnlyRegistersAreRecordedAndEveryEntryIsPerformed) {
  const GcdCase   &C      = GetParam ();
  const uint64_t  Target  = (C.Lookup == GcdLookup::Beyond) ? (1ULL << 36) : RegPage;
  const bool      Records = (C.Line == nullptr);

  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x42 }, { Target, 8, 8, 0x17 }, { RegA, 16, 16, 0xBEEF } };

  Start ();
  ASSERT_EQ (SaveState.Install (Platform.Protocols), EFI_SUCCESS);
  if (C.Lookup == GcdLookup::Type) {
    Platform.Dxe.SetType (RegPage, 0x1000, C.Type);
  } else if (C.Lookup == GcdLookup::NoTable) {
    ASSERT_EQ (Platform.System.Install (gEfiDxeServicesTableGuid, nullptr), EFI_SUCCESS);
  }

  Preset ({ { RegA, 0 }, { Target, 0xFFFFFFFF } });
  Queue (Entries);
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (
    Platform.Bus.RegisterTrace (),
    (std::vector<Sim::Access>{ MmioRd (RegA, 0), MmioWr (RegA, 0x42), MmioRd (Target, 0xFFFFFFFF), MmioWr (Target, 0xFFFF17FF),
                               MmioRd (RegA, 0x42), MmioWr (RegA, 0xBEEF0042) })
    ) << "every entry is performed at End of DXE";

  //
  // Without a DXE Services Table nothing is known of any address: all three
  // writes are kept out, and each is named.
  //
  const bool                         NoMap    = (C.Lookup == GcdLookup::NoTable);
  std::vector<Sim::BootScriptWrite>  Expected;
  std::string                        Lines;

  if (!NoMap) {
    Expected.push_back (MemReadWrite32 (RegA, 0x42, 0xFFFFFF00));
    if (Records) {
      Expected.push_back (MemReadWrite32 (Target, 0x1700, 0xFFFF00FF));
    }

    Expected.push_back (MemReadWrite32 (RegA, 0xBEEF0000, 0x0000FFFF));
    Lines = Records ? std::string () : std::string (C.Line) + "\r\n";
  } else {
    const std::string  RegALine = std::string (C.Line).replace (std::string (C.Line).find ("0xFED41000"), 10, "0xFED40000") + "\r\n";

    Lines = RegALine + C.Line + "\r\n" + RegALine;
  }

  EXPECT_EQ (SaveState.Calls, Expected);
  EXPECT_EQ (Text (), Lines + EndOfDxeLine (3, 0, (unsigned)Expected.size ()));

  //
  // The line comes after the walk: all six register accesses precede the
  // first UART access.
  //
  const auto  &Trace = Platform.Bus.Trace ();

  for (size_t Index = 0; Index < 6 && Index < Trace.size (); Index++) {
    EXPECT_EQ (Trace[Index].Where, Sim::Space::Mmio) << "access " << Index;
  }

  //
  // Resume, with the memory as the OS left it: a write kept out of the
  // script leaves it alone.
  //
  Preset ({ { RegA, 0 }, { Target, 0x0BADCAFE } });
  SaveState.Replay (Platform.Bus);
  EXPECT_EQ (Platform.Bus.Peek (RegA), NoMap ? 0u : 0xBEEF0042u);
  EXPECT_EQ (Platform.Bus.Peek (Target), Records ? 0x0BAD17FEu : 0x0BADCAFEu);
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectNoAssertion ();
}

INSTANTIATE_TEST_SUITE_P (
  MemoryTypes,
  GcdTypeTest,
  ::testing::Values (
    GcdCase{ "MemoryMappedIo", GcdLookup::Type, EfiGcdMemoryTypeMemoryMappedIo, nullptr },
    GcdCase{ "Reserved", GcdLookup::Type, EfiGcdMemoryTypeReserved, nullptr },
    GcdCase{ "NonExistent", GcdLookup::Type, EfiGcdMemoryTypeNonExistent, nullptr },
    GcdCase{
      "SystemMemory", GcdLookup::Type, EfiGcdMemoryTypeSystemMemory,
      "DabrelDxe: S3 boot script: write to 0xFED41000 not recorded: the address is system memory, which the OS owns after boot; performed at End of DXE only"
    },
    GcdCase{
      "Persistent", GcdLookup::Type, EfiGcdMemoryTypePersistent,
      "DabrelDxe: S3 boot script: write to 0xFED41000 not recorded: the address is persistent memory, which the OS owns after boot; performed at End of DXE only"
    },
    GcdCase{
      "MoreReliable", GcdLookup::Type, EfiGcdMemoryTypeMoreReliable,
      "DabrelDxe: S3 boot script: write to 0xFED41000 not recorded: the address is more-reliable memory, which the OS owns after boot; performed at End of DXE only"
    },
    //
    // Type 6 is memory not yet accepted (PI 1.8), named here by value so
    // that the test builds on releases whose headers predate it; 9 is a
    // type no release defines.
    //
    GcdCase{
      "Unaccepted", GcdLookup::Type, 6,
      "DabrelDxe: S3 boot script: write to 0xFED41000 not recorded: the address is memory of GCD type 6, not a register; performed at End of DXE only"
    },
    GcdCase{
      "UnknownType", GcdLookup::Type, 9,
      "DabrelDxe: S3 boot script: write to 0xFED41000 not recorded: the address is memory of GCD type 9, not a register; performed at End of DXE only"
    },
    GcdCase{
      "OutsideTheMap", GcdLookup::Beyond, EfiGcdMemoryTypeNonExistent,
      "DabrelDxe: S3 boot script: write to 0x1000000000 not recorded: the address is not in the GCD memory map (Not Found); it is lost on S3 resume"
    },
    GcdCase{
      "NoDxeServicesTable", GcdLookup::NoTable, EfiGcdMemoryTypeMemoryMappedIo,
      "DabrelDxe: S3 boot script: write to 0xFED41000 not recorded: no DXE Services Table, so no GCD memory map to tell a register from RAM; it is lost on S3 resume"
    }
    ),
  [] (const ::testing::TestParamInfo<GcdCase> &Info) { return std::string (Info.param.Name); }
  );

//
// Writes kept out and a refused record in one table: each kept-out write
// is named in table order, then the refusal is counted among the writes
// offered only; an invalid entry is neither looked up nor named.
//
TEST_F (BootScriptTest, KeptOutWritesAreNamedInTableOrderBeforeTheRefusal) {
  constexpr uint64_t         RamB    = RegPage + 0x10;
  std::vector<DABREL_ENTRY>  Entries = {
    { RamB, 0, 8, 0x1 }, { RegA, 0, 8, 0x42 }, { RegPage, 0, 4, 0x10 }, { RegPage, 4, 4, 0x2 }, { RegB, 0, 8, 0x3 }
  };

  Start ();
  SaveState.FailCall = { { 1, EFI_OUT_OF_RESOURCES } };
  ASSERT_EQ (SaveState.Install (Platform.Protocols), EFI_SUCCESS);
  Platform.Dxe.SetType (RegPage, 0x1000, EfiGcdMemoryTypeSystemMemory);
  Queue (Entries);
  SignalEndOfDxe ();

  EXPECT_EQ (
    SaveState.Calls,
    (std::vector<Sim::BootScriptWrite>{ MemReadWrite32 (RegA, 0x42, 0xFFFFFF00), MemReadWrite32 (RegB, 0x3, 0xFFFFFF00) })
    );
  EXPECT_EQ (Platform.Bus.Peek (RamB), 0x1u);
  EXPECT_EQ (Platform.Bus.Peek (RegPage), 0x20u);

  const std::string  Text = this->Text ();
  const std::string  Ram1 = "DabrelDxe: S3 boot script: write to 0xFED41010 not recorded: the address is system memory, which the OS owns after boot; performed at End of DXE only\r\n";
  const std::string  Ram2 = "DabrelDxe: S3 boot script: write to 0xFED41000 not recorded: the address is system memory, which the OS owns after boot; performed at End of DXE only\r\n";
  const std::string  Refusal = "DabrelDxe: S3 boot script: 1 of 2 register writes not recorded (Out of Resources); they are lost on S3 resume\r\n";
  const size_t       At = Text.find (Ram1);

  ASSERT_NE (At, std::string::npos) << Text;
  EXPECT_EQ (Text.substr (At), Ram1 + Ram2 + Refusal + EndOfDxeLine (4, 1, 1)) << "after the assertion of the invalid entry";
  ExpectAssertions ({ { "DabrelLib.c", "Value" } });
}
