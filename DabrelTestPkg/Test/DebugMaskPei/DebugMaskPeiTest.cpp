/** @file
  DabrelDebugMaskPei's own rules, case by case: a variable of 0 builds no
  HOB (a HOB of 0 would silence every image, where the variable's 0 means
  "no mask here"); a variable of up to 8 bytes counts, by its low 32 bits;
  a longer one is ignored; a debug-mask HOB that the platform built first
  is left alone, and the variable is then not even read.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "../DebugUart/DebugUartTest.hpp"

extern "C" {
#include <Guid/DebugMask.h>
#include <Ppi/ReadOnlyVariable2.h>

extern EFI_GUID  gEfiGenericVariableGuid;
extern EFI_GUID  gEfiPeiReadOnlyVariable2PpiGuid;

EFI_STATUS
EFIAPI
DabrelDebugMaskPeiEntry (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  );
}

#include <cstring>
#include <optional>

namespace {

/// The variable store the PPI answers from: "EFIDebug", or nothing.
std::optional<std::vector<uint8_t>>  mVariable;
unsigned                             mReads = 0;

EFI_STATUS EFIAPI
FakeGetVariable (
  IN CONST EFI_PEI_READ_ONLY_VARIABLE2_PPI  *This,
  IN CONST CHAR16                           *VariableName,
  IN CONST EFI_GUID                         *VariableGuid,
  OUT UINT32                                *Attributes,
  IN OUT UINTN                              *DataSize,
  OUT VOID                                  *Data
  )
{
  const auto  *Name = reinterpret_cast<const CHAR16 *>(DEBUG_MASK_VARIABLE_NAME);

  mReads++;
  if ((std::memcmp (VariableName, Name, sizeof (DEBUG_MASK_VARIABLE_NAME)) != 0) ||
      (std::memcmp (VariableGuid, &gEfiGenericVariableGuid, sizeof (EFI_GUID)) != 0) || !mVariable)
  {
    return EFI_NOT_FOUND;
  }

  if (*DataSize < mVariable->size ()) {
    *DataSize = mVariable->size ();
    return EFI_BUFFER_TOO_SMALL;
  }

  *DataSize = mVariable->size ();
  std::memcpy (Data, mVariable->data (), mVariable->size ());
  return EFI_SUCCESS;
}

EFI_PEI_READ_ONLY_VARIABLE2_PPI  mVariablePpi = { FakeGetVariable, nullptr };

std::vector<uint8_t>
Le (uint64_t Value, unsigned Bytes)
{
  std::vector<uint8_t>  Out;

  for (unsigned Index = 0; Index < Bytes; Index++) {
    Out.push_back ((Index < sizeof (Value)) ? (uint8_t)(Value >> (8 * Index)) : 0);
  }

  return Out;
}

} // namespace

struct PeimCase {
  const char                             *Name;
  std::optional<uint32_t>                PlatformHob;   ///< A debug-mask HOB built before the PEIM runs.
  bool                                   Ppi;           ///< The variable service is up.
  std::optional<std::vector<uint8_t>>    Variable;      ///< "EFIDebug", if it exists.
  std::vector<uint32_t>                  Masks;         ///< The debug-mask HOBs afterwards, in order.
  bool                                   Read;          ///< The variable was read.
};

class DebugMaskPeiTest : public DebugUartTest, public ::testing::WithParamInterface<PeimCase> {};

TEST_P (DebugMaskPeiTest, BuildsTheHobOnlyAsItsRulesSay) {
  const PeimCase  &C = GetParam ();

  Platform.Pei.StartHobList ();
  ReadyPorts ();
  if (C.PlatformHob) {
    Platform.Pei.AddGuidHob (gEfiGenericVariableGuid, Le (*C.PlatformHob, 4));
  }

  if (C.Ppi) {
    Platform.Pei.InstallPpi (gEfiPeiReadOnlyVariable2PpiGuid, &mVariablePpi);
  }

  mVariable = C.Variable;
  EXPECT_EQ (DabrelDebugMaskPeiEntry (nullptr, Platform.Pei.Pointer ()), EFI_SUCCESS);

  std::vector<uint32_t>  Masks;

  for (EFI_HOB_GUID_TYPE *Hob : Platform.Pei.GuidHobs (gEfiGenericVariableGuid)) {
    uint32_t  Mask;

    ASSERT_GE (Hob->Header.HobLength, sizeof (EFI_HOB_GUID_TYPE) + sizeof (Mask));
    std::memcpy (&Mask, Hob + 1, sizeof (Mask));
    Masks.push_back (Mask);
  }

  EXPECT_EQ (Masks, C.Masks);
  EXPECT_EQ (mReads != 0, C.Read);
}

INSTANTIATE_TEST_SUITE_P (
  Rules,
  DebugMaskPeiTest,
  ::testing::Values (
    PeimCase{ "ZeroVariableBuildsNoHob", std::nullopt, true, Le (0, 8), { }, true },
    PeimCase{ "EightByteVariableCountsByItsLowHalf", std::nullopt, true, Le (0x0000000580000040ULL, 8), { 0x80000040 }, true },
    PeimCase{ "FourByteVariableCounts", std::nullopt, true, Le (0x80000000, 4), { 0x80000000 }, true },
    PeimCase{ "LongerVariableIsIgnored", std::nullopt, true, Le (0x80000000, 9), { }, true },
    PeimCase{ "PlatformHobIsLeftAlone", 0x00000040, true, Le (0x80000000, 8), { 0x00000040 }, false },
    PeimCase{ "PlatformHobOfZeroIsLeftAlone", 0x00000000, true, Le (0x80000000, 8), { 0x00000000 }, false },
    PeimCase{ "NoVariableBuildsNothing", std::nullopt, true, std::nullopt, { }, true },
    PeimCase{ "NoVariableServiceBuildsNothing", std::nullopt, false, Le (0x80000000, 8), { }, false }
    ),
  [] (const ::testing::TestParamInfo<PeimCase> &Info) { return std::string (Info.param.Name); }
  );
