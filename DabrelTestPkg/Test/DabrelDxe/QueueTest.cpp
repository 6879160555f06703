/** @file
  The producer API of DabrelLib: DabrelQueueBitFieldWrite.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DabrelDxeTest.hpp"

using Sim::MmioRd;
using Sim::MmioWr;

///
/// The image is resident (the table exists); the test is a producer module
/// linked with the same DabrelLib.
///
class QueueTest : public DabrelDxeTest {
protected:
  void SetUp () override
  {
    ASSERT_EQ (StartImage (), EFI_SUCCESS);
    ASSERT_NE (Platform.Pool.Find (Table ()), nullptr);
  }

  static EFI_STATUS Queue (const DABREL_ENTRY &E)
  {
    return DabrelQueueBitFieldWrite (E.Address, E.StartBit, E.BitWidth, E.Value);
  }

  /// The table's valid entries.
  std::vector<DABREL_ENTRY> Queued () const
  {
    const DABREL_ENTRY  *First = reinterpret_cast<const DABREL_ENTRY *>(Table ()->Entries);

    return Table ()->Count == 0 ? std::vector<DABREL_ENTRY>() : std::vector<DABREL_ENTRY>(First, First + Table ()->Count);
  }

  /// Header and entry bytes, to show that a failed call changed nothing.
  std::vector<uint8_t> Snapshot () const
  {
    std::vector<uint8_t>  Bytes = BytesOf (Table ());

    if (Table ()->Count != 0) {
      auto  Entries = BytesOf (reinterpret_cast<const DABREL_ENTRY *>(Table ()->Entries), Table ()->Count);
      Bytes.insert (Bytes.end (), Entries.begin (), Entries.end ());
    }

    return Bytes;
  }

  static DABREL_ENTRY Entry (unsigned Index)
  {
    return { Regs + 4 * (Index % 8), (UINT16)(Index % 4 * 8), 8, (UINT32)(Index & 0xFF) };
  }
};

//
// Arguments are checked against the bit-field preconditions.
//
struct ArgumentCase {
  const char      *Name;
  DABREL_ENTRY    Entry;
  EFI_STATUS      Expected;
};

constexpr uint64_t  Reg = 0xFED40000;

class QueueArgumentTest : public QueueTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P (QueueArgumentTest, IsCheckedBeforeAnythingIsQueued) {
  const ArgumentCase  &C = GetParam ();
  auto                Before = Snapshot ();

  EXPECT_EQ (Queue (C.Entry), C.Expected);
  if (C.Expected == EFI_SUCCESS) {
    EXPECT_EQ (Queued (), (std::vector<DABREL_ENTRY>{ C.Entry }));
  } else {
    EXPECT_EQ (Snapshot (), Before);
    EXPECT_EQ (TableAllocations ().size (), 1u) << "memory was allocated for a rejected entry";
  }

  ExpectNoAssertion ();
}

INSTANTIATE_TEST_SUITE_P (
  Arguments,
  QueueArgumentTest,
  ::testing::Values (
    ArgumentCase{ "UnalignedAddress", { Reg + 2, 0, 8, 0 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "ZeroWidth", { Reg, 4, 0, 0 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "FieldBeyondBit31", { Reg, 30, 3, 0 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "StartBit32", { Reg, 32, 1, 0 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "HugeStartBit", { Reg, 0xFFFF, 1, 0 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "HugeWidth", { Reg, 1, 0xFFFF, 0 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "ValueWiderThanField", { Reg, 0, 4, 0x10 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "ValueWiderThan31Bits", { Reg, 1, 31, 0x80000000 }, EFI_INVALID_PARAMETER },
    ArgumentCase{ "TopBit", { Reg, 31, 1, 1 }, EFI_SUCCESS },
    ArgumentCase{ "FullWidth", { Reg, 0, 32, 0xFFFFFFFF }, EFI_SUCCESS },
    ArgumentCase{ "HighAddress", { 0xFFFFFFFFFFFFFFFCull, 4, 4, 0xF }, EFI_SUCCESS }
    ),
  [] (const ::testing::TestParamInfo<ArgumentCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (QueueTest, SlotWithoutATableIsRefused) {
  struct {
    uint64_t      Slot;
    EFI_STATUS    Expected;
  } Cases[] = {
    { DABREL_TABLE_SLOT_EMPTY,   EFI_NOT_READY     },
    { DABREL_TABLE_SLOT_APPLIED, EFI_ACCESS_DENIED },
  };

  for (auto &C : Cases) {
    Platform.SetTableSlot (C.Slot);
    EXPECT_EQ (Queue (Entry (0)), C.Expected);
    EXPECT_EQ (Platform.TableSlot (), C.Slot);
    EXPECT_EQ (TableAllocations ().size (), 1u);
  }
}

//
// A header that cannot take one more entry, or that counts entries it does
// not point to, is refused; nothing is allocated or changed.
//
TEST_F (QueueTest, BrokenHeaderIsRefused) {
  DABREL_ENTRY  One[1] = { Entry (1) };
  struct {
    UINT32        Count;
    UINT64        Entries;
    EFI_STATUS    Expected;
  } Cases[] = {
    { MAX_UINT32, (UINT64)(UINTN)One, EFI_OUT_OF_RESOURCES  },
    { 3,          0,                  EFI_INVALID_PARAMETER },
  };

  for (auto &C : Cases) {
    Table ()->Count   = C.Count;
    Table ()->Entries = C.Entries;
    auto  Before = BytesOf (Table ());

    EXPECT_EQ (Queue (Entry (0)), C.Expected);
    EXPECT_EQ (BytesOf (Table ()), Before);
    EXPECT_TRUE (One[0] == Entry (1));
    EXPECT_EQ (TableAllocations ().size (), 1u);
  }
}

TEST_F (QueueTest, RefusedAfterEndOfDxe) {
  SignalEndOfDxe ();
  EXPECT_EQ (Queue (Entry (0)), EFI_ACCESS_DENIED);
  EXPECT_EQ (TableAllocations ().size (), 1u);
}

TEST_F (QueueTest, AppendsKeepOneContiguousArray) {
  std::vector<DABREL_ENTRY>  Expected;

  for (unsigned Index = 0; Index < 40; Index++) {
    Expected.push_back (Entry (Index));
    ASSERT_EQ (Queue (Expected.back ()), EFI_SUCCESS);
    ASSERT_EQ (Queued (), Expected) << "after " << Index + 1 << " appends";

    const Sim::Allocation  *Array = Platform.Pool.Find (reinterpret_cast<void *>(Table ()->Entries));

    ASSERT_NE (Array, nullptr);
    EXPECT_TRUE (Array->Live);
    EXPECT_EQ (Array->Type, EfiBootServicesData);
    EXPECT_GE (Array->Size, Expected.size () * sizeof (DABREL_ENTRY));
  }
}

//
// Whoever grows the array must not disturb what other producers own: at
// every pool call inside an append, the header still describes a complete
// table (a new array is filled before Entries moves, Count comes last), and
// an array the producer did not allocate is copied, never written past its
// Count entries and never freed.
//
struct ForeignArray {
  const char    *Name;
  bool          FromPool;       ///< Allocated by another producer from pool.
  bool          AfterOurOwn;    ///< Replaces an array this producer made.
};

class ForeignArrayTest : public QueueTest, public ::testing::WithParamInterface<ForeignArray> {};

TEST_P (ForeignArrayTest, IsCopiedAndLeftInPlace) {
  const ForeignArray         &C = GetParam ();
  std::vector<DABREL_ENTRY>  Expected;
  const void                 *Ours = nullptr;

  if (C.AfterOurOwn) {
    Expected.push_back (Entry (1));
    ASSERT_EQ (Queue (Expected.back ()), EFI_SUCCESS);
    Ours = reinterpret_cast<const void *>(Table ()->Entries);
  }

  // The other producer's array: a copy of the table plus two entries of its
  // own, then the header switched to it.
  Expected.push_back (Entry (2));
  Expected.push_back (Entry (3));
  size_t                     Bytes = Expected.size () * sizeof (DABREL_ENTRY);
  std::vector<DABREL_ENTRY>  Static (Expected);
  DABREL_ENTRY               *Foreign = Static.data ();

  if (C.FromPool) {
    ASSERT_EQ (gBS->AllocatePool (EfiBootServicesData, Bytes, reinterpret_cast<VOID **>(&Foreign)), EFI_SUCCESS);
    std::memcpy (Foreign, Expected.data (), Bytes);
  }

  Table ()->Entries = (UINT64)(UINTN)Foreign;
  Table ()->Count   = (UINT32)Expected.size ();
  auto                       ForeignBefore = BytesOf (Foreign, Expected.size ());
  std::vector<DABREL_ENTRY>  Published     = Expected;

  auto  Consistent = [&] (const Sim::Allocation &) {
                       EXPECT_TRUE (Queued () == Published) << "the header described a half-made table during an append";
                     };

  Platform.Pool.OnAllocate = Consistent;
  Platform.Pool.OnFree     = Consistent;

  Expected.push_back (Entry (4));
  ASSERT_EQ (Queue (Expected.back ()), EFI_SUCCESS);
  Platform.Pool.OnAllocate = nullptr;
  Platform.Pool.OnFree     = nullptr;

  EXPECT_EQ (Queued (), Expected);
  EXPECT_NE (Table ()->Entries, (UINT64)(UINTN)Foreign);
  EXPECT_EQ (BytesOf (Foreign, Expected.size () - 1), ForeignBefore);
  if (C.FromPool) {
    EXPECT_TRUE (Platform.Pool.Find (Foreign)->Live) << "another producer's array was freed";
  }

  //
  // The array this producer made before, which the other producer's copy
  // replaced, is referenced by nobody: it is freed, not leaked.
  //
  if (Ours != nullptr) {
    ASSERT_NE (Platform.Pool.Find (Ours), nullptr);
    EXPECT_FALSE (Platform.Pool.Find (Ours)->Live) << "this producer's replaced array leaked";
  }
}

INSTANTIATE_TEST_SUITE_P (
  Owners,
  ForeignArrayTest,
  ::testing::Values (
    ForeignArray{ "PoolArrayOfAnotherProducer", true, false },
    ForeignArray{ "StaticArrayOfAnotherProducer", false, false },
    ForeignArray{ "AnotherProducerReplacedOurArray", true, true }
    ),
  [] (const ::testing::TestParamInfo<ForeignArray> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (QueueTest, OutOfResourcesLeavesTheTableAsItWas) {
  // The first append needs an array; every later one that needs a bigger
  // array fails too. Appends that fit keep succeeding until one does not.
  Platform.Pool.FailNext (1000);
  auto  Before = Snapshot ();

  EXPECT_EQ (Queue (Entry (0)), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Snapshot (), Before);

  Platform.Pool.FailNext (0);
  ASSERT_EQ (Queue (Entry (0)), EFI_SUCCESS);
  Platform.Pool.FailNext (1000);
  EFI_STATUS  Status = EFI_SUCCESS;
  unsigned    Index;

  for (Index = 1; Index < 1000 && Status == EFI_SUCCESS; Index++) {
    Before = Snapshot ();
    Status = Queue (Entry (Index));
  }

  ASSERT_EQ (Status, EFI_OUT_OF_RESOURCES) << "the array never had to grow";
  EXPECT_GT (Index, 2u);
  EXPECT_EQ (Snapshot (), Before);
  EXPECT_EQ (Platform.Pool.Live (), 3u) << "the wedged-port record, the header and the one array";
}

TEST_F (QueueTest, AppendRunsAtTplNotify) {
  for (EFI_TPL Caller : { (EFI_TPL)TPL_APPLICATION, (EFI_TPL)TPL_CALLBACK }) {
    EFI_TPL  Old  = gBS->RaiseTPL (Caller);
    size_t   From = Platform.Events.TplLog ().size ();

    ASSERT_EQ (Queue (Entry ((unsigned)Caller)), EFI_SUCCESS);

    std::vector<Sim::TplChange>  Log (Platform.Events.TplLog ().begin () + (long)From, Platform.Events.TplLog ().end ());

    ASSERT_EQ (Log.size (), 2u);
    EXPECT_TRUE (Log[0].Raise);
    EXPECT_EQ (Log[0].To, (EFI_TPL)TPL_NOTIFY);
    EXPECT_FALSE (Log[1].Raise);
    EXPECT_EQ (Log[1].To, Caller);
    gBS->RestoreTPL (Old);
  }

  for (const Sim::Allocation &A : TableAllocations ()) {
    if (A.Buffer != Table ()) {
      EXPECT_EQ (A.Tpl, (EFI_TPL)TPL_NOTIFY) << "an allocation of the append ran below TPL_NOTIFY";
    }
  }
}

TEST_F (QueueTest, EndOfDxeSignalledDuringAnAppendWaitsForIt) {
  // End of DXE is signalled while the append is inside AllocatePool, as from
  // a timer interrupt: the notification may only run once the append is
  // complete, and must then perform the entry.
  Platform.Pool.OnAllocate = [this] (const Sim::Allocation &) {
                               Platform.Pool.OnAllocate = nullptr;
                               SignalEndOfDxe ();
                             };
  Platform.Bus.Poke (Regs, 0xFFFFFFFF);

  EXPECT_EQ (Queue ({ Regs, 8, 8, 0x12 }), EFI_SUCCESS);
  EXPECT_EQ (EndOfDxeEvents ().at (0)->Notifies, 1u);
  EXPECT_EQ (Platform.Bus.RegisterTrace (), (std::vector<Sim::Access>{ MmioRd (Regs, 0xFFFFFFFF), MmioWr (Regs, 0xFFFF12FF) }));
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
}

TEST_F (QueueTest, QueuedWritesAreAppliedAtEndOfDxe) {
  const uint64_t  RegA = Regs, RegB = Regs + 4;

  Platform.Bus.Poke (RegA, 0x0000FFFF);
  Platform.Bus.Poke (RegB, 0xDEADBEEF);
  ASSERT_EQ (DabrelQueueBitFieldWrite (RegA, 0, 4, 0x1), EFI_SUCCESS);
  ASSERT_EQ (DabrelQueueBitFieldWrite (RegA, 4, 4, 0x2), EFI_SUCCESS);
  ASSERT_EQ (DabrelQueueBitFieldWrite (RegB, 0, 32, 0x01020304), EFI_SUCCESS);
  ASSERT_EQ (DabrelQueueBitFieldWrite (RegA, 16, 16, 0xABCD), EFI_SUCCESS);
  Platform.Bus.ClearTrace ();

  SignalEndOfDxe ();

  EXPECT_EQ (
    Platform.Bus.RegisterTrace (),
    (std::vector<Sim::Access>{
    MmioRd (RegA, 0x0000FFFF), MmioWr (RegA, 0x0000FFF1), MmioRd (RegA, 0x0000FFF1), MmioWr (RegA, 0x0000FF21),
    MmioRd (RegB, 0xDEADBEEF), MmioWr (RegB, 0x01020304), MmioRd (RegA, 0x0000FF21), MmioWr (RegA, 0xABCDFF21)
  })
    );
  EXPECT_EQ (Platform.TableSlot (), DABREL_TABLE_SLOT_APPLIED);
  ExpectNoAssertion ();
}
