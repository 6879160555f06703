/** @file
  Internal routines of the debug UART library: its constructor and the
  register and flow-control primitives that InitializeDebugUarts and
  WriteDebugUarts are built from, and the wedged-port interface that each
  phase's state file completes. They are not part of the class.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_UART_LIB_INTERNAL_H_
#define DABREL_UART_LIB_INTERNAL_H_

#include <Uefi.h>

//
// DABREL_UART_MAX_PORTS and the record come from Guid/DabrelUartState.h,
// which every file that includes this header includes first.
//

/**
  Library constructor of the DXE instance: find the boot's shared
  wedged-port record, or allocate and publish it when this is the first
  image. The ports are programmed later, by the debug library's own
  constructor.

  @retval RETURN_SUCCESS  Always; without a record the image keeps the
                          ports' state to itself.
**/
RETURN_STATUS
EFIAPI
DebugUartConstructor (
  VOID
  );

/**
  Read one UART register: one 8-bit I/O read of Base + Offset * stride.

  @param[in] Base    Register base of the port.
  @param[in] Offset  Register offset.

  @return The byte read.
**/
UINT8
EFIAPI
UartRegisterRead (
  IN UINTN  Base,
  IN UINTN  Offset
  );

/**
  Write one UART register: one 8-bit I/O write of Base + Offset * stride.

  @param[in] Base    Register base of the port.
  @param[in] Offset  Register offset.
  @param[in] Value   Byte to write.

  @return Value.
**/
UINT8
EFIAPI
UartRegisterWrite (
  IN UINTN  Base,
  IN UINTN  Offset,
  IN UINT8  Value
  );

/**
  @return The register base of the first debug UART of a sound layout, else
          0.
**/
UINTN
EFIAPI
PrimaryUartBase (
  VOID
  );

/**
  Flow-control test before a byte is written: TRUE without a port access
  unless PcdDebugUartUseHardwareFlowControl is set; with it, one MSR read
  (CTS, and DSR with PcdDebugUartDetectCable).

  @param[in] Base  Register base of the port.

  @retval TRUE   The port may be written.
  @retval FALSE  The port must wait.
**/
BOOLEAN
EFIAPI
UartWritable (
  IN UINTN  Base
  );

/**
  @return The number of debug UARTs of a sound board layout, else 0.
**/
UINTN
DabrelUartCount (
  VOID
  );

///
/// One call's view of the ports' wedged state: where the phase keeps it,
/// looked up once per call (in PEI a walk of the HOB list, which a call
/// would otherwise repeat for every chunk, or every byte with the FIFOs
/// off). DabrelUartLib.c reads and writes it the same way in every phase:
/// the boot's record, when there is one, says whether a port is wedged;
/// the image's own flags stand in for it when there is none; a change goes
/// to both. Count, the image's number of ports, is set by the caller before
/// DabrelUartStateLocate: only a record for as many ports is taken.
///
typedef struct {
  VOID       *State;   ///< The boot's DABREL_UART_STATE record, or NULL while there is none.
  BOOLEAN    *Local;   ///< The image's own DABREL_UART_MAX_PORTS flags, or NULL (PEI).
  UINTN      Count;    ///< The image's number of ports.
} DABREL_UART_CALL;

/**
  Look up where the phase keeps the ports' wedged state, at the start of a
  call: in DXE the boot's shared record (until boot services end) and the
  image's flags, in SMM the image's flags in SMRAM, in PEI the state HOB.

  @param[out] Call  The call's view, set here.
**/
VOID
DabrelUartStateLocate (
  OUT DABREL_UART_CALL  *Call
  );

/**
  Make the boot's record for a call that found none, when a port is first
  found wedged: in PEI the state HOB is built (a HOB costs no service a
  PEIM may not call while it prints). DXE and SMM make nothing here: this
  runs while a message is printed, and DXE publishes its record from the
  constructor.

  @param[in, out] Call  The call's view; State is set when a record is made.
**/
VOID
DabrelUartStateCreate (
  IN OUT DABREL_UART_CALL  *Call
  );

/**
  Tell whether a debug UART is taken as wedged: an earlier status poll of
  it ran out, in this image or in an earlier one of the same boot, and no
  later read has found it ready. The same in every phase (DabrelUartLib.c),
  over the store the phase's DabrelUartStateLocate gave.

  @param[in] Call  The call's view, from DabrelUartStateLocate.
  @param[in] Port  The port's index in PcdDebugUartRegisterBases.

  @retval TRUE   The port is wedged; it is neither polled nor written.
  @retval FALSE  The port is in use.
**/
BOOLEAN
DabrelUartWedged (
  IN CONST DABREL_UART_CALL  *Call,
  IN UINTN                   Port
  );

/**
  Record that a debug UART is wedged, or that it is ready again, for this
  image and, through the boot's record, for every later image.

  @param[in, out] Call    The call's view, from DabrelUartStateLocate.
  @param[in]      Port    The port's index in PcdDebugUartRegisterBases.
  @param[in]      Wedged  TRUE when the port's status poll ran out; FALSE
                          when it has been found ready again.
**/
VOID
DabrelUartSetWedged (
  IN OUT DABREL_UART_CALL  *Call,
  IN     UINTN             Port,
  IN     BOOLEAN           Wedged
  );

#endif
