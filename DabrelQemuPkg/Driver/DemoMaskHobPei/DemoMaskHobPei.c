/** @file
  Demo debug-mask HOB producer.

  A board hands DXE a debug mask by building the debug-mask GUID HOB in PEI:
  every DXE image with DabrelPkg's debug library finds it in its library
  constructor and settles its mask on it, ahead of the "EFIDebug" variable
  and the CMOS bytes, whatever it holds (0 included). On QEMU the value
  comes from the fw_cfg item "opt/dabrel/debug-mask-hob"
  (-fw_cfg name=opt/dabrel/debug-mask-hob,string=0x80000040). The HOB's data
  are the mask as a UINT32. Without the item no HOB is built; an item that
  is not a 32-bit number is reported and no HOB is built either.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Guid/DebugMask.h>
#include <Library/DebugLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/HobLib.h>
#include <Library/PeiServicesLib.h>

#define DEMO_MASK_HOB_ITEM  "opt/dabrel/debug-mask-hob"

/**
  PEIM entry: build the debug-mask HOB when fw_cfg asks for one.

  @param[in] FileHandle   Unused.
  @param[in] PeiServices  Unused.

  @retval EFI_SUCCESS  Always: without a usable item the boot goes on
                       without the HOB.
**/
EFI_STATUS
EFIAPI
DemoMaskHobEntryPoint (
  IN       EFI_PEI_FILE_HANDLE  FileHandle,
  IN CONST EFI_PEI_SERVICES     **PeiServices
  )
{
  RETURN_STATUS  Status;
  UINT32         Mask;
  EFI_BOOT_MODE  BootMode;

  //
  // One PEI message at DEBUG_INFO through the platform's DebugLib: on the
  // platform-wide variant it goes to the UARTs with the other PEIMs', ahead
  // of every DXE message.
  //
  DEBUG ((DEBUG_INFO, "DemoMaskHobPei: a PEIM's DEBUG_INFO line\n"));

  //
  // An S3 resume starts no DXE phase, so nothing would read the HOB; the
  // boot before it already reported the fw_cfg item.
  //
  if (!EFI_ERROR (PeiServicesGetBootMode (&BootMode)) && (BootMode == BOOT_ON_S3_RESUME)) {
    return EFI_SUCCESS;
  }

  Status = DemoFwCfgReadMask (DEMO_MASK_HOB_ITEM, &Mask);
  if (RETURN_ERROR (Status)) {
    DemoDebugPortPrint ("DemoMaskHob: no debug-mask HOB (fw_cfg %a: %r)\n", DEMO_MASK_HOB_ITEM, Status);
    return EFI_SUCCESS;
  }

  if (BuildGuidDataHob (&gEfiGenericVariableGuid, &Mask, sizeof (Mask)) == NULL) {
    DemoDebugPortPrint ("DemoMaskHob: no room for the debug-mask HOB\n");
    return EFI_SUCCESS;
  }

  DemoDebugPortPrint ("DemoMaskHob: debug-mask HOB built, mask 0x%08x (fw_cfg %a)\n", Mask, DEMO_MASK_HOB_ITEM);
  return EFI_SUCCESS;
}
