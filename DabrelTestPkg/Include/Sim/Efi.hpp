/** @file
  EDK II types for the simulated platform, and small helpers shared by its
  parts.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

extern "C" {
#include <PiDxe.h>
#include <Protocol/PiPcd.h>
#include <Protocol/LoadedImage.h>
}

#include <cstring>
#include <string>

namespace Sim {

inline bool
SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

struct GuidLess {
  bool operator() (const EFI_GUID &A, const EFI_GUID &B) const
  {
    return std::memcmp (&A, &B, sizeof (EFI_GUID)) < 0;
  }
};

std::string
GuidText (const EFI_GUID &Guid);

///
/// The name of an event group or protocol that faults and logs mention
/// (ExitBootServices, End of DXE, the SMM core's protocols, ...), else
/// GuidText.
///
std::string
GuidName (const EFI_GUID &Guid);

///
/// A misuse of the platform that a real DXE core would catch with an
/// assertion of its own (a wrong PCD size, a TPL lowered by RaiseTPL, a call
/// of a service the bench does not model). It prints the reason and aborts
/// the test process, which the runner reports as a failure.
///
[[noreturn]] void
Fatal (const char *Format, ...) __attribute__ ((format (printf, 1, 2)));

} // namespace Sim
