/** @file
  The SMM driver's image lives in SMRAM, which its line says.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DemoUnsupported.h"

CONST CHAR8  mImageMemory[] = ", in SMRAM";
