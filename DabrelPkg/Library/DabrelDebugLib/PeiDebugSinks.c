/** @file
  The PEI part of the platform debug-output library: its constructor, the
  PEI memory log, and the USB sink, which PEI does not have (nor a hook).

  The DebugLib functions themselves are DebugLib.c of the DXE instance's
  directory, built here unchanged, as is MemoryLog.c, which writes the
  records. Nothing here keeps state in the image, so the library runs in
  place from flash.

  The PEI memory log is the data of GUID HOBs named gDabrelMemoryLogGuid:
  the first built by the first message that finds a HOB list with room
  for it, in temporary RAM when that is all there is, and in permanent
  memory a next one whenever the last is full. In temporary RAM the room
  is what the stack leaves: it often sits right above the HOBs and, in a
  deep PEIM, grows down into them. The PEI core carries them to permanent
  memory with the rest of the list, and the first DXE image copies their
  records, HOB after HOB, to the start of the DXE log. A record says whether permanent memory had been
  found (the PEI core installs the Memory Discovered PPI once it runs from
  permanent memory); the log notes when it was, so later messages do not
  look for the PPI again.

  On an S3 resume (the hand-off HOB's boot mode) no record is written:
  DXE does not run, so nothing would carry the resume's records to a
  reader, and the cold boot's log in runtime memory stays as the OS found
  it. The resume's PEI messages go to the UARTs alone. Messages of PEIMs
  that run before the platform has set the boot mode may still land in a
  HOB, which nothing then reads.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Guid/DabrelMemoryLog.h>
#include <Ppi/MemoryDiscovered.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelDebugContextLib.h>
#include <Library/DabrelUartLib.h>
#include <Library/PcdLib.h>
#include <Library/PeiServicesLib.h>

#include "DabrelDebugLibInternal.h"

/**
  Library constructor: enable the UARTs through the platform hook and
  program every port at the line rate the CMOS selector byte selects, as the DXE
  instance does in every image. A port already at that setting is left
  alone, so a PEIM loaded after another costs only the read-back.

  @param[in] FileHandle   Unused.
  @param[in] PeiServices  Unused.

  @return The status of the UART initialization.
**/
EFI_STATUS
EFIAPI
DabrelPeiDebugOutputConstructor (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  return DabrelDebugInitializeUarts ();
}

/**
  PEI has no USB-serial sink: the adapter's driver is a DXE driver.

  @param[in] Message  Unused.
**/
VOID
DabrelDebugUsbWrite (
  IN CONST CHAR8  *Message
  )
{
}

///
/// The largest log a GUID HOB holds: its length is 16 bits, and the PEI core
/// keeps HOBs 8-byte aligned.
///
#define PEI_MEMORY_LOG_MAX_SIZE  \
  ((MAX_UINT16 - sizeof (EFI_HOB_GUID_TYPE)) & ~(UINTN)(DABREL_MEMORY_LOG_ALIGNMENT - 1))

///
/// Room the longest record takes: its header, a module name and a text of
/// 255 characters each. A log HOB with less free room than this takes no
/// more records once a next one can be built.
///
#define PEI_MEMORY_LOG_RECORD_ROOM \
  ALIGN_VALUE (sizeof (DABREL_MEMORY_LOG_RECORD) + DABREL_MEMORY_LOG_MAX_MODULE_NAME + DABREL_MEMORY_LOG_MAX_TEXT, DABREL_MEMORY_LOG_ALIGNMENT)

///
/// Free memory a later log HOB leaves to the PEIMs in permanent memory.
///
#define PEI_MEMORY_LOG_FREE_MARGIN  SIZE_64KB

///
/// Free memory the first log HOB leaves behind it, for the HOBs the PEIMs
/// and the PEI core still build in temporary RAM until permanent memory is
/// installed (OVMF builds some 3 KiB of them after the log's).
///
#define PEI_MEMORY_LOG_FIRST_RESERVE  SIZE_4KB

///
/// Stack a PEIM may still take below the stack pointer of the message that
/// builds a log HOB. Before memory the stack often sits right above the
/// HOB space in temporary RAM and, when deeper than its share, grows down
/// into it: a PEIM that programs the MTRRs through MtrrLib keeps a scratch
/// buffer and its working tables in one frame, larger than the whole stack
/// some platforms give PEI (docs/memory-log.md has OVMF's figures). A log
/// there would be overwritten by that frame, and its records would
/// overwrite the frame.
///
#define PEI_MEMORY_LOG_STACK_ALLOWANCE  SIZE_32KB

/**
  Build a PEI memory log HOB, of PcdMemoryLogPeiSize bytes or none: it
  must leave Margin bytes of the hand-off HOB's free memory behind it, and
  free memory within PEI_MEMORY_LOG_STACK_ALLOWANCE below the stack, when
  the stack lies above the free memory's bottom and grows down toward it,
  counts as the stack's.

  @param[in] Handoff  The hand-off HOB, first of the list.
  @param[in] Margin   Free memory to leave behind the HOB.

  @return The empty log, or NULL (no room, or a list the PEI core did not
          lay out).
**/
STATIC
DABREL_MEMORY_LOG *
CreatePeiMemoryLog (
  IN EFI_HOB_HANDOFF_INFO_TABLE  *Handoff,
  IN UINTN                       Margin
  )
{
  UINTN                 Size;
  UINTN                 Length;
  EFI_PHYSICAL_ADDRESS  Top;
  EFI_PHYSICAL_ADDRESS  Stack;
  DABREL_MEMORY_LOG     *Log;

  Size = MIN (PcdGet32 (PcdMemoryLogPeiSize), PEI_MEMORY_LOG_MAX_SIZE) & ~(UINTN)(DABREL_MEMORY_LOG_ALIGNMENT - 1);
  if (Size < sizeof (DABREL_MEMORY_LOG)) {
    return NULL;
  }

  //
  // The PEI core builds every HOB on an 8-byte boundary; a list whose end
  // is not on one holds a HOB of a length the core never makes. A HOB that
  // does not fit is not asked for: the PEI core would print its refusal,
  // and that message would come back here. This function's frame stands
  // for the stack pointer: the frame address, not a local's, which a
  // compiler may keep elsewhere (a sanitizer's fake stack); a compiler
  // without the builtin gives a local's address, on the stack in firmware.
  //
  Length = sizeof (EFI_HOB_GUID_TYPE) + Size;
  Top    = Handoff->EfiFreeMemoryTop;
 #if defined (__GNUC__) || defined (__clang__)
  Stack = (EFI_PHYSICAL_ADDRESS)(UINTN)__builtin_frame_address (0);
 #else
  Stack = (EFI_PHYSICAL_ADDRESS)(UINTN)&Length;
 #endif
  if (Stack >= Handoff->EfiFreeMemoryBottom) {
    Top = MIN (Top, (Stack > PEI_MEMORY_LOG_STACK_ALLOWANCE) ? Stack - PEI_MEMORY_LOG_STACK_ALLOWANCE : 0);
  }

  if (((Handoff->EfiEndOfHobList & 0x7) != 0) ||
      (Top < Handoff->EfiFreeMemoryBottom) ||
      (Top - Handoff->EfiFreeMemoryBottom < Length + Margin))
  {
    return NULL;
  }

  Log = DabrelDebugBuildGuidHob (&gDabrelMemoryLogGuid, Size);
  if (Log == NULL) {
    return NULL;
  }

  DabrelMemoryLogInit (Log, (UINT32)Size);
  return Log;
}

/**
  Tell whether permanent memory has been found, and note it in the log so
  that later messages need not ask: the PEI core installs the Memory
  Discovered PPI once it runs from permanent memory.

  @param[in, out] Log  The log being written.

  @retval TRUE  Permanent memory has been found.
**/
STATIC
BOOLEAN
PeiMemoryFound (
  IN OUT DABREL_MEMORY_LOG  *Log
  )
{
  VOID  *Ppi;

  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN) == 0) {
    Ppi = NULL;
    if (!EFI_ERROR (PeiServicesLocatePpi (&gEfiPeiMemoryDiscoveredPpiGuid, 0, NULL, &Ppi))) {
      Log->Flags |= DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN;
    }
  }

  return (BOOLEAN)((Log->Flags & DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN) != 0);
}

/**
  The PEI memory log HOB a message goes to: the last of the list, built by
  the first message that finds a HOB list with room for it. In temporary
  RAM there is one, of PcdMemoryLogPeiSize bytes, built only where it
  leaves PEI_MEMORY_LOG_FIRST_RESERVE of free memory behind it and lies
  below what the stack may take (PEI_MEMORY_LOG_STACK_ALLOWANCE); else
  the messages before memory are not logged. Once permanent memory has
  been found, a log HOB that is full, or has less room than the longest
  record, is followed by a new one of the same size, while the free memory
  leaves the PEIMs a margin: the PEI phase's records are then bounded by
  its memory, not by the size of one HOB. The first DXE image carries them
  all, HOB after HOB.

  @param[out] Phase  DABREL_MEMORY_LOG_PHASE_PEI once permanent memory has
                     been found, else DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM.

  @return The log, or NULL (no HOB list yet, no room for the HOB, a HOB of
          another layout, or an S3 resume).
**/
DABREL_MEMORY_LOG *
DabrelDebugMemoryLog (
  OUT UINT8  *Phase
  )
{
  EFI_HOB_HANDOFF_INFO_TABLE  *Handoff;
  EFI_HOB_GUID_TYPE           *Hob;
  DABREL_MEMORY_LOG           *Log;
  DABREL_MEMORY_LOG           *Next;

  *Phase = DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM;

  Handoff = DabrelDebugHobList ();
  if (Handoff == NULL) {
    return NULL;
  }

  if (Handoff->BootMode == BOOT_ON_S3_RESUME) {
    return NULL;
  }

  Log = NULL;
  for (Hob = DabrelDebugNextGuidHob (Handoff, &gDabrelMemoryLogGuid, 0);
       Hob != NULL;
       Hob = DabrelDebugNextGuidHob ((UINT8 *)Hob + Hob->Header.HobLength, &gDabrelMemoryLogGuid, 0))
  {
    Log = (DABREL_MEMORY_LOG *)(Hob + 1);
    if (!DabrelMemoryLogValid (Log, Hob->Header.HobLength - sizeof (EFI_HOB_GUID_TYPE))) {
      return NULL;
    }
  }

  if (Log == NULL) {
    Log = CreatePeiMemoryLog (Handoff, PEI_MEMORY_LOG_FIRST_RESERVE);
    if (Log == NULL) {
      return NULL;
    }
  }

  if (!PeiMemoryFound (Log)) {
    return Log;
  }

  *Phase = DABREL_MEMORY_LOG_PHASE_PEI;
  if (((Log->Flags & DABREL_MEMORY_LOG_FLAG_FULL) != 0) ||
      (Log->Size - sizeof (DABREL_MEMORY_LOG) - Log->Used < PEI_MEMORY_LOG_RECORD_ROOM))
  {
    Next = CreatePeiMemoryLog (Handoff, PEI_MEMORY_LOG_FREE_MARGIN);
    if (Next != NULL) {
      Next->Flags |= DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN;
      Log          = Next;
    }
  }

  return Log;
}
