/** @file
  Producer side of the register-write table: append one entry.

  The array this module allocated is remembered with its capacity so that
  appends fill it in place; an array allocated by another producer is never
  written past its Count entries or freed, only copied. Once another
  producer has replaced this module's array by a grown copy of its own,
  nothing refers to this module's array any more, and it is freed.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "DabrelLibInternal.h"

#define DABREL_QUEUE_MIN_CAPACITY  8

///
/// The entry array this module allocated last, and how many entries fit.
///
STATIC DABREL_ENTRY  *mQueueArray   = NULL;
STATIC UINTN         mQueueCapacity = 0;

/**
  Append one entry to the table; see DabrelQueueBitFieldWrite in
  DabrelLib.h for the growth rules.

  Must run with the TPL raised by the caller.

  @param[in] NewEntry  The entry, already checked.

  @retval EFI_SUCCESS            The entry was appended.
  @retval EFI_NOT_READY          No table exists yet.
  @retval EFI_ACCESS_DENIED      The table has been applied.
  @retval EFI_INVALID_PARAMETER  The header claims entries it does not have.
  @retval EFI_OUT_OF_RESOURCES   The array could not grow, or Count is at
                                 its maximum.
**/
STATIC
EFI_STATUS
DabrelAppendEntry (
  IN CONST DABREL_ENTRY  *NewEntry
  )
{
  UINT64        Slot;
  DABREL_TABLE  *Table;
  DABREL_ENTRY  *Entries;
  DABREL_ENTRY  *Grown;
  UINTN         Count;
  UINTN         Capacity;
  EFI_STATUS    Status;

  Slot = DABREL_READ_SLOT ();
  if (Slot == DABREL_TABLE_SLOT_EMPTY) {
    return EFI_NOT_READY;
  }

  if (Slot == DABREL_TABLE_SLOT_APPLIED) {
    return EFI_ACCESS_DENIED;
  }

  Table   = (DABREL_TABLE *)(UINTN)Slot;
  Entries = (DABREL_ENTRY *)(UINTN)Table->Entries;
  Count   = Table->Count;
  if (Count == MAX_UINT32) {
    return EFI_OUT_OF_RESOURCES;
  }

  if ((Count != 0) && (Entries == NULL)) {
    //
    // A header that claims entries it does not have: refuse rather than
    // copy from address 0.
    //
    return EFI_INVALID_PARAMETER;
  }

  if ((mQueueArray != NULL) && (Entries != mQueueArray)) {
    //
    // Another producer grew the array: the table holds every entry in its
    // copy, and ours is referenced by nobody.
    //
    gBS->FreePool (mQueueArray);
    mQueueArray    = NULL;
    mQueueCapacity = 0;
  }

  if ((Entries != NULL) && (Entries == mQueueArray) && (Count < mQueueCapacity)) {
    CopyMem (&Entries[Count], NewEntry, sizeof (*NewEntry));
    Table->Count = (UINT32)(Count + 1);
    return EFI_SUCCESS;
  }

  Capacity = MAX (DABREL_QUEUE_MIN_CAPACITY, (Count + 1) * 2);
  Grown    = NULL;
  Status   = gBS->AllocatePool (EfiBootServicesData, Capacity * sizeof (DABREL_ENTRY), (VOID **)&Grown);
  if (EFI_ERROR (Status) || (Grown == NULL)) {
    return EFI_OUT_OF_RESOURCES;
  }

  if (Count != 0) {
    CopyMem (Grown, Entries, Count * sizeof (DABREL_ENTRY));
  }

  CopyMem (&Grown[Count], NewEntry, sizeof (*NewEntry));

  //
  // The grown array is complete: switch Entries, then raise Count. Our own
  // previous array is no longer referenced by the table and is released;
  // someone else's is left where it is.
  //
  Table->Entries = (UINT64)(UINTN)Grown;
  Table->Count   = (UINT32)(Count + 1);
  if ((Entries != NULL) && (Entries == mQueueArray)) {
    gBS->FreePool (Entries);
  }

  mQueueArray    = Grown;
  mQueueCapacity = Capacity;
  return EFI_SUCCESS;
}

/**
  Queue one bit-field write for End of DXE; see DabrelLib.h.

  @param[in] Address   MMIO address of the register, a multiple of 4.
  @param[in] StartBit  Lowest bit of the field, 0..31.
  @param[in] BitWidth  Width of the field, 1..(32 - StartBit).
  @param[in] Value     New field contents, less than 2^BitWidth.

  @return The status described in DabrelLib.h.
**/
EFI_STATUS
EFIAPI
DabrelQueueBitFieldWrite (
  IN UINT64  Address,
  IN UINT16  StartBit,
  IN UINT16  BitWidth,
  IN UINT32  Value
  )
{
  DABREL_ENTRY  Entry;
  EFI_TPL       OldTpl;
  EFI_STATUS    Status;

  Entry.Address  = Address;
  Entry.StartBit = StartBit;
  Entry.BitWidth = BitWidth;
  Entry.Value    = Value;

  //
  // A producer's bad request is answered with a status, not asserted.
  //
  if (!DabrelEntryIsValid (&Entry, FALSE)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // The End-of-DXE notification runs at TPL_NOTIFY: holding that level
  // keeps it from running between the slot test and the raise of Count.
  //
  OldTpl = gBS->RaiseTPL (TPL_NOTIFY);
  Status = DabrelAppendEntry (&Entry);
  gBS->RestoreTPL (OldTpl);
  return Status;
}
