/** @file
  Boot-wide state of the two debug UARTs, shared by every image of a boot
  that carries the debug library.

  A port whose status poll ran out is wedged for the rest of the boot until
  one read finds it ready again. The first image that finds it wedged leaves
  that here, so that every later image skips the poll and spends one LSR
  read per message on the port instead:
    PEI  a GUID HOB named gDabrelUartStateGuid whose data is this record;
    DXE  a configuration table entry under the same GUID that points to
         this record in boot-services memory; the first DXE image that
         needs it copies the PEI HOB's flags into it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_UART_STATE_H_
#define DABREL_DEBUG_UART_STATE_H_

#include <Uefi.h>

///
/// Wedged[DEBUG_UART_PRIMARY] and Wedged[DEBUG_UART_SECONDARY]: non-zero
/// while the port is wedged.
///
typedef struct {
  UINT8    Wedged[2];
} DABREL_UART_STATE;

extern EFI_GUID  gDabrelUartStateGuid;

#endif
