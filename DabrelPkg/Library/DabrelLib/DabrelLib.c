/** @file
  Register-write table: creation at library construction and application at
  End of DXE.

  The table header lives in boot-services pool and its address is published
  through the dynamic-ex PCD DabrelTableSlot. The slot is read afresh every
  time; no address is cached here, so a producer may publish a different
  header before End of DXE.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "DabrelLibInternal.h"

/**
  Library constructor: create an empty table when the slot still holds
  all-ones.

  If the pool allocation fails the failure is asserted and the slot is left
  at all-ones, so End of DXE finds no table rather than a bogus address.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
DabrelLibConstructor (
  VOID
  )
{
  EFI_STATUS    Status;
  DABREL_TABLE  *Table;

  if (DabrelReadSlot () != DABREL_TABLE_SLOT_EMPTY) {
    //
    // Another module created the table already, or End of DXE has passed.
    //
    return RETURN_SUCCESS;
  }

  Table  = NULL;
  Status = gBS->AllocatePool (EfiBootServicesData, sizeof (DABREL_TABLE), (VOID **)&Table);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status) || (Table == NULL)) {
    return RETURN_SUCCESS;
  }

  ZeroMem (Table, sizeof (DABREL_TABLE));
  DabrelWriteSlot ((UINT64)(UINTN)Table);
  return RETURN_SUCCESS;
}

//
// One precondition of an entry, written once: the expression is both the
// test and, when ReportFailure is TRUE, the text of the assertion that names
// the broken condition. A failing check makes the enclosing function return
// FALSE.
//
#define DABREL_ENTRY_REQUIRE(ReportFailure, Condition) \
  do {                                                 \
    if (!(Condition)) {                                \
      if (ReportFailure) {                             \
        ASSERT (Condition);                            \
      }                                                \
                                                       \
      return FALSE;                                    \
    }                                                  \
  } while (FALSE)

/**
  Check one entry against the preconditions of a 32-bit MMIO bit-field
  write.

  @param[in] Entry          The entry.
  @param[in] ReportFailure  TRUE to report a failing check by an assertion
                            naming the condition (an entry already in the
                            table); FALSE for a producer's request, which
                            is answered by a status instead.

  @retval TRUE   The entry can be performed.
  @retval FALSE  The entry would shift out of range or write outside its
                 field; it must not reach the register.
**/
BOOLEAN
DabrelEntryIsValid (
  IN CONST DABREL_ENTRY  *Entry,
  IN BOOLEAN             ReportFailure
  )
{
  DABREL_ENTRY_REQUIRE (ReportFailure, (Entry->Address & 3) == 0);
  DABREL_ENTRY_REQUIRE (ReportFailure, Entry->BitWidth >= 1);
  DABREL_ENTRY_REQUIRE (ReportFailure, (UINT32)Entry->StartBit + Entry->BitWidth <= 32);
  //
  // Value >> 32 is undefined: a 32-bit field takes any value.
  //
  DABREL_ENTRY_REQUIRE (ReportFailure, (Entry->BitWidth == 32) || ((Entry->Value >> Entry->BitWidth) == 0));

  return TRUE;
}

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
  nothing of the register writes.
**/
VOID
EFIAPI
DabrelApplyTable (
  VOID
  )
{
  UINT64              Slot;
  DABREL_TABLE        *Table;
  DABREL_ENTRY        *Entry;
  UINT64              Index;
  INT64               EndBit;
  DABREL_BOOT_SCRIPT  Script;

  Slot = DabrelReadSlot ();
  if (Slot == DABREL_TABLE_SLOT_APPLIED) {
    //
    // Already applied (the group was signalled again): nothing to do, and
    // the slot is already 0.
    //
    return;
  }

  if (Slot != DABREL_TABLE_SLOT_EMPTY) {
    Table = (DABREL_TABLE *)(UINTN)Slot;
    Entry = (DABREL_ENTRY *)(UINTN)Table->Entries;
    if ((Table->Count != 0) && (Entry == NULL)) {
      ASSERT (Table->Entries != 0);
    } else {
      DabrelBootScriptOpen (&Script, Table->Count);
      for (Index = 0; Index < (UINT64)Table->Count; Index++, Entry++) {
        if (!DabrelEntryIsValid (Entry, TRUE)) {
          continue;
        }

        EndBit = (INT64)Entry->StartBit + (INT64)Entry->BitWidth - 1;
        MmioBitFieldWrite32 ((UINTN)Entry->Address, Entry->StartBit, (UINTN)EndBit, Entry->Value);
        DabrelBootScriptRecord (&Script, Entry);
      }

      DabrelBootScriptClose (&Script, (DABREL_ENTRY *)(UINTN)Table->Entries, Table->Count);
    }
  }

  //
  // With no table ever created the slot still becomes 0, so producers and
  // later modules see that End of DXE has passed.
  //
  DabrelWriteSlot (DABREL_TABLE_SLOT_APPLIED);
}
