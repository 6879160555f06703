/** @file
  End-of-DXE application of the register-write table.

  The table is read from the slot afresh: a producer may have published a
  different header at any time before End of DXE.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Library/DabrelLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

#include "DabrelDxe.h"

/**
  Perform every queued write in table order and mark the table consumed by
  storing 0 in the slot.

  Each valid entry is one MmioBitFieldWrite32: one 32-bit read and one
  32-bit write of its register, with nothing merged, sorted or skipped
  because the value is unchanged. Header and entries are left in memory as
  they are.

  Each performed entry is also recorded in the S3 boot script, right after
  its write and so in table order; an entry that is skipped is neither
  performed nor recorded, and an entry whose address is RAM by the GCD
  memory map is performed but not recorded. Whatever the recording meets (no
  protocol, a refused record, RAM) is reported after the walk and changes
  nothing of the register writes. A failed write of 0 into the slot, and
  each rejected entry (with its index and the precondition it breaks), is
  reported in a DEBUG_ERROR line as well as asserted, so that a build whose
  assertions are off still says so.

  Last, one DEBUG_INFO line says that End of DXE was handled here: how many
  entries were applied, how many were rejected (skipped by the checks) and
  how many writes the S3 boot script took. A table that was never created
  gives three zeros; a second signal of the group prints nothing.
**/
VOID
EFIAPI
DabrelApplyTable (
  VOID
  )
{
  UINT64              Slot;
  RETURN_STATUS       Status;
  DABREL_TABLE        *Table;
  DABREL_ENTRY        *Entry;
  UINT64              Index;
  INT64               EndBit;
  DABREL_BOOT_SCRIPT  Script;
  UINT32              Applied;
  UINT32              Rejected;
  CONST CHAR8         *Fault;

  Slot = PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot);
  if (Slot == DABREL_TABLE_SLOT_APPLIED) {
    //
    // Already applied (the group was signalled again): nothing to do, and
    // the slot is already 0.
    //
    return;
  }

  Applied         = 0;
  Rejected        = 0;
  Script.Recorded = 0;
  if (Slot != DABREL_TABLE_SLOT_EMPTY) {
    Table = (DABREL_TABLE *)(UINTN)Slot;
    Entry = (DABREL_ENTRY *)(UINTN)Table->Entries;
    if ((Table->Count != 0) && (Entry == NULL)) {
      ASSERT (Table->Entries != 0);
      DEBUG ((DEBUG_ERROR, "%a: End of DXE: %u entries rejected: the table has no entry array\n", gEfiCallerBaseName, Table->Count));
      Rejected = Table->Count;
    } else {
      DabrelBootScriptOpen (&Script, Table->Count);
      for (Index = 0; Index < (UINT64)Table->Count; Index++, Entry++) {
        Fault = DabrelEntryFault (Entry, TRUE);
        if (Fault != NULL) {
          //
          // The assertion names the condition for a debugger; this line
          // says it for a build whose assertions are off.
          //
          DEBUG ((DEBUG_ERROR, "%a: End of DXE: entry %Lu rejected: %a\n", gEfiCallerBaseName, Index, Fault));
          Rejected++;
          continue;
        }

        EndBit = (INT64)Entry->StartBit + (INT64)Entry->BitWidth - 1;
        MmioBitFieldWrite32 ((UINTN)Entry->Address, Entry->StartBit, (UINTN)EndBit, Entry->Value);
        Applied++;
        DabrelBootScriptRecord (&Script, Entry);
      }

      DabrelBootScriptClose (&Script, (DABREL_ENTRY *)(UINTN)Table->Entries, Table->Count);
    }
  }

  //
  // With no table ever created the slot still becomes 0, so producers and
  // later modules see that End of DXE has passed. A slot that keeps the
  // table's address would let producers go on queueing writes that are
  // never performed: that is reported.
  //
  Status = PcdSetEx64S (&gDabrelTokenSpaceGuid, DabrelTableSlot, DABREL_TABLE_SLOT_APPLIED);
  if (RETURN_ERROR (Status)) {
    DEBUG ((
      DEBUG_ERROR,
      "%a: End of DXE: the table slot was not set to 0 (%r): producers may go on queueing writes that are never performed\n",
      gEfiCallerBaseName,
      Status
      ));
  }

  ASSERT_RETURN_ERROR (Status);

  DEBUG ((
    DEBUG_INFO,
    "%a: End of DXE: %u register writes applied, %u rejected, %u recorded for S3 resume\n",
    gEfiCallerBaseName,
    Applied,
    Rejected,
    (UINT32)Script.Recorded
    ));
}
