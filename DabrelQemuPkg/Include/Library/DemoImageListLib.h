/** @file
  The images loaded at a moment of the boot, listed on QEMU's debug console
  port for the host: one line "DABREL-LOADED 0x<base> 0x<size>" per Loaded
  Image protocol instance, SMM drivers included (the SMM core publishes one
  for each in the boot-services handle database, with its SMRAM range).

  The host holds the list against the range a driver whose entry point
  failed reported for itself: an image listed over those pages was loaded
  where the failed one had been.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEMO_IMAGE_LIST_LIB_H_
#define DEMO_IMAGE_LIST_LIB_H_

#include <Uefi.h>

/**
  Print one "DABREL-LOADED 0x<base> 0x<size>" line per loaded image on the
  debug console port, then "DABREL-LOADED: <count> images". Reads only the Loaded
  Image protocol instances, never the images themselves (an SMM driver's
  range is SMRAM, closed to this code).
**/
VOID
EFIAPI
DemoReportLoadedImages (
  VOID
  );

#endif
