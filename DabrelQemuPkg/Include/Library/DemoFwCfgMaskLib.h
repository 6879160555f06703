/** @file
  A debug mask handed to the firmware through a QEMU fw_cfg string item
  (QEMU option -fw_cfg name=opt/dabrel/...,string=0x80000040).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEMO_FW_CFG_MASK_LIB_H_
#define DEMO_FW_CFG_MASK_LIB_H_

#include <Base.h>

/**
  Read a fw_cfg string item as a 32-bit number, in decimal or, with a 0x
  prefix, in hex, nothing else around it. An item that is not such a number
  is reported on the debug console port.

  @param[in]  Name  fw_cfg file name of the item.
  @param[out] Mask  The number.

  @retval RETURN_SUCCESS            Mask holds the item's number.
  @retval RETURN_NOT_FOUND          There is no such item, or no fw_cfg.
  @retval RETURN_INVALID_PARAMETER  The item is not a 32-bit number.
**/
RETURN_STATUS
EFIAPI
DemoFwCfgReadMask (
  IN  CONST CHAR8  *Name,
  OUT UINT32       *Mask
  );

#endif
