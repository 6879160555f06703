/** @file
  Recipe marker, DXE_DRIVER: one line through the platform's DXE DebugLib
  at entry and one at ReadyToBoot, which then ends QEMU.

  With QEMU's fw_cfg item opt/dabrel/os-boot the boot goes on to the
  operating system instead, as on the QEMU platform: at End of DXE the
  marker looks for the variable the OS writes (DabrelOsBurst); without it
  the OS boots next, and the marker installs the OS-boot protocol so that
  the demo producer prints its last line at ReadyToBoot; with it the OS has
  had its boot, and the marker ends QEMU at ReadyToBoot. What it finds goes
  to the debug console port in the checker's words. At ReadyToBoot it also
  lists the loaded images' ranges there (DemoImageListLib), SMM drivers'
  included.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/EventGroup.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoImageListLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <DabrelDemo.h>

//
// 16550 line status register and its transmitter-empty bit (holding and
// shift registers both empty: the last byte has left the port).
//
#define RECIPE_UART_LSR        5
#define RECIPE_UART_LSR_TEMT   0x40
#define RECIPE_UART_DRAIN_MAX  1000000

//
// QEMU's fw_cfg through its I/O ports: a 16-bit selector and a byte-wide
// data port. The marker reads it this way rather than through OVMF's
// fw_cfg library, whose DXE instance adds a dependency on the IOMMU
// protocol (for DMA) to the module: with its dependency TRUE the marker is
// dispatched right after the driver of its type that fails its entry and
// is loaded into that driver's pages.
//
#define RECIPE_FW_CFG_SELECTOR   0x510
#define RECIPE_FW_CFG_DATA       0x511
#define RECIPE_FW_CFG_FILE_DIR   0x0019
#define RECIPE_FW_CFG_NAME_SIZE  56

///
/// TRUE once End of DXE found that an operating system boots next.
///
STATIC BOOLEAN  mOsBootsNext = FALSE;

/**
  Wait until a UART's transmitter is empty, or give up after a bound (a
  port without a UART reads 0xFF, which shows it empty at once).

  @param[in] Base  The UART's I/O base.
**/
STATIC
VOID
RecipeDrainUart (
  IN UINT16  Base
  )
{
  UINTN  Poll;

  for (Poll = 0; Poll < RECIPE_UART_DRAIN_MAX; Poll++) {
    if ((IoRead8 (Base + RECIPE_UART_LSR) & RECIPE_UART_LSR_TEMT) != 0) {
      return;
    }
  }
}

/**
  ReadyToBoot: print the last marker line, let every debug UART
  (PcdDebugUartRegisterBases, the platform's layout) drain and end QEMU,
  so that the run stops where an operating system would start.

  @param[in] Event    The ReadyToBoot event (unused).
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
RecipeMarkerReadyToBoot (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  CONST UINT16  *Bases;
  UINTN         Index;

  DEBUG ((DEBUG_ERROR, "DABREL-RECIPE: ready to boot\n"));
  DemoReportLoadedImages ();
  if (mOsBootsNext) {
    return;
  }

  Bases = (CONST UINT16 *)FixedPcdGetPtr (PcdDebugUartRegisterBases);
  for (Index = 0; Index < FixedPcdGetSize (PcdDebugUartRegisterBases) / sizeof (UINT16); Index++) {
    RecipeDrainUart (ReadUnaligned16 (&Bases[Index]));
  }

  IoWrite8 (DEMO_EXIT_PORT, DEMO_EXIT_PASS);
}

/**
  Read a big-endian number of BYTES bytes from the fw_cfg data port.

  @param[in] Bytes  1 to 4.

  @return The number.
**/
STATIC
UINT32
RecipeFwCfgReadBe (
  IN UINTN  Bytes
  )
{
  UINT32  Value;

  Value = 0;
  while (Bytes-- > 0) {
    Value = (Value << 8) | IoRead8 (RECIPE_FW_CFG_DATA);
  }

  return Value;
}

/**
  Tell whether QEMU's fw_cfg has the string item NAME starting with '1'
  (QEMU option -fw_cfg name=NAME,string=1). Without fw_cfg the directory
  reads as all-ones or zeros and holds no such item.

  @param[in] Name  The item's file name.

  @retval TRUE   The item is there and says 1.
  @retval FALSE  Otherwise.
**/
STATIC
BOOLEAN
RecipeFwCfgSwitch (
  IN CONST CHAR8  *Name
  )
{
  UINT32  Count;
  UINT32  Index;
  UINT16  Select;
  UINTN   At;
  CHAR8   File[RECIPE_FW_CFG_NAME_SIZE];

  IoWrite16 (RECIPE_FW_CFG_SELECTOR, RECIPE_FW_CFG_FILE_DIR);
  Count = RecipeFwCfgReadBe (4);
  if (Count > 0x1000) {
    return FALSE;
  }

  for (Index = 0; Index < Count; Index++) {
    RecipeFwCfgReadBe (4);                 // size
    Select = (UINT16)RecipeFwCfgReadBe (2);
    RecipeFwCfgReadBe (2);                 // reserved
    for (At = 0; At < RECIPE_FW_CFG_NAME_SIZE; At++) {
      File[At] = (CHAR8)IoRead8 (RECIPE_FW_CFG_DATA);
    }

    File[RECIPE_FW_CFG_NAME_SIZE - 1] = '\0';
    if (AsciiStrCmp (File, Name) == 0) {
      IoWrite16 (RECIPE_FW_CFG_SELECTOR, Select);
      return (BOOLEAN)(IoRead8 (RECIPE_FW_CFG_DATA) == '1');
    }
  }

  return FALSE;
}

/**
  End of DXE: with an operating system to boot (fw_cfg opt/dabrel/os-boot),
  the variable it writes tells whether it has had its boot already. If not,
  it boots next: the OS-boot protocol tells the demo producer to print its
  last line at ReadyToBoot. The variable service is up by now (BDS signals
  End of DXE after the dispatch of every driver).

  @param[in] Event    The End-of-DXE event (unused).
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
RecipeMarkerEndOfDxe (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_STATUS  Status;
  UINT32      OsBurst;
  UINT32      Attributes;
  UINTN       Size;
  EFI_HANDLE  Handle;

  if (!RecipeFwCfgSwitch (DEMO_OS_BOOT_ITEM)) {
    return;
  }

  OsBurst = 0;
  Size    = sizeof (OsBurst);
  Status  = gRT->GetVariable (DEMO_OS_VARIABLE_NAME, &gDabrelDemoOsVariableGuid, &Attributes, &Size, &OsBurst);
  if (!EFI_ERROR (Status)) {
    DemoDebugPortPrint (
      "DABREL-OS: the operating system's variable holds %u (%u bytes, attributes 0x%x)\n",
      OsBurst,
      (UINT32)Size,
      Attributes
      );
    return;
  }

  DemoDebugPortPrint ("DABREL-OS: no variable from the operating system (%r): it boots next\n", Status);
  mOsBootsNext = TRUE;
  Handle       = NULL;
  Status       = gBS->InstallMultipleProtocolInterfaces (&Handle, &gDabrelDemoOsBootProtocolGuid, NULL, NULL);
  if (EFI_ERROR (Status)) {
    DemoDebugPortPrint ("DABREL-OS: FAIL the OS-boot protocol for the producer's last line: %r\n", Status);
  }
}

/**
  Print the marker line of this module type and register for End of DXE
  and ReadyToBoot.

  @param[in] ImageHandle  This image's handle (unused).
  @param[in] SystemTable  The system table (unused).

  @return The status of creating the events.
**/
EFI_STATUS
EFIAPI
RecipeMarkerDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   Event;

  DEBUG ((DEBUG_ERROR, "DABREL-RECIPE: DXE_DRIVER (%a)\n", gEfiCallerBaseName));
  Status = gBS->CreateEventEx (
                  EVT_NOTIFY_SIGNAL,
                  TPL_CALLBACK,
                  RecipeMarkerEndOfDxe,
                  NULL,
                  &gEfiEndOfDxeEventGroupGuid,
                  &Event
                  );
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = EfiCreateEventReadyToBootEx (TPL_CALLBACK, RecipeMarkerReadyToBoot, NULL, &Event);
  ASSERT_EFI_ERROR (Status);
  return Status;
}
