/** @file
  The boot log the platform debug-output library keeps in memory, from PEI
  to ExitBootServices, and its record layout.

  Every image linked with the library appends one record per message that
  passes the memory log's own mask (PcdMemoryLogMask, every level by
  default), whatever the debug mask lets through to the UARTs: a board can
  keep its UARTs quiet and still have a full log. Each record holds the
  phase, the level, a time-stamp counter reading, the sending module's base
  name and the text as the UARTs take it (up to its first NUL, at most 255
  characters).

  Where it lives:
    PEI  GUID HOBs named gDabrelMemoryLogGuid whose data is a log of
         PcdMemoryLogPeiSize bytes: the first built by the first PEI
         message that finds a HOB list, in temporary RAM, and once
         permanent memory is found a further one each time the last is
         full. The PEI core carries them into permanent memory with the
         rest of the HOB list.
    DXE  a log of PcdMemoryLogSize bytes (whole pages) in
         EfiRuntimeServicesData, which the first DXE image's debug library
         constructor allocates: it
         starts with the records of the PEI HOBs, in order, and is
         published as a configuration table entry under
         gDabrelMemoryLogGuid. Later images find it in their constructors
         and append to it until the first ExitBootServices notification.
         The first image that may set a variable (at TPL_CALLBACK or below,
         once the variable service is up: in its constructor or at a
         message) names the log in the locator variable below, for an OS.

  The memory type: EfiRuntimeServicesData stays the firmware's after
  ExitBootServices, so the OS neither reuses nor clears it, and an OS
  loader reports it as reserved memory, not RAM (Linux's EFI stub makes it
  an E820 reserved range). A kernel built with STRICT_DEVMEM and
  IO_STRICT_DEVMEM, as Debian's is, lets /dev/mem read a range that is not
  System RAM and that no driver has claimed, so the OS can read the log
  with stock tools. Boot-services data would be RAM to the OS, and ACPI NVS
  is claimed busy; neither could be read.

  The log is bounded. A PEI log HOB is linear: a record that does not fit
  is counted in LostRecords, the log is marked full and every later record
  is counted too, so it holds the first records written to it, whole and
  in order (PEI builds the next HOB instead). The DXE log rings
  (DABREL_MEMORY_LOG_FLAG_RING): its first records, up to a quarter of its
  room (Head), are kept whole for the whole boot, and behind them a record
  that does not fit takes the room of the oldest records of the rest,
  which are counted in LostRecords and in Overwritten. So a full DXE log
  still holds how the boot began and, up to the last message, how it
  ended; the gap lies between the two. The DXE log adds the PEI logs'
  records and lost records to its own counts; a full PEI log does not
  make it full. Records always equals the records kept plus LostRecords
  (until a count saturates at MAX_UINT32), which a reader can check
  against its walk.

  Where the records are, in their order (offsets from the end of the
  header):
    not wrapped  [0, Used)
    wrapped      [0, Head), then the ring's older pass [Oldest, WrapEnd),
                 then its newer pass [Head, Used); the Overwritten records
                 were between the first two. 0 <= Head <= Used <= Oldest
                 <= WrapEnd <= Size - HeaderSize.
  Each range is a run of whole records.

  The previous boot: a board that sets PcdMemoryLogAddress has the DXE log
  at that address in every boot. The first DXE image finds there what the
  boot before left (a warm reset keeps RAM), copies it whole into runtime
  data before it lays out the new log, and publishes the copy under
  gDabrelMemoryLogPreviousGuid, and a second locator variable names it.
  The copy is the previous boot's memory as it stood: a reader checks its
  header and every record's size against the copy's bounds and reads it
  up to its last whole record.

  On an S3 resume no record is written: DXE does not run, so nothing would
  carry the resume's PEI records to a reader, and the cold boot's log in
  runtime memory stays as the OS found it.

  A record is written whole with interrupts off and Used is moved past it
  last. A message from a notification at a higher TPL (the only other
  writer on the boot processor) therefore lands before or after another
  record, never inside it, and a reader that takes Used first sees whole
  records only.

  All fields are little-endian; the layout is fixed for a Version:

    Header (64 bytes)     offset  Record (20 bytes + text) offset
      Guid                   0      Size                      0
      Version                16     Phase                     2
      HeaderSize             18     ModuleLength              3
      Size                   20     Level                     4
      Used                   24     TimeStamp                 8
      LostRecords            28     TextLength               16
      TscFrequency           32     Reserved                 18
      Flags                  40     Module, then Text        20
      Head                   44
      Oldest                 48
      WrapEnd                52
      Records                56
      Overwritten            60

  Version 1 had a 48-byte header (up to Flags and a reserved word) and
  kept the first records only; a reader of this version refuses it.

  Records start HeaderSize bytes after the header's start, each on an
  8-byte boundary; Size, a multiple of 8, leads to the next one. Module
  and Text carry no NUL; the bytes behind Text up to Size are 0.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_MEMORY_LOG_H_
#define DABREL_MEMORY_LOG_H_

#define DABREL_MEMORY_LOG_GUID \
  { 0xF3416B8F, 0x0D14, 0x473F, { 0x85, 0xCB, 0xBC, 0xD5, 0xDB, 0x1D, 0x52, 0xEB } }

#define DABREL_MEMORY_LOG_VERSION  2

///
/// Phase of a record.
///
#define DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM  1   ///< PEI before permanent memory was found.
#define DABREL_MEMORY_LOG_PHASE_PEI                2   ///< PEI in permanent memory.
#define DABREL_MEMORY_LOG_PHASE_DXE                3   ///< DXE, up to ExitBootServices.

///
/// Flags.
///
#define DABREL_MEMORY_LOG_FLAG_FULL             BIT0   ///< Linear: a record did not fit; every later one is lost.
#define DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN  BIT1   ///< PEI: permanent memory has been found.
#define DABREL_MEMORY_LOG_FLAG_LOCATOR_SET      BIT2   ///< DXE: the locator variable names this log.
#define DABREL_MEMORY_LOG_FLAG_LOCATOR_BUSY     BIT3   ///< DXE: an image is setting the locator variable.
#define DABREL_MEMORY_LOG_FLAG_RING             BIT4   ///< The log rings when full (DXE); else it is linear.
#define DABREL_MEMORY_LOG_FLAG_WRAPPED          BIT5   ///< Ring: it has wrapped; Head, Oldest, WrapEnd hold.
#define DABREL_MEMORY_LOG_FLAG_NOT_AT_ADDRESS   BIT6   ///< DXE: PcdMemoryLogAddress was set but taken; the next boot will not find this log.

///
/// The locator: a volatile variable (boot-service and runtime access) of
/// this name under gDabrelMemoryLogGuid whose 8 data bytes are the DXE log's
/// physical address, little-endian. The log starts on a page boundary.
///
#define DABREL_MEMORY_LOG_LOCATOR_NAME  L"DabrelMemoryLog"

///
/// The previous boot's locator: a volatile variable of this name under
/// gDabrelMemoryLogGuid, 8 bytes, the physical address of the copy of the
/// log the boot before left at PcdMemoryLogAddress (page-aligned). Set only
/// when there was one.
///
#define DABREL_MEMORY_LOG_PREVIOUS_LOCATOR_NAME  L"DabrelMemoryLogPrevious"

///
/// Records are 8-byte aligned and carry at most this much module name and
/// text.
///
#define DABREL_MEMORY_LOG_ALIGNMENT        8
#define DABREL_MEMORY_LOG_MAX_MODULE_NAME  255
#define DABREL_MEMORY_LOG_MAX_TEXT         255

#pragma pack(1)

typedef struct {
  EFI_GUID    Guid;           ///< gDabrelMemoryLogGuid.
  UINT16      Version;        ///< DABREL_MEMORY_LOG_VERSION.
  UINT16      HeaderSize;     ///< sizeof (DABREL_MEMORY_LOG): where the records start.
  UINT32      Size;           ///< Bytes of the whole log, header included.
  UINT32      Used;           ///< End of the newest record, from the end of the header.
  UINT32      LostRecords;    ///< Records that did not fit.
  UINT64      TscFrequency;   ///< Time-stamp counter ticks per second (the build setting, CPUID, or measured against the ACPI PM timer); 0 when unknown.
  UINT32      Flags;          ///< DABREL_MEMORY_LOG_FLAG_*.
  UINT32      Head;           ///< End of the first records, kept whole; a ring's start.
  UINT32      Oldest;         ///< Wrapped: offset of the oldest record of the ring's older pass.
  UINT32      WrapEnd;        ///< Wrapped: end of the ring's older pass.
  UINT32      Records;        ///< Records given to the log: kept plus lost.
  UINT32      Overwritten;    ///< Records the ring wrote over (counted in LostRecords too).
} DABREL_MEMORY_LOG;

typedef struct {
  UINT16    Size;             ///< Bytes of the record, padding included; a multiple of 8.
  UINT8     Phase;            ///< DABREL_MEMORY_LOG_PHASE_*.
  UINT8     ModuleLength;     ///< Characters of the module's base name.
  UINT32    Level;            ///< DebugLib level of the message.
  UINT64    TimeStamp;        ///< Time-stamp counter when the message was logged.
  UINT16    TextLength;       ///< Characters of the text.
  UINT16    Reserved;         ///< 0.
  // CHAR8  Module[ModuleLength];
  // CHAR8  Text[TextLength];
} DABREL_MEMORY_LOG_RECORD;

#pragma pack()

extern EFI_GUID  gDabrelMemoryLogGuid;
extern EFI_GUID  gDabrelMemoryLogPreviousGuid;

#endif
