/** @file
  The debug UARTs' board layout, read from the PCDs of the module this
  library is linked into, and its check.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/DabrelBoardLayoutLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/PcdLib.h>

#include <DabrelLegacyIo.h>

//
// The sizes of the lists, each module's own. PcdGetSize of a VOID*
// FixedAtBuild PCD is, in a library, the literal size BaseTools found for
// every module that links it whenever it took the modules to agree, and it
// takes a value given to one module in a component block for the
// platform's (DabrelUartLib.c tells more): a library would then count the
// platform's ports over the module's list. The size variable that each
// module's AutoGen.c defines for such a PCD is always the module's own.
//
extern CONST UINTN  _gPcd_FixedAtBuild_Size_PcdDebugUartRegisterBases;
extern CONST UINTN  _gPcd_FixedAtBuild_Size_PcdDebugSioUartDevices;
extern CONST UINTN  _gPcd_FixedAtBuild_Size_PcdDebugSioUartInterrupts;

#define DABREL_MODULE_PCD_SIZE(TokenName)  (_gPcd_FixedAtBuild_Size_##TokenName)

/**
  Tell whether the I/O range of the UART at Base covers Port.

  @param[in] Base  Register base of the UART.
  @param[in] Span  Ports the UART decodes from Base.
  @param[in] Port  The I/O port.

  @retval TRUE  Port lies in the UART's range.
**/
STATIC
BOOLEAN
DabrelUartCovers (
  IN UINTN  Base,
  IN UINTN  Span,
  IN UINTN  Port
  )
{
  return (BOOLEAN)((Port >= Base) && (Port < Base + Span));
}

/**
  Read the board layout of the debug UARTs from this module's settings and
  check it. Nothing is accessed.

  @param[out] Layout  The ports, in list order; Count is 0 when the layout
                      is not sound.

  @return NULL when the layout is sound; otherwise a text that names the
          first setting found wrong.
**/
CONST CHAR8 *
EFIAPI
DabrelBoardLayoutCheck (
  OUT DABREL_UART_LAYOUT  *Layout
  )
{
  CONST UINT8  *Bases;
  UINTN        Size;
  UINTN        Count;
  UINTN        Span;
  UINTN        Index;
  UINTN        Other;
  UINT16       Base;
  CONST CHAR8  *Error;

  Layout->Count = 0;
  Size          = DABREL_MODULE_PCD_SIZE (PcdDebugUartRegisterBases);
  Bases         = (CONST UINT8 *)PcdGetPtr (PcdDebugUartRegisterBases);
  Count         = Size / sizeof (UINT16);
  Span          = DABREL_UART_REGISTER_COUNT * (UINTN)PcdGet8 (PcdDebugUartRegisterStride);
  if ((Bases == NULL) || (Count == 0) || (Count > DABREL_UART_MAX_PORTS) || ((Size % sizeof (UINT16)) != 0)) {
    return "PcdDebugUartRegisterBases: must list 1 to 8 UINT16 bases";
  }

  if (Span == 0) {
    return "PcdDebugUartRegisterStride: must not be 0";
  }

  if ((DABREL_MODULE_PCD_SIZE (PcdDebugSioUartDevices) != Count) || (PcdGetPtr (PcdDebugSioUartDevices) == NULL)) {
    return "PcdDebugSioUartDevices: must have one entry per base of PcdDebugUartRegisterBases";
  }

  if ((DABREL_MODULE_PCD_SIZE (PcdDebugSioUartInterrupts) != Count) || (PcdGetPtr (PcdDebugSioUartInterrupts) == NULL)) {
    return "PcdDebugSioUartInterrupts: must have one entry per base of PcdDebugUartRegisterBases";
  }

  for (Index = 0; Index < Count; Index++) {
    Base = ReadUnaligned16 ((CONST UINT16 *)(Bases + Index * sizeof (UINT16)));
    if ((Base == 0) || ((UINTN)Base + Span > MAX_UINT16 + 1)) {
      return "PcdDebugUartRegisterBases: a base is 0 or its registers pass port 0xFFFF";
    }

    for (Other = 0; Other < Index; Other++) {
      if (DabrelUartCovers (Base, Span, Layout->Bases[Other]) || DabrelUartCovers (Layout->Bases[Other], Span, Base)) {
        return "PcdDebugUartRegisterBases: two UARTs' register ranges overlap";
      }
    }

    if (DabrelUartCovers (Base, Span, PcdGet16 (PcdDebugSioIndexPort)) || DabrelUartCovers (Base, Span, PcdGet16 (PcdDebugSioDataPort))) {
      return "PcdDebugUartRegisterBases: a UART's registers cover PcdDebugSioIndexPort or PcdDebugSioDataPort";
    }

    if (DabrelUartCovers (Base, Span, CMOS_INDEX_PORT) || DabrelUartCovers (Base, Span, CMOS_DATA_PORT)) {
      return "PcdDebugUartRegisterBases: a UART's registers cover the CMOS ports 0x70/0x71";
    }

    Layout->Bases[Index] = Base;
  }

  Error = DabrelCmosLayoutError ();
  if (Error != NULL) {
    return Error;
  }

  Layout->Count = Count;
  return NULL;
}
