/** @file
  Debug Mask protocol: read and change the debug mask of the image on whose
  handle the instance is installed.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEBUG_MASK_PROTOCOL_H_
#define DEBUG_MASK_PROTOCOL_H_

#define EFI_DEBUG_MASK_PROTOCOL_GUID \
  { 0x4C8A2451, 0xC207, 0x405B, { 0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41 } }

#define EFI_DEBUG_MASK_REVISION  0x00010000

typedef struct _EFI_DEBUG_MASK_PROTOCOL EFI_DEBUG_MASK_PROTOCOL;

/**
  Report the image's debug mask.

  @param[in]  This              The protocol instance.
  @param[out] CurrentDebugMask  Receives the mask, zero-extended.

  @retval EFI_SUCCESS            The mask was stored.
  @retval EFI_INVALID_PARAMETER  CurrentDebugMask is NULL.
**/
typedef
EFI_STATUS
(EFIAPI *EFI_GET_DEBUG_MASK)(
  IN  EFI_DEBUG_MASK_PROTOCOL  *This,
  OUT UINTN                    *CurrentDebugMask
  );

/**
  Replace the image's debug mask by the low 32 bits of NewDebugMask.

  @param[in] This          The protocol instance.
  @param[in] NewDebugMask  The new mask.

  @retval EFI_SUCCESS  Always.
**/
typedef
EFI_STATUS
(EFIAPI *EFI_SET_DEBUG_MASK)(
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN UINTN                    NewDebugMask
  );

struct _EFI_DEBUG_MASK_PROTOCOL {
  UINT64                Revision;
  EFI_GET_DEBUG_MASK    GetDebugMask;
  EFI_SET_DEBUG_MASK    SetDebugMask;
};

extern EFI_GUID  gEfiDebugMaskProtocolGuid;

#endif
