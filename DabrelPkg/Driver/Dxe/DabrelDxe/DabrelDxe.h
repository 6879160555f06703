/** @file
  Internal declarations of DabrelDxe: the End-of-DXE application of the
  register-write table and its S3 boot script records.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DXE_H_
#define DABREL_DXE_H_

#include <PiDxe.h>
#include <Library/DabrelLib.h>
#include <Protocol/S3SaveState.h>

/**
  Perform every queued write of the table in the slot, in table order, each
  as one 32-bit read and one 32-bit write of its register, then store 0 in
  the slot. Entries that break the bit-field preconditions are asserted and
  skipped without touching their register; a slot that cannot be written
  is asserted.
**/
VOID
EFIAPI
DabrelApplyTable (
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
