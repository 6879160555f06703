/** @file
  What the PEI instance of the debug mask policy has resolved, kept in a
  GUID HOB named gDabrelDebugMaskStateGuid so that a message of a PEIM,
  which may run in place from flash and so has no global it can write,
  neither reads CMOS nor searches the whole HOB list for a debug-mask HOB
  every time.

  The HOB comes from another image, perhaps built from another version of
  this library: it is taken only when its signature, version and size say
  that it is this layout.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_MASK_STATE_H_
#define DABREL_DEBUG_MASK_STATE_H_

#include <Uefi.h>

#define DABREL_DEBUG_MASK_STATE_SIGNATURE  SIGNATURE_32 ('D', 'M', 'S', 'T')
#define DABREL_DEBUG_MASK_STATE_VERSION    1

///
/// Where the kept mask came from (Source).
///
#define DABREL_MASK_SOURCE_NONE  0    ///< Nothing kept: work it out.
#define DABREL_MASK_SOURCE_CMOS  1    ///< CMOS bytes 0x7A..0x7D, read once.
#define DABREL_MASK_SOURCE_HOB   2    ///< The first debug-mask HOB: final.

typedef struct {
  UINT32    Signature;         ///< DABREL_DEBUG_MASK_STATE_SIGNATURE.
  UINT16    Version;           ///< DABREL_DEBUG_MASK_STATE_VERSION.
  UINT16    Size;              ///< sizeof (DABREL_DEBUG_MASK_STATE).
  UINT8     Source;            ///< DABREL_MASK_SOURCE_*.
  UINT8     Reserved[3];
  UINT32    Mask;              ///< The mask Source gave.
  ///
  /// Bytes of the HOB list, from its first HOB, already searched for a
  /// debug-mask HOB. HOBs are only ever added at the end, so only the
  /// HOBs past this offset can hold one that was not there before. An
  /// offset, not an address: the PEI core moves the list to permanent
  /// memory as a whole.
  ///
  UINT32    HobsSearched;
} DABREL_DEBUG_MASK_STATE;

extern EFI_GUID  gDabrelDebugMaskStateGuid;

#endif
