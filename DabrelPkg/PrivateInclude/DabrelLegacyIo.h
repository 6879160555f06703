/** @file
  Legacy I/O resources that more than one library of this package reaches:
  the CMOS index and data ports, and the CMOS RAM that lies above the RTC's
  own registers.

  The board's layout is not here: the debug UARTs' bases, the SuperIO
  ports and devices, the CMOS bytes of the debug mask and of the line-rate
  selector and the assertion post code are PCDs (DabrelPkg.dec), which
  the libraries read per module.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_LEGACY_IO_H_
#define DABREL_LEGACY_IO_H_

///
/// CMOS (RTC) index and data ports. Bit 7 of the index port masks NMI on
/// PC chipsets; DabrelCmosLib keeps it as the platform left it.
///
#define CMOS_INDEX_PORT  0x70
#define CMOS_DATA_PORT   0x71

///
/// CMOS RAM free for the platform: bytes 0x00 to 0x0D are the RTC's time,
/// alarm and status registers, and a standard RTC has 128 bytes.
///
#define CMOS_RAM_FIRST  0x0E
#define CMOS_RAM_LAST   0x7F

///
/// Bytes of the debug mask in CMOS, least significant first from
/// PcdDebugMaskCmosOffset.
///
#define CMOS_DEBUG_MASK_BYTES  4

#endif
