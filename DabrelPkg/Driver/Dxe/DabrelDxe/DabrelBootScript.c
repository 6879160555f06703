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

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiDxe.h>
#include <Protocol/S3SaveState.h>
#include <Library/BaseLib.h>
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

  Script->SaveState  = NULL;
  Script->Absent     = FALSE;
  Script->Recorded   = 0;
  Script->Failed     = 0;
  Script->FirstError = EFI_SUCCESS;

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
  EFI_STATUS  Status;
  UINT32      FieldBits;
  UINT32      AndMask;
  UINT32      OrValue;

  if (Script->SaveState == NULL) {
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
  Report, once for the whole table, what could not be recorded.

  @param[in] Script  The recording state.
**/
VOID
DabrelBootScriptClose (
  IN CONST DABREL_BOOT_SCRIPT  *Script
  )
{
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
