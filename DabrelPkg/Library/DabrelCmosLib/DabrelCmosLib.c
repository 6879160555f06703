/** @file
  Reads of the RTC's CMOS RAM.

  The RTC has one index register for all its users: a byte is read by
  writing its index to port 0x70 and then reading port 0x71. Anything that
  runs between the two accesses and selects another index (the RTC runtime
  driver, a timer handler, SMM on some boards) makes the data read return
  the other user's byte. Each pair is therefore made with interrupts off, so
  nothing on this processor can come between the index and the data.

  Bit 7 of port 0x70 is not part of the index: on PC chipsets it masks NMI.
  The platform chose its state; an index write that cleared it would unmask
  NMI behind the platform's back. Every index write here carries the bit as
  port 0x70 reports it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

#include <DabrelLegacyIo.h>

///
/// Bit 7 of the index port: NMI disable, not part of the CMOS index.
///
#define CMOS_INDEX_NMI_DISABLE  BIT7
#define CMOS_INDEX_MASK         0x7F

//
// The offsets are read with PcdGet, each module's own value (the comment in
// DabrelUartLib.c tells why). Where BaseTools gives the library one value
// for every module that links it (_PCD_VALUE_ defined), the compiler checks
// it here, so that a wrong board setting fails the build; otherwise
// DabrelCmosLayoutError finds it at start-up.
//
#define CMOS_MASK_OFFSET_SOUND(Offset) \
  (((Offset) >= CMOS_RAM_FIRST) && ((Offset) + CMOS_DEBUG_MASK_BYTES - 1 <= CMOS_RAM_LAST))
#define CMOS_SELECTOR_OFFSET_SOUND(Offset, MaskOffset) \
  (((Offset) >= CMOS_RAM_FIRST) && ((Offset) <= CMOS_RAM_LAST) && \
   (((Offset) < (MaskOffset)) || ((Offset) >= (MaskOffset) + CMOS_DEBUG_MASK_BYTES)))

#ifdef _PCD_VALUE_PcdDebugMaskCmosOffset
STATIC_ASSERT (
  CMOS_MASK_OFFSET_SOUND (FixedPcdGet8 (PcdDebugMaskCmosOffset)),
  "PcdDebugMaskCmosOffset must place the debug mask's four CMOS bytes in 0x0E..0x7F (0x0E to 0x7C)"
  );
#endif
#if defined (_PCD_VALUE_PcdDebugMaskCmosOffset) && defined (_PCD_VALUE_PcdDebugUartBaudCmosOffset)
STATIC_ASSERT (
  CMOS_SELECTOR_OFFSET_SOUND (FixedPcdGet8 (PcdDebugUartBaudCmosOffset), FixedPcdGet8 (PcdDebugMaskCmosOffset)),
  "PcdDebugUartBaudCmosOffset must be in 0x0E..0x7F and outside the four bytes of PcdDebugMaskCmosOffset"
  );
#endif

/**
  Read one byte of CMOS RAM.

  @param[in] Index  CMOS index, 0x00 to 0x7F; bit 7 is ignored.

  @return The byte at Index.
**/
UINT8
EFIAPI
DabrelCmosRead8 (
  IN UINT8  Index
  )
{
  BOOLEAN  InterruptState;
  UINT8    Nmi;
  UINT8    Value;

  InterruptState = SaveAndDisableInterrupts ();
  Nmi            = IoRead8 (CMOS_INDEX_PORT) & CMOS_INDEX_NMI_DISABLE;
  IoWrite8 (CMOS_INDEX_PORT, (UINT8)((Index & CMOS_INDEX_MASK) | Nmi));
  Value = IoRead8 (CMOS_DATA_PORT);
  SetInterruptState (InterruptState);

  return Value;
}

/**
  Read Count consecutive CMOS bytes from Index on as one little-endian
  value, least significant byte first. Each byte is its own index/data
  pair, so interrupts are off for two port accesses at a time only.

  @param[in] Index  CMOS index of the least significant byte.
  @param[in] Count  Number of bytes, 1 to 4; a larger count is cut to 4.

  @return The value.
**/
UINT32
EFIAPI
DabrelCmosReadLe32 (
  IN UINT8  Index,
  IN UINTN  Count
  )
{
  UINT32  Value;
  UINTN   Byte;

  if (Count > sizeof (UINT32)) {
    Count = sizeof (UINT32);
  }

  Value = 0;
  for (Byte = 0; Byte < Count; Byte++) {
    Value |= (UINT32)DabrelCmosRead8 ((UINT8)(Index + Byte)) << (8 * Byte);
  }

  return Value;
}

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
  )
{
  UINT8  Offset;

  Offset = PcdGet8 (PcdDebugMaskCmosOffset);
  if (!CMOS_MASK_OFFSET_SOUND (Offset)) {
    return 0;
  }

  return DabrelCmosReadLe32 (Offset, CMOS_DEBUG_MASK_BYTES);
}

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
  )
{
  UINT8  MaskOffset;

  MaskOffset = PcdGet8 (PcdDebugMaskCmosOffset);
  if (!CMOS_MASK_OFFSET_SOUND (MaskOffset)) {
    return "PcdDebugMaskCmosOffset: the four mask bytes must lie in CMOS 0x0E..0x7F";
  }

  if (!CMOS_SELECTOR_OFFSET_SOUND (PcdGet8 (PcdDebugUartBaudCmosOffset), MaskOffset)) {
    return "PcdDebugUartBaudCmosOffset: must lie in CMOS 0x0E..0x7F, outside the mask bytes";
  }

  return NULL;
}
