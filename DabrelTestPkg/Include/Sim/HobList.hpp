/** @file
  Builder of PI HOB lists for the configuration table.

  HOBs are laid out back to back from an 8-byte aligned start; each HOB's
  length is rounded up to a multiple of 8 unless a raw header is asked for,
  which writes the given length as it is (for lists a walker must survive).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace Sim {

class HobList {
public:
  /// A PHIT HOB, as at the start of every list the PEI core hands over.
  HobList &Handoff ();

  /// A GUID extension HOB named Name carrying Data.
  HobList &Guid (const EFI_GUID &Name, const std::vector<uint8_t> &Data);

  /// A HOB of another type: header and Length - 8 zero bytes.
  HobList &Other (UINT16 Type, UINT16 Length);

  /// A bare header with exactly this HobLength (which may be wrong).
  HobList &RawHeader (UINT16 Type, UINT16 Length);

  ///
  /// A header with exactly this HobLength (which may be wrong) followed by
  /// Body, padded with zeros to Length and to a multiple of 8: look-alike
  /// records, and HOBs whose length does not cover what their type needs.
  ///
  HobList &Raw (UINT16 Type, UINT16 Length, const std::vector<uint8_t> &Body);

  /// The end-of-list HOB.
  HobList &End ();

  VOID *Data () { return mWords.data (); }
  size_t Size () const { return mWords.size () * sizeof (uint64_t); }

  ///
  /// A copy of the list as it stands, placed so that its last byte is the
  /// last readable byte before an inaccessible page: a walker that reads
  /// past the end of the list faults at once, in any build. The copy lives
  /// as long as the list (and its copies).
  ///
  VOID *GuardedCopy ();

private:
  uint8_t *Append (size_t Bytes);

  std::vector<uint64_t>    mWords;
  std::shared_ptr<void>    mGuarded;
};

} // namespace Sim
