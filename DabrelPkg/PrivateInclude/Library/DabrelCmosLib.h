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

/**
  Read the debug mask from CMOS: the four bytes from
  PcdDebugMaskCmosOffset on, least significant first.

  @return The mask; 0, with no port access, when PcdDebugMaskCmosOffset
          does not place the four bytes in CMOS RAM (0x0E to 0x7F).
**/
UINT32
EFIAPI
DabrelCmosReadDebugMask (
  VOID
  );

/**
  Check the CMOS bytes that the debug library reads: the debug mask's four
  bytes at PcdDebugMaskCmosOffset and the line-rate selector at
  PcdDebugUartBaudCmosOffset must lie in CMOS RAM above the RTC's
  registers (0x0E to 0x7F), the selector outside the mask's bytes.

  @return NULL when both are sound; otherwise a text that names the PCD
          that is not.
**/
CONST CHAR8 *
EFIAPI
DabrelCmosLayoutError (
  VOID
  );

#endif
