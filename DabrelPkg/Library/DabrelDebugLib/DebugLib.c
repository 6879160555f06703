/** @file
  DebugLib functions of the platform debug-output library, one source for
  every phase.

  A message goes, in this order, to the debug hook under the hook's own
  level mask, to the memory log under its own mask (PcdMemoryLogMask), to
  both UARTs under the debug mask, and to the USB-serial adapter under the
  debug mask (DXE only, once the system console exists and
  PcdUsbDebugOutputEnable allows it). The masks are tested before anything
  is formatted: a message that no sink takes costs no formatting, only one
  call that reads the hook's and the debug mask and a test.
  A message is formatted at most once, for a VA_LIST or a BASE_LIST alike,
  into a buffer in the frame of its own call, so a message printed by a
  notification that interrupts another print keeps its own text. Once
  ExitBootServices has begun nothing is written anywhere: the hook's code,
  the wedged-port record and the ports belong to the OS, and the memory
  log is the OS's to read.

  A sink is never entered again by a message printed from inside it (the
  hook's code, the USB adapter's driver, an assertion in the UART code):
  that message goes to the other sinks, so it still reaches the memory log
  and, unless it came from there, the UARTs. Sinks are entered per context
  (DabrelDebugSinksEntered: per TPL in DXE, per processor in SMM), so a
  notification that interrupts a message reaches every sink as before.

  A failed assertion writes one line to the UARTs only, whatever the masks
  hold, writes post code PcdDebugAssertPostCode (0xD2) to port
  PcdDebugAssertPostCodePort (0xCB0) and breaks into the debugger.
  Nothing here keeps state, so it runs in place from flash as well.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugContextLib.h>
#include <Library/DabrelDebugMaskLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>

#include "DabrelDebugLibInternal.h"

///
/// Post-code port and the code written on a failed assertion: each
/// module's own values, read with PcdGet as the UART library reads its
/// settings (DabrelUartLib.c tells why).
///
#define ASSERT_POST_CODE_PORT  PcdGet16 (PcdDebugAssertPostCodePort)
#define ASSERT_POST_CODE       PcdGet8 (PcdDebugAssertPostCode)

///
/// Where a message finds the set of sinks its context is inside: asked for
/// the first time a sink that calls out of the library (the hook, the
/// UARTs, the USB adapter) is entered, since in DXE the answer costs a TPL
/// probe. A message that only the memory log takes never asks.
///
typedef struct {
  BOOLEAN    Known;
  UINT8      *Entered;
} DEBUG_SINK_CONTEXT;

/**
  Enter a sink for one message, unless the message was printed from inside
  that sink: a sink's own code (the hook, the USB adapter's driver, an
  assertion in the UART code or a library it calls) may print, and giving
  that message to the same sink again would recurse without end. Such a
  message goes to the other sinks.

  @param[in, out] Context  The message's context, Known FALSE at first.
  @param[in]      Sink     DABREL_DEBUG_SINK_* bit.

  @retval TRUE   The sink is marked as entered; call it, then LeaveSink.
  @retval FALSE  The message comes from inside the sink: skip it.
**/
STATIC
BOOLEAN
EnterSink (
  IN OUT DEBUG_SINK_CONTEXT  *Context,
  IN     UINT8               Sink
  )
{
  if (!Context->Known) {
    Context->Entered = DabrelDebugSinksEntered ();
    Context->Known   = TRUE;
  }

  if (Context->Entered == NULL) {
    return TRUE;
  }

  if ((*Context->Entered & Sink) != 0) {
    return FALSE;
  }

  *Context->Entered |= Sink;
  return TRUE;
}

/**
  Leave a sink entered with EnterSink.

  @param[in, out] Context  The context given to EnterSink.
  @param[in]      Sink     DABREL_DEBUG_SINK_* bit.
**/
STATIC
VOID
LeaveSink (
  IN OUT DEBUG_SINK_CONTEXT  *Context,
  IN     UINT8               Sink
  )
{
  if (Context->Entered != NULL) {
    *Context->Entered &= (UINT8) ~Sink;
  }
}

/**
  Format a message into the caller's buffer from whichever argument list it
  came with.

  EFIAPI although internal: it takes VA_COPY and VA_END of a VA_LIST, which
  MdePkg requires of an EFIAPI function (the list is of the MS ABI kind).

  @param[out] Buffer          MAX_DEBUG_MESSAGE_LENGTH bytes.
  @param[in]  Format          PrintLib format string.
  @param[in]  VaListMarker    Arguments of Format, when BaseListMarker is
                              NULL.
  @param[in]  BaseListMarker  Arguments of Format, or NULL.

  @return The number of characters the formatter produced.
**/
STATIC
UINTN
EFIAPI
DabrelDebugFormat (
  OUT CHAR8        *Buffer,
  IN  CONST CHAR8  *Format,
  IN  VA_LIST      VaListMarker,
  IN  BASE_LIST    BaseListMarker
  )
{
  UINTN    Length;
  VA_LIST  Copy;

  if (BaseListMarker != NULL) {
    return AsciiBSPrint (Buffer, MAX_DEBUG_MESSAGE_LENGTH, Format, BaseListMarker);
  }

  VA_COPY (Copy, VaListMarker);
  Length = AsciiVSPrint (Buffer, MAX_DEBUG_MESSAGE_LENGTH, Format, Copy);
  VA_END (Copy);
  return Length;
}

/**
  Route one message: test it against the hook's mask, the memory log's
  mask and the debug mask, format it once from whichever argument list it
  came with, and hand it to the sinks that take it.

  The caller has asked DabrelDebugMessageHook and DabrelDebugMaskSettled:
  the hook's level mask is the first's answer (the hook is not asked
  again), and DebugMask is the settled debug mask, or NULL when the mask is
  not settled, in which case it is resolved here after the hook and the
  memory log have had the message.

  EFIAPI although internal: it passes a VA_LIST on (see DabrelDebugFormat).

  @param[in] ErrorLevel      DebugLib level of the message.
  @param[in] Format          PrintLib format string, not NULL.
  @param[in] VaListMarker    Arguments of Format, when BaseListMarker is
                             NULL.
  @param[in] BaseListMarker  Arguments of Format, or NULL.
  @param[in] HookMask        The hook's level mask for this message.
  @param[in] DebugMask       The settled debug mask, or NULL.
**/
STATIC
VOID
EFIAPI
RouteDebugMessage (
  IN UINTN         ErrorLevel,
  IN CONST CHAR8   *Format,
  IN VA_LIST       VaListMarker,
  IN BASE_LIST     BaseListMarker,
  IN UINT32        HookMask,
  IN CONST UINT32  *DebugMask
  )
{
  CHAR8               Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  UINTN               Length;
  BOOLEAN             Formatted;
  UINT32              Mask;
  DABREL_MEMORY_LOG   *Log;
  UINT8               Phase;
  DEBUG_SINK_CONTEXT  Sinks;

  Formatted     = FALSE;
  Length        = 0;
  Sinks.Known   = FALSE;
  Sinks.Entered = NULL;
  if (((ErrorLevel & HookMask) != 0) && EnterSink (&Sinks, DABREL_DEBUG_SINK_HOOK)) {
    Length    = DabrelDebugFormat (Buffer, Format, VaListMarker, BaseListMarker);
    Formatted = TRUE;
    DabrelDebugHookWrite (Buffer, Length);
    LeaveSink (&Sinks, DABREL_DEBUG_SINK_HOOK);
  }

  //
  // The memory log has a mask of its own, tested before the debug mask so
  // that its record's time stamp is the message's, not the end of the
  // UARTs' line time. It takes the text as the UARTs do, up to its first
  // NUL, so that the two agree line for line.
  //
  //
  // The memory log needs no mark of its own: a record is written with
  // interrupts off and calls nothing, and its one call out, the locator
  // variable, is marked busy in the log itself for the whole boot, so a
  // message the variable service prints meanwhile is logged like any
  // other, ahead of this one, and does not set the locator again.
  //
  Log = NULL;
  if ((ErrorLevel & PcdGet32 (PcdMemoryLogMask)) != 0) {
    Log = DabrelDebugMemoryLog (&Phase);
  }

  if (Log != NULL) {
    if (!Formatted) {
      DabrelDebugFormat (Buffer, Format, VaListMarker, BaseListMarker);
      Formatted = TRUE;
    }

    DabrelMemoryLogAppend (Log, Phase, ErrorLevel, gEfiCallerBaseName, Buffer, AsciiStrLen (Buffer));
  }

  Mask = (DebugMask != NULL) ? *DebugMask : ResolveDebugMask ();
  if ((ErrorLevel & Mask) == 0) {
    return;
  }

  if (!Formatted) {
    DabrelDebugFormat (Buffer, Format, VaListMarker, BaseListMarker);
  }

  //
  // The UARTs take the text up to its first NUL (a %c of 0 ends it there),
  // the hook the length the formatter reported.
  //
  if (EnterSink (&Sinks, DABREL_DEBUG_SINK_UARTS)) {
    WriteDebugUarts ((UINT8 *)Buffer, AsciiStrLen (Buffer));
    LeaveSink (&Sinks, DABREL_DEBUG_SINK_UARTS);
  }

  if (EnterSink (&Sinks, DABREL_DEBUG_SINK_USB)) {
    DabrelDebugUsbWrite (Buffer);
    LeaveSink (&Sinks, DABREL_DEBUG_SINK_USB);
  }
}

/**
  The first test of a message, then its routing: a NULL format is asserted
  and dropped; once boot services have ended nothing is written;
  otherwise the hook's level mask and, when settled, the debug mask are
  read, and the memory log's mask is a build setting. A message that meets
  none of them (the most common call of a quiet boot whose memory log
  leaves that level out) ends here, before anything is formatted.

  EFIAPI although internal: it passes a VA_LIST on (see DabrelDebugFormat).

  @param[in] ErrorLevel      DebugLib level of the message.
  @param[in] Format          PrintLib format string.
  @param[in] VaListMarker    Arguments of Format, when BaseListMarker is
                             NULL.
  @param[in] BaseListMarker  Arguments of Format, or NULL.
**/
STATIC
VOID
EFIAPI
DebugMessage (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  IN  VA_LIST      VaListMarker,
  IN  BASE_LIST    BaseListMarker
  )
{
  UINT32   HookMask;
  UINT32   DebugMask;
  BOOLEAN  Settled;

  if (Format == NULL) {
    ASSERT (Format != NULL);
    return;
  }

  if (!DabrelDebugMessageHook (&HookMask)) {
    return;
  }

  Settled = DabrelDebugMaskSettled (&DebugMask);
  if (Settled && ((ErrorLevel & (HookMask | DebugMask | PcdGet32 (PcdMemoryLogMask))) == 0)) {
    return;
  }

  RouteDebugMessage (ErrorLevel, Format, VaListMarker, BaseListMarker, HookMask, Settled ? &DebugMask : NULL);
}

/**
  Print a debug message; the DEBUG macro's target.

  @param[in] ErrorLevel  DebugLib level of the message.
  @param[in] Format      PrintLib format string.
  @param[in] ...         Arguments of Format.
**/
VOID
EFIAPI
DebugPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;

  VA_START (Marker, Format);
  DebugMessage (ErrorLevel, Format, Marker, NULL);
  VA_END (Marker);
}

/**
  Print a debug message from a VA_LIST.

  @param[in] ErrorLevel    DebugLib level of the message.
  @param[in] Format        PrintLib format string.
  @param[in] VaListMarker  Arguments of Format.
**/
VOID
EFIAPI
DebugVPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  IN  VA_LIST      VaListMarker
  )
{
  DebugMessage (ErrorLevel, Format, VaListMarker, NULL);
}

/**
  Print a debug message from a BASE_LIST. It is tested and formatted as
  DebugPrint's text is, and reaches the sinks the same way.

  @param[in] ErrorLevel      DebugLib level of the message.
  @param[in] Format          PrintLib format string.
  @param[in] BaseListMarker  Arguments of Format.
**/
VOID
EFIAPI
DebugBPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  IN  BASE_LIST    BaseListMarker
  )
{
  VA_LIST  Unused;

  //
  // The VA_LIST is never read when a BASE_LIST is given; it is set only so
  // that no indeterminate value is passed.
  //
  ZeroMem (&Unused, sizeof (Unused));
  DebugMessage (ErrorLevel, Format, Unused, BaseListMarker);
}

/**
  Report a failed assertion: one line to the UARTs, the post code on the
  post-code port (0xD2 on 0xCB0 by default), then a breakpoint, or a dead loop when the property mask asks for
  that instead (bit 0x20 without bit 0x10). The masks, the hook and the USB
  sink take no part. When the breakpoint is resumed the caller goes on past
  its check. After ExitBootServices the ports belong to the OS: nothing is
  written, and only the breakpoint or the dead loop remains.

  @param[in] FileName     Source file of the assertion.
  @param[in] LineNumber   Line of the assertion.
  @param[in] Description  Text of the failed expression.
**/
VOID
EFIAPI
DebugAssert (
  IN CONST CHAR8  *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8  *Description
  )
{
  CHAR8               Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  DEBUG_SINK_CONTEXT  Sinks;

  AsciiSPrint (
    Buffer,
    sizeof (Buffer),
    "ASSERT [%a] %a(%d): %a\n",
    gEfiCallerBaseName,
    FileName,
    (INT32)LineNumber,
    Description
    );
  if (!DabrelDebugAtRuntime ()) {
    //
    // An assertion that fails inside the UART code (in a library it calls)
    // would come back here for every line it writes: the line is left out
    // then, and the post code and the breakpoint still tell of it.
    //
    Sinks.Known   = FALSE;
    Sinks.Entered = NULL;
    if (EnterSink (&Sinks, DABREL_DEBUG_SINK_UARTS)) {
      WriteDebugUarts ((UINT8 *)Buffer, AsciiStrLen (Buffer));
      LeaveSink (&Sinks, DABREL_DEBUG_SINK_UARTS);
    }

    IoWrite8 (ASSERT_POST_CODE_PORT, ASSERT_POST_CODE);
  }

  if ((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED) != 0) {
    CpuBreakpoint ();
  } else if ((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED) != 0) {
    CpuDeadLoop ();
  }
}

/**
  Fill a buffer with the debug clear-memory value.

  @param[out] Buffer  The buffer.
  @param[in]  Length  Its size in bytes.

  @return Buffer.
**/
VOID *
EFIAPI
DebugClearMemory (
  OUT VOID  *Buffer,
  IN UINTN  Length
  )
{
  ASSERT (Buffer != NULL);
  return SetMem (Buffer, Length, PcdGet8 (PcdDebugClearMemoryValue));
}

/**
  @retval TRUE  The ASSERT macros are enabled (property mask bit 0x01).
**/
BOOLEAN
EFIAPI
DebugAssertEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0);
}

/**
  @retval TRUE  The DEBUG macro is enabled (property mask bit 0x02).
**/
BOOLEAN
EFIAPI
DebugPrintEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0);
}

/**
  @retval TRUE  DEBUG_CODE is enabled (property mask bit 0x04).
**/
BOOLEAN
EFIAPI
DebugCodeEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_CODE_ENABLED) != 0);
}

/**
  @retval TRUE  DEBUG_CLEAR_MEMORY is enabled (property mask bit 0x08).
**/
BOOLEAN
EFIAPI
DebugClearMemoryEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED) != 0);
}

/**
  Level test of the DEBUG macro against the fixed print-level filter.

  @param[in] ErrorLevel  DebugLib level.

  @retval TRUE  The level shares a bit with the filter.
**/
BOOLEAN
EFIAPI
DebugPrintLevelEnabled (
  IN  CONST UINTN  ErrorLevel
  )
{
  return (BOOLEAN)((ErrorLevel & (UINTN)PcdGet32 (PcdFixedDebugPrintErrorLevel)) != 0);
}

/**
  Program the debug UARTs (InitializeDebugUarts). When the board layout is
  not sound no port is touched, and one DEBUG_ERROR line names the setting
  that is wrong: the hook and the memory log take it (the UARTs write
  nothing from such a layout).

  @return The status of InitializeDebugUarts.
**/
RETURN_STATUS
DabrelDebugInitializeUarts (
  VOID
  )
{
  RETURN_STATUS  Status;
  CONST CHAR8    *Error;

  Status = InitializeDebugUarts ();
  if (RETURN_ERROR (Status)) {
    Error = DebugUartLayoutError ();
    if (Error != NULL) {
      DEBUG ((DEBUG_ERROR, "DabrelDebugLib: the debug UART layout is not sound, no UART is used: %a\n", Error));
    }
  }

  return Status;
}
