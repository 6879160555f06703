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
#include <PrivateInclude/Guid/DabrelUartState.h>
#include <Library/DabrelUartLib/DabrelUartLibInternal.h>

//
// MdePkg's UefiBootServicesTableLib.
//
EFI_STATUS EFIAPI
UefiBootServicesTableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );
}

#include <cstddef>
#include <cstdint>
#include <vector>

/// Indices of the default board's two UARTs in PcdDebugUartRegisterBases
/// (COM1 at 0x3F8, COM2 at 0x2F8), as the wedged-port record names them.
constexpr unsigned  kCom1Index = 0;
constexpr unsigned  kCom2Index = 1;

/// The bytes of a wedged-port record of this layout with one flag per port
/// as given (the record's count is the number of flags), as a PEI image
/// leaves it in its HOB.
inline std::vector<uint8_t>
UartStateRecord (
  const std::vector<uint8_t>  &Wedged
  )
{
  DABREL_UART_STATE  State = { };

  State.Signature = DABREL_UART_STATE_SIGNATURE;
  State.Version   = DABREL_UART_STATE_VERSION;
  State.Size      = sizeof (DABREL_UART_STATE);
  State.Count     = (UINT8)Wedged.size ();
  for (std::size_t Index = 0; Index < Wedged.size () && Index < DABREL_UART_MAX_PORTS; Index++) {
    State.Wedged[Index] = Wedged[Index];
  }

  const uint8_t  *Bytes = reinterpret_cast<const uint8_t *>(&State);

  return std::vector<uint8_t>(Bytes, Bytes + sizeof (State));
}

/// The record of the default board's two ports with the two flags given.
inline std::vector<uint8_t>
UartStateRecord (
  uint8_t  Primary,
  uint8_t  Secondary
  )
{
  return UartStateRecord (std::vector<uint8_t>{ Primary, Secondary });
}
