/** @file
  The DXE, runtime and UEFI drivers' images live in memory the DXE core
  hands out: their line names no memory of its own.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DemoUnsupported.h"

CONST CHAR8  mImageMemory[] = "";
