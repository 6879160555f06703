/** @file
  Debug Hook protocol: a platform driver that receives the debug text of
  every image using the platform debug library, filtered by its own level
  mask. Neither member receives the interface pointer.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEBUG_HOOK_PROTOCOL_H_
#define DEBUG_HOOK_PROTOCOL_H_

#define DEBUG_HOOK_PROTOCOL_GUID \
  { 0xABD42415, 0xC454, 0x4718, { 0xBE, 0x06, 0x41, 0x23, 0xE1, 0x43, 0x68, 0x5A } }

/**
  Receive one formatted message.

  @param[in] Buffer  NUL-terminated ASCII text.
  @param[in] Length  Number of characters, the NUL not counted.
**/
typedef
VOID
(EFIAPI *DEBUG_HOOK_WRITE_MESSAGE)(
  IN CONST CHAR8  *Buffer,
  IN UINTN        Length
  );

/**
  Report the hook's level mask.

  @param[in] Selector  Callers of this package always pass 0.

  @return The DebugLib levels the hook wants to receive.
**/
typedef
UINT32
(EFIAPI *DEBUG_HOOK_GET_LEVEL_MASK)(
  IN UINT8  Selector
  );

///
/// Pointer-sized members; positions 1 to 4 belong to the producer.
///
typedef struct {
  DEBUG_HOOK_WRITE_MESSAGE     WriteMessage;   ///< Position 0.
  VOID                         *Reserved[4];   ///< Positions 1 to 4.
  DEBUG_HOOK_GET_LEVEL_MASK    GetLevelMask;   ///< Position 5.
} DEBUG_HOOK_PROTOCOL;

extern EFI_GUID  gDabrelDebugHookProtocolGuid;

#endif
