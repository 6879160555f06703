/** @file
  Fuzz target: the End-of-DXE application of the register-write table.

  Each input is a fresh simulated platform with DabrelDxe started on it.
  The input chooses what the slot holds at End of DXE (the image's own
  header, a header elsewhere, 0 or all-ones), the header's Count and
  Entries, the entries themselves (never fewer than Count: a table with
  more entries than exist is no table) and the registers' contents. Then
  the platform signals End of DXE, and a reference model of the design
  checks, on every input:

    - every invalid entry is asserted once (one assertion line on both
      UARTs, one post code 0xD2, one breakpoint) and touches nothing;
    - every valid entry is exactly one 32-bit read and then one 32-bit
      write of its register, in table order, with the value the model
      computes; no other register is touched;
    - the slot holds the table while its entries are performed (a bus
      observer reads it at every register access) and 0 afterwards;
      header and entries are unchanged;
    - on a platform with S3 support (the input decides, and which Write,
      if any, is refused), every performed entry, and nothing else, is
      offered to the boot script in table order as a 32-bit memory
      read-modify-write with the model's AND mask and OR value; a refusal is
      one "not recorded" line; without refusals, replaying the script over
      the registers' first contents gives what End of DXE left.

  Entries are in an exactly-sized heap block and the header in one of its
  own, so a read past either is an AddressSanitizer report.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/DabrelDxeImage.hpp>
#include <Fuzz/Fuzz.hpp>
#include <Sim/Platform.hpp>
#include <Sim/S3SaveState.hpp>

extern "C" {
#include <Guid/EventGroup.h>
}

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <memory>
#include <regex>
#include <vector>

namespace {

/// Eight registers of a device block; entries name these or misalign them.
constexpr uint64_t  kRegisters = 0xFED40000;
constexpr unsigned  kRegisterCount = 8;

enum class SlotHolds { ImageHeader, OtherHeader, Applied, Empty };

bool
Valid (const DABREL_ENTRY &E)
{
  return ((E.Address & 3) == 0) && (E.BitWidth >= 1) && ((uint32_t)E.StartBit + E.BitWidth <= 32) &&
         ((E.BitWidth >= 32) || (((uint64_t)E.Value >> E.BitWidth) == 0));
}

size_t
AssertionLines (const std::string &Text)
{
  static const std::regex  Line ("ASSERT \\[ApplyFuzz\\] [^\r\n]*\\([0-9]+\\): [^\r\n]*\r?\n");

  return (size_t)std::distance (std::sregex_iterator (Text.begin (), Text.end (), Line), std::sregex_iterator ());
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  FuzzedDataProvider  In (Data, Size);

  Fuzz::ResetImageState ();
  auto  P = std::make_unique<Sim::Platform>();

  //
  // Coarse UART time: each status read lets 100 us pass, so an assertion
  // line drains in a few reads instead of thousands.
  //
  P->Com1.SetLsrStep (100000);
  P->Com2.SetLsrStep (100000);
  const uint32_t  DebugMask = In.ConsumeBool () ? 0x80000000 : 0;

  P->Cmos.SetLe (0x7A, DebugMask, 4);

  if (EFI_ERROR (Bench::StartDabrelDxeImage (P->ImageHandle, P->St ()))) {
    Fuzz::Broken ("the image did not start");
  }

  const uint64_t  ImageHeader = P->TableSlot ();

  FUZZ_CHECK ((ImageHeader != 0) && (ImageHeader != ~0ULL), "no table after start-up");

  //
  // The registers and the table.
  //
  std::map<uint64_t, uint32_t>  Model;

  for (unsigned Index = 0; Index < kRegisterCount; Index++) {
    uint32_t  Value = In.ConsumeIntegral<uint32_t>();

    P->Bus.Poke (kRegisters + 4 * Index, Value);
    Model[kRegisters + 4 * Index] = Value;
  }

  SlotHolds                  Holds   = In.PickValueInArray ({ SlotHolds::ImageHeader, SlotHolds::ImageHeader, SlotHolds::OtherHeader, SlotHolds::Applied, SlotHolds::Empty });
  const size_t               Present = In.ConsumeIntegralInRange<size_t>(0, 48);
  std::vector<DABREL_ENTRY>  Source (Present);

  for (DABREL_ENTRY &E : Source) {
    E.Address  = kRegisters + 4 * In.ConsumeIntegralInRange<unsigned>(0, kRegisterCount - 1);
    E.Address += In.ConsumeProbability<float>() < 0.1f ? In.ConsumeIntegralInRange<unsigned>(1, 3) : 0;
    //
    // Mostly fields at and around the limits, and values that fit, that
    // have just the bit above the field set, or anything.
    //
    E.StartBit = In.ConsumeBool () ? In.PickValueInArray<uint16_t>({ 0, 1, 7, 8, 15, 16, 24, 30, 31, 32, 33 }) : In.ConsumeIntegral<uint16_t>();
    E.BitWidth = In.ConsumeBool () ? In.PickValueInArray<uint16_t>({ 0, 1, 2, 4, 8, 16, 17, 31, 32, 33 }) : In.ConsumeIntegral<uint16_t>();
    E.Value    = In.ConsumeIntegral<uint32_t>();
    if ((E.BitWidth >= 1) && (E.BitWidth < 32)) {
      switch (In.ConsumeIntegralInRange<unsigned>(0, 3)) {
        case 0:
        case 1:
          E.Value &= (1u << E.BitWidth) - 1;
          break;
        case 2:
          E.Value = (E.Value & ((1u << E.BitWidth) - 1)) | (1u << E.BitWidth);
          break;
        default:
          break;
      }
    }
  }

  const uint32_t  Count = In.ConsumeIntegralInRange<uint32_t>(0, (uint32_t)Present);

  //
  // S3 support, and the one Write call (if any, by its position) that the
  // save-state service refuses.
  //
  Sim::S3SaveState  SaveState;
  const bool        WithS3  = In.ConsumeBool ();
  const size_t      Refused = In.ConsumeIntegralInRange<size_t>(0, 48);

  if (WithS3) {
    SaveState.FailCall[Refused] = EFI_OUT_OF_RESOURCES;
    if (EFI_ERROR (SaveState.Install (P->Protocols))) {
      Fuzz::Broken ("the S3 Save State protocol could not be installed");
    }
  }

  const std::map<uint64_t, uint32_t>  Initial = Model;

  //
  // Exactly-sized blocks: a read past the last entry or the header is an
  // ASan report.
  //
  std::unique_ptr<DABREL_ENTRY[]>  Entries (Present > 0 ? new DABREL_ENTRY[Present] : nullptr);
  std::unique_ptr<DABREL_TABLE>    Other (new DABREL_TABLE{});

  if (Present > 0) {
    std::memcpy (Entries.get (), Source.data (), Present * sizeof (DABREL_ENTRY));
  }

  DABREL_TABLE  *Header = (Holds == SlotHolds::OtherHeader) ? Other.get () : reinterpret_cast<DABREL_TABLE *>(ImageHeader);

  Header->Count   = Count;
  Header->Entries = (UINT64)(UINTN)Entries.get ();
  switch (Holds) {
    case SlotHolds::OtherHeader:
      P->SetTableSlot ((uint64_t)(UINTN)Other.get ());
      break;
    case SlotHolds::Applied:
      P->SetTableSlot (0);
      break;
    case SlotHolds::Empty:
      P->SetTableSlot (~0ULL);
      break;
    default:
      break;
  }

  const DABREL_TABLE  HeaderBefore = *Header;

  //
  // The slot, as a bus observer reads it at every register access: the
  // table stays published while its entries are performed.
  //
  const uint64_t  Published = P->TableSlot ();
  bool            SlotHeld  = true;

  P->Bus.OnAccess = [&] (const Sim::Access &A) {
                      if ((A.Where == Sim::Space::Mmio) && (A.Address >= kRegisters) && (A.Address < kRegisters + 4 * kRegisterCount)) {
                        SlotHeld = SlotHeld && (P->TableSlot () == Published);
                      }
                    };
  P->Bus.ClearTrace ();
  size_t  TextBefore = P->Com1.Transmitted ().size ();
  size_t  CodesBefore = P->PostCodes.Codes ().size ();
  size_t  BreaksBefore = P->Cpu.Breakpoints ().size ();

  P->Events.SignalGroup (gEfiEndOfDxeEventGroupGuid);
  P->Bus.OnAccess = nullptr;
  FUZZ_CHECK (SlotHeld, "the slot changed while the entries were performed");

  //
  // The reference model.
  //
  std::vector<Sim::Access>           Expected;
  std::vector<Sim::BootScriptWrite>  Records;
  size_t                             Invalid = 0;
  bool                      Performs = (Holds == SlotHolds::ImageHeader) || (Holds == SlotHolds::OtherHeader);

  for (uint32_t Index = 0; Performs && (Index < Count); Index++) {
    const DABREL_ENTRY  &E = Source[Index];

    if (!Valid (E)) {
      Invalid++;
      continue;
    }

    uint32_t  Mask = (E.BitWidth >= 32) ? 0xFFFFFFFFu : (((1u << E.BitWidth) - 1) << E.StartBit);
    uint32_t  Old  = Model[E.Address];
    uint32_t  New  = (Old & ~Mask) | ((E.Value << E.StartBit) & Mask);

    Expected.push_back (Sim::MmioRd (E.Address, Old));
    Expected.push_back (Sim::MmioWr (E.Address, New));
    Records.push_back (Sim::MemReadWrite32 (E.Address, (E.Value << E.StartBit) & Mask, ~Mask));
    Model[E.Address] = New;
  }

  std::vector<Sim::Access>  Seen = P->Bus.RegisterTrace ();

  FUZZ_CHECK (Seen == Expected, "register accesses differ from the model: %zu seen, %zu expected", Seen.size (), Expected.size ());
  for (auto &R : Model) {
    FUZZ_CHECK (P->Bus.Peek (R.first) == R.second, "register 0x%llx holds 0x%llx, the model 0x%x", (unsigned long long)R.first,
                (unsigned long long)P->Bus.Peek (R.first), R.second);
  }

  std::string  Text = P->Com1.Transmitted ().substr (TextBefore);

  FUZZ_CHECK (P->Com1.Transmitted () == P->Com2.Transmitted (), "COM1 and COM2 differ");
  FUZZ_CHECK (AssertionLines (Text) == Invalid, "%zu assertion lines for %zu invalid entries", AssertionLines (Text), Invalid);
  FUZZ_CHECK (P->PostCodes.Codes ().size () - CodesBefore == Invalid, "post codes do not match the invalid entries");
  FUZZ_CHECK (P->Cpu.Breakpoints ().size () - BreaksBefore == Invalid, "breakpoints do not match the invalid entries");
  FUZZ_CHECK (P->TableSlot () == 0, "the slot holds 0x%llx after End of DXE", (unsigned long long)P->TableSlot ());
  FUZZ_CHECK (std::memcmp (&HeaderBefore, Header, sizeof (DABREL_TABLE)) == 0, "the header changed");
  if (WithS3) {
    const bool  Refusal = Refused < Records.size ();

    FUZZ_CHECK (SaveState.Calls == Records, "%zu records offered, %zu performed entries", SaveState.Calls.size (), Records.size ());
    FUZZ_CHECK (
      (Text.find ("not recorded") != std::string::npos) == (Refusal && (DebugMask != 0)),
      "the refusal report does not match: refused call %zu of %zu",
      Refused,
      Records.size ()
      );
    if (!Refusal) {
      for (auto &R : Initial) {
        P->Bus.Poke (R.first, R.second);
      }

      SaveState.Replay (P->Bus);
      for (auto &R : Model) {
        FUZZ_CHECK (P->Bus.Peek (R.first) == R.second, "after replay register 0x%llx holds 0x%llx, End of DXE left 0x%x",
                    (unsigned long long)R.first, (unsigned long long)P->Bus.Peek (R.first), R.second);
      }
    }
  }

  FUZZ_CHECK ((Present == 0) || (std::memcmp (Entries.get (), Source.data (), Present * sizeof (DABREL_ENTRY)) == 0), "the entries changed");
  return 0;
}
