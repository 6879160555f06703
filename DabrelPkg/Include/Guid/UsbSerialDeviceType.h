/** @file
  Serial I/O DeviceTypeGuid that identifies the USB-serial debug adapter.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_USB_SERIAL_DEVICE_TYPE_GUID_H_
#define DABREL_USB_SERIAL_DEVICE_TYPE_GUID_H_

#define DABREL_USB_SERIAL_DEVICE_TYPE_GUID \
  { 0xA8154B55, 0x2021, 0x4D40, { 0xAE, 0x81, 0x2E, 0x23, 0xA0, 0x2D, 0xCC, 0x46 } }

extern EFI_GUID  gDabrelUsbSerialDeviceTypeGuid;

#endif
