/** @file
  What EDK II's assertion macros pass to DebugAssert in this EDK II tree
  (MacroTexts.c); C functions, which the bench's C++ includes inside
  extern "C".

  Copyright (c) 2026, Dabrel. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BENCH_MACRO_TEXTS_H_
#define BENCH_MACRO_TEXTS_H_

/**
  @return The description ASSERT_EFI_ERROR passes for a variable named Status.
**/
CONST CHAR8 *
BenchEfiStatusAssertDescription (
  VOID
  );

/**
  @return The description ASSERT_RETURN_ERROR passes for a variable named Status.
**/
CONST CHAR8 *
BenchReturnStatusAssertDescription (
  VOID
  );

/**
  @return The description ASSERT (Format != NULL) passes when compiled as C.
**/
CONST CHAR8 *
BenchNullFormatAssertDescription (
  VOID
  );

/**
  The file name an ASSERT in a C source passes, beside the name the
  compiler was given for that source.

  @param[out] CompilerFileName  __FILE__ of that source.

  @return The file name the ASSERT macro passed.
**/
CONST CHAR8 *
BenchAssertFileName (
  OUT CONST CHAR8  **CompilerFileName
  );

#endif
