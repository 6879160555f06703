/** @file
  Register-write table: creation at library construction and the checks of
  an entry that the producers and the End-of-DXE consumer share.

  The table header lives in boot-services pool and its address is published
  through the dynamic-ex PCD DabrelTableSlot. The slot is read afresh every
  time; no address is cached here, so a producer may publish a different
  header before End of DXE. The table is applied by DabrelDxe, which alone
  needs the S3 boot script.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "DabrelLibInternal.h"

/**
  Library constructor: create an empty table when the slot still holds
  all-ones.

  If the pool allocation fails the failure is asserted and the slot is left
  at all-ones, so End of DXE finds no table rather than a bogus address. If
  the slot cannot be written (a platform that did not make it a dynamic PCD
  of the right size, or a PCD database that is full) the failure is asserted
  too and the table freed: nobody could ever find it.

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

  if (DABREL_READ_SLOT () != DABREL_TABLE_SLOT_EMPTY) {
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
  Status = PcdSetEx64S (&gDabrelTokenSpaceGuid, DabrelTableSlot, (UINT64)(UINTN)Table);
  ASSERT_RETURN_ERROR (Status);
  if (RETURN_ERROR (Status)) {
    gBS->FreePool (Table);
  }

  return RETURN_SUCCESS;
}

//
// One precondition of an entry, written once: the expression is both the
// test and, when ReportFailure is TRUE, the text of the assertion that names
// the broken condition; Why says it in words for a log line. A failing check
// makes the enclosing function return Why.
//
#define DABREL_ENTRY_REQUIRE(ReportFailure, Condition, Why) \
  do {                                                      \
    if (!(Condition)) {                                     \
      if (ReportFailure) {                                  \
        ASSERT (Condition);                                 \
      }                                                     \
                                                            \
      return (Why);                                         \
    }                                                       \
  } while (FALSE)

/**
  Check one entry against the preconditions of a 32-bit MMIO bit-field
  write, and say which one it breaks.

  @param[in] Entry          The entry.
  @param[in] ReportFailure  TRUE to report a failing check by an assertion
                            naming the condition (an entry already in the
                            table); FALSE for a producer's request, which
                            is answered by a status instead.

  @return NULL when the entry can be performed, else the first broken
          precondition in words: the entry would shift out of range or
          write outside its field, and must not reach the register.
**/
CONST CHAR8 *
EFIAPI
DabrelEntryFault (
  IN CONST DABREL_ENTRY  *Entry,
  IN BOOLEAN             ReportFailure
  )
{
  DABREL_ENTRY_REQUIRE (ReportFailure, (Entry->Address & 3) == 0, "the address is not a multiple of 4");
  DABREL_ENTRY_REQUIRE (ReportFailure, Entry->BitWidth >= 1, "the field is 0 bits wide");
  DABREL_ENTRY_REQUIRE (ReportFailure, (UINT32)Entry->StartBit + Entry->BitWidth <= 32, "the field ends past bit 31");
  //
  // Value >> 32 is undefined: a 32-bit field takes any value.
  //
  DABREL_ENTRY_REQUIRE (ReportFailure, (Entry->BitWidth == 32) || ((Entry->Value >> Entry->BitWidth) == 0), "the value does not fit in the field");

  return NULL;
}

/**
  Check one entry against the preconditions of a 32-bit MMIO bit-field
  write (DabrelEntryFault).

  @param[in] Entry          The entry.
  @param[in] ReportFailure  TRUE to report a failing check by an assertion.

  @retval TRUE   The entry can be performed.
  @retval FALSE  The entry would shift out of range or write outside its
                 field; it must not reach the register.
**/
BOOLEAN
EFIAPI
DabrelEntryIsValid (
  IN CONST DABREL_ENTRY  *Entry,
  IN BOOLEAN             ReportFailure
  )
{
  return (BOOLEAN)(DabrelEntryFault (Entry, ReportFailure) == NULL);
}
