/** @file
  Debug-mask GUID: the name of the GUID HOB by which an earlier boot phase
  hands the debug mask to DXE (the first four data bytes, little-endian), and
  the vendor GUID of the "EFIDebug" variable.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_MASK_GUID_H_
#define DABREL_DEBUG_MASK_GUID_H_

#define DABREL_DEBUG_MASK_GUID \
  { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } }

///
/// Name of the variable that may carry a debug mask (low 32 bits used).
///
#define DABREL_DEBUG_MASK_VARIABLE_NAME  L"EFIDebug"

extern EFI_GUID  gDabrelDebugMaskGuid;

#endif
