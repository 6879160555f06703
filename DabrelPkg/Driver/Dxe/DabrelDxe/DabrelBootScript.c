/** @file
  S3 boot script records of the register-write table.

  On a platform that supports S3, the chipset and device registers lose
  their contents while the machine sleeps, and the firmware's resume path
  restores them by replaying the boot script that DXE drivers recorded. Each
  write performed at End of DXE is recorded there as one 32-bit memory
  read-modify-write, in table order, so that on resume every register is
  brought back the way the boot left it: a later entry on the same register
  acts on what the earlier ones left, exactly as at End of DXE.

  Recording goes through the PI S3 Save State protocol, located when End of
  DXE is signalled (before the platform locks the boot script). It makes no
  register access and never changes what is written to the registers: a
  missing protocol or a failed record only costs the replay.

  The replay runs on every resume, after the operating system has owned the
  machine's RAM for as long as it ran, and writes every recorded address
  without asking whose it is. So an entry is recorded only when the GCD
  memory map shows its address as something other than RAM: memory-mapped
  I/O, reserved space, or space nothing decodes. RAM of any kind (system
  memory, persistent and more-reliable memory, memory not yet accepted, and
  any GCD type this code does not know, since the types added to PI so far
  have all been RAM) is still written at End of DXE, as the table asks, but
  kept out of the boot script and named in a DEBUG_ERROR line. So is an
  address the map cannot be asked about (no DXE Services Table) or does not
  cover: whose it is cannot be known, and a write lost on resume is reported,
  while a write into the OS's memory would not be.

  The map is read through the DXE Services Table, found in the system
  table's configuration table at End of DXE, rather than through
  DxeServicesTableLib, whose constructor would join the image's start-up
  sequence.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Guid/DxeServices.h>
#include <Protocol/S3SaveState.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "DabrelDxe.h"

/**
  Find the S3 Save State protocol for the writes about to be performed.

  Nothing is looked up when recording is switched off at build time or the
  table holds no entry.

  @param[out] Script  The recording state, initialised here.
  @param[in]  Count   Number of entries in the table.
**/
VOID
DabrelBootScriptOpen (
  OUT DABREL_BOOT_SCRIPT  *Script,
  IN  UINT32              Count
  )
{
  EFI_STATUS  Status;
  UINTN       Index;

  Script->SaveState  = NULL;
  Script->Dxe        = NULL;
  Script->Absent     = FALSE;
  Script->Recorded   = 0;
  Script->Failed     = 0;
  Script->FirstError = EFI_SUCCESS;
  Script->KeptOut    = 0;

  if (!FeaturePcdGet (PcdRecordS3BootScript) || (Count == 0)) {
    return;
  }

  Status = gBS->LocateProtocol (&gEfiS3SaveStateProtocolGuid, NULL, (VOID **)&Script->SaveState);
  if (EFI_ERROR (Status) || (Script->SaveState == NULL)) {
    //
    // No S3 support on this platform: there is no resume to restore for.
    //
    Script->SaveState = NULL;
    Script->Absent    = TRUE;
    return;
  }

  for (Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &gEfiDxeServicesTableGuid)) {
      Script->Dxe = (EFI_DXE_SERVICES *)gST->ConfigurationTable[Index].VendorTable;
      break;
    }
  }
}

/**
  Tell whether a write to Address may be replayed on every S3 resume: only
  when the GCD memory map shows the address as memory-mapped I/O, reserved
  space or space that nothing decodes, none of which the operating system is
  given as RAM.

  @param[in]  Script  The recording state (its DXE Services Table).
  @param[in]  Address The entry's register address.
  @param[out] Status  The status of the GCD lookup (EFI_NOT_FOUND without a
                      DXE Services Table).
  @param[out] Type    The GCD memory type of the address, when found.

  @retval TRUE   The address is a register: record the write.
  @retval FALSE  RAM, or nothing is known of the address: do not.
**/
STATIC
BOOLEAN
DabrelBootScriptMayReplay (
  IN  CONST DABREL_BOOT_SCRIPT  *Script,
  IN  UINT64                    Address,
  OUT EFI_STATUS                *Status,
  OUT EFI_GCD_MEMORY_TYPE       *Type
  )
{
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR  Descriptor;

  *Type = EfiGcdMemoryTypeNonExistent;
  if ((Script->Dxe == NULL) || (Script->Dxe->GetMemorySpaceDescriptor == NULL)) {
    *Status = EFI_NOT_FOUND;
    return FALSE;
  }

  *Status = Script->Dxe->GetMemorySpaceDescriptor ((EFI_PHYSICAL_ADDRESS)Address, &Descriptor);
  if (EFI_ERROR (*Status)) {
    return FALSE;
  }

  *Type = Descriptor.GcdMemoryType;
  switch (Descriptor.GcdMemoryType) {
    case EfiGcdMemoryTypeMemoryMappedIo:
    case EfiGcdMemoryTypeReserved:
    //
    // Space nothing has claimed: a register the platform did not describe
    // (it is not RAM, which is always added to the map before DXE drivers
    // run, and the OS is given no memory there).
    //
    case EfiGcdMemoryTypeNonExistent:
      return TRUE;

    default:
      return FALSE;
  }
}

/**
  Record one performed entry as a 32-bit memory read-modify-write: on
  resume the register is read, the field's bits are cleared (AND with the
  complement of the field) and the field's value is set (OR with Value
  shifted to StartBit), and the result is written back.

  @param[in, out] Script  The recording state.
  @param[in]      Entry   An entry that passed the bit-field checks and has
                          just been performed.
**/
VOID
DabrelBootScriptRecord (
  IN OUT DABREL_BOOT_SCRIPT  *Script,
  IN     CONST DABREL_ENTRY  *Entry
  )
{
  EFI_STATUS           Status;
  EFI_STATUS           LookupStatus;
  EFI_GCD_MEMORY_TYPE  Type;
  UINT32               FieldBits;
  UINT32               AndMask;
  UINT32               OrValue;

  if (Script->SaveState == NULL) {
    return;
  }

  if (!DabrelBootScriptMayReplay (Script, Entry->Address, &LookupStatus, &Type)) {
    //
    // Named after the walk (DabrelBootScriptClose), so that the register
    // writes follow each other as without recording.
    //
    Script->KeptOut++;
    return;
  }

  //
  // The shift is done in 64 bits so that a 32-bit field gives all ones.
  //
  FieldBits = (UINT32)(LShiftU64 (1, Entry->BitWidth) - 1) << Entry->StartBit;
  AndMask   = ~FieldBits;
  OrValue   = Entry->Value << Entry->StartBit;

  Status = Script->SaveState->Write (
                                Script->SaveState,
                                (UINTN)EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE,
                                (EFI_BOOT_SCRIPT_WIDTH)EfiBootScriptWidthUint32,
                                (UINT64)Entry->Address,
                                (VOID *)&OrValue,
                                (VOID *)&AndMask
                                );
  if (EFI_ERROR (Status)) {
    if (Script->Failed == 0) {
      Script->FirstError = Status;
    }

    Script->Failed++;
  } else {
    Script->Recorded++;
  }
}

/**
  Name one performed write that was kept out of the boot script, and why.

  @param[in] Script  The recording state.
  @param[in] Entry   The entry.
**/
STATIC
VOID
DabrelBootScriptReportKeptOut (
  IN CONST DABREL_BOOT_SCRIPT  *Script,
  IN CONST DABREL_ENTRY        *Entry
  )
{
  EFI_STATUS           LookupStatus;
  EFI_GCD_MEMORY_TYPE  Type;
  CONST CHAR8          *Ram;

  if (DabrelBootScriptMayReplay (Script, Entry->Address, &LookupStatus, &Type)) {
    return;
  }

  if (Script->Dxe == NULL) {
    DEBUG ((
      DEBUG_ERROR,
      "%a: S3 boot script: write to 0x%lx not recorded: no DXE Services Table, so no GCD memory map to tell a register from RAM; it is lost on S3 resume\n",
      gEfiCallerBaseName,
      Entry->Address
      ));
    return;
  }

  if (EFI_ERROR (LookupStatus)) {
    DEBUG ((
      DEBUG_ERROR,
      "%a: S3 boot script: write to 0x%lx not recorded: the address is not in the GCD memory map (%r); it is lost on S3 resume\n",
      gEfiCallerBaseName,
      Entry->Address,
      LookupStatus
      ));
    return;
  }

  switch (Type) {
    case EfiGcdMemoryTypeSystemMemory:
      Ram = "system memory";
      break;
    case EfiGcdMemoryTypePersistent:
      Ram = "persistent memory";
      break;
    case EfiGcdMemoryTypeMoreReliable:
      Ram = "more-reliable memory";
      break;
    default:
      Ram = NULL;
      break;
  }

  if (Ram != NULL) {
    DEBUG ((
      DEBUG_ERROR,
      "%a: S3 boot script: write to 0x%lx not recorded: the address is %a, which the OS owns after boot; performed at End of DXE only\n",
      gEfiCallerBaseName,
      Entry->Address,
      Ram
      ));
  } else {
    DEBUG ((
      DEBUG_ERROR,
      "%a: S3 boot script: write to 0x%lx not recorded: the address is memory of GCD type %u, not a register; performed at End of DXE only\n",
      gEfiCallerBaseName,
      Entry->Address,
      (UINT32)Type
      ));
  }
}

/**
  Report, after the last register write, what was not recorded: one line
  per write kept out of the boot script, in table order, then one line for
  the writes the protocol refused.

  @param[in] Script   The recording state.
  @param[in] Entries  The table's entries, as performed.
  @param[in] Count    Number of entries.
**/
VOID
DabrelBootScriptClose (
  IN CONST DABREL_BOOT_SCRIPT  *Script,
  IN CONST DABREL_ENTRY        *Entries,
  IN UINT32                    Count
  )
{
  UINT32  Index;

  if (Script->KeptOut != 0) {
    //
    // The same walk as the application's: every entry that was performed
    // is looked up again (the map does not change at TPL_NOTIFY).
    //
    for (Index = 0; Index < Count; Index++) {
      if (DabrelEntryIsValid (&Entries[Index], FALSE)) {
        DabrelBootScriptReportKeptOut (Script, &Entries[Index]);
      }
    }
  }

  if (Script->Absent) {
    DEBUG ((DEBUG_INFO, "%a: no S3 Save State protocol; register writes not recorded for S3 resume\n", gEfiCallerBaseName));
  }

  if (Script->Failed != 0) {
    DEBUG ((
      DEBUG_ERROR,
      "%a: S3 boot script: %u of %u register writes not recorded (%r); they are lost on S3 resume\n",
      gEfiCallerBaseName,
      (UINT32)Script->Failed,
      (UINT32)(Script->Failed + Script->Recorded),
      Script->FirstError
      ));
  }
}
