/** @file
  Register-write table: 32-bit MMIO bit-field writes queued during DXE and
  performed once at End of DXE.

  The table is published through the dynamic-ex PCD DabrelTableSlot
  (token space gDabrelTokenSpaceGuid, token 0x20000000):

    0xFFFFFFFFFFFFFFFF  no table has been created yet in this boot
    0                   End of DXE has passed; the table has been applied
    anything else       address of the current DABREL_TABLE header

  A producer appends a write by filling entry [Count] of the array at
  Entries and then raising Count. Whoever grows the array leaves Entries
  pointing at one contiguous array holding all Count entries. Memory must
  stay valid until End of DXE (EfiBootServicesData pool serves).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_LIB_H_
#define DABREL_LIB_H_

#include <Uefi.h>

///
/// Slot value before any module has created the table.
///
#define DABREL_TABLE_SLOT_EMPTY  0xFFFFFFFFFFFFFFFFULL

///
/// Slot value once the table has been applied at End of DXE.
///
#define DABREL_TABLE_SLOT_APPLIED  0ULL

#pragma pack(1)

///
/// One queued write: replace bits [StartBit, StartBit + BitWidth - 1] of the
/// 32-bit register at Address by Value. 16 bytes, little-endian.
///
typedef struct {
  UINT64    Address;    ///< MMIO address of the register, a multiple of 4.
  UINT16    StartBit;   ///< Lowest bit of the field, 0..31.
  UINT16    BitWidth;   ///< Width of the field, 1..(32 - StartBit).
  UINT32    Value;      ///< New field contents, right-aligned, < 2^BitWidth.
} DABREL_ENTRY;

///
/// Table header. 16 bytes, little-endian.
///
typedef struct {
  UINT32    Count;      ///< Number of valid entries at Entries.
  UINT32    Reserved;   ///< Alignment gap; zero at creation, never read.
  UINT64    Entries;    ///< Address of the first DABREL_ENTRY, or 0.
} DABREL_TABLE;

#pragma pack()

STATIC_ASSERT (sizeof (DABREL_ENTRY) == 16, "DABREL_ENTRY must be 16 bytes");
STATIC_ASSERT (OFFSET_OF (DABREL_ENTRY, Address) == 0, "DABREL_ENTRY.Address at offset 0");
STATIC_ASSERT (OFFSET_OF (DABREL_ENTRY, StartBit) == 8, "DABREL_ENTRY.StartBit at offset 8");
STATIC_ASSERT (OFFSET_OF (DABREL_ENTRY, BitWidth) == 10, "DABREL_ENTRY.BitWidth at offset 10");
STATIC_ASSERT (OFFSET_OF (DABREL_ENTRY, Value) == 12, "DABREL_ENTRY.Value at offset 12");
STATIC_ASSERT (sizeof (DABREL_TABLE) == 16, "DABREL_TABLE must be 16 bytes");
STATIC_ASSERT (OFFSET_OF (DABREL_TABLE, Count) == 0, "DABREL_TABLE.Count at offset 0");
STATIC_ASSERT (OFFSET_OF (DABREL_TABLE, Reserved) == 4, "DABREL_TABLE gap at offset 4");
STATIC_ASSERT (OFFSET_OF (DABREL_TABLE, Entries) == 8, "DABREL_TABLE.Entries at offset 8");

/**
  Check one entry against the preconditions of a 32-bit MMIO bit-field
  write (as DabrelEntryIsValid), and say which one it breaks.

  @param[in] Entry          The entry.
  @param[in] ReportFailure  TRUE to report a failing check by an assertion
                            naming the condition.

  @return NULL when the entry can be performed, else the first broken
          precondition in words, for a log line.
**/
CONST CHAR8 *
EFIAPI
DabrelEntryFault (
  IN CONST DABREL_ENTRY  *Entry,
  IN BOOLEAN             ReportFailure
  );

/**
  Check one entry against the preconditions of a 32-bit MMIO bit-field
  write: Address a multiple of 4, BitWidth at least 1, StartBit + BitWidth
  at most 32, and Value below 2^BitWidth. The producers and the End-of-DXE
  consumer share this one check.

  @param[in] Entry          The entry.
  @param[in] ReportFailure  TRUE to report a failing check by an assertion
                            naming the condition (an entry already in the
                            table); FALSE for a producer's request, which
                            is answered by a status instead.

  @retval TRUE   The entry can be performed.
  @retval FALSE  The entry must not reach its register.
**/
BOOLEAN
EFIAPI
DabrelEntryIsValid (
  IN CONST DABREL_ENTRY  *Entry,
  IN BOOLEAN             ReportFailure
  );

/**
  Queue one bit-field write for End of DXE: at End of DXE bits
  [StartBit, StartBit + BitWidth - 1] of the 32-bit register at Address are
  replaced by Value.

  The entry array is grown in EfiBootServicesData pool and kept contiguous:
  a grown array is filled completely before Entries is switched to it, and
  Count is raised last. An array this module did not allocate is copied and
  left in place. The append runs at TPL_NOTIFY so that the End-of-DXE
  notification never sees a half-made append. Callable at TPL_NOTIFY or
  below, like the pool services it uses.

  @param[in] Address   MMIO address of the register, a multiple of 4.
  @param[in] StartBit  Lowest bit of the field, 0..31.
  @param[in] BitWidth  Width of the field, 1..(32 - StartBit).
  @param[in] Value     New field contents, less than 2^BitWidth.

  @retval EFI_SUCCESS            The write was queued.
  @retval EFI_INVALID_PARAMETER  The field or address is out of range;
                                 nothing was queued.
  @retval EFI_NOT_READY          No table exists yet (no module linking
                                 DabrelLib has been constructed).
  @retval EFI_ACCESS_DENIED      End of DXE has passed; the write would never
                                 be performed.
  @retval EFI_OUT_OF_RESOURCES   The array could not grow; the table is
                                 unchanged.
**/
EFI_STATUS
EFIAPI
DabrelQueueBitFieldWrite (
  IN UINT64  Address,
  IN UINT16  StartBit,
  IN UINT16  BitWidth,
  IN UINT32  Value
  );

#endif
