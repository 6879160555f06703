/** @file
  Boot-wide state of the two debug UARTs, shared by every image of a boot
  that carries the debug library.

  A port whose status poll ran out is wedged for the rest of the boot until
  one read finds it ready again. The record says so to every later image,
  so that it skips the poll and spends one LSR read per message on the
  port instead:
    PEI  a GUID HOB named gDabrelUartStateGuid whose data is this record;
    DXE  a configuration table entry under the same GUID that points to
         this record in boot-services memory. The first DXE image's UART
         library constructor allocates and publishes it, with the flags of
         the PEI HOB; later images find it in their constructors.

  The record comes from another image, perhaps built from another version
  of this library: it is taken only when its signature, version and size
  say that it is this layout.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_UART_STATE_H_
#define DABREL_UART_STATE_H_

#include <Uefi.h>

#define DABREL_UART_STATE_SIGNATURE  SIGNATURE_32 ('D', 'U', 'S', 'T')

///
/// 2: the record holds the ports alone (1 also kept PEI's resolved mask,
/// which now has a HOB of its own, DabrelDebugMaskState.h).
///
#define DABREL_UART_STATE_VERSION  2

///
/// Wedged[0] (primary) and Wedged[1] (secondary): non-zero while the port
/// is wedged.
///
typedef struct {
  UINT32    Signature;         ///< DABREL_UART_STATE_SIGNATURE.
  UINT16    Version;           ///< DABREL_UART_STATE_VERSION.
  UINT16    Size;              ///< sizeof (DABREL_UART_STATE).
  UINT8     Wedged[2];
  UINT8     Reserved[6];
} DABREL_UART_STATE;

extern EFI_GUID  gDabrelUartStateGuid;

/**
  Tell whether a record that came from another image is this layout.

  @param[in] State  The record, or NULL.

  @retval TRUE  The record may be read and written.
**/
BOOLEAN
DabrelUartStateValid (
  IN CONST DABREL_UART_STATE  *State
  );

/**
  Set a record to this layout with both ports healthy.

  @param[out] State  The record.
**/
VOID
DabrelUartStateInit (
  OUT DABREL_UART_STATE  *State
  );

#endif
