/** @file
  Count of the calls the code under test makes to PrintLib's AsciiVSPrint.

  The module that links FormatCountLib must be linked with
  -Wl,--wrap=AsciiVSPrint (a <BuildOptions> entry of its component in the
  DSC): every call from another object file then passes through the
  counter on its way to the real AsciiVSPrint. Calls inside PrintLib itself
  (AsciiSPrint's own use of it) are not counted.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

namespace Bench {

/// AsciiVSPrint and AsciiBSPrint calls since the process started or since
/// the last reset.
unsigned
FormatCalls ();

void
ResetFormatCalls ();

} // namespace Bench
