/** @file
  Fixture of the debug-mask tests: the mask library's constructor on the
  simulated platform, the protocol it installs, and the accesses that
  reading the CMOS mask bytes makes.

  The GUIDs are written out here rather than taken from DabrelPkg, so that a
  wrong GUID in the package is caught.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Bench/Bench.hpp>
#include <Bench/LibraryConstructors.hpp>

extern "C" {
#include <Guid/DebugMask.h>
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
}

#include <memory>
#include <vector>

/// Name of the debug-mask GUID HOB and vendor GUID of "EFIDebug".
constexpr EFI_GUID  kDebugMaskGuid = {
  0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 }
};

/// The Debug Mask protocol.
constexpr EFI_GUID  kDebugMaskProtocolGuid = {
  0x4C8A2451, 0xC207, 0x405B, { 0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41 }
};

/// Some other GUID, for HOBs and tables that are not the ones looked for.
constexpr EFI_GUID  kOtherGuid = {
  0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0 }
};

/// Bytes of a little-endian value.
inline std::vector<uint8_t>
LeBytes (uint64_t Value, unsigned Count)
{
  std::vector<uint8_t>  Out;

  for (unsigned Index = 0; Index < Count; Index++) {
    Out.push_back ((uint8_t)(Value >> (8 * Index)));
  }

  return Out;
}

class DebugMaskFixture : public Bench::BenchTest {
protected:
  EFI_STATUS Construct ()
  {
    return DebugMaskConstructor (Platform.ImageHandle, Platform.St ());
  }

  /// A HOB list, published through the configuration table.
  Sim::HobList &Hobs ()
  {
    if (!mHobs) {
      mHobs = std::make_unique<Sim::HobList>();
      Platform.System.InstallHobList (*mHobs);
    }

    return *mHobs;
  }

  /// The instance installed on the image handle, or NULL.
  EFI_DEBUG_MASK_PROTOCOL *Installed () const
  {
    return static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Platform.Protocols.Interface (Platform.ImageHandle, kDebugMaskProtocolGuid));
  }

  /// The mask as another driver reads it through the protocol.
  UINTN Reported () const
  {
    EFI_DEBUG_MASK_PROTOCOL  *P     = Installed ();
    UINTN                    Value = ~(UINTN)0;

    EXPECT_NE (P, nullptr);
    if (P != nullptr) {
      EXPECT_EQ (P->GetDebugMask (P, &Value), EFI_SUCCESS);
    }

    return Value;
  }

  EFI_STATUS Set (UINTN Value)
  {
    EFI_DEBUG_MASK_PROTOCOL  *P = Installed ();

    return P->SetDebugMask (P, Value);
  }

  /// The "EFIDebug" variable holding Data.
  void SetVariable (const std::vector<uint8_t> &Data)
  {
    Platform.Runtime.SetVariable (u"EFIDebug", kDebugMaskGuid, Data);
  }

  ///
  /// The accesses of one read of the CMOS mask, bytes 0x7A..0x7D in order:
  /// for each, the index port read for its NMI-disable bit (it reads back
  /// the index written last, Before for the first byte), the index written
  /// with that bit kept, the data read.
  ///
  static std::vector<Sim::Access> CmosMaskRead (uint32_t Mask, uint8_t Before = 0x00)
  {
    std::vector<Sim::Access>  Out;
    uint8_t                   Index = Before;

    for (unsigned Byte = 0; Byte < 4; Byte++) {
      uint8_t  Next = (uint8_t)((0x7A + Byte) | (Index & 0x80));

      Out.push_back (Sim::IoRd (0x70, Index));
      Out.push_back (Sim::IoWr (0x70, Next));
      Out.push_back (Sim::IoRd (0x71, (Mask >> (8 * Byte)) & 0xFF));
      Index = Next;
    }

    return Out;
  }

  /// The raise-and-restore probe of the caller's TPL.
  static std::vector<Sim::TplChange> TplProbe (EFI_TPL Tpl)
  {
    return { { true, Tpl, TPL_HIGH_LEVEL }, { false, TPL_HIGH_LEVEL, Tpl } };
  }

  /// Check every "EFIDebug" query made so far: name, GUID, arguments, TPL.
  void ExpectVariableQueries (size_t Count) const
  {
    const auto  &Queries = Platform.Runtime.Queries ();

    ASSERT_EQ (Queries.size (), Count);
    for (const Sim::VariableQuery &Q : Queries) {
      EXPECT_TRUE (Q.Name == u"EFIDebug");
      EXPECT_TRUE (Sim::SameGuid (Q.Guid, kDebugMaskGuid)) << Sim::GuidText (Q.Guid);
      EXPECT_TRUE (Q.AttributesNull);
      EXPECT_EQ (Q.DataSizeIn, 8u);
      EXPECT_LE (Q.Tpl, (EFI_TPL)TPL_CALLBACK);
    }
  }

private:
  std::unique_ptr<Sim::HobList>    mHobs;
};

namespace Sim {

inline bool
operator== (const TplChange &A, const TplChange &B)
{
  return A.Raise == B.Raise && A.From == B.From && A.To == B.To;
}

inline void
PrintTo (const TplChange &C, std::ostream *Os)
{
  *Os << (C.Raise ? "Raise " : "Restore ") << C.From << "->" << C.To;
}

} // namespace Sim
