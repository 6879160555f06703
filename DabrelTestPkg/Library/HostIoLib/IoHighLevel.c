/** @file
  The bit-field and read-modify-write routines of the bench's IoLib are
  MdePkg's own, compiled here over the simulated bus primitives of
  HostIoLib.cpp (MdePkg/Include is on the include path, so this names
  MdePkg/Library/BaseIoLibIntrinsic/IoHighLevel.c).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <../Library/BaseIoLibIntrinsic/IoHighLevel.c>
