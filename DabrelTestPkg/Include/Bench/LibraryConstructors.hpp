/** @file
  DabrelPkg's library internals that the bench reaches: the constructors
  and the destructor it calls by hand (for HOST_APPLICATION modules the
  build generates no calls of DXE-kind constructors, so tests and the image
  replay make them) and the UART register primitives. They come from the libraries' internal headers, so a
  change there is seen here; only MdePkg's UefiBootServicesTableLib
  constructor, which no header declares, is declared here.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

extern "C" {
#include <Uefi.h>

//
// Through the DabrelPkg directory on the include path, which the build
// gives every module that lists DabrelPkg.dec.
//
#include <Library/DabrelDebugContextLib/DabrelDebugContextLibInternal.h>
#include <Library/DabrelDebugLib/DabrelDebugLibInternal.h>
#include <Library/DabrelDebugMaskLib/DabrelDebugMaskLibInternal.h>
#include <Library/DabrelLib/DabrelLibInternal.h>
#include <Library/DabrelUartLib/DabrelUartLibInternal.h>
#include <PrivateInclude/Guid/DabrelUartState.h>

//
// MdePkg's UefiBootServicesTableLib.
//
EFI_STATUS EFIAPI
UefiBootServicesTableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );
}

#include <cstdint>
#include <vector>

/// The bytes of a wedged-port record of this layout with the two flags
/// given, as a PEI image leaves it in its HOB.
inline std::vector<uint8_t>
UartStateRecord (
  uint8_t  Primary,
  uint8_t  Secondary
  )
{
  DABREL_UART_STATE  State = { };

  State.Signature = DABREL_UART_STATE_SIGNATURE;
  State.Version   = DABREL_UART_STATE_VERSION;
  State.Size      = sizeof (DABREL_UART_STATE);
  State.Wedged[0] = Primary;
  State.Wedged[1] = Secondary;

  const uint8_t  *Bytes = reinterpret_cast<const uint8_t *>(&State);

  return std::vector<uint8_t>(Bytes, Bytes + sizeof (State));
}
