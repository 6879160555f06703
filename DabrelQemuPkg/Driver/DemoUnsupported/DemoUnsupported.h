/** @file
  What the four drivers whose entry point fails differ in: the memory their
  image lives in, as their line names it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEMO_UNSUPPORTED_H_
#define DEMO_UNSUPPORTED_H_

#include <Uefi.h>

///
/// Appended to the image's range in the driver's line: empty for the DXE
/// core's images, ", in SMRAM" for the SMM driver (BootMemory.c, Smram.c).
///
extern CONST CHAR8  mImageMemory[];

#endif
