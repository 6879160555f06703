/** @file
  What the demo checker's checks and reports share: the check line and the
  count of failed checks, the escaped text of a message, and the names of
  loaded images. It calls none of the checks.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/PeCoffGetEntryPointLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "CheckCommon.h"

#define CHECK_DETAIL_SIZE  200

STATIC UINTN  mFailures;

/**
  Print one check line and count a failure. EFIAPI because its variable
  arguments are handed on as a PrintLib VA_LIST, which follows the UEFI
  calling convention.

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
  )
{
  CHAR8    Detail[CHECK_DETAIL_SIZE];
  VA_LIST  Marker;

  VA_START (Marker, Format);
  AsciiVSPrint (Detail, sizeof (Detail), Format, Marker);
  VA_END (Marker);
  if (!Passed) {
    mFailures++;
  }

  DemoDebugPortPrint ("DABREL-CHECK: %a %a: %a\n", Passed ? "PASS" : "FAIL", Name, Detail);
}

/**
  Start the count of failed checks anew, for one report.
**/
VOID
ResetFailures (
  VOID
  )
{
  mFailures = 0;
}

/**
  @return The number of checks that failed since ResetFailures.
**/
UINTN
FailureCount (
  VOID
  )
{
  return mFailures;
}

/**
  Write a message text on one line of the debug console port: carriage
  return, line feed and backslash as \r, \n and \\, other bytes outside
  printable ASCII as \xNN. A cut or garbled message then still ends its own
  line, and the host's judge recovers the exact bytes.

  @param[in] Text  NUL-terminated text.
**/
VOID
DumpEscaped (
  IN CONST CHAR8  *Text
  )
{
  CHAR8  Escape[8];
  UINT8  Byte;

  for ( ; *Text != '\0'; Text++) {
    Byte = (UINT8)*Text;
    if (Byte == '\r') {
      DemoDebugPortWrite ("\\r", 2);
    } else if (Byte == '\n') {
      DemoDebugPortWrite ("\\n", 2);
    } else if (Byte == '\\') {
      DemoDebugPortWrite ("\\\\", 2);
    } else if ((Byte < 0x20) || (Byte > 0x7E)) {
      AsciiSPrint (Escape, sizeof (Escape), "\\x%02x", Byte);
      DemoDebugPortWrite (Escape, 4);
    } else {
      DemoDebugPortWrite (Text, 1);
    }
  }

  DemoDebugPortWrite ("\n", 1);
}

/**
  Store the file name of an image's debug information, without directory
  and extension ("PcdDxe" for ".../PcdDxe.dll"), or "?" when the image has
  none.

  @param[in]  ImageBase  Start of the loaded image.
  @param[out] Name       Receives the name, IMAGE_NAME_SIZE bytes.
**/
VOID
GetImageName (
  IN  VOID   *ImageBase,
  OUT CHAR8  *Name
  )
{
  CONST CHAR8  *Pdb;
  CONST CHAR8  *Start;
  UINTN        Length;

  Pdb = PeCoffLoaderGetPdbPointer (ImageBase);
  if (Pdb == NULL) {
    AsciiStrCpyS (Name, IMAGE_NAME_SIZE, "?");
    return;
  }

  Start = Pdb;
  for ( ; *Pdb != '\0'; Pdb++) {
    if ((*Pdb == '/') || (*Pdb == '\\')) {
      Start = Pdb + 1;
    }
  }

  for (Length = 0; (Start[Length] != '\0') && (Start[Length] != '.') && (Length < IMAGE_NAME_SIZE - 1); Length++) {
    Name[Length] = Start[Length];
  }

  Name[Length] = '\0';
}

/**
  Tell whether a handle is DabrelDxe's image: the image's debug directory
  names DabrelDxe.dll, the file the build linked the driver into (the name
  OVMF's DXE core prints when it loads the driver).

  @param[in] Handle  An image handle.

  @retval TRUE   It is DabrelDxe's.
  @retval FALSE  It is another image's, or not an image handle.
**/
BOOLEAN
IsDabrelDxe (
  IN EFI_HANDLE  Handle
  )
{
  STATIC CONST CHAR8         Name[] = "DabrelDxe.dll";
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  CONST CHAR8                *Pdb;
  UINTN                      Length;

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage)) ||
      (LoadedImage->ImageBase == NULL))
  {
    return FALSE;
  }

  Pdb = PeCoffLoaderGetPdbPointer (LoadedImage->ImageBase);
  if (Pdb == NULL) {
    return FALSE;
  }

  Length = AsciiStrLen (Pdb);
  if (Length < sizeof (Name) - 1) {
    return FALSE;
  }

  Pdb += Length - (sizeof (Name) - 1);
  return (BOOLEAN)((AsciiStrCmp (Pdb, Name) == 0) &&
                   ((Length == sizeof (Name) - 1) || (Pdb[-1] == '/') || (Pdb[-1] == '\\')));
}
