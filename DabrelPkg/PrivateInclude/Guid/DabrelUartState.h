/** @file
  Boot-wide state of the two debug UARTs, shared by every image of a boot
  that carries the debug library.

  A port whose status poll ran out is wedged for the rest of the boot until
  one read finds it ready again. The record says so to every later image,
  so that it skips the poll and spends one LSR read per message on the
  port instead:
    PEI  a GUID HOB named gDabrelUartStateGuid whose data is this record,
       which also keeps the mask PEI has resolved;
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
#define DABREL_UART_STATE_VERSION    1

///
/// Where a PEI state HOB's mask came from (MaskSource).
///
#define DABREL_MASK_SOURCE_NONE  0    ///< Nothing kept: work it out.
#define DABREL_MASK_SOURCE_CMOS  1    ///< CMOS bytes 0x7A..0x7D, read once.
#define DABREL_MASK_SOURCE_HOB   2    ///< The first debug-mask HOB: final.

///
/// Wedged[0] (primary) and Wedged[1] (secondary): non-zero while the port
/// is wedged. The mask fields are PEI's: in the HOB, the PEI mask policy
/// keeps what it has resolved, so that a message neither reads CMOS nor
/// searches the whole HOB list again. DXE takes only the flags.
///
typedef struct {
  UINT32    Signature;         ///< DABREL_UART_STATE_SIGNATURE.
  UINT16    Version;           ///< DABREL_UART_STATE_VERSION.
  UINT16    Size;              ///< sizeof (DABREL_UART_STATE).
  UINT8     Wedged[2];
  UINT8     MaskSource;        ///< DABREL_MASK_SOURCE_*.
  UINT8     Reserved;
  UINT32    Mask;              ///< The mask MaskSource gave.
  ///
  /// Bytes of the HOB list, from its first HOB, already searched for a
  /// debug-mask HOB. HOBs are only ever added at the end, so only the
  /// HOBs past this offset can hold one that was not there before. An
  /// offset, not an address: the PEI core moves the list to permanent
  /// memory as a whole.
  ///
  UINT32    MaskHobsSearched;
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

/**
  The PEI state HOB's record (PEI instance of DabrelUartLib only; the PEI
  mask policy keeps its resolved mask there).

  @param[in] Create  TRUE to build the HOB, with both ports healthy and no
                     mask kept, when there is none yet.

  @return The record, or NULL (no HOB list yet, no HOB and Create FALSE,
          or no room for a HOB).
**/
DABREL_UART_STATE *
EFIAPI
DabrelUartPeiStateHob (
  IN BOOLEAN  Create
  );

#endif
