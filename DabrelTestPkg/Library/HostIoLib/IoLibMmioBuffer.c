/** @file
  MdePkg's MMIO buffer routines, over the simulated bus primitives.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <../Library/BaseIoLibIntrinsic/IoLibMmioBuffer.c>
