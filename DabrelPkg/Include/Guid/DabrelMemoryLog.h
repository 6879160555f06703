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

  The log is bounded: a record that does not fit is counted in LostRecords,
  the log is marked full, and every later record is counted too, so a log
  holds the first records written to it, whole and in order. The DXE log
  adds the PEI logs' lost records to its own count; a full PEI log does
  not make it full.

  On an S3 resume no record is written: DXE does not run, so nothing would
  carry the resume's PEI records to a reader, and the cold boot's log in
  runtime memory stays as the OS found it.

  A record is written whole with interrupts off and Used is moved past it
  last. A message from a notification at a higher TPL (the only other
  writer on the boot processor) therefore lands before or after another
  record, never inside it, and a reader that takes Used first sees whole
  records only.

  All fields are little-endian; the layout is fixed for a Version:

    Header (48 bytes)     offset  Record (20 bytes + text) offset
      Guid                   0      Size                      0
      Version                16     Phase                     2
      HeaderSize             18     ModuleLength              3
      Size                   20     Level                     4
      Used                   24     TimeStamp                 8
      LostRecords            28     TextLength               16
      TscFrequency           32     Reserved                 18
      Flags                  40     Module, then Text        20
      Reserved               44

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

#define DABREL_MEMORY_LOG_VERSION  1

///
/// Phase of a record.
///
#define DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM  1   ///< PEI before permanent memory was found.
#define DABREL_MEMORY_LOG_PHASE_PEI                2   ///< PEI in permanent memory.
#define DABREL_MEMORY_LOG_PHASE_DXE                3   ///< DXE, up to ExitBootServices.

///
/// Flags.
///
#define DABREL_MEMORY_LOG_FLAG_FULL             BIT0   ///< A record did not fit; every later one is lost.
#define DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN  BIT1   ///< PEI: permanent memory has been found.
#define DABREL_MEMORY_LOG_FLAG_LOCATOR_SET      BIT2   ///< DXE: the locator variable names this log.
#define DABREL_MEMORY_LOG_FLAG_LOCATOR_BUSY     BIT3   ///< DXE: an image is setting the locator variable.

///
/// The locator: a volatile variable (boot-service and runtime access) of
/// this name under gDabrelMemoryLogGuid whose 8 data bytes are the DXE log's
/// physical address, little-endian. The log starts on a page boundary.
///
#define DABREL_MEMORY_LOG_LOCATOR_NAME  L"DabrelMemoryLog"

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
  UINT32      Used;           ///< Bytes of whole records behind the header.
  UINT32      LostRecords;    ///< Records that did not fit.
  UINT64      TscFrequency;   ///< Time-stamp counter ticks per second; 0 when unknown.
  UINT32      Flags;          ///< DABREL_MEMORY_LOG_FLAG_*.
  UINT32      Reserved;       ///< 0.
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

#endif
