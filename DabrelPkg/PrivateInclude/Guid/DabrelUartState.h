/** @file
  Boot-wide state of the debug UARTs (1 to 8, PcdDebugUartRegisterBases),
  shared by every image of a boot that carries the debug library.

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
  of this library or with another board layout: it is taken only when its
  signature, version and size say that it is this layout and its count is
  the image's own number of ports.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_UART_STATE_H_
#define DABREL_UART_STATE_H_

#include <Uefi.h>

#define DABREL_UART_STATE_SIGNATURE  SIGNATURE_32 ('D', 'U', 'S', 'T')

///
/// 3: the record carries the number of ports and a flag per port (2 had
/// two flags, for the fixed primary and secondary; 1 also kept PEI's
/// resolved mask, which now has a HOB of its own, DabrelDebugMaskState.h).
///
#define DABREL_UART_STATE_VERSION  3

///
/// Most debug UARTs a board may list (PcdDebugUartRegisterBases).
///
#define DABREL_UART_MAX_PORTS  8

///
/// Wedged[Index] is non-zero while the port at entry Index of
/// PcdDebugUartRegisterBases is wedged; entries from Count on are 0.
///
typedef struct {
  UINT32    Signature;         ///< DABREL_UART_STATE_SIGNATURE.
  UINT16    Version;           ///< DABREL_UART_STATE_VERSION.
  UINT16    Size;              ///< sizeof (DABREL_UART_STATE).
  UINT8     Count;             ///< Number of ports, 1 to DABREL_UART_MAX_PORTS.
  UINT8     Reserved[3];
  UINT8     Wedged[DABREL_UART_MAX_PORTS];
} DABREL_UART_STATE;

extern EFI_GUID  gDabrelUartStateGuid;

/**
  Tell whether a record that came from another image is this layout, for
  Count ports.

  @param[in] State  The record, or NULL.
  @param[in] Count  The image's number of ports.

  @retval TRUE  The record may be read and written.
**/
BOOLEAN
DabrelUartStateValid (
  IN CONST DABREL_UART_STATE  *State,
  IN UINTN                    Count
  );

/**
  Set a record to this layout, for Count ports, every port healthy.

  @param[out] State  The record.
  @param[in]  Count  The image's number of ports.
**/
VOID
DabrelUartStateInit (
  OUT DABREL_UART_STATE  *State,
  IN  UINTN              Count
  );

#endif
