/** @file
  Fixture of the DabrelDxe host tests.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Bench/Bench.hpp>
#include <Bench/DabrelDxeImage.hpp>

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <string>
#include <vector>

///
/// A bench test whose image is DabrelDxe.
///
class DabrelDxeTest : public Bench::BenchTest {
protected:
  /// Start of the register block the tests program (plain MMIO registers).
  static constexpr uint64_t  Regs = 0xFED40000;

  /// The image's pool allocations other than the debug library's shared
  /// wedged-port record, which its UART library allocates and publishes at
  /// construction: what the table code allocated.
  std::vector<Sim::Allocation> TableAllocations () const
  {
    std::vector<Sim::Allocation>  Out;
    const void                    *Record = Platform.System.Find (gDabrelUartStateGuid);

    for (const Sim::Allocation &A : Platform.Pool.Allocations ()) {
      if (A.Buffer != Record) {
        Out.push_back (A);
      }
    }

    return Out;
  }

  /// Load and start the image on the simulated platform.
  EFI_STATUS StartImage ()
  {
    return Bench::StartDabrelDxeImage (Platform.ImageHandle, Platform.St ());
  }

  /// The platform signals End of DXE.
  void SignalEndOfDxe ()
  {
    Platform.Events.SignalGroup (gEfiEndOfDxeEventGroupGuid);
  }

  /// The events the image created in the End-of-DXE group.
  std::vector<const Sim::EventRecord *> EndOfDxeEvents () const
  {
    return Platform.Events.InGroup (gEfiEndOfDxeEventGroupGuid);
  }

  /// Let DEBUG_ERROR messages through (the debug mask comes from CMOS).
  void EnableErrorMessages ()
  {
    Platform.Cmos.SetLe (0x7A, 0x80000000, 4);
  }

  ///
  /// The line DabrelDxe prints at DEBUG_INFO once End of DXE is handled:
  /// entries applied, entries rejected, writes the S3 boot script took (with
  /// the UART library's CR before the LF). Image is the module's base name.
  ///
  static std::string EndOfDxeLine (unsigned Applied, unsigned Rejected, unsigned Recorded, const char *Image = "DabrelDxe")
  {
    return std::string (Image) + ": End of DXE: " + std::to_string (Applied) + " register writes applied, " + std::to_string (Rejected) +
           " rejected, " + std::to_string (Recorded) + " recorded for S3 resume\r\n";
  }

  /// The header the slot points at.
  DABREL_TABLE *Table () const
  {
    return reinterpret_cast<DABREL_TABLE *>(Platform.TableSlot ());
  }

  /// Sets of the table slot recorded by the PCD protocol.
  size_t SlotSets () const
  {
    size_t  Count = 0;

    for (const Sim::PcdAccess &A : Platform.Pcd.LogOf (Sim::Platform::TableSlotSpace, Sim::Platform::TableSlotToken)) {
      Count += A.IsSet ? 1 : 0;
    }

    return Count;
  }

  /// Assertions of this image, in order.
  void ExpectAssertions (const std::vector<Bench::ExpectedAssert> &Expected) const
  {
    BenchTest::ExpectAssertions ("DabrelDxe", Expected);
  }

  void ExpectNoAssertion () const
  {
    BenchTest::ExpectAssertions ("DabrelDxe", {});
  }
};

/// Bytes of an object, for before/after comparisons.
template <typename T>
std::vector<uint8_t>
BytesOf (const T *Object, size_t Count = 1)
{
  const uint8_t  *Bytes = reinterpret_cast<const uint8_t *>(Object);

  return std::vector<uint8_t>(Bytes, Bytes + sizeof (T) * Count);
}

inline bool
operator== (const DABREL_ENTRY &A, const DABREL_ENTRY &B)
{
  return std::memcmp (&A, &B, sizeof (A)) == 0;
}

inline void
PrintTo (const DABREL_ENTRY &E, std::ostream *Os)
{
  *Os << "{0x" << std::hex << E.Address << std::dec << ", bits " << E.StartBit << "+" << E.BitWidth << " = 0x" << std::hex << E.Value << std::dec << "}";
}
