/** @file
  The SMM driver's image lives in SMRAM, which its line says.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DemoUnsupported.h"

//
// The text follows the image's address on the driver's line, after a comma.
//
#define SMRAM_TEXT  ", in SMRAM"

CONST CHAR8  mImageMemory[] = SMRAM_TEXT;
