/** @file
  The debug mask: where it comes from, when it settles, and the Debug Mask
  protocol that other drivers read and change it through.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugMaskTest.hpp"

#include <functional>
#include <optional>

using Sim::Access;

namespace {

/// Data of a debug-mask HOB holding Mask as a UINT64.
std::vector<uint8_t>
MaskData (uint64_t Mask)
{
  return LeBytes (Mask, 8);
}

/// The bytes of Guid as they lie in memory, followed by More.
std::vector<uint8_t>
GuidBytes (const EFI_GUID &Guid, const std::vector<uint8_t> &More = {})
{
  const uint8_t         *Bytes = reinterpret_cast<const uint8_t *>(&Guid);
  std::vector<uint8_t>  Out (Bytes, Bytes + sizeof (Guid));

  Out.insert (Out.end (), More.begin (), More.end ());
  return Out;
}

} // namespace

//
// One table of sources: what the platform offers, and the mask that the
// constructor settles on. The constructor runs at TPL_APPLICATION, so the
// mask always settles there.
//
struct SourceCase {
  const char                                              *Name;
  std::function<void (Sim::Platform &, Sim::HobList &)>   Arrange;
  uint32_t                                                Cmos;        ///< CMOS 0x7A..0x7D.
  uint32_t                                                Mask;        ///< Settled mask.
  bool                                                    ReadsCmos;
  size_t                                                  Queries;     ///< "EFIDebug" queries.
};

void
PrintTo (const SourceCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugMaskSourceTest : public DebugMaskFixture, public ::testing::WithParamInterface<SourceCase> {};

TEST_P (DebugMaskSourceTest, SettlesOnTheFirstSourceThatOffersAValue) {
  const SourceCase  &C = GetParam ();
  Sim::HobList      List;

  Platform.Cmos.SetLe (0x7A, C.Cmos, 4);
  C.Arrange (Platform, List);

  ASSERT_EQ (Construct (), EFI_SUCCESS);

  EXPECT_EQ (DabrelDebugSystemTable (), Platform.St ());
  EXPECT_EQ (Reported (), (UINTN)C.Mask) << "GetDebugMask must zero-extend the 32-bit mask";
  EXPECT_EQ (ResolveDebugMask (), C.Mask);
  EXPECT_EQ (Platform.Bus.Trace (), C.ReadsCmos ? CmosMaskRead (C.Cmos) : std::vector<Access>{});
  ExpectVariableQueries (C.Queries);

  //
  // Settled for good: new CMOS bytes and a new variable change nothing, and
  // nothing is read again.
  //
  Platform.Cmos.SetLe (0x7A, ~C.Cmos, 4);
  SetVariable (MaskData (0x1234));
  size_t  Accesses = Platform.Bus.Trace ().size ();

  EXPECT_EQ (ResolveDebugMask (), C.Mask);
  EXPECT_EQ (Platform.Bus.Trace ().size (), Accesses);
  EXPECT_EQ (Platform.Runtime.Queries ().size (), C.Queries);
}

namespace {

void
Nothing (Sim::Platform &, Sim::HobList &)
{
}

///
/// A HOB list with a hand-off HOB first, then Build's HOBs, published where
/// the end-of-list HOB is the last readable memory: a walk that reads past
/// the end of the list faults.
///
std::function<void (Sim::Platform &, Sim::HobList &)>
HobList (std::function<void (Sim::HobList &)> Build)
{
  return [Build] (Sim::Platform &P, Sim::HobList &L) {
           L.Handoff ();
           Build (L);
           L.End ();
           P.System.InstallGuardedHobList (L);
         };
}

std::function<void (Sim::Platform &, Sim::HobList &)>
Variable (std::vector<uint8_t> Data)
{
  return [Data] (Sim::Platform &P, Sim::HobList &) {
           P.Runtime.SetVariable (u"EFIDebug", kDebugMaskGuid, Data);
         };
}

UINT64  mConfigTableStandIn;

} // namespace

INSTANTIATE_TEST_SUITE_P (
  Sources,
  DebugMaskSourceTest,
  ::testing::Values (
    //
    // CMOS, little-endian: 0x7A is bits 0..7, 0x7D bits 24..31.
    //
    SourceCase{ "CmosBits0And31", Nothing, 0x80000001, 0x80000001, true, 1 },
    SourceCase{ "CmosByteOrder", Nothing, 0x44332211, 0x44332211, true, 1 },
    SourceCase{ "CmosAllOnes", Nothing, 0xFFFFFFFF, 0xFFFFFFFF, true, 1 },
    SourceCase{ "CmosZero", Nothing, 0x00000000, 0x00000000, true, 1 },
    //
    // The first debug-mask HOB settles the mask in the constructor, 0
    // included; only the first four data bytes count.
    //
    SourceCase{ "HobZeroSettlesAtZero",
                HobList ([] (Sim::HobList &L) { L.Guid (kDebugMaskGuid, MaskData (0)); }),
                0x80000000, 0, false, 0 },
    SourceCase{ "HobUpperDataBytesIgnored",
                HobList ([] (Sim::HobList &L) { L.Guid (kDebugMaskGuid, { 0x80, 0, 0, 0, 5, 0, 0, 0 }); }),
                0x80000000, 0x80, false, 0 },
    SourceCase{ "HobStoredAsUint32",
                HobList ([] (Sim::HobList &L) { L.Guid (kDebugMaskGuid, LeBytes (0x12345678, 4)); }),
                0x80000000, 0x12345678, false, 0 },
    SourceCase{ "HobFirstOfTwoAfterOthers",
                HobList (
                  [] (Sim::HobList &L) {
                    L.Guid (kOtherGuid, MaskData (0x99));
                    L.Other (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof (EFI_HOB_RESOURCE_DESCRIPTOR));
                    L.Guid (kDebugMaskGuid, MaskData (0x11));
                    L.Guid (kDebugMaskGuid, MaskData (0x22));
                  }),
                0x80000000, 0x11, false, 0 },
    SourceCase{ "HobWinsOverVariable",
                [] (Sim::Platform &P, Sim::HobList &L) {
                  HobList ([] (Sim::HobList &H) { H.Guid (kDebugMaskGuid, MaskData (0x11)); }) (P, L);
                  Variable (MaskData (0x40)) (P, L);
                },
                0x80000000, 0x11, false, 0 },
    SourceCase{ "HobListBehindAnotherTable",
                [] (Sim::Platform &P, Sim::HobList &L) {
                  P.System.AddConfigurationTable (kOtherGuid, &mConfigTableStandIn);
                  HobList ([] (Sim::HobList &H) { H.Guid (kDebugMaskGuid, MaskData (0x11)); }) (P, L);
                },
                0x80000000, 0x11, false, 0 },
    //
    // No debug-mask HOB: the variable, then CMOS, decide at settlement.
    //
    SourceCase{ "HobListWithoutMaskHob",
                HobList ([] (Sim::HobList &L) { L.Guid (kOtherGuid, MaskData (0x99)); }),
                0x80000000, 0x80000000, true, 1 },
    SourceCase{ "NoHobListInConfigurationTable",
                [] (Sim::Platform &P, Sim::HobList &) { P.System.AddConfigurationTable (kOtherGuid, &mConfigTableStandIn); },
                0x80000000, 0x80000000, true, 1 },
    //
    // A HOB shorter than its own header ends the walk (a zero length would
    // never move on); the HOBs behind it are not looked at.
    //
    SourceCase{ "ZeroLengthHobEndsTheWalk",
                HobList (
                  [] (Sim::HobList &L) {
                    L.RawHeader (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, 0);
                    L.Guid (kDebugMaskGuid, MaskData (0x11));
                  }),
                0x80000000, 0x80000000, true, 1 },
    SourceCase{ "HobShorterThanItsHeaderEndsTheWalk",
                HobList (
                  [] (Sim::HobList &L) {
                    L.RawHeader (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, 4);
                    L.Guid (kDebugMaskGuid, MaskData (0x11));
                  }),
                0x80000000, 0x80000000, true, 1 },
    //
    // HobLength says how many bytes a HOB has. A GUID-type HOB too short for
    // its header is not compared (its Name would lie in the next HOB or
    // past the list), and a debug-mask HOB too short for its 8-byte value
    // is not taken (the value would be the next HOB's header); either is
    // passed over and the walk goes on.
    //
    SourceCase{ "GuidHobShorterThanItsHeaderAtTheEnd",
                HobList ([] (Sim::HobList &L) { L.Raw (EFI_HOB_TYPE_GUID_EXTENSION, 8, {}); }),
                0x80000000, 0x80000000, true, 1 },
    SourceCase{ "MaskHobWithoutItsValue",
                HobList ([] (Sim::HobList &L) { L.Raw (EFI_HOB_TYPE_GUID_EXTENSION, 24, GuidBytes (kDebugMaskGuid)); }),
                0x80000000, 0x80000000, true, 1 },
    SourceCase{ "MaskHobWithoutItsValueThenAWholeOne",
                HobList (
                  [] (Sim::HobList &L) {
                    L.Raw (EFI_HOB_TYPE_GUID_EXTENSION, 24, GuidBytes (kDebugMaskGuid));
                    L.Guid (kDebugMaskGuid, MaskData (0x11));
                  }),
                0x80000000, 0x11, false, 0 },
    //
    // Look-alike records: HOBs of other types that carry the debug-mask GUID
    // where a GUID HOB has its Name (a memory-allocation HOB's Name, a
    // resource descriptor's Owner), followed by a plausible value.
    //
    SourceCase{ "MemoryAllocationHobNamedLikeTheMaskHob",
                HobList (
                  [] (Sim::HobList &L) {
                    L.Raw (EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof (EFI_HOB_MEMORY_ALLOCATION),
                           GuidBytes (kDebugMaskGuid, MaskData (0x11)));
                  }),
                0x80000000, 0x80000000, true, 1 },
    SourceCase{ "ResourceDescriptorOwnedLikeTheMaskHob",
                HobList (
                  [] (Sim::HobList &L) {
                    L.Raw (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof (EFI_HOB_RESOURCE_DESCRIPTOR),
                           GuidBytes (kDebugMaskGuid, MaskData (0x11)));
                    L.Guid (kDebugMaskGuid, MaskData (0x22));
                  }),
                0x80000000, 0x22, false, 0 },
    //
    // "EFIDebug": its low 32 bits replace the mask before the non-zero test,
    // so a non-zero value wins over CMOS and a zero one leaves it to CMOS.
    //
    SourceCase{ "VariableWinsOverCmos", Variable (MaskData (0x40)), 0x80000000, 0x40, false, 1 },
    SourceCase{ "VariableLow32Bits", Variable (MaskData (0x500000040ULL)), 0x80000000, 0x40, false, 1 },
    SourceCase{ "VariableStoredAsUint32", Variable (LeBytes (0x40, 4)), 0x80000000, 0x40, false, 1 },
    SourceCase{ "VariableZeroLeavesItToCmos", Variable (MaskData (0)), 0x80000000, 0x80000000, true, 1 },
    SourceCase{ "VariableTooLargeSettlesFromCmos", Variable (std::vector<uint8_t>(16, 0x40)), 0x80000000, 0x80000000, true, 1 },
    SourceCase{ "VariableServiceErrorSettlesFromCmos",
                [] (Sim::Platform &P, Sim::HobList &) {
                  P.Runtime.SetVariable (u"EFIDebug", kDebugMaskGuid, MaskData (0x40));
                  P.Runtime.GetVariableStatus = EFI_DEVICE_ERROR;
                },
                0x80000000, 0x80000000, true, 1 },
    SourceCase{ "NoRuntimeServicesNoQuery",
                [] (Sim::Platform &P, Sim::HobList &) {
                  P.Runtime.SetVariable (u"EFIDebug", kDebugMaskGuid, MaskData (0x40));
                  P.St ()->RuntimeServices = nullptr;
                },
                0x80000000, 0x80000000, true, 0 }
    ),
  [] (const ::testing::TestParamInfo<SourceCase> &Info) { return std::string (Info.param.Name); }
  );

namespace {

const char  *const  kShortHobNames[] = {
  "ListEndingOnAHobOfLength0", "ListEndingOnAHobOfLength1", "ListEndingOnAHobOfLength2", "ListEndingOnAHobOfLength3",
  "ListEndingOnAHobOfLength4", "ListEndingOnAHobOfLength5", "ListEndingOnAHobOfLength6", "ListEndingOnAHobOfLength7",
};

///
/// Lists whose walk ends on a HOB shorter than its own header, of each
/// length from 0 to 7: the hand-off HOB, then that header as the last
/// readable bytes, with no end-of-list HOB behind it (a list cut short, or
/// a header written over). Its Reserved bytes read as the start of a
/// further header (an 8-byte resource descriptor), as stale memory may, so
/// a walk that took a step of that length, or of any length, from the
/// short HOB would read on past the list and fault; a zero length would
/// never move at all. Nothing settles from the list: CMOS decides.
///
std::vector<SourceCase>
ShortHobCases ()
{
  std::vector<SourceCase>  Cases;

  for (UINT16 Length = 0; Length < sizeof (EFI_HOB_GENERIC_HEADER); Length++) {
    Cases.push_back (
            SourceCase{
      kShortHobNames[Length],
      [Length] (Sim::Platform &P, Sim::HobList &L) {
        L.Handoff ().RawHeader (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, Length);

        auto  *Short = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>((uint8_t *)L.Data () + L.Size () - sizeof (EFI_HOB_GENERIC_HEADER));

        Short->Reserved = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR | (sizeof (EFI_HOB_GENERIC_HEADER) << 16);
        P.System.InstallGuardedHobList (L);
      },
      0x80000000, 0x80000000, true, 1
    }
            );
  }

  return Cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P (
  ShortHobs,
  DebugMaskSourceTest,
  ::testing::ValuesIn (ShortHobCases ()),
  [] (const ::testing::TestParamInfo<SourceCase> &Info) { return std::string (Info.param.Name); }
  );

//
// Settlement happens only at TPL_CALLBACK or below, as the raise-and-restore
// probe finds the caller's TPL. A constructor runs at most at TPL_NOTIFY,
// the highest TPL at which UEFI allows the protocol installation and the
// event it makes; a message at TPL_HIGH_LEVEL is the routing tests' case.
//
class DebugMaskTplTest : public DebugMaskFixture, public ::testing::WithParamInterface<EFI_TPL> {};

TEST_P (DebugMaskTplTest, SettlesOnlyAtCallbackOrBelow) {
  const EFI_TPL  Tpl     = GetParam ();
  const bool     Settles = Tpl <= TPL_CALLBACK;

  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  if (Tpl != TPL_APPLICATION) {
    Platform.Events.Raise (Tpl);
  }

  size_t  TplChanges = Platform.Events.TplLog ().size ();

  ASSERT_EQ (Construct (), EFI_SUCCESS);
  EXPECT_EQ (std::vector<Sim::TplChange>(Platform.Events.TplLog ().begin () + TplChanges, Platform.Events.TplLog ().end ()), TplProbe (Tpl));
  EXPECT_EQ (Platform.Events.Current (), Tpl);
  EXPECT_NE (Installed (), nullptr);
  if (Settles) {
    EXPECT_EQ (Platform.Bus.Trace (), CmosMaskRead (0x80000000));
    ExpectVariableQueries (1);
    EXPECT_EQ (Reported (), 0x80000000u);
  } else {
    EXPECT_TRUE (Platform.Bus.Trace ().empty ());
    ExpectVariableQueries (0);
    EXPECT_EQ (Reported (), 0u);
    EXPECT_EQ (ResolveDebugMask (), 0u) << "an unsettled mask is reported as it stands";
    EXPECT_TRUE (Platform.Bus.Trace ().empty ());
  }

  //
  // Back at TPL_APPLICATION: an unsettled mask settles now, once.
  //
  if (Tpl != TPL_APPLICATION) {
    Platform.Events.Restore (TPL_APPLICATION);
  }

  Platform.Bus.ClearTrace ();
  EXPECT_EQ (ResolveDebugMask (), 0x80000000u);
  EXPECT_EQ (ResolveDebugMask (), 0x80000000u);
  EXPECT_EQ (Platform.Bus.Trace (), Settles ? std::vector<Access>{} : CmosMaskRead (0x80000000));
  for (const Access &A : Platform.Bus.Trace ()) {
    EXPECT_EQ (A.Tpl, (EFI_TPL)TPL_APPLICATION);
  }

  ExpectVariableQueries (1);
}

INSTANTIATE_TEST_SUITE_P (
  Levels,
  DebugMaskTplTest,
  ::testing::Values ((EFI_TPL)TPL_APPLICATION, (EFI_TPL)TPL_CALLBACK, (EFI_TPL)TPL_NOTIFY),
  [] (const ::testing::TestParamInfo<EFI_TPL> &Info) { return "Tpl" + std::to_string (Info.param); }
  );

class DebugMaskTest : public DebugMaskFixture {};

//
// EFI_NOT_AVAILABLE_YET: the variable service is not up. The mask is taken
// from CMOS meanwhile but stays unsettled, and the variable is asked again
// on the next call until it gives an answer.
//
TEST_F (DebugMaskTest, UnavailableVariableServicePostponesSettlement) {
  Platform.Cmos.SetLe (0x7A, 0x00000004, 4);
  Platform.Runtime.GetVariableStatus = EFI_NOT_AVAILABLE_YET;

  ASSERT_EQ (Construct (), EFI_SUCCESS);
  EXPECT_EQ (Reported (), 0x4u);
  EXPECT_EQ (Platform.Bus.Trace (), CmosMaskRead (0x4));
  ExpectVariableQueries (1);

  Platform.Bus.ClearTrace ();
  EXPECT_EQ (ResolveDebugMask (), 0x4u);
  ExpectVariableQueries (2);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ()) << "the mask is non-zero: CMOS is not read again";

  Platform.Runtime.GetVariableStatus.reset ();
  SetVariable (MaskData (0x80000040));
  EXPECT_EQ (ResolveDebugMask (), 0x80000040u);
  ExpectVariableQueries (3);

  EXPECT_EQ (ResolveDebugMask (), 0x80000040u);
  ExpectVariableQueries (3);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}

//
// SetDebugMask before settlement: a non-zero value survives it, 0 (also as
// the low half of a wider value) is replaced by the CMOS value. An
// "EFIDebug" variable read at settlement replaces it in either case, 0
// included (CMOS then decides).
//
struct EarlySetCase {
  const char                            *Name;
  UINTN                                 Value;
  std::optional<std::vector<uint8_t>>   Variable;
  uint32_t                              Settled;
  bool                                  ReadsCmos;
};

void
PrintTo (const EarlySetCase &C, std::ostream *Os)
{
  *Os << C.Name;
}

class DebugMaskEarlySetTest : public DebugMaskFixture, public ::testing::WithParamInterface<EarlySetCase> {};

TEST_P (DebugMaskEarlySetTest, SettlementKeepsANonZeroMask) {
  const EarlySetCase  &C = GetParam ();

  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Platform.Events.Raise (TPL_NOTIFY);
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  EXPECT_EQ (Set (C.Value), EFI_SUCCESS);
  if (C.Variable) {
    SetVariable (*C.Variable);
  }

  EXPECT_EQ (Reported (), (UINTN)(UINT32)C.Value);
  Platform.Events.Restore (TPL_APPLICATION);

  EXPECT_EQ (ResolveDebugMask (), C.Settled);
  EXPECT_EQ (Reported (), (UINTN)C.Settled);
  EXPECT_EQ (Platform.Bus.Trace (), C.ReadsCmos ? CmosMaskRead (0x80000000) : std::vector<Access>{});
}

INSTANTIATE_TEST_SUITE_P (
  Values,
  DebugMaskEarlySetTest,
  ::testing::Values (
    EarlySetCase{ "NonZeroKept", 0x10, {}, 0x10, false },
    EarlySetCase{ "ZeroReplacedByCmos", 0, {}, 0x80000000, true },
    EarlySetCase{ "ZeroLowHalfReplacedByCmos", (UINTN)1 << 32, {}, 0x80000000, true },
    EarlySetCase{ "VariableReplacesIt", 0x10, MaskData (0x40), 0x40, false },
    EarlySetCase{ "VariableZeroLeavesItToCmos", 0x10, MaskData (0), 0x80000000, true }
    ),
  [] (const ::testing::TestParamInfo<EarlySetCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (DebugMaskTest, SetAfterSettlementIsFinalAndTruncatedTo32Bits) {
  Sim::HobList  List;

  List.Handoff ().Guid (kDebugMaskGuid, MaskData (0x80000000)).End ();
  Platform.System.InstallHobList (List);
  Platform.Cmos.SetLe (0x7A, 0xFFFFFFFF, 4);
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  ASSERT_EQ (Reported (), 0x80000000u);

  EXPECT_EQ (Set (0), EFI_SUCCESS);
  EXPECT_EQ (Reported (), 0u);
  EXPECT_EQ (ResolveDebugMask (), 0u) << "a mask set to 0 after settlement stays 0";

  EXPECT_EQ (Set (((UINTN)1 << 32) | 0x2), EFI_SUCCESS);
  EXPECT_EQ (Reported (), (UINTN)0x2);
  EXPECT_EQ (ResolveDebugMask (), 0x2u);

  EXPECT_TRUE (Platform.Bus.Trace ().empty ()) << "neither CMOS nor anything else is read again";
  ExpectVariableQueries (0);
}

TEST_F (DebugMaskTest, GetWithNullPointerIsInvalidParameter) {
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  EFI_DEBUG_MASK_PROTOCOL  *P = Installed ();

  ASSERT_NE (P, nullptr);
  EXPECT_EQ (P->GetDebugMask (P, nullptr), (EFI_STATUS)0x8000000000000002ULL);
}

TEST_F (DebugMaskTest, ProtocolInstanceOnTheImageHandle) {
  ASSERT_EQ (Construct (), EFI_SUCCESS);

  EXPECT_EQ (Platform.Protocols.InstallMultipleCalls, 1u);
  EXPECT_EQ (Platform.Protocols.Handles (&kDebugMaskProtocolGuid), (std::vector<EFI_HANDLE>{ Platform.ImageHandle }));
  EFI_DEBUG_MASK_PROTOCOL  *P = Installed ();

  ASSERT_NE (P, nullptr);
  EXPECT_EQ (P->Revision, 0x00010000u);
  EXPECT_NE (P->GetDebugMask, nullptr);
  EXPECT_NE (P->SetDebugMask, nullptr);

  //
  // Neither member uses This: any instance pointer reaches this image's mask.
  //
  UINTN  Value = 0;

  EXPECT_EQ (P->SetDebugMask (nullptr, 0x21), EFI_SUCCESS);
  EXPECT_EQ (P->GetDebugMask (nullptr, &Value), EFI_SUCCESS);
  EXPECT_EQ (Value, (UINTN)0x21);
}

//
// The protocol goes on the image handle before the mask settles: at every
// CMOS access of the settlement (and at the variable query) the system
// table is recorded and the protocol already installed, so another driver
// that finds the protocol sees the image's mask machinery in place.
//
TEST_F (DebugMaskTest, ProtocolIsInstalledBeforeTheMaskSettles) {
  std::vector<bool>  ReadyAt;

  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Platform.Bus.OnAccess = [&] (const Access &A) {
                            if ((A.Where == Sim::Space::Io) && ((A.Address == 0x70) || (A.Address == 0x71))) {
                              ReadyAt.push_back ((Installed () != nullptr) && (DabrelDebugSystemTable () == Platform.St ()));
                            }
                          };
  Platform.Runtime.OnQuery = [&] () { ReadyAt.push_back ((Installed () != nullptr) && (DabrelDebugSystemTable () == Platform.St ())); };

  ASSERT_EQ (Construct (), EFI_SUCCESS);
  Platform.Bus.OnAccess = nullptr;
  EXPECT_EQ (ReadyAt, std::vector<bool>(13, true)) << "one variable query and twelve CMOS accesses, all after the installation";
}

//
// A failed installation is returned, but the mask is settled and the system
// table recorded all the same, so debug output works without the protocol.
//
TEST_F (DebugMaskTest, FailedInstallationStillSettlesTheMask) {
  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  Platform.Protocols.FailInstallMultiple = EFI_OUT_OF_RESOURCES;

  EXPECT_EQ (Construct (), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Installed (), nullptr);
  EXPECT_EQ (DabrelDebugSystemTable (), Platform.St ());
  EXPECT_EQ (Platform.Bus.Trace (), CmosMaskRead (0x80000000));
  EXPECT_EQ (ResolveDebugMask (), 0x80000000u);
}

//
// The destructor removes the protocol and returns the service's status; the
// mask and the system-table copy stay as they are.
//
class DebugMaskDestructorTest : public DebugMaskFixture, public ::testing::WithParamInterface<std::optional<EFI_STATUS>> {};

TEST_P (DebugMaskDestructorTest, UninstallsAndKeepsTheMask) {
  const std::optional<EFI_STATUS>  &Failure = GetParam ();

  Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  Platform.Protocols.FailUninstallMultiple = Failure;
  Platform.Bus.ClearTrace ();

  EXPECT_EQ (DebugMaskDestructor (Platform.ImageHandle, Platform.St ()), Failure.value_or (EFI_SUCCESS));
  EXPECT_EQ (Platform.Protocols.UninstallMultipleCalls, 1u);
  EXPECT_EQ (Installed () == nullptr, !Failure.has_value ());
  EXPECT_EQ (DabrelDebugSystemTable (), Platform.St ());
  EXPECT_EQ (ResolveDebugMask (), 0x80000000u);
  EXPECT_TRUE (Platform.Bus.Trace ().empty ());
}

INSTANTIATE_TEST_SUITE_P (
  Outcomes,
  DebugMaskDestructorTest,
  ::testing::Values (std::optional<EFI_STATUS>{}, std::optional<EFI_STATUS>{ EFI_INVALID_PARAMETER }),
  [] (const ::testing::TestParamInfo<std::optional<EFI_STATUS>> &Info) { return Info.param ? "Fails" : "Succeeds"; }
  );
