/** @file
  The demo checker's checks and reports, one function each, which its
  entry file (DemoCheckerDxe.c) calls, and the debug-mask sources it finds.
  What the checks share is in CheckCommon.h; no check calls another or the
  entry file.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEMO_CHECKER_H_
#define DEMO_CHECKER_H_

#include <Uefi.h>
#include <DabrelDemo.h>

///
/// The debug-mask sources as the checker finds them at End of DXE.
///
typedef struct {
  UINT32                                           Cmos;
  BOOLEAN                                          HobFound;
  UINT32                                           Hob;
  EFI_STATUS                                       VariableStatus;
  UINT32                                           Variable;    ///< Low 32 bits, when found.
  CONST DABREL_DEMO_MASK_CLIENT_RECORD_PROTOCOL    *Client;     ///< NULL: the client did not run.
} MASK_SOURCES;

/**
  The producer check.

  @param[in] Producer  The producer's record.
**/
VOID
CheckProducer (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  );

/**
  Report the producer's registers.

  @param[in] Producer  The producer's record.
**/
VOID
ReportRegisters (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  );

/**
  Report both UARTs' divisor latches and line control.
**/
VOID
ReportUarts (
  VOID
  );

/**
  Find the debug-mask sources.

  @param[in]  CmosMask  the four CMOS mask bytes (PcdDebugMaskCmosOffset on).
  @param[out] Sources   What was found.
**/
VOID
FindSources (
  IN  UINT32        CmosMask,
  OUT MASK_SOURCES  *Sources
  );

/**
  The mask the producer printed a message under in a phase.

  @param[in] Sources  The sources found.
  @param[in] Phase    DEMO_PHASE_ENTRY, DEMO_PHASE_LATER or DEMO_PHASE_AFTER_SET.

  @return The mask.
**/
UINT32
PhaseMask (
  IN CONST MASK_SOURCES  *Sources,
  IN UINT32              Phase
  );

/**
  Report every Debug Mask protocol instance and the mask it reports.
**/
VOID
ReportDebugMasks (
  VOID
  );

/**
  Report the mask client's record.

  @param[in] Sources  The sources found.
**/
VOID
ReportMaskClient (
  IN CONST MASK_SOURCES  *Sources
  );

/**
  Report how the page tables map DabrelDxe's image, one line per page.
**/
VOID
ReportDabrelPages (
  VOID
  );

/**
  The hook check (and, on the platform-wide build, the senders check).

  @param[in] Producer  The producer's record.
**/
VOID
CheckHook (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  );

/**
  Hand the boot's memory log, as it stands, to the host: its header and
  whole records, byte for byte, on the memory-log port, where QEMU writes
  them to a file (tools/qemu-boot.sh). One line on the debug console port
  says how many bytes went out.
**/
VOID
DumpMemoryLog (
  VOID
  );

#endif
