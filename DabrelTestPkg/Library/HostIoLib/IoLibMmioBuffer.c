/** @file
  MdePkg's MMIO buffer routines, over the simulated bus primitives.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <../Library/BaseIoLibIntrinsic/IoLibMmioBuffer.c>
