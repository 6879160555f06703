/** @file
  Internal helpers of the register-write table library.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_LIB_INTERNAL_H_
#define DABREL_LIB_INTERNAL_H_

#include <Library/DabrelLib.h>
#include <PiDxe.h>
#include <Library/PcdLib.h>
#include <Protocol/S3SaveState.h>

/**
  @return The current value of the table slot.
**/
#define DabrelReadSlot()  PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot)

/**
  Store Value in the table slot; the status is not examined (a slot that
  cannot be written is a platform configuration error the PCD driver
  reports itself).

  @param[in] Value  The new slot value.
**/
#define DabrelWriteSlot(Value)  ((VOID)PcdSetEx64S (&gDabrelTokenSpaceGuid, DabrelTableSlot, (Value)))

/**
  Check one entry against the preconditions of a 32-bit MMIO bit-field
  write, reporting a failure by an assertion when ReportFailure is TRUE.

  @param[in] Entry          The entry.
  @param[in] ReportFailure  TRUE to assert a failing check (an entry already
                            in the table), FALSE for a producer's request.

  @retval TRUE   The entry can be performed.
  @retval FALSE  The entry must not reach its register.
**/
BOOLEAN
DabrelEntryIsValid (
  IN CONST DABREL_ENTRY  *Entry,
  IN BOOLEAN             ReportFailure
  );

/**
  Library constructor: create an empty table when the slot still holds
  all-ones. Every module that links DabrelLib runs it; the first one of the
  boot creates the table, later ones find it and do nothing. The generated
  image entry calls it; the host test bench calls it by hand.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
DabrelLibConstructor (
  VOID
  );

///
/// Recording of the writes performed at End of DXE in the S3 boot script.
///
typedef struct {
  EFI_S3_SAVE_STATE_PROTOCOL    *SaveState;   ///< NULL: nothing is recorded.
  EFI_DXE_SERVICES              *Dxe;         ///< For the GCD memory map; NULL: none found.
  BOOLEAN                       Absent;       ///< Recording wanted, protocol missing.
  UINTN                         Recorded;     ///< Writes recorded.
  UINTN                         Failed;       ///< Writes the protocol refused.
  EFI_STATUS                    FirstError;   ///< Status of the first refusal.
  UINTN                         KeptOut;      ///< Writes not offered: not a register.
} DABREL_BOOT_SCRIPT;

/**
  Find the S3 Save State protocol for the writes about to be performed;
  nothing is looked up when recording is switched off at build time or the
  table holds no entry.

  @param[out] Script  The recording state, initialised here.
  @param[in]  Count   Number of entries in the table.
**/
VOID
DabrelBootScriptOpen (
  OUT DABREL_BOOT_SCRIPT  *Script,
  IN  UINT32              Count
  );

/**
  Record one performed entry as a 32-bit memory read-modify-write, unless
  the GCD memory map does not show its address as a register (see
  DabrelBootScript.c).

  @param[in, out] Script  The recording state.
  @param[in]      Entry   A valid entry that has just been performed.
**/
VOID
DabrelBootScriptRecord (
  IN OUT DABREL_BOOT_SCRIPT  *Script,
  IN     CONST DABREL_ENTRY  *Entry
  );

/**
  Report, after the last register write, what was not recorded: one line
  per write kept out of the boot script, then one line for the writes the
  protocol refused.

  @param[in] Script   The recording state.
  @param[in] Entries  The table's entries, as performed.
  @param[in] Count    Number of entries.
**/
VOID
DabrelBootScriptClose (
  IN CONST DABREL_BOOT_SCRIPT  *Script,
  IN CONST DABREL_ENTRY        *Entries,
  IN UINT32                    Count
  );

#endif
