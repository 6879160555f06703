/** @file
  Settings shared by the DXE and PEI DebugLib instances of this directory.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_LIB_COMMON_H_
#define DABREL_DEBUG_LIB_COMMON_H_

///
/// Longest message: 255 characters and the NUL. Longer text is cut.
///
#define MAX_DEBUG_MESSAGE_LENGTH  256

#endif
