/** @file
  AsciiVSPrint and AsciiBSPrint call counter (see Bench/FormatCount.hpp).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/FormatCount.hpp>

extern "C" {
#include <Base.h>
#include <Library/PrintLib.h>

// With the GNU linker's --wrap option, calls to AsciiVSPrint go to __wrap_AsciiVSPrint, and the
// __real_ name reaches the library's own function. A call from within the object file that defines
// the function is not redirected, and so is not counted.
UINTN EFIAPI
__real_AsciiVSPrint (
  OUT CHAR8        *StartOfBuffer,
  IN  UINTN        BufferSize,
  IN  CONST CHAR8  *FormatString,
  IN  VA_LIST      Marker
  );

UINTN EFIAPI
__real_AsciiBSPrint (
  OUT CHAR8        *StartOfBuffer,
  IN  UINTN        BufferSize,
  IN  CONST CHAR8  *FormatString,
  IN  BASE_LIST    Marker
  );
}

namespace {

// One counter serves both wrappers, so a test cannot tell which of the two was called.
unsigned  mFormatCalls = 0;

} // namespace

extern "C" UINTN EFIAPI
__wrap_AsciiVSPrint (
  OUT CHAR8        *StartOfBuffer,
  IN  UINTN        BufferSize,
  IN  CONST CHAR8  *FormatString,
  IN  VA_LIST      Marker
  )
{
  // Counted before the call is forwarded, whatever length the formatter returns.
  mFormatCalls++;
  return __real_AsciiVSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
}

extern "C" UINTN EFIAPI
__wrap_AsciiBSPrint (
  OUT CHAR8        *StartOfBuffer,
  IN  UINTN        BufferSize,
  IN  CONST CHAR8  *FormatString,
  IN  BASE_LIST    Marker
  )
{
  mFormatCalls++;
  return __real_AsciiBSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
}

namespace Bench {

unsigned
FormatCalls ()
{
  return mFormatCalls;
}

void
ResetFormatCalls ()
{
  mFormatCalls = 0;
}

} // namespace Bench
