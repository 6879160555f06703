/** @file
  A debug mask handed to the firmware through a QEMU fw_cfg string item.

  QEMU stores a string item (-fw_cfg name=...,string=...) as its characters
  without a terminating NUL; the item's size is the text's length.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/QemuFwCfgLib.h>

///
/// Longest text read: "0x" and eight hex digits, or ten decimal ones, with
/// room to spare so that a longer number is seen and refused.
///
#define DEMO_MASK_TEXT_MAX  31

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
  )
{
  RETURN_STATUS         Status;
  FIRMWARE_CONFIG_ITEM  Item;
  UINTN                 Size;
  CHAR8                 Text[DEMO_MASK_TEXT_MAX + 1];
  CHAR8                 *End;
  UINT64                Value;

  Status = QemuFwCfgFindFile (Name, &Item, &Size);
  if (RETURN_ERROR (Status)) {
    return RETURN_NOT_FOUND;
  }

  if ((Size == 0) || (Size > DEMO_MASK_TEXT_MAX)) {
    DemoDebugPortPrint ("DemoFwCfgMask: fw_cfg item %a holds %u bytes, not a 32-bit number\n", Name, (UINT32)Size);
    return RETURN_INVALID_PARAMETER;
  }

  QemuFwCfgSelectItem (Item);
  QemuFwCfgReadBytes (Size, Text);
  Text[Size] = '\0';

  //
  // Both BaseLib readers skip leading blanks and stop at the first
  // character that is not a digit; End shows whether they consumed all.
  //
  End   = NULL;
  Value = 0;
  if ((Text[0] == '0') && ((Text[1] == 'x') || (Text[1] == 'X'))) {
    Status = AsciiStrHexToUint64S (Text, &End, &Value);
  } else {
    Status = AsciiStrDecimalToUint64S (Text, &End, &Value);
  }

  if (RETURN_ERROR (Status) || (End == NULL) || (End == Text) || (*End != '\0') ||
      ((Text[0] < '0') || (Text[0] > '9')) || (Value > MAX_UINT32))
  {
    DemoDebugPortPrint ("DemoFwCfgMask: fw_cfg item %a is \"%a\", not a 32-bit number\n", Name, Text);
    return RETURN_INVALID_PARAMETER;
  }

  *Mask = (UINT32)Value;
  return RETURN_SUCCESS;
}
