/** @file
  PeiServicesTablePointerLib over the simulated platform's PEI services.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

extern "C" {
#include <Library/PeiServicesTablePointerLib.h>

CONST EFI_PEI_SERVICES **
EFIAPI
GetPeiServicesTablePointer (
  VOID
  )
{
  return Sim::Current ().Pei.Pointer ();
}

VOID
EFIAPI
SetPeiServicesTablePointer (
  IN CONST EFI_PEI_SERVICES  **PeiServicesTablePointer
  )
{
  Sim::Fatal ("SetPeiServicesTablePointer is not modelled by the bench");
}

VOID
EFIAPI
MigratePeiServicesTablePointer (
  VOID
  )
{
}
}
