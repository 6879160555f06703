/** @file
  Fixture of the PEI debug library tests: a board whose ports are ready
  and whose PEI core has a HOB list, and builders of the accesses a PEI
  message makes before its UART write.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "../DebugUart/DebugUartTest.hpp"

extern "C" {
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
#include <Library/DebugLib.h>

extern EFI_GUID  gEfiGenericVariableGuid;
extern EFI_GUID  gDabrelUartStateGuid;
extern EFI_GUID  gDabrelDebugMaskStateGuid;

EFI_STATUS
EFIAPI
DabrelPeiDebugOutputConstructor (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  );
}

namespace Pei {

///
/// The reads of the CMOS mask bytes 0x7A..0x7D holding Mask, each an index
/// port read (it reads back the index written last, Before for the first
/// byte), the index written with its NMI-disable bit kept, the data read.
///
inline Uart::Steps
CmosMaskReads (uint32_t Mask, uint8_t Before = 0x00)
{
  Uart::Steps  Out;
  uint8_t      Index = Before;

  for (unsigned Byte = 0; Byte < 4; Byte++) {
    uint8_t  Next = (uint8_t)((0x7A + Byte) | (Index & 0x80));

    Out.push_back (Uart::X (Sim::IoRd (0x70, Index)));
    Out.push_back (Uart::X (Sim::IoWr (0x70, Next)));
    Out.push_back (Uart::X (Sim::IoRd (0x71, (Mask >> (8 * Byte)) & 0xFF)));
    Index = Next;
  }

  return Out;
}

/// Little-endian bytes of Value, Bytes long.
inline std::vector<uint8_t>
Le (uint64_t Value, unsigned Bytes)
{
  std::vector<uint8_t>  Out;

  for (unsigned Index = 0; Index < Bytes; Index++) {
    Out.push_back ((uint8_t)(Value >> (8 * Index)));
  }

  return Out;
}

} // namespace Pei

class PeiDebugLibTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    Platform.Pei.StartHobList ();
    ReadyPorts ();
  }

  /// DEBUG ((Level, "%a", Text)) as a PEIM makes it.
  void Print (UINTN Level, const std::string &Text)
  {
    DebugPrint (Level, "%a", Text.c_str ());
  }

  /// The state HOBs the PEI instance keeps.
  std::vector<EFI_HOB_GUID_TYPE *> StateHobs () { return Platform.Pei.GuidHobs (gDabrelUartStateGuid); }

  /// The mask policy's own state HOBs (what it has resolved).
  std::vector<EFI_HOB_GUID_TYPE *> MaskStateHobs () { return Platform.Pei.GuidHobs (gDabrelDebugMaskStateGuid); }
};
