/** @file
  The End-of-DXE application of the register-write table.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DabrelDxeTest.hpp"

extern "C" {
#include <Guid/DebugMask.h>
}

using Sim::MmioRd;
using Sim::MmioWr;

///
/// The image is resident; the tests publish entries in the header it made,
/// as a producer does, and the platform signals End of DXE.
///
class ApplyTest : public DabrelDxeTest {
protected:
  void SetUp () override
  {
    ASSERT_EQ (StartImage (), EFI_SUCCESS);
    ASSERT_NE (Platform.Pool.Find (Table ()), nullptr);
  }

  /// Publish Entries in the image's header.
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

  unsigned Notifies () const
  {
    return EndOfDxeEvents ().at (0)->Notifies;
  }
};

//
// Valid tables: each entry is one 32-bit read and one 32-bit write of its
// register, in table order, at TPL_NOTIFY; then the slot is 0 and the table
// is still in memory as it was.
//
struct ApplyCase {
  const char                                     *Name;
  std::vector<std::pair<uint64_t, uint32_t>>     Initial;
  std::vector<DABREL_ENTRY>                      Entries;
  std::vector<Sim::Access>                       Expected;
};

constexpr uint64_t  RegA = 0xFED40000;
constexpr uint64_t  RegB = 0xFED40004;

class ValidTableTest : public ApplyTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P (ValidTableTest, EachEntryIsOneReadThenOneWriteInTableOrder) {
  ApplyCase  C = GetParam ();

  Preset (C.Initial);
  Queue (C.Entries);
  DABREL_TABLE  *Header      = Table ();
  auto          HeaderBytes  = BytesOf (Header);
  auto          Entries      = C.Entries;

  //
  // A bus observer reads the slot at every register access: the table is
  // still published while any of its entries is performed, so the 0 comes
  // after the last write.
  //
  const uint64_t         Published = Platform.TableSlot ();
  std::vector<uint64_t>  SlotSeen;

  Platform.Bus.OnAccess = [&] (const Sim::Access &A) {
                            if (A.Where == Sim::Space::Mmio) {
                              SlotSeen.push_back (Platform.TableSlot ());
                            }
                          };
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();
  Platform.Bus.OnAccess = nullptr;

  EXPECT_EQ (SlotSeen, std::vector<uint64_t>(C.Expected.size (), Published));
  EXPECT_EQ (Notifies (), 1u);
  EXPECT_EQ (Platform.Bus.RegisterTrace (), C.Expected);
  for (const Sim::Access &A : Platform.Bus.RegisterTrace ()) {
    EXPECT_EQ (A.Tpl, (EFI_TPL)TPL_NOTIFY) << A;
  }

  EXPECT_EQ (Platform.Bus.Trace ().size (), C.Expected.size ()) << "accesses other than the table's";
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  EXPECT_EQ (BytesOf (Header), HeaderBytes);
  EXPECT_EQ (C.Entries, Entries);
  ExpectNoAssertion ();
}

INSTANTIATE_TEST_SUITE_P (
  Tables,
  ValidTableTest,
  ::testing::Values (
    ApplyCase{ "Empty", {}, {}, {} },
    ApplyCase{
      "TwoFieldsOfOneRegister",
      { { RegA, 0xA5A5A5A5 } },
      { { RegA, 0, 4, 0x3 }, { RegA, 4, 4, 0xC } },
      { MmioRd (RegA, 0xA5A5A5A5), MmioWr (RegA, 0xA5A5A5A3), MmioRd (RegA, 0xA5A5A5A3), MmioWr (RegA, 0xA5A5A5C3) }
    },
    ApplyCase{
      "FullWidth",
      { { RegA, 0xFFFFFFFF } },
      { { RegA, 0, 32, 0x12345678 } },
      { MmioRd (RegA, 0xFFFFFFFF), MmioWr (RegA, 0x12345678) }
    },
    ApplyCase{
      "ValueEqualToContents",
      { { RegA, 0x000000F0 } },
      { { RegA, 4, 4, 0xF } },
      { MmioRd (RegA, 0xF0), MmioWr (RegA, 0xF0) }
    },
    ApplyCase{
      "TopBit",
      { { RegA, 0x00000001 } },
      { { RegA, 31, 1, 1 } },
      { MmioRd (RegA, 0x1), MmioWr (RegA, 0x80000001) }
    },
    ApplyCase{
      "TableOrderNotAddressOrder",
      { { RegA, 0 }, { RegB, 0xFFFF0000 } },
      { { RegB, 0, 16, 0x1234 }, { RegA, 8, 8, 0x77 }, { RegB, 16, 16, 0 } },
      { MmioRd (RegB, 0xFFFF0000), MmioWr (RegB, 0xFFFF1234), MmioRd (RegA, 0), MmioWr (RegA, 0x7700),
        MmioRd (RegB, 0xFFFF1234), MmioWr (RegB, 0x00001234) }
    }
    ),
  [] (const ::testing::TestParamInfo<ApplyCase> &Info) { return std::string (Info.param.Name); }
  );

//
// An entry outside the bit-field preconditions is asserted with a
// description naming the failed precondition and skipped without touching
// its register; the entries around it are performed in order.
//
struct InvalidCase {
  const char      *Name;
  DABREL_ENTRY    Bad;
  const char      *Fragment;
};

constexpr uint64_t  RegBad = 0xFED40100;

class InvalidEntryTest : public ApplyTest, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P (InvalidEntryTest, IsAssertedAndSkipped) {
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x11 }, GetParam ().Bad, { RegB, 0, 32, 0x22222222 } };

  Preset ({ { RegA, 0xFFFFFFFF }, { RegB, 0 }, { RegBad, 0xCAFEF00D } });
  Queue (Entries);
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (
    Platform.Bus.RegisterTrace (),
    (std::vector<Sim::Access>{ MmioRd (RegA, 0xFFFFFFFF), MmioWr (RegA, 0xFFFFFF11), MmioRd (RegB, 0), MmioWr (RegB, 0x22222222) })
    );
  EXPECT_TRUE (Platform.Bus.TraceIn (Sim::Space::Mmio, RegBad, 4).empty ());
  EXPECT_EQ (Platform.Bus.Peek (RegBad), 0xCAFEF00Du);
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectAssertions ({ { "DabrelLib.c", GetParam ().Fragment } });
}

INSTANTIATE_TEST_SUITE_P (
  Preconditions,
  InvalidEntryTest,
  ::testing::Values (
    InvalidCase{ "UnalignedAddress", { RegBad + 2, 0, 8, 0x1 }, "Address & 3" },
    InvalidCase{ "ZeroWidth", { RegBad, 4, 0, 0 }, "BitWidth" },
    InvalidCase{ "FieldBeyondBit31", { RegBad, 30, 4, 0x1 }, "StartBit" },
    InvalidCase{ "StartBit32", { RegBad, 32, 1, 0 }, "StartBit" },
    InvalidCase{ "HugeWidth", { RegBad, 1, 0xFFFF, 0 }, "StartBit" },
    InvalidCase{ "ValueWiderThanField", { RegBad, 0, 4, 0x10 }, "Value" },
    InvalidCase{ "ValueWiderThan31Bits", { RegBad, 1, 31, 0x80000000 }, "Value" }
    ),
  [] (const ::testing::TestParamInfo<InvalidCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (ApplyTest, CountWithoutEntriesIsAssertedAndNothingIsPerformed) {
  Table ()->Count = 2;
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_TRUE (Platform.Bus.RegisterTrace ().empty ());
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectAssertions ({ { "DabrelApply.c", "Entries" } });
}

TEST_F (ApplyTest, SecondSignalMakesNoAccessAtAll) {
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x42 } };

  Queue (Entries);
  SignalEndOfDxe ();
  ASSERT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ASSERT_EQ (Platform.Bus.RegisterTrace ().size (), 2u);
  size_t  Sets = SlotSets ();

  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (Notifies (), 2u);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  EXPECT_EQ (SlotSets (), Sets) << "the slot was written again";
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectNoAssertion ();
}

TEST_F (ApplyTest, NoTableEverCreatedStillMarksEndOfDxe) {
  // All-ones is no address: reading a header there would crash the test.
  Platform.SetTableSlot (DABREL_TABLE_SLOT_EMPTY);
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (Notifies (), 1u);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectNoAssertion ();
}

TEST_F (ApplyTest, SlotIsReadAfreshAtEndOfDxe) {
  std::vector<DABREL_ENTRY>  Old   = { { RegA, 0, 8, 0x11 } };
  std::vector<DABREL_ENTRY>  New   = { { RegB, 0, 8, 0x22 } };
  DABREL_TABLE               Other = { 1, 0, (UINT64)(UINTN)New.data () };

  Queue (Old);
  // A producer publishes a header of its own before End of DXE.
  Platform.SetTableSlot ((uint64_t)(UINTN)&Other);
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (Platform.Bus.RegisterTrace (), (std::vector<Sim::Access>{ MmioRd (RegB, 0), MmioWr (RegB, 0x22) }));
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
}

//
// When the PCD service refuses the final slot write, every entry has still
// been performed, the slot keeps what the service left there, and the
// refusal is asserted: producers would otherwise go on queueing writes
// that are never performed.
//
TEST_F (ApplyTest, FailedSlotWriteIsAsserted) {
  std::vector<DABREL_ENTRY>  Entries = { { RegA, 0, 8, 0x42 }, { RegB, 8, 8, 0x17 } };
  const uint64_t             Published = Platform.TableSlot ();

  EnableErrorMessages ();
  Queue (Entries);

  //
  // The image's mask settled before the test could set CMOS: ask for the
  // errors through the Debug Mask protocol, as a platform driver would.
  //
  auto  *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Platform.Protocols.Interface (Platform.ImageHandle, gEfiDebugMaskProtocolGuid));

  ASSERT_NE (Mask, nullptr);
  ASSERT_EQ (Mask->SetDebugMask (Mask, 0x80000000), EFI_SUCCESS);
  Platform.Pcd.FailNextSet = EFI_DEVICE_ERROR;
  Platform.Bus.ClearTrace ();
  SignalEndOfDxe ();

  EXPECT_EQ (
    Platform.Bus.RegisterTrace (),
    (std::vector<Sim::Access>{ MmioRd (RegA, 0), MmioWr (RegA, 0x42), MmioRd (RegB, 0), MmioWr (RegB, 0x1700) })
    );
  EXPECT_EQ (SlotSets (), 2u) << "the constructor's publication and the one refused write of 0";
  EXPECT_EQ (Platform.TableSlot (), Published);
  ExpectAssertions ({ { "DabrelApply.c", Bench::ReturnStatusAssertDescription } });

  //
  // Said in words too, before the assertion, for a build whose assertions
  // are off.
  //
  const std::string  Com1 = Platform.Com1.Transmitted ();
  const size_t       Said = Com1.find ("DabrelDxe: End of DXE: the table slot was not set to 0 (Device Error): producers may go on queueing");

  EXPECT_NE (Said, std::string::npos) << Com1;
  EXPECT_LT (Said, Com1.find ("ASSERT [")) << Com1;
}
