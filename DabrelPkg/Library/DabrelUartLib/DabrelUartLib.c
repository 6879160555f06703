/** @file
  Polled output to the legacy 16550 debug UARTs: 1 to 8 ports at the I/O
  bases that PcdDebugUartRegisterBases lists (0x3F8 and 0x2F8 by default).

  Every byte goes to every port in lockstep, in list order. Line status is
  tested once per FIFO-sized chunk, not per byte: the writer waits until
  every transmitter is completely empty, then writes up to a FIFO's worth
  without reading LSR, so the slowest port sets the pace. A FIFO-sized
  chunk is what the ports can take only while their FIFOs are on: IIR bits
  7:6 read 00 when they are off (a 16550 comes out of reset that way, and
  earlier firmware or the FIFO-off setting may leave them so), and the
  chunk is then one byte. The first port of the list that is in use (the
  FIFO test port) answers for all of them.

  The line rate comes from a CMOS byte (PcdDebugUartBaudCmosOffset, 0x6F)
  bits 2:1, not from a build setting. Every status poll is bounded by
  PcdDebugUartPollLimit reads. A port whose poll runs out is taken as
  wedged: from then on it is left out of every wait and every data write,
  and the other ports go on without it. At the start of each later call one
  LSR read of a wedged port tells whether its transmitter is empty again
  (and, with hardware flow control, one MSR read whether it may be
  written); if so it rejoins. The wedged state is shared with every later
  image of the boot, PEI and DXE (DxeUartState.c and PeiUartState.c): a
  dead port so costs one poll bound per boot and one LSR read per message,
  instead of one poll bound per chunk of every message, or one per image.

  The board layout (the bases, the SuperIO resources, the CMOS offsets) is
  checked before any access: a layout that cannot be sound makes
  InitializeDebugUarts fail and WriteDebugUarts write nothing, and no port
  is touched.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelBoardLayoutLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/DabrelUartPlatformHookLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

#include <DabrelLegacyIo.h>

#include <Guid/DabrelUartState.h>

#include "DabrelUartLibInternal.h"

//
// 16550 register offsets.
//
#define R_UART_THR  0         // write: transmit holding
#define R_UART_DLL  0         // DLAB=1: divisor latch low
#define R_UART_IER  1         // write: interrupt enable
#define R_UART_DLM  1         // DLAB=1: divisor latch high
#define R_UART_IIR  2         // read: interrupt identification
#define R_UART_FCR  2         // write: FIFO control
#define R_UART_LCR  3
#define R_UART_MCR  4
#define R_UART_LSR  5
#define R_UART_MSR  6         // read: modem status

//
// Line control: bits 1:0 word length, bit 2 stop bits, bits 5:3 parity
// (enable, even, stick), bit 6 break, bit 7 DLAB. The line setting is the
// low six bits; break and DLAB are states, not settings.
//
#define B_UART_LCR_WLS   (BIT1 | BIT0)
#define B_UART_LCR_STB   BIT2
#define B_UART_LCR_PEN   BIT3
#define B_UART_LCR_EPS   BIT4
#define B_UART_LCR_SPS   BIT5
#define B_UART_LCR_DLAB  BIT7
#define UART_LCR_SETTING_MASK \
  (B_UART_LCR_WLS | B_UART_LCR_STB | B_UART_LCR_PEN | B_UART_LCR_EPS | B_UART_LCR_SPS)

//
// FIFO control (write only): bit 0 enables the FIFOs, bits 1 and 2 clear
// the receive and the transmit FIFO (they clear themselves), bit 5 selects
// the 64-byte FIFO of the 16750. Only bits 0 and 5 are a setting; resetting
// the FIFOs is FIFO enable plus both clear bits, 0x07.
//
#define B_UART_FCR_FIFOE       BIT0
#define B_UART_FCR_RXSR        BIT1
#define B_UART_FCR_TXSR        BIT2
#define B_UART_FCR_FIFO64      BIT5
#define UART_FCR_RESET_FIFOS   (B_UART_FCR_FIFOE | B_UART_FCR_RXSR | B_UART_FCR_TXSR)
#define UART_FCR_SETTING_MASK  (B_UART_FCR_FIFOE | B_UART_FCR_FIFO64)

//
// IIR bits 7:6 report the FIFOs: 00 when they are disabled (or the UART has
// none), 11 when they are enabled and working.
//
#define B_UART_IIR_FIFOS  (BIT7 | BIT6)
#define B_UART_LSR_THRE   BIT5
#define B_UART_LSR_TEMT   BIT6

//
// Modem status: bit 4 Clear To Send, bit 5 Data Set Ready (the cable's far
// end is there).
//
#define B_UART_MSR_CTS  BIT4
#define B_UART_MSR_DSR  BIT5

//
// CMOS line-rate selector (the byte at PcdDebugUartBaudCmosOffset): bits
// 2:1 index the divisor table.
//
#define BAUD_SELECTOR_MASK   (BIT2 | BIT1)
#define BAUD_SELECTOR_SHIFT  1

//
// Platform mode byte: bus 0, device 0, function 0, offset 0xFC of the
// platform's PCI Express window, at PcdDebugUartPlatformModeAddress (window
// base + 0xFC; 0 on a platform that has no such byte). The value 0x04 asks
// for strict FIFO handling on the FIFO test port.
//
// It is one MmioRead8 of that address, not a PciLib or PciExpressLib call.
// This library is linked into every module that prints, and a platform's
// PCI library may have a constructor of its own (OVMF's DXE PciLib reads a
// dynamic PCD in its constructor to choose between ports 0xCF8/0xCFC and the
// window; OVMF's caching PciExpressLib, which Microvm maps for its DXE
// drivers, reads the window base from a PCD in a constructor). Such a
// constructor runs before this library's and so before
// UefiBootServicesTableLib's, which lists DebugLib: it would reach the PCD
// protocol through a gBS that is still NULL, or print through this library
// before it is constructed. An address fixed at build time needs neither.
//
#define PLATFORM_MODE_STRICT  0x04

#define UART_FIFO_DEPTH  16

//
// The settings are FixedAtBuild and may differ from module to module (a
// component-scoped <PcdsFixedAtBuild> block). BaseTools compiles a library
// once for all the modules that link it: PcdGet and PcdGetPtr read the
// constant variables that each module's own AutoGen.c defines
// (_gPcd_FixedAtBuild_*), so they always give the module's value.
// FixedPcdGet is the library's own macro (_PCD_VALUE_*): BaseTools leaves it
// out when it finds the modules at different values (FixedPcdGet then does
// not compile) and defines it when it finds them at one. A value given to a
// single module in a component block escapes that comparison, so the macro
// is then the platform-wide value and FixedPcdGet would compile and give
// that module the platform's setting; so would PcdGetSize of a list, which
// is then the platform's literal size. Every setting is therefore read with
// PcdGet or PcdGetPtr, and the sizes of the lists from the module's own
// size variables (DabrelBoardLayoutLib). Where BaseTools defines the macros,
// the compiler checks the values it can see below (the board layout's
// other rules concern the contents of the lists, which a library sees only
// at run time, in DabrelBoardLayoutCheck).
//
#ifdef _PCD_VALUE_PcdDebugUartRegisterBases
STATIC_ASSERT (
  (FixedPcdGetSize (PcdDebugUartRegisterBases) >= sizeof (UINT16)) &&
  (FixedPcdGetSize (PcdDebugUartRegisterBases) <= DABREL_UART_MAX_PORTS * sizeof (UINT16)) &&
  (FixedPcdGetSize (PcdDebugUartRegisterBases) % sizeof (UINT16) == 0),
  "PcdDebugUartRegisterBases must list 1 to 8 UINT16 bases"
  );
#endif
#if defined (_PCD_VALUE_PcdDebugUartRegisterBases) && defined (_PCD_VALUE_PcdDebugSioUartDevices)
STATIC_ASSERT (
  FixedPcdGetSize (PcdDebugSioUartDevices) == FixedPcdGetSize (PcdDebugUartRegisterBases) / sizeof (UINT16),
  "PcdDebugSioUartDevices must have one UINT8 per base of PcdDebugUartRegisterBases"
  );
#endif
#if defined (_PCD_VALUE_PcdDebugUartRegisterBases) && defined (_PCD_VALUE_PcdDebugSioUartInterrupts)
STATIC_ASSERT (
  FixedPcdGetSize (PcdDebugSioUartInterrupts) == FixedPcdGetSize (PcdDebugUartRegisterBases) / sizeof (UINT16),
  "PcdDebugSioUartInterrupts must have one UINT8 per base of PcdDebugUartRegisterBases"
  );
#endif
#ifdef _PCD_VALUE_PcdDebugUartRegisterStride
STATIC_ASSERT (
  FixedPcdGet8 (PcdDebugUartRegisterStride) != 0,
  "PcdDebugUartRegisterStride must not be 0"
  );
#endif

///
/// Divisor of the 1.8432 MHz clock (115200 bit/s at 1) per selector value
/// (byte & 0x06) >> 1: 115200, 57600, 19200 and 9600 bit/s.
///
STATIC CONST UINT16  mDivisorBySelector[4] = { 1, 2, 6, 12 };

/**
  Check the board layout of the debug UARTs (PcdDebugUartRegisterBases, the
  SuperIO and CMOS settings) without any access.

  @return NULL when the layout is sound; otherwise a text that names the
          first setting found wrong, for the debug library to report.
**/
CONST CHAR8 *
EFIAPI
DebugUartLayoutError (
  VOID
  )
{
  DABREL_UART_LAYOUT  Layout;

  return DabrelBoardLayoutCheck (&Layout);
}

/**
  @return The number of debug UARTs of a sound layout, else 0.
**/
UINTN
DabrelUartCount (
  VOID
  )
{
  DABREL_UART_LAYOUT  Layout;

  DabrelBoardLayoutCheck (&Layout);
  return Layout.Count;
}

/**
  Tell whether a record that came from another image is this layout.

  @param[in] State  The record, or NULL.
  @param[in] Count  The image's number of ports.

  @retval TRUE  The record may be read and written.
**/
BOOLEAN
DabrelUartStateValid (
  IN CONST DABREL_UART_STATE  *State,
  IN UINTN                    Count
  )
{
  return (BOOLEAN)((State != NULL) &&
                   (State->Signature == DABREL_UART_STATE_SIGNATURE) &&
                   (State->Version == DABREL_UART_STATE_VERSION) &&
                   (State->Size == sizeof (DABREL_UART_STATE)) &&
                   (Count != 0) &&
                   (State->Count == Count));
}

/**
  Set a record to this layout with every port healthy. Memory fresh from a
  HOB or from pool holds whatever it held before, not zeros.

  @param[out] State  The record.
  @param[in]  Count  The image's number of ports.
**/
VOID
DabrelUartStateInit (
  OUT DABREL_UART_STATE  *State,
  IN  UINTN              Count
  )
{
  ZeroMem (State, sizeof (*State));
  State->Signature = DABREL_UART_STATE_SIGNATURE;
  State->Version   = DABREL_UART_STATE_VERSION;
  State->Size      = (UINT16)sizeof (DABREL_UART_STATE);
  State->Count     = (UINT8)Count;
}

/**
  Tell whether a debug UART is taken as wedged: an earlier status poll of
  it ran out, in this image or in an earlier one of the same boot, and no
  later read has found it ready.

  @param[in] Call  The call's view, from DabrelUartStateLocate.
  @param[in] Port  The port's index in PcdDebugUartRegisterBases.

  @retval TRUE   The port is wedged; it is neither polled nor written.
  @retval FALSE  The port is in use.
**/
BOOLEAN
DabrelUartWedged (
  IN CONST DABREL_UART_CALL  *Call,
  IN UINTN                   Port
  )
{
  if (Port >= DABREL_UART_MAX_PORTS) {
    return TRUE;
  }

  if (Call->State != NULL) {
    return (BOOLEAN)(((DABREL_UART_STATE *)Call->State)->Wedged[Port] != 0);
  }

  return (BOOLEAN)((Call->Local != NULL) && Call->Local[Port]);
}

/**
  Record that a debug UART is wedged, or that it is ready again, for this
  image and, through the boot's record, for every later image. A call that
  found no record gets one made when a port is first found wedged (PEI).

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
  )
{
  if (Port >= DABREL_UART_MAX_PORTS) {
    return;
  }

  if (Call->Local != NULL) {
    Call->Local[Port] = Wedged;
  }

  if ((Call->State == NULL) && Wedged) {
    DabrelUartStateCreate (Call);
  }

  if (Call->State != NULL) {
    ((DABREL_UART_STATE *)Call->State)->Wedged[Port] = (UINT8)(Wedged ? 1 : 0);
  }
}

/**
  Read the platform mode byte: one 8-bit memory read at
  PcdDebugUartPlatformModeAddress, none when the platform has no mode byte
  (address 0).

  @retval TRUE   The platform asks for strict FIFO handling (byte 0x04).
  @retval FALSE  Normal mode.
**/
STATIC
BOOLEAN
PlatformModeStrict (
  VOID
  )
{
  UINT64  Address;

  Address = PcdGet64 (PcdDebugUartPlatformModeAddress);
  if (Address == 0) {
    return FALSE;
  }

  return (BOOLEAN)(MmioRead8 ((UINTN)Address) == PLATFORM_MODE_STRICT);
}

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
  )
{
  return IoRead8 (Base + Offset * PcdGet8 (PcdDebugUartRegisterStride));
}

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
  )
{
  return IoWrite8 (Base + Offset * PcdGet8 (PcdDebugUartRegisterStride), Value);
}

/**
  @return The register base of the first debug UART of a sound layout (the
          FIFO test port while it is in use), else 0.
**/
UINTN
EFIAPI
PrimaryUartBase (
  VOID
  )
{
  DABREL_UART_LAYOUT  Layout;

  DabrelBoardLayoutCheck (&Layout);
  return (Layout.Count == 0) ? 0 : Layout.Bases[0];
}

/**
  Flow-control test before a byte is written. Without hardware flow control
  (PcdDebugUartUseHardwareFlowControl FALSE, the default) the output is a
  one-way trace that is sent whether or not anyone listens: the modem
  status register is not read and the port is always writable. With it,
  one MSR read: the port is writable when Clear To Send is set. Without
  cable detection a port whose Data Set Ready is clear has no cable, and
  nothing at the far end can hold it back, so it is writable too (the
  common 16550 practice); with cable detection (PcdDebugUartDetectCable)
  Data Set Ready is required as well.

  @param[in] Base  Register base of the port.

  @retval TRUE   The port may take a byte now.
  @retval FALSE  The far end holds the port back (or, with cable detection,
                 there is no cable).
**/
BOOLEAN
EFIAPI
UartWritable (
  IN UINTN  Base
  )
{
  UINT8  Msr;

  if (!PcdGetBool (PcdDebugUartUseHardwareFlowControl)) {
    return TRUE;
  }

  Msr = UartRegisterRead (Base, R_UART_MSR);
  if (PcdGetBool (PcdDebugUartDetectCable)) {
    return (BOOLEAN)((Msr & (B_UART_MSR_CTS | B_UART_MSR_DSR)) == (B_UART_MSR_CTS | B_UART_MSR_DSR));
  }

  if ((Msr & B_UART_MSR_DSR) == 0) {
    return TRUE;
  }

  return (BOOLEAN)((Msr & B_UART_MSR_CTS) != 0);
}

/**
  Read LSR until all Bits are set, at most PcdDebugUartPollLimit times. A
  wedged port is not polled at all. When the bound runs out the port is
  marked wedged.

  @param[in, out] Call    The call's view of the ports' wedged state.
  @param[in]      Layout  The ports.
  @param[in]      Port    The port's index.
  @param[in]      Bits    LSR bits to wait for.

  @retval TRUE   The bits were seen.
  @retval FALSE  The port is wedged (now or from before); the caller goes on
                 without it.
**/
STATIC
BOOLEAN
WaitLineStatus (
  IN OUT DABREL_UART_CALL          *Call,
  IN     CONST DABREL_UART_LAYOUT  *Layout,
  IN     UINTN                     Port,
  IN     UINT8                     Bits
  )
{
  UINT32  Polls;

  if (DabrelUartWedged (Call, Port)) {
    return FALSE;
  }

  for (Polls = 0; Polls < PcdGet32 (PcdDebugUartPollLimit); Polls++) {
    if ((UartRegisterRead (Layout->Bases[Port], R_UART_LSR) & Bits) == Bits) {
      return TRUE;
    }
  }

  DabrelUartSetWedged (Call, Port, TRUE);
  return FALSE;
}

/**
  Ask UartWritable until it answers TRUE, at most PcdDebugUartPollLimit
  times (once, with no access, without flow control). A wedged port is not
  asked. When the bound runs out the port is marked wedged.

  @param[in, out] Call    The call's view of the ports' wedged state.
  @param[in]      Layout  The ports.
  @param[in]      Port    The port's index.

  @retval TRUE   The port may take a byte.
  @retval FALSE  The port is wedged (now or from before).
**/
STATIC
BOOLEAN
WaitWritable (
  IN OUT DABREL_UART_CALL          *Call,
  IN     CONST DABREL_UART_LAYOUT  *Layout,
  IN     UINTN                     Port
  )
{
  UINT32  Polls;

  if (DabrelUartWedged (Call, Port)) {
    return FALSE;
  }

  //
  // Asked at least once: without flow control the first answer is TRUE,
  // whatever the bound.
  //
  Polls = 0;
  do {
    if (UartWritable (Layout->Bases[Port])) {
      return TRUE;
    }

    Polls++;
  } while (Polls < PcdGet32 (PcdDebugUartPollLimit));

  DabrelUartSetWedged (Call, Port, TRUE);
  return FALSE;
}

/**
  At the start of a call, give a wedged port its one chance to rejoin: a
  single LSR read showing the transmitter empty and, with flow control, a
  single MSR read showing it writable. A healthy port costs nothing here.

  @param[in, out] Call    The call's view of the ports' wedged state.
  @param[in]      Layout  The ports.
  @param[in]      Port    The port's index.
**/
STATIC
VOID
RetryWedgedUart (
  IN OUT DABREL_UART_CALL          *Call,
  IN     CONST DABREL_UART_LAYOUT  *Layout,
  IN     UINTN                     Port
  )
{
  if (DabrelUartWedged (Call, Port) &&
      ((UartRegisterRead (Layout->Bases[Port], R_UART_LSR) & B_UART_LSR_TEMT) != 0) &&
      UartWritable (Layout->Bases[Port]))
  {
    DabrelUartSetWedged (Call, Port, FALSE);
  }
}

/**
  Program one port unless it already runs at the line setting and Divisor.

  The current settings are read back first (the divisor latch through DLAB),
  which costs two LCR writes even on a port that is left alone.

  @param[in, out] Call    The call's view of the ports' wedged state.
  @param[in]      Layout  The ports.
  @param[in]      Port    The port's index.
  @param[in]      Divisor Divisor selected by CMOS.
**/
STATIC
VOID
ProgramDebugUart (
  IN OUT DABREL_UART_CALL          *Call,
  IN     CONST DABREL_UART_LAYOUT  *Layout,
  IN     UINTN                     Port,
  IN     UINT16                    Divisor
  )
{
  UINTN    Base;
  UINT8    LineControl;
  BOOLEAN  LineControlMatches;
  UINT8    Lcr;
  UINT16   CurrentDivisor;

  Base               = Layout->Bases[Port];
  LineControl        = PcdGet8 (PcdDebugUartLineControl) & UART_LCR_SETTING_MASK;
  LineControlMatches = (BOOLEAN)((UartRegisterRead (Base, R_UART_LCR) & UART_LCR_SETTING_MASK) == LineControl);

  //
  // LCR is read again, not taken from the test above: each DLAB change is a
  // read-modify-write of the register as it stands right then, so that the
  // other bits (break included) are written back as they are. The bring-up
  // is this exact sequence of accesses, port by port.
  //
  Lcr = UartRegisterRead (Base, R_UART_LCR);
  UartRegisterWrite (Base, R_UART_LCR, (UINT8)(Lcr | B_UART_LCR_DLAB));
  CurrentDivisor  = (UINT16)(UartRegisterRead (Base, R_UART_DLM) << 8);
  CurrentDivisor |= UartRegisterRead (Base, R_UART_DLL);
  Lcr             = UartRegisterRead (Base, R_UART_LCR);
  UartRegisterWrite (Base, R_UART_LCR, (UINT8)(Lcr & ~B_UART_LCR_DLAB));

  if (LineControlMatches && (CurrentDivisor == Divisor)) {
    return;
  }

  //
  // Changing the divisor while a byte is still shifting out garbles it.
  //
  WaitLineStatus (Call, Layout, Port, B_UART_LSR_THRE | B_UART_LSR_TEMT);

  UartRegisterWrite (Base, R_UART_LCR, B_UART_LCR_DLAB);
  UartRegisterWrite (Base, R_UART_DLM, (UINT8)(Divisor >> 8));
  UartRegisterWrite (Base, R_UART_DLL, (UINT8)(Divisor & 0xFF));
  UartRegisterWrite (Base, R_UART_LCR, LineControl);
  UartRegisterWrite (Base, R_UART_FCR, 0x00);
  UartRegisterWrite (Base, R_UART_FCR, (UINT8)(PcdGet8 (PcdDebugUartFifoControl) & UART_FCR_SETTING_MASK));
  UartRegisterWrite (Base, R_UART_IER, 0x00);
  UartRegisterWrite (Base, R_UART_MCR, 0x00);
}

/**
  Check the board layout, enable the UARTs through the platform hook and
  program every port, in list order, at the line rate that the CMOS
  selector byte (PcdDebugUartBaudCmosOffset) selects.

  @retval RETURN_SUCCESS       Every port was handled (an absent port is
                               not detected).
  @retval RETURN_DEVICE_ERROR  The board layout is not sound
                               (DebugUartLayoutError names the setting);
                               nothing was accessed.
  @return                      An error returned by the platform hook.
**/
RETURN_STATUS
EFIAPI
InitializeDebugUarts (
  VOID
  )
{
  RETURN_STATUS       Status;
  UINT8               Selector;
  UINT16              Divisor;
  UINTN               Port;
  DABREL_UART_LAYOUT  Layout;
  DABREL_UART_CALL    Call;

  if (DabrelBoardLayoutCheck (&Layout) != NULL) {
    return RETURN_DEVICE_ERROR;
  }

  Status = UartPlatformHook ();
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  Selector = DabrelCmosRead8 (PcdGet8 (PcdDebugUartBaudCmosOffset));
  Divisor  = mDivisorBySelector[(Selector & BAUD_SELECTOR_MASK) >> BAUD_SELECTOR_SHIFT];

  Call.Count = Layout.Count;
  DabrelUartStateLocate (&Call);
  for (Port = 0; Port < Layout.Count; Port++) {
    ProgramDebugUart (&Call, &Layout, Port, Divisor);
  }

  return RETURN_SUCCESS;
}

/**
  The port whose IIR tells the FIFO state for the next chunk: the first of
  the list that is not wedged. A first port that is dead reads 0x00 in IIR
  as well as in LSR; judged by its IIR alone, it would look like a port
  with its FIFOs off, and the healthy ports would be written a byte at a
  time for the rest of the boot.

  @param[in] Call    The call's view of the ports' wedged state.
  @param[in] Layout  The ports.

  @return The port's index, or Layout->Count when every port is wedged.
**/
STATIC
UINTN
FifoTestPort (
  IN CONST DABREL_UART_CALL    *Call,
  IN CONST DABREL_UART_LAYOUT  *Layout
  )
{
  UINTN  Port;

  for (Port = 0; Port < Layout->Count; Port++) {
    if (!DabrelUartWedged (Call, Port)) {
      break;
    }
  }

  return Port;
}

/**
  Strict platform mode: reset the FIFOs of the FIFO test port, so that the
  chunk test that follows sees them freshly enabled.

  The reset (FCR = 0x07) also empties the transmit FIFO, which may still
  hold the last bytes of the previous message: the port is first given the
  time to send them. A wait that runs out wedges the port, and the next
  live port, if there is one, becomes the test port and is waited for in
  turn.

  @param[in, out] Call    The call's view of the ports' wedged state.
  @param[in]      Layout  The ports.
**/
STATIC
VOID
ResetFifosStrict (
  IN OUT DABREL_UART_CALL          *Call,
  IN     CONST DABREL_UART_LAYOUT  *Layout
  )
{
  UINTN  Port;

  for (Port = FifoTestPort (Call, Layout); Port < Layout->Count; Port = FifoTestPort (Call, Layout)) {
    if (WaitLineStatus (Call, Layout, Port, B_UART_LSR_TEMT)) {
      UartRegisterWrite (Layout->Bases[Port], R_UART_FCR, UART_FCR_RESET_FIFOS);
      return;
    }
  }
}

/**
  Write a buffer to every debug UART.

  Before each chunk the FIFO test port's IIR bits 7:6 give the FIFO state.
  With the FIFOs off (bits 7:6 zero, as a 16550 comes out of reset) the
  port holds one byte, so the chunk is that one byte: one byte per wait
  for an empty transmitter, and nothing is dropped. In strict platform
  mode the test port's FIFOs are reset once per call, after it has sent
  what it held, and the write goes on only while IIR reports both FIFO
  bits; a stop drops the rest of the message on every port.

  A wedged port is first given one LSR read (and, with flow control, one
  MSR read) to show that it may rejoin; while it stays wedged, it is
  neither tested, waited for nor written, and the other ports get the
  message without it. When a port wedges in the waits of a chunk, the
  chunk is sized again from the next live port before any of its bytes is
  written. With hardware flow control each byte waits, port by port, until
  the port may take it; a wait that runs out wedges that port and the
  others go on.

  @param[in] Buffer  Bytes to send.
  @param[in] Count   Number of bytes; 0 flushes.

  @return The number of bytes that went out on at least one port: Count
          when every byte did, fewer when every port is wedged. 0 for a
          NULL buffer, a flush, a board layout that is not sound, or when
          strict mode stopped the write.
**/
UINTN
EFIAPI
WriteDebugUarts (
  IN UINT8  *Buffer,
  IN UINTN  Count
  )
{
  DABREL_UART_LAYOUT  Layout;
  UINTN               Port;
  UINTN               TestPort;
  BOOLEAN             Strict;
  UINTN               ChunkSize;
  UINTN               Chunk;
  UINTN               Written;
  UINTN               Index;
  UINT8               FifoStatus;
  UINT8               FifoControl;
  BOOLEAN             Live[DABREL_UART_MAX_PORTS];
  BOOLEAN             Sent;
  DABREL_UART_CALL    Call;

  if (Buffer == NULL) {
    return 0;
  }

  if (DabrelBoardLayoutCheck (&Layout) != NULL) {
    return 0;
  }

  Strict = PlatformModeStrict ();

  Call.Count = Layout.Count;
  DabrelUartStateLocate (&Call);
  for (Port = 0; Port < Layout.Count; Port++) {
    RetryWedgedUart (&Call, &Layout, Port);
  }

  if (Count == 0) {
    for (Port = 0; Port < Layout.Count; Port++) {
      WaitLineStatus (&Call, &Layout, Port, B_UART_LSR_THRE | B_UART_LSR_TEMT);
    }

    for (Port = 0; Port < Layout.Count; Port++) {
      WaitWritable (&Call, &Layout, Port);
    }

    return 0;
  }

  FifoControl = PcdGet8 (PcdDebugUartFifoControl);
  if ((FifoControl & B_UART_FCR_FIFOE) == 0) {
    ChunkSize = 1;
  } else if ((FifoControl & B_UART_FCR_FIFO64) != 0) {
    ChunkSize = PcdGet32 (PcdDebugUartExtendedTxFifoSize);
  } else {
    ChunkSize = UART_FIFO_DEPTH;
  }

  if (Strict) {
    ResetFifosStrict (&Call, &Layout);
  }

  Written = 0;
  while (Count > 0) {
    TestPort = FifoTestPort (&Call, &Layout);
    if (TestPort >= Layout.Count) {
      break;
    }

    FifoStatus = UartRegisterRead (Layout.Bases[TestPort], R_UART_IIR) & B_UART_IIR_FIFOS;
    if (Strict && (FifoStatus != B_UART_IIR_FIFOS)) {
      return 0;
    }

    Chunk = (FifoStatus == 0) ? 1 : ChunkSize;

    for (Port = 0; Port < Layout.Count; Port++) {
      Live[Port] = WaitLineStatus (&Call, &Layout, Port, B_UART_LSR_TEMT);
    }

    if (DabrelUartWedged (&Call, TestPort)) {
      //
      // The port that sized the chunk has just wedged: the next live
      // port's FIFO state, not the dead one's, decides how much it can
      // take.
      //
      continue;
    }

    for (Index = 0; (Index < Chunk) && (Count > 0); Index++) {
      Sent = FALSE;
      for (Port = 0; Port < Layout.Count; Port++) {
        if (Live[Port] && WaitWritable (&Call, &Layout, Port)) {
          UartRegisterWrite (Layout.Bases[Port], R_UART_THR, *Buffer);
          Sent = TRUE;
        } else {
          Live[Port] = FALSE;
        }
      }

      if (!Sent) {
        //
        // Every port that was live for this chunk has wedged on flow
        // control: the byte went nowhere.
        //
        break;
      }

      Buffer++;
      Count--;
      Written++;
    }
  }

  return Written;
}
