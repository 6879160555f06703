/** @file
  The board layout of the debug UARTs and its check, shared by the UART
  library and the SuperIO library: both read it from the module's own PCDs
  and touch nothing when it is not sound.

  Each UART of PcdDebugUartRegisterBases decodes 8 registers x
  PcdDebugUartRegisterStride ports from its base. A sound layout lists 1 to
  DABREL_UART_MAX_PORTS bases, none 0, none whose registers pass port
  0xFFFF, overlap another UART's, or cover the SuperIO ports
  (PcdDebugSioIndexPort, PcdDebugSioDataPort) or the CMOS ports 0x70/0x71;
  PcdDebugSioUartDevices and PcdDebugSioUartInterrupts have one entry per
  base; and the CMOS offsets are sound (DabrelCmosLayoutError).

  A library that includes it lists PcdLib, BaseLib and DabrelCmosLib and
  the PCDs above in its INF.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_BOARD_LAYOUT_H_
#define DABREL_BOARD_LAYOUT_H_

#include <Base.h>
#include <Guid/DabrelUartState.h>
#include <Library/BaseLib.h>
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

///
/// Registers of a 16550: the ports from a base that the layout check keeps
/// apart, 8 registers x the stride.
///
#define DABREL_UART_REGISTER_COUNT  8

///
/// The debug UARTs of a sound board layout, in PcdDebugUartRegisterBases
/// order: a port is named by its index there.
///
typedef struct {
  UINTN     Count;
  UINT16    Bases[DABREL_UART_MAX_PORTS];
} DABREL_UART_LAYOUT;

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
STATIC
CONST CHAR8 *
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

#endif
