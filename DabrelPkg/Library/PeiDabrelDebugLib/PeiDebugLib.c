/** @file
  The PEI part of the platform debug-output library: its constructor, the
  PEI memory log, and the hook and USB sinks, which PEI does not have.

  The DebugLib functions themselves are DebugLib.c of the DXE instance's
  directory, built here unchanged, as is MemoryLog.c, which writes the
  records. Nothing here keeps state in the image, so the library runs in
  place from flash.

  The PEI memory log is the data of one GUID HOB named gDabrelMemoryLogGuid,
  built by the first message that finds a HOB list, in temporary RAM when
  that is all there is; the PEI core carries it to permanent memory with
  the rest of the list, and the first DXE image copies its records to the
  start of the DXE log. A record says whether permanent memory had been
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
#include <Library/DabrelUartLib.h>
#include <Library/HobLib.h>
#include <Library/PcdLib.h>
#include <Library/PeiServicesLib.h>

#include "../DabrelDebugLib/DabrelDebugLibInternal.h"

/**
  Library constructor: enable the UARTs through the platform hook and
  program both ports at the line rate CMOS byte 0x6F selects, as the DXE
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
  return InitializeDebugUarts ();
}

/**
  PEI has no debug hook.

  @return 0.
**/
UINT32
DabrelDebugHookLevelMask (
  VOID
  )
{
  return 0;
}

/**
  PEI has no debug hook; never called, since its level mask is 0.

  @param[in] Message  Unused.
  @param[in] Length   Unused.
**/
VOID
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  )
{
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

/**
  Build the PEI memory log's HOB.

  @param[in] Handoff  The hand-off HOB, first of the list.

  @return The empty log, or NULL (no room, or a list the PEI core did not
          lay out).
**/
STATIC
DABREL_MEMORY_LOG *
CreatePeiMemoryLog (
  IN EFI_HOB_HANDOFF_INFO_TABLE  *Handoff
  )
{
  UINTN              Size;
  UINTN              Length;
  EFI_HOB_GUID_TYPE  *Hob;

  Size = MIN (PcdGet32 (PcdMemoryLogPeiSize), PEI_MEMORY_LOG_MAX_SIZE) & ~(UINTN)(DABREL_MEMORY_LOG_ALIGNMENT - 1);
  if (Size < sizeof (DABREL_MEMORY_LOG)) {
    return NULL;
  }

  //
  // The PEI core builds every HOB on an 8-byte boundary; a list whose end
  // is not on one holds a HOB of a length the core never makes. A HOB that
  // does not fit is not asked for: the PEI core would print its refusal,
  // and that message would come back here.
  //
  Length = sizeof (EFI_HOB_GUID_TYPE) + Size;
  if (((Handoff->EfiEndOfHobList & 0x7) != 0) ||
      (Handoff->EfiFreeMemoryTop < Handoff->EfiFreeMemoryBottom) ||
      (Handoff->EfiFreeMemoryTop - Handoff->EfiFreeMemoryBottom < Length))
  {
    return NULL;
  }

  Hob = NULL;
  if (EFI_ERROR (PeiServicesCreateHob (EFI_HOB_TYPE_GUID_EXTENSION, (UINT16)Length, (VOID **)&Hob)) ||
      (Hob == NULL))
  {
    return NULL;
  }

  CopyGuid (&Hob->Name, &gDabrelMemoryLogGuid);
  DabrelMemoryLogInit ((DABREL_MEMORY_LOG *)(Hob + 1), (UINT32)Size);
  return (DABREL_MEMORY_LOG *)(Hob + 1);
}

/**
  The PEI memory log, built by the first message that finds a HOB list.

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
  VOID                        *Ppi;

  *Phase = DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM;

  //
  // PeiServicesGetHobList, not HobLib's GetHobList, which asserts while the
  // PEI core has no list yet.
  //
  Handoff = NULL;
  if (EFI_ERROR (PeiServicesGetHobList ((VOID **)&Handoff)) || (Handoff == NULL)) {
    return NULL;
  }

  if (Handoff->BootMode == BOOT_ON_S3_RESUME) {
    return NULL;
  }

  Hob = GetNextGuidHob (&gDabrelMemoryLogGuid, Handoff);
  if (Hob == NULL) {
    Log = CreatePeiMemoryLog (Handoff);
  } else {
    Log = (DABREL_MEMORY_LOG *)GET_GUID_HOB_DATA (Hob);
    if (!DabrelMemoryLogValid (Log, GET_GUID_HOB_DATA_SIZE (Hob))) {
      return NULL;
    }
  }

  if (Log == NULL) {
    return NULL;
  }

  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN) == 0) {
    Ppi = NULL;
    if (!EFI_ERROR (PeiServicesLocatePpi (&gEfiPeiMemoryDiscoveredPpiGuid, 0, NULL, &Ppi))) {
      Log->Flags |= DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN;
    }
  }

  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_PEI_MEMORY_SEEN) != 0) {
    *Phase = DABREL_MEMORY_LOG_PHASE_PEI;
  }

  return Log;
}
