/** @file
  Fuzz target: the sources of the debug mask.

  Each input is a fresh simulated platform. The input gives the bytes of a
  HOB list (any types and lengths: zero, short and truncated ones, several
  debug-mask HOBs, or no end-of-list HOB inside the buffer), the system
  table's configuration table (how many entries, which of them name the
  HOB list), the four CMOS mask bytes, the answer of the "EFIDebug"
  variable (its bytes, or an error status) and the TPL the constructor runs
  at. DebugMaskConstructor runs, then ResolveDebugMask at TPL_APPLICATION,
  and a reference model checks on every input:

    - the mask, as ResolveDebugMask and GetDebugMask report it, is the one
      the rules give: the first debug-mask HOB whose length holds the
      header and the 8-byte value, else a non-zero variable value, else the
      CMOS bytes;
    - CMOS is read (all four bytes) exactly as often as the rules read it,
      and the variable is queried exactly as often as they query it (an
      unavailable variable service leaves the mask unsettled, so the next
      call asks again);
    - the walk reads nothing outside the bytes of the list: the list sits
      in an exactly-sized heap block (AddressSanitizer reports a read past
      it), and the model only accepts a list whose every HOB the walk
      passes over lies inside the buffer and starts 8-byte aligned, as the
      PI specification requires of a HOB list. A list that breaks that
      contract is not run: the walk trusts HobLength, and a length that is
      not a multiple of 8 makes it read the next header misaligned (which
      UBSan reports).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/LibraryConstructors.hpp>
#include <Fuzz/Fuzz.hpp>
#include <Sim/Platform.hpp>

extern "C" {
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
#include <Guid/DebugMask.h>
}

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

/// The debug-mask HOB's name and the variable's vendor GUID.
constexpr EFI_GUID  kDebugMaskGuid = {
  0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 }
};

/// {7739F24C-93D7-11D4-9A3A-0090273FC14D}
constexpr EFI_GUID  kHobListGuid = {
  0x7739F24C, 0x93D7, 0x11D4, { 0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D }
};

constexpr EFI_GUID  kOtherGuid = {
  0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0 }
};

uint16_t
Le16 (const std::vector<uint8_t> &B, size_t At)
{
  return (uint16_t)(B[At] | (B[At + 1] << 8));
}

/// What the walk of a list finds, by the rules; nullopt when the list
/// breaks the HOB-list contract somewhere the walk goes.
struct WalkResult {
  bool        Found;
  uint32_t    Mask;
};

std::optional<WalkResult>
Walk (const std::vector<uint8_t> &List)
{
  size_t  At = 0;

  for (;;) {
    if (At + sizeof (EFI_HOB_GENERIC_HEADER) > List.size ()) {
      return std::nullopt;                        // a header outside the list
    }

    uint16_t  Type   = Le16 (List, At);
    uint16_t  Length = Le16 (List, At + 2);

    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return WalkResult{ false, 0 };
    }

    if (Length < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return WalkResult{ false, 0 };              // corrupt: the walk ends
    }

    if (At + Length > List.size ()) {
      return std::nullopt;                        // a HOB longer than the list
    }

    if ((Length % 8) != 0) {
      return std::nullopt;                        // HOBs start 8-byte aligned
    }

    if ((Type == EFI_HOB_TYPE_GUID_EXTENSION) && (Length >= sizeof (EFI_HOB_GUID_TYPE) + sizeof (UINT64)) &&
        (std::memcmp (&List[At + 8], &kDebugMaskGuid, sizeof (EFI_GUID)) == 0))
    {
      uint32_t  Mask;

      std::memcpy (&Mask, &List[At + sizeof (EFI_HOB_GUID_TYPE)], sizeof (Mask));
      return WalkResult{ true, Mask };
    }

    At += Length;
  }
}

/// One HOB list's bytes, from the input: raw, or built from records whose
/// fields the input chooses (so that well-formed GUID HOBs turn up often).
std::vector<uint8_t>
ListBytes (FuzzedDataProvider &In)
{
  std::vector<uint8_t>  List;

  if (In.ConsumeBool ()) {
    return In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, 256));
  }

  unsigned  Records = In.ConsumeIntegralInRange<unsigned>(0, 8);

  for (unsigned R = 0; R < Records; R++) {
    uint16_t  Type   = In.PickValueInArray<uint16_t>({ EFI_HOB_TYPE_GUID_EXTENSION, EFI_HOB_TYPE_GUID_EXTENSION, EFI_HOB_TYPE_HANDOFF,
                                                       EFI_HOB_TYPE_MEMORY_ALLOCATION, EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, EFI_HOB_TYPE_UNUSED });
    size_t    Data   = In.ConsumeIntegralInRange<size_t>(0, 24);
    size_t    Body   = 16 + Data;                 // a GUID where a GUID HOB has its Name, then data
    uint16_t  Length = In.PickValueInArray<uint16_t>({ (uint16_t)(8 + Body), (uint16_t)(8 + Body), 0, 8, 16, 24, 28, 32,
                                                       In.ConsumeIntegral<uint16_t>() });
    const EFI_GUID  &Name = In.ConsumeBool () ? kDebugMaskGuid : kOtherGuid;
    size_t    Start = List.size ();

    List.resize (Start + 8 + Body, 0);
    std::memcpy (&List[Start], &Type, 2);
    std::memcpy (&List[Start + 2], &Length, 2);
    std::memcpy (&List[Start + 8], &Name, sizeof (Name));
    for (size_t Index = 0; Index < Data; Index++) {
      List[Start + 24 + Index] = In.ConsumeIntegral<uint8_t>();
    }
  }

  if (In.ConsumeBool ()) {
    static const uint8_t  End[8] = { 0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0 };

    List.insert (List.end (), End, End + sizeof (End));
  }

  return List;
}

size_t
CmosAccesses (const std::vector<Sim::Access> &Trace)
{
  size_t  Count = 0;

  for (const Sim::Access &A : Trace) {
    Count += ((A.Where == Sim::Space::Io) && ((A.Address == 0x70) || (A.Address == 0x71))) ? 1 : 0;
  }

  return Count;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  FuzzedDataProvider  In (Data, Size);

  //
  // The configuration table: up to four entries; which name the HOB list
  // (the first of them is the one used) and which some other table.
  //
  const unsigned        Entries = In.ConsumeIntegralInRange<unsigned>(0, 4);
  std::vector<bool>     NamesHobList;
  std::vector<uint8_t>  Lists[4];
  std::optional<size_t> First;

  for (unsigned Index = 0; Index < Entries; Index++) {
    NamesHobList.push_back (In.ConsumeBool ());
    if (NamesHobList.back ()) {
      Lists[Index] = ListBytes (In);
      if (!First) {
        First = Index;
      }
    }
  }

  const uint32_t        Cmos = In.ConsumeIntegral<uint32_t>();
  const unsigned        VariableKind = In.ConsumeIntegralInRange<unsigned>(0, 4);
  std::vector<uint8_t>  Variable = In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, 12));
  const bool            AtNotify = In.ConsumeBool ();

  //
  // The model first: a list the walk cannot stay inside is outside the
  // contract, and is not run.
  //
  WalkResult  Hob{ false, 0 };

  if (First) {
    std::optional<WalkResult>  W = Walk (Lists[*First]);

    if (!W) {
      return -1;                                  // keep it out of the corpus
    }

    Hob = *W;
  }

  Fuzz::ResetImageState ();
  auto  P = std::make_unique<Sim::Platform>();

  //
  // Exactly-sized copies: a read past a list is an ASan report. An empty
  // list is a one-byte block the walk may not read at all.
  //
  std::vector<std::unique_ptr<uint8_t[]>>  Blocks;
  UINT64                                   NotAHobList = 0;

  for (unsigned Index = 0; Index < Entries; Index++) {
    if (!NamesHobList[Index]) {
      P->System.AddConfigurationTable (kOtherGuid, &NotAHobList);
      continue;
    }

    Blocks.emplace_back (new uint8_t[std::max<size_t>(Lists[Index].size (), 1)]);
    if (!Lists[Index].empty ()) {
      std::memcpy (Blocks.back ().get (), Lists[Index].data (), Lists[Index].size ());
    }

    P->System.AddConfigurationTable (kHobListGuid, Blocks.back ().get ());
  }

  P->Cmos.SetLe (0x7A, Cmos, 4);

  //
  // The variable: present (the store answers; more than 8 bytes is
  // EFI_BUFFER_TOO_SMALL), absent, or a service error.
  //
  static const EFI_STATUS  Errors[] = { EFI_NOT_FOUND, EFI_DEVICE_ERROR, EFI_NOT_AVAILABLE_YET };
  bool                     Present  = VariableKind <= 1;

  if (Present) {
    P->Runtime.SetVariable (u"EFIDebug", kDebugMaskGuid, Variable);
  } else {
    P->Runtime.GetVariableStatus = Errors[VariableKind - 2];
  }

  if (AtNotify) {
    P->Events.Raise (TPL_NOTIFY);
  }

  EFI_STATUS  Status = DebugMaskConstructor (P->ImageHandle, P->St ());

  FUZZ_CHECK (Status == EFI_SUCCESS, "the constructor returned 0x%llx", (unsigned long long)Status);
  FUZZ_CHECK (DabrelDebugSystemTable () == P->St (), "the system table was not recorded");

  if (AtNotify) {
    FUZZ_CHECK (CmosAccesses (P->Bus.Trace ()) == 0, "CMOS was read at TPL_NOTIFY");
    FUZZ_CHECK (P->Runtime.Queries ().empty (), "the variable was queried at TPL_NOTIFY");
    P->Events.Restore (TPL_APPLICATION);
  }

  uint32_t  Resolved = ResolveDebugMask ();

  //
  // The rules: a debug-mask HOB settles it in the constructor. Otherwise
  // each call at TPL_CALLBACK or below that finds the mask unsettled (the
  // constructor's own, unless it ran at TPL_NOTIFY, and the call above)
  // queries the variable: a value read replaces the mask and settles it,
  // an unavailable service leaves it unsettled, any other error settles
  // it; then a mask still 0 takes the CMOS value, which only the first
  // such call reads.
  //
  uint32_t  Expected   = Hob.Found ? Hob.Mask : 0;
  bool      Settled    = Hob.Found;
  size_t    CmosReads  = 0;
  size_t    Queries    = 0;
  unsigned  Attempts   = AtNotify ? 1 : 2;

  for (unsigned Attempt = 0; (Attempt < Attempts) && !Settled; Attempt++) {
    Queries++;
    if (Present && (Variable.size () <= 8)) {
      uint64_t  Value = 0;

      if (!Variable.empty ()) {
        std::memcpy (&Value, Variable.data (), Variable.size ());
      }

      Expected = (uint32_t)Value;
    }

    Settled = Present || (Errors[VariableKind - 2] != EFI_NOT_AVAILABLE_YET);
    if (Expected == 0) {
      CmosReads = 1;
      Expected  = Cmos;
    }
  }

  FUZZ_CHECK (Resolved == Expected, "mask 0x%08x, the rules give 0x%08x", Resolved, Expected);

  EFI_DEBUG_MASK_PROTOCOL  *Protocol = nullptr;
  UINTN                    Reported  = 0;

  P->Protocols.Get (P->ImageHandle, gEfiDebugMaskProtocolGuid, (VOID **)&Protocol);
  FUZZ_CHECK (Protocol != nullptr, "no Debug Mask protocol on the image handle");
  FUZZ_CHECK ((Protocol->GetDebugMask (Protocol, &Reported) == EFI_SUCCESS) && (Reported == Expected), "GetDebugMask reports 0x%llx",
              (unsigned long long)Reported);
  //
  // Each of the four mask bytes is three accesses: the index port read that
  // keeps the NMI bit, the index write and the data read.
  //
  FUZZ_CHECK (CmosAccesses (P->Bus.Trace ()) == 12 * CmosReads, "%zu CMOS accesses, the rules make %zu", CmosAccesses (P->Bus.Trace ()), 12 * CmosReads);
  FUZZ_CHECK (P->Runtime.Queries ().size () == Queries, "%zu variable queries, the rules make %zu", P->Runtime.Queries ().size (), Queries);
  FUZZ_CHECK (P->Bus.Trace ().size () == CmosAccesses (P->Bus.Trace ()), "accesses other than CMOS");
  return 0;
}
