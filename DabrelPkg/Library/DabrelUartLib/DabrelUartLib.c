/** @file
  Polled output to two legacy 16550 UARTs, the primary at
  PcdDebugUartRegisterBase (0x3F8) and the secondary at 0x2F8.

  Every byte goes to both ports in lockstep. Line status is tested once per
  FIFO-sized chunk, not per byte: the writer waits until both transmitters
  are completely empty, then writes up to a FIFO's worth without reading
  LSR, so the slower port sets the pace. A FIFO-sized chunk is what the
  ports can take only while their FIFOs are on: IIR bits 7:6 read 00 when
  they are off (a 16550 comes out of reset that way, and earlier firmware or
  the FIFO-off setting may leave them so), and the chunk is then one byte.

  The line rate comes from CMOS byte 0x6F bits 2:1, not from a build
  setting. Every status poll is bounded by PcdDebugUartPollLimit LSR reads.
  A port whose poll runs out is taken as wedged: from then on it is left
  out of every wait and every data write, and the other port goes on alone.
  At the start of each later call one LSR read of a wedged port tells
  whether its transmitter is empty again; if so it rejoins. The wedged state
  is shared with every later image of the boot, PEI and DXE (DxeUartState.c
  and PeiUartState.c): a dead port so costs one poll
  bound per boot and one LSR read per message, instead of one poll bound per
  chunk of every message, or one per image.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelCmosLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/DabrelUartPlatformHookLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

#include <DabrelLegacyIo.h>

#include "DabrelUartLibInternal.h"
#include <Guid/DabrelUartState.h>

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
// CMOS line-rate selector: bits 2:1 of the byte index the divisor table.
//
#define CMOS_BAUD_SELECTOR   0x6F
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
#define PLATFORM_MODE_STRICT   0x04

#define UART_FIFO_DEPTH  16

//
// The line settings are FixedAtBuild and may differ from module to module
// (a component-scoped <PcdsFixedAtBuild> block). BaseTools compiles a
// library once for all the modules that link it: PcdGet reads the constant
// variable that each module's own AutoGen.c defines (_gPcd_FixedAtBuild_*),
// so it always gives the module's value. FixedPcdGet is the library's own
// macro (_PCD_VALUE_*): BaseTools leaves it out when it finds the modules at
// different values (FixedPcdGet then does not compile) and defines it when
// it finds them at one. A value given to a single module in a component
// block escapes that comparison, so the macro
// is then the platform-wide value and FixedPcdGet would compile and give
// that module the platform's setting. The line settings are therefore read
// with PcdGet. The primary base is read with FixedPcdGet16, as DabrelSioLib
// reads it for its SuperIO table: it is one value for the platform, and the
// two libraries must agree on it.
//

///
/// Divisor of the 1.8432 MHz clock (115200 bit/s at 1) per selector value
/// (byte & 0x06) >> 1: 115200, 57600, 19200 and 9600 bit/s.
///
STATIC CONST UINT16  mDivisorBySelector[4] = { 1, 2, 6, 12 };

/**
  @param[in] Base  Register base of one of the two debug ports.

  @return The port's number for DabrelUartWedged and DabrelUartSetWedged.
**/
STATIC
UINTN
UartPort (
  IN UINTN  Base
  )
{
  return (Base == DABREL_UART_SECONDARY_BASE) ? DABREL_UART_SECONDARY : DABREL_UART_PRIMARY;
}

/**
  Tell whether a record that came from another image is this layout.

  @param[in] State  The record, or NULL.

  @retval TRUE  The record may be read and written.
**/
BOOLEAN
DabrelUartStateValid (
  IN CONST DABREL_UART_STATE  *State
  )
{
  return (BOOLEAN)((State != NULL) &&
                   (State->Signature == DABREL_UART_STATE_SIGNATURE) &&
                   (State->Version == DABREL_UART_STATE_VERSION) &&
                   (State->Size >= sizeof (DABREL_UART_STATE)));
}

/**
  Set a record to this layout with both ports healthy. Memory fresh from a
  HOB or from pool holds whatever it held before, not zeros.

  @param[out] State  The record.
**/
VOID
DabrelUartStateInit (
  OUT DABREL_UART_STATE  *State
  )
{
  ZeroMem (State, sizeof (*State));
  State->Signature = DABREL_UART_STATE_SIGNATURE;
  State->Version   = DABREL_UART_STATE_VERSION;
  State->Size      = (UINT16)sizeof (DABREL_UART_STATE);
}

/**
  Tell whether a debug UART is taken as wedged: an earlier status poll of
  it ran out, in this image or in an earlier one of the same boot, and no
  later read has found it ready.

  @param[in] Call  The call's view, from DabrelUartStateLocate.
  @param[in] Port  DABREL_UART_PRIMARY or DABREL_UART_SECONDARY.

  @retval TRUE   The port is wedged; it is neither polled nor written.
  @retval FALSE  The port is in use.
**/
BOOLEAN
DabrelUartWedged (
  IN CONST DABREL_UART_CALL  *Call,
  IN UINTN                   Port
  )
{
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
  @param[in]      Port    DABREL_UART_PRIMARY or DABREL_UART_SECONDARY.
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
  @return The primary debug UART's register base.
**/
UINTN
EFIAPI
PrimaryUartBase (
  VOID
  )
{
  return FixedPcdGet16 (PcdDebugUartRegisterBase);
}

/**
  Flow-control test before a byte is written. These debug ports have no
  flow control and no cable detection: the output is a one-way trace that
  is sent whether or not anyone listens, so the modem status register is
  never read and every port is always writable.

  @param[in] Base  Register base of the port.

  @retval TRUE  Always.
**/
BOOLEAN
EFIAPI
UartWritable (
  IN UINTN  Base
  )
{
  return TRUE;
}

/**
  Read LSR until all Bits are set, at most PcdDebugUartPollLimit times. A
  wedged port is not polled at all. When the bound runs out the port is
  marked wedged.

  @param[in, out] Call  The call's view of the ports' wedged state.
  @param[in] Base  Register base of the port.
  @param[in] Bits  LSR bits to wait for.

  @retval TRUE   The bits were seen.
  @retval FALSE  The port is wedged (now or from before); the caller goes on
                 without it.
**/
STATIC
BOOLEAN
WaitLineStatus (
  IN OUT DABREL_UART_CALL  *Call,
  IN UINTN                 Base,
  IN UINT8                 Bits
  )
{
  UINT32  Polls;

  if (DabrelUartWedged (Call, UartPort (Base))) {
    return FALSE;
  }

  for (Polls = 0; Polls < PcdGet32 (PcdDebugUartPollLimit); Polls++) {
    if ((UartRegisterRead (Base, R_UART_LSR) & Bits) == Bits) {
      return TRUE;
    }
  }

  DabrelUartSetWedged (Call, UartPort (Base), TRUE);
  return FALSE;
}

/**
  At the start of a call, give a wedged port its one chance to rejoin: a
  single LSR read showing the transmitter empty. A healthy port costs
  nothing here.

  @param[in, out] Call  The call's view of the ports' wedged state.
  @param[in] Base  Register base of the port.
**/
STATIC
VOID
RetryWedgedUart (
  IN OUT DABREL_UART_CALL  *Call,
  IN UINTN                 Base
  )
{
  if (DabrelUartWedged (Call, UartPort (Base)) && ((UartRegisterRead (Base, R_UART_LSR) & B_UART_LSR_TEMT) != 0)) {
    DabrelUartSetWedged (Call, UartPort (Base), FALSE);
  }
}

/**
  Program one port unless it already runs at the line setting and Divisor.

  The current settings are read back first (the divisor latch through DLAB),
  which costs two LCR writes even on a port that is left alone.

  @param[in, out] Call  The call's view of the ports' wedged state.
  @param[in] Base     Register base of the port.
  @param[in] Divisor  Divisor selected by CMOS.
**/
STATIC
VOID
ProgramDebugUart (
  IN OUT DABREL_UART_CALL  *Call,
  IN UINTN                 Base,
  IN UINT16                Divisor
  )
{
  UINT8    LineControl;
  BOOLEAN  LineControlMatches;
  UINT8    Lcr;
  UINT16   CurrentDivisor;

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
  WaitLineStatus (Call, Base, B_UART_LSR_THRE | B_UART_LSR_TEMT);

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
  Enable the UARTs through the platform hook and program both ports at the
  line rate that CMOS byte 0x6F selects.

  @retval RETURN_SUCCESS       Both ports were handled (an absent port is
                               not detected).
  @retval RETURN_DEVICE_ERROR  The primary base is 0.
  @return                      An error returned by the platform hook.
**/
RETURN_STATUS
EFIAPI
InitializeDebugUarts (
  VOID
  )
{
  RETURN_STATUS     Status;
  UINT8             Selector;
  UINT16            Divisor;
  UINTN             Index;
  UINTN             Bases[2];
  DABREL_UART_CALL  Call;

  Status = UartPlatformHook ();
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  Bases[0] = PrimaryUartBase ();
  Bases[1] = DABREL_UART_SECONDARY_BASE;
  if (Bases[0] == 0) {
    return RETURN_DEVICE_ERROR;
  }

  Selector = DabrelCmosRead8 (CMOS_BAUD_SELECTOR);
  Divisor  = mDivisorBySelector[(Selector & BAUD_SELECTOR_MASK) >> BAUD_SELECTOR_SHIFT];

  DabrelUartStateLocate (&Call);
  for (Index = 0; Index < ARRAY_SIZE (Bases); Index++) {
    ProgramDebugUart (&Call, Bases[Index], Divisor);
  }

  return RETURN_SUCCESS;
}

/**
  The port whose IIR tells the FIFO state for the next chunk: the primary,
  or the secondary while the primary is wedged. A primary that is dead
  reads 0x00 in IIR as well as in LSR; judged by its IIR alone, it would
  look like a port with its FIFOs off, and a healthy secondary would be
  written a byte at a time for the rest of the boot.

  @param[in, out] Call  The call's view of the ports' wedged state.
  @param[in] Primary    Register base of the primary port.
  @param[in] Secondary  Register base of the secondary port.

  @return The port to test, or 0 when both are wedged.
**/
STATIC
UINTN
FifoTestPort (
  IN OUT DABREL_UART_CALL  *Call,
  IN UINTN                 Primary,
  IN UINTN                 Secondary
  )
{
  if (!DabrelUartWedged (Call, DABREL_UART_PRIMARY)) {
    return Primary;
  }

  if (!DabrelUartWedged (Call, DABREL_UART_SECONDARY)) {
    return Secondary;
  }

  return 0;
}

/**
  Strict platform mode: reset the FIFOs of the FIFO test port, so that the
  chunk test that follows sees them freshly enabled.

  The reset (FCR = 0x07) also empties the transmit FIFO, which may still
  hold the last bytes of the previous message: the port is first given the
  time to send them. A wait that runs out wedges the port, and the other
  port, if it is live, becomes the test port and is waited for in turn.

  @param[in, out] Call  The call's view of the ports' wedged state.
  @param[in] Primary    Register base of the primary port.
  @param[in] Secondary  Register base of the secondary port.
**/
STATIC
VOID
ResetFifosStrict (
  IN OUT DABREL_UART_CALL  *Call,
  IN UINTN                 Primary,
  IN UINTN                 Secondary
  )
{
  UINTN  Port;

  for (Port = FifoTestPort (Call, Primary, Secondary); Port != 0; Port = FifoTestPort (Call, Primary, Secondary)) {
    if (WaitLineStatus (Call, Port, B_UART_LSR_TEMT)) {
      UartRegisterWrite (Port, R_UART_FCR, UART_FCR_RESET_FIFOS);
      return;
    }
  }
}

/**
  Write a buffer to both UARTs.

  Before each chunk the FIFO test port's IIR bits 7:6 give the FIFO state.
  With the FIFOs off (bits 7:6 zero, as a 16550 comes out of reset) the
  port holds one byte, so the chunk is that one byte: one byte per wait
  for an empty transmitter, and nothing is dropped. In strict platform
  mode the test port's FIFOs are reset once per call, after it has sent
  what it held, and the write goes on only while IIR reports both FIFO
  bits; a stop drops the rest of the message on both ports.

  A wedged port is first given one LSR read to show that it may rejoin;
  while it stays wedged, it is neither tested, waited for nor written, and
  the other port gets the message alone. When a port wedges in the waits
  of a chunk, the chunk is sized again from the other port before any of
  its bytes is written.

  @param[in] Buffer  Bytes to send.
  @param[in] Count   Number of bytes; 0 flushes.

  @return The number of bytes that went out on at least one port: Count
          when every byte did, fewer when both ports are wedged. 0 for a
          NULL buffer, a flush, or when strict mode stopped the write.
**/
UINTN
EFIAPI
WriteDebugUarts (
  IN UINT8  *Buffer,
  IN UINTN  Count
  )
{
  UINTN             Primary;
  UINTN             Secondary;
  UINTN             TestPort;
  BOOLEAN           Strict;
  UINTN             ChunkSize;
  UINTN             Chunk;
  UINTN             Written;
  UINTN             Index;
  UINT8             FifoStatus;
  UINT8             FifoControl;
  BOOLEAN           PrimaryLive;
  BOOLEAN           SecondaryLive;
  DABREL_UART_CALL  Call;

  if (Buffer == NULL) {
    return 0;
  }

  Primary = PrimaryUartBase ();
  if (Primary == 0) {
    return 0;
  }

  Secondary = DABREL_UART_SECONDARY_BASE;
  Strict    = PlatformModeStrict ();

  DabrelUartStateLocate (&Call);
  RetryWedgedUart (&Call, Primary);
  RetryWedgedUart (&Call, Secondary);

  if (Count == 0) {
    WaitLineStatus (&Call, Primary, B_UART_LSR_THRE | B_UART_LSR_TEMT);
    WaitLineStatus (&Call, Secondary, B_UART_LSR_THRE | B_UART_LSR_TEMT);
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
    ResetFifosStrict (&Call, Primary, Secondary);
  }

  Written = 0;
  while (Count > 0) {
    TestPort = FifoTestPort (&Call, Primary, Secondary);
    if (TestPort == 0) {
      break;
    }

    FifoStatus = UartRegisterRead (TestPort, R_UART_IIR) & B_UART_IIR_FIFOS;
    if (Strict && (FifoStatus != B_UART_IIR_FIFOS)) {
      return 0;
    }

    Chunk = (FifoStatus == 0) ? 1 : ChunkSize;

    PrimaryLive   = WaitLineStatus (&Call, Primary, B_UART_LSR_TEMT);
    SecondaryLive = WaitLineStatus (&Call, Secondary, B_UART_LSR_TEMT);
    if (DabrelUartWedged (&Call, UartPort (TestPort))) {
      //
      // The port that sized the chunk has just wedged: the other port's
      // FIFO state, not the dead one's, decides how much it can take.
      //
      continue;
    }

    for (Index = 0; (Index < Chunk) && (Count > 0); Index++) {
      if (PrimaryLive && UartWritable (Primary)) {
        UartRegisterWrite (Primary, R_UART_THR, *Buffer);
      }

      if (SecondaryLive && UartWritable (Secondary)) {
        UartRegisterWrite (Secondary, R_UART_THR, *Buffer);
      }

      Buffer++;
      Count--;
      Written++;
    }
  }

  return Written;
}
