/** @file
  The demo checker's image-protection report: how the processor's page
  tables map DabrelDxe's image at End of DXE, page by page, for the host's
  judge to match against the sections of the image that was built.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "CheckCommon.h"
#include "DemoChecker.h"

//
// x86 paging: the bits of a page-table entry the protection report reads,
// and the control bits that decide whether they take effect.
//
#define PAGE_ENTRY_PRESENT    BIT0
#define PAGE_ENTRY_WRITABLE   BIT1
#define PAGE_ENTRY_LARGE      BIT7
#define PAGE_ENTRY_NO_EXEC    BIT63
#define PAGE_ENTRY_ADDRESS    0x000FFFFFFFFFF000ULL
#define CR0_WRITE_PROTECT     BIT16
#define CR4_LA57              BIT12
#define MSR_EFER              0xC0000080
#define EFER_NXE              BIT11
#define PAGE_REPORT_PAGE_MAX  1024

/**
  Walk the live page tables for one linear address. Firmware runs with its
  memory identity-mapped, so every table is read at its physical address.

  @param[in]  Address   The linear address.
  @param[in]  Levels    4 or 5 (CR4.LA57).
  @param[out] Writable  TRUE when every level allows writes.
  @param[out] NoExec    TRUE when some level sets the execute-disable bit.

  @retval TRUE   The address is mapped.
  @retval FALSE  Some level's entry is not present.
**/
STATIC
BOOLEAN
WalkPageTables (
  IN  UINT64   Address,
  IN  UINTN    Levels,
  OUT BOOLEAN  *Writable,
  OUT BOOLEAN  *NoExec
  )
{
  UINT64  Table;
  UINT64  Entry;
  UINTN   Level;
  UINTN   Shift;

  Table     = AsmReadCr3 () & PAGE_ENTRY_ADDRESS;
  *Writable = TRUE;
  *NoExec   = FALSE;
  for (Level = Levels; Level >= 1; Level--) {
    Shift = 12 + 9 * (Level - 1);
    Entry = ((volatile UINT64 *)(UINTN)Table)[RShiftU64 (Address, Shift) & 0x1FF];
    if ((Entry & PAGE_ENTRY_PRESENT) == 0) {
      return FALSE;
    }

    if ((Entry & PAGE_ENTRY_WRITABLE) == 0) {
      *Writable = FALSE;
    }

    if ((Entry & PAGE_ENTRY_NO_EXEC) != 0) {
      *NoExec = TRUE;
    }

    //
    // A 1 GiB or 2 MiB page ends the walk at level 3 or 2.
    //
    if ((Level == 1) || ((Level <= 3) && ((Entry & PAGE_ENTRY_LARGE) != 0))) {
      return TRUE;
    }

    Table = Entry & PAGE_ENTRY_ADDRESS;
  }

  return TRUE;
}

/**
  Report how DabrelDxe's image is mapped, for the host to match against the
  image's section layout: its range as its Loaded Image protocol gives it
  ("DABREL-IMAGE: DabrelDxe base <address> size <bytes>"), the controls
  that make the page bits take effect ("DABREL-PAGING: levels <n> wp <0|1>
  nxe <0|1>"), and one line per 4 KiB page ("DABREL-PAGE: <address>
  <rw|ro|absent> <x|nx>") as the processor's page tables map it now.
**/
VOID
ReportDabrelPages (
  VOID
  )
{
  EFI_STATUS                 Status;
  UINTN                      HandleCount;
  EFI_HANDLE                 *Handles;
  UINTN                      Index;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  UINT64                     Base;
  UINT64                     Pages;
  UINT64                     Page;
  UINTN                      Levels;
  BOOLEAN                    Mapped;
  BOOLEAN                    Writable;
  BOOLEAN                    NoExec;

  LoadedImage = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiLoadedImageProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    DemoDebugPortPrint ("DABREL-IMAGE: DabrelDxe none (%r)\n", Status);
    return;
  }

  for (Index = 0; Index < HandleCount; Index++) {
    if (IsDabrelDxe (Handles[Index])) {
      gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
      break;
    }
  }

  gBS->FreePool (Handles);
  if (LoadedImage == NULL) {
    DemoDebugPortPrint ("DABREL-IMAGE: DabrelDxe none (not loaded)\n");
    return;
  }

  Base   = (UINT64)(UINTN)LoadedImage->ImageBase;
  Levels = ((AsmReadCr4 () & CR4_LA57) != 0) ? 5 : 4;
  DemoDebugPortPrint ("DABREL-IMAGE: DabrelDxe base 0x%lx size 0x%lx\n", Base, LoadedImage->ImageSize);
  DemoDebugPortPrint (
    "DABREL-PAGING: levels %u wp %u nxe %u\n",
    (UINT32)Levels,
    (UINT32)((AsmReadCr0 () & CR0_WRITE_PROTECT) != 0),
    (UINT32)((AsmReadMsr64 (MSR_EFER) & EFER_NXE) != 0)
    );
  Pages = EFI_SIZE_TO_PAGES (LoadedImage->ImageSize + (Base & EFI_PAGE_MASK));
  for (Page = 0; (Page < Pages) && (Page < PAGE_REPORT_PAGE_MAX); Page++) {
    Mapped = WalkPageTables ((Base & ~(UINT64)EFI_PAGE_MASK) + EFI_PAGES_TO_SIZE (Page), Levels, &Writable, &NoExec);
    DemoDebugPortPrint (
      "DABREL-PAGE: 0x%lx %a %a\n",
      (Base & ~(UINT64)EFI_PAGE_MASK) + EFI_PAGES_TO_SIZE (Page),
      !Mapped ? "absent" : (Writable ? "rw" : "ro"),
      NoExec ? "nx" : "x"
      );
  }
}
