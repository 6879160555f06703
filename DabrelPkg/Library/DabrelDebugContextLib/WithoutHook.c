/** @file
  What the phases without a debug hook or boot-services events (PEI, SMM)
  answer for them: no hook to write, no protocol to wait for.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/DabrelDebugContextLib.h>

/**
  No debug hook here: its level mask is 0 (DabrelDebugMessageHook), so
  this is never called.

  @param[in] Message  Unused.
  @param[in] Length   Unused.
**/
VOID
EFIAPI
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  )
{
}

/**
  No boot-services events here: PEI has no protocols, and an SMM image
  registers none for the library.

  @param[in] Protocol  Unused.
  @param[in] Notify    Unused.

  @retval EFI_UNSUPPORTED  Always.
**/
EFI_STATUS
EFIAPI
DabrelDebugNotifyProtocol (
  IN EFI_GUID          *Protocol,
  IN EFI_EVENT_NOTIFY  Notify
  )
{
  return EFI_UNSUPPORTED;
}
