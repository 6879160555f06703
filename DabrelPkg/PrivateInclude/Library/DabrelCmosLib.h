/** @file
  Reads of the RTC's CMOS RAM (index port 0x70, data port 0x71) that no
  other user of the RTC can split, and that keep the NMI-disable bit of the
  index port as the platform left it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_CMOS_LIB_H_
#define DABREL_CMOS_LIB_H_

#include <Base.h>

/**
  Read one byte of CMOS RAM.

  @param[in] Index  CMOS index, 0x00 to 0x7F; bit 7 is ignored.

  @return The byte at Index.
**/
UINT8
EFIAPI
DabrelCmosRead8 (
  IN UINT8  Index
  );

/**
  Read Count consecutive CMOS bytes from Index on as one little-endian
  value, least significant byte first.

  @param[in] Index  CMOS index of the least significant byte.
  @param[in] Count  Number of bytes, 1 to 4; a larger count is cut to 4.

  @return The value.
**/
UINT32
EFIAPI
DabrelCmosReadLe32 (
  IN UINT8  Index,
  IN UINTN  Count
  );

#endif
