/** @file
  What the demo checker's checks and reports share (CheckCommon.c): the
  check line and the count of failed checks, the escaped text of a
  message, and the names of loaded images.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEMO_CHECKER_COMMON_H_
#define DEMO_CHECKER_COMMON_H_

#include <Uefi.h>

#define IMAGE_NAME_SIZE  48

/**
  Print one check line and count a failure.

  @param[in] Passed  Outcome of the check.
  @param[in] Name    Name of the check.
  @param[in] Format  PrintLib format of the detail text.
  @param[in] ...     Arguments of Format.
**/
VOID
EFIAPI
Report (
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Format,
  ...
  );

/**
  Start the count of failed checks anew, for one report.
**/
VOID
ResetFailures (
  VOID
  );

/**
  @return The number of checks that failed since ResetFailures.
**/
UINTN
FailureCount (
  VOID
  );

/**
  Write a text escaped on one line of the debug console port.

  @param[in] Text  NUL-terminated text.
**/
VOID
DumpEscaped (
  IN CONST CHAR8  *Text
  );

/**
  Store the file name of an image's debug information, without directory
  and extension, or "?" when the image has none.

  @param[in]  ImageBase  Start of the loaded image.
  @param[out] Name       Receives the name, IMAGE_NAME_SIZE bytes.
**/
VOID
GetImageName (
  IN  VOID   *ImageBase,
  OUT CHAR8  *Name
  );

/**
  Tell whether a handle is DabrelDxe's image, by its debug-directory name.

  @param[in] Handle  An image handle.

  @retval TRUE   It is DabrelDxe's.
  @retval FALSE  It is another image's, or not an image handle.
**/
BOOLEAN
IsDabrelDxe (
  IN EFI_HANDLE  Handle
  );

#endif
