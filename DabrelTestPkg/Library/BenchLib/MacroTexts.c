/** @file
  What EDK II's assertion macros pass to DebugAssert, as this EDK II tree
  defines them. The macros changed between releases (the status test is
  spelt differently, and newer trees pass the source file's base name where
  older ones pass the path the compiler was given), so tests take the texts
  from here rather than from a copy of one release's output.

  DebugAssert and the gates the macros consult are redirected to a capture
  in this file alone, after DebugLib.h has declared the real ones; the debug
  library under test is not called.

  Copyright (c) 2026, Dabrel. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Uefi/UefiBaseType.h>
#include <Library/DebugLib.h>

#include "MacroTexts.h"

STATIC CONST CHAR8  *mCapturedFile;
STATIC CONST CHAR8  *mCapturedDescription;

/**
  Record what an assertion macro passed.

  @param[in] FileName     The file name the macro passed.
  @param[in] LineNumber   The line number the macro passed (not kept).
  @param[in] Description  The description the macro passed.
**/
STATIC
VOID
CaptureAssert (
  IN CONST CHAR8  *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8  *Description
  )
{
  mCapturedFile        = FileName;
  mCapturedDescription = Description;
}

#define DebugAssert(FileName, LineNumber, Description)  CaptureAssert (FileName, LineNumber, Description)
#define DebugAssertEnabled()                            TRUE
#define DebugPrintEnabled()                             FALSE
#define DebugPrintLevelEnabled(ErrorLevel)              FALSE

/**
  Run ASSERT_EFI_ERROR on a failed status and capture what it passed.

  @return The description ASSERT_EFI_ERROR passes for a variable named Status.
**/
CONST CHAR8 *
BenchEfiStatusAssertDescription (
  VOID
  )
{
  EFI_STATUS  Status;

  Status               = EFI_DEVICE_ERROR;
  mCapturedDescription = NULL;
  ASSERT_EFI_ERROR (Status);
  return mCapturedDescription;
}

/**
  Run ASSERT_RETURN_ERROR on a failed status and capture what it passed.

  @return The description ASSERT_RETURN_ERROR passes for a variable named Status.
**/
CONST CHAR8 *
BenchReturnStatusAssertDescription (
  VOID
  )
{
  RETURN_STATUS  Status;

  Status               = RETURN_DEVICE_ERROR;
  mCapturedDescription = NULL;
  ASSERT_RETURN_ERROR (Status);
  return mCapturedDescription;
}

/**
  Run ASSERT (Format != NULL) on a NULL format and capture what it passed.

  @return The description ASSERT (Format != NULL) passes when compiled as C.
**/
CONST CHAR8 *
BenchNullFormatAssertDescription (
  VOID
  )
{
  CONST CHAR8 *volatile  Format;

  Format               = NULL;
  mCapturedDescription = NULL;
  ASSERT (Format != NULL);
  return mCapturedDescription;
}

/**
  Run a failing ASSERT in this C source and capture the file name it passed.

  @param[out] CompilerFileName  __FILE__ of this source.

  @return The file name the ASSERT macro passed.
**/
CONST CHAR8 *
BenchAssertFileName (
  OUT CONST CHAR8  **CompilerFileName
  )
{
  volatile BOOLEAN  Fail;

  Fail          = FALSE;
  mCapturedFile = NULL;
  ASSERT (Fail);
  *CompilerFileName = __FILE__;
  return mCapturedFile;
}
