/** @file
  Support of the libFuzzer targets over the simulated platform.

  libFuzzer runs every input in one process, while the firmware code keeps
  module globals (the debug mask and its flags, the hook pointer, the USB
  flags, the wedged-port flags, the PCD library's cached protocol pointer,
  gBS and gST) that a freshly loaded image would have at their load-time
  values. ResetImageState puts them back before each input.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstddef>
#include <cstdint>

namespace Fuzz {

///
/// Restore every writable object that follows EDK II's naming of module and
/// firmware-wide globals (m or g followed by a capital letter, as mPiPcd,
/// mMaskResolved, gBS) to the bytes it held when the process started. The
/// objects are found once in the executable's own symbol table, so static
/// module globals are reached without changing the firmware sources.
/// Objects above 4 KiB are tables rather than state and are left alone.
///
void
ResetImageState ();

/// Report a broken invariant and abort, so libFuzzer keeps the input.
[[noreturn]] void
Broken (const char *Format, ...) __attribute__ ((format (printf, 1, 2)));

} // namespace Fuzz

#define FUZZ_CHECK(Condition, ...)  \
  do {                              \
    if (!(Condition)) {             \
      Fuzz::Broken (__VA_ARGS__);   \
    }                               \
  } while (0)
