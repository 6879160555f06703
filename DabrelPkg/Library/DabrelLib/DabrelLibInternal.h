/** @file
  Internal helpers of the register-write table library.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_LIB_INTERNAL_H_
#define DABREL_LIB_INTERNAL_H_

#include <Library/DabrelLib.h>
#include <Library/PcdLib.h>

/**
  @return The current value of the table slot.
**/
#define DABREL_READ_SLOT()  PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot)

/**
  Library constructor: create an empty table when the slot still holds
  all-ones. Every module that links DabrelLib runs it; the first one of the
  boot creates the table, later ones find it and do nothing. The generated
  image entry calls it.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
DabrelLibConstructor (
  VOID
  );

#endif
