/** @file
  Recipe marker, DXE_DRIVER: one line through the platform's DXE DebugLib
  at entry and one at ReadyToBoot, which then ends QEMU.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <DabrelDemo.h>

//
// 16550 line status register and its transmitter-empty bit (holding and
// shift registers both empty: the last byte has left the port).
//
#define RECIPE_UART_LSR        5
#define RECIPE_UART_LSR_TEMT   0x40
#define RECIPE_UART_DRAIN_MAX  1000000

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
  ReadyToBoot: print the last marker line, let both UARTs drain and end
  QEMU, so that the run stops where an operating system would start.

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
  DEBUG ((DEBUG_ERROR, "DABREL-RECIPE: ready to boot\n"));
  RecipeDrainUart (DEMO_COM1_BASE);
  RecipeDrainUart (DEMO_COM2_BASE);
  IoWrite8 (DEMO_EXIT_PORT, DEMO_EXIT_PASS);
}

/**
  Print the marker line of this module type and register for ReadyToBoot.

  @param[in] ImageHandle  This image's handle (unused).
  @param[in] SystemTable  The system table (unused).

  @return The status of creating the ReadyToBoot event.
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
  Status = EfiCreateEventReadyToBootEx (TPL_CALLBACK, RecipeMarkerReadyToBoot, NULL, &Event);
  ASSERT_EFI_ERROR (Status);
  return Status;
}
