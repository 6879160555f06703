/** @file
  Builder of PI HOB lists.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/HobList.hpp>

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

namespace Sim {

namespace {

// Builds a HOB list entry by entry, including entries whose headers do not match their contents.
// The builder methods take zeroed space from Append, fill in a header and return the list for
// chaining; the terminator is present only if End is called. GuardedCopy then places a copy
// directly before an inaccessible page, so that reading past the list faults.
size_t
Round8 (size_t Bytes)
{
  return (Bytes + 7) & ~(size_t)7;
}

} // namespace

// The pointer is good only until the next Append, since growing mWords may move the storage.
uint8_t *
HobList::Append (size_t Bytes)
{
  size_t  Start = mWords.size ();

  mWords.resize (Start + Round8 (Bytes) / sizeof (uint64_t), 0);
  return reinterpret_cast<uint8_t *>(mWords.data () + Start);
}

HobList &
HobList::Handoff ()
{
  auto  *Hob = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Append (sizeof (EFI_HOB_HANDOFF_INFO_TABLE)));

  Hob->Header.HobType   = EFI_HOB_TYPE_HANDOFF;
  Hob->Header.HobLength = (UINT16)Round8 (sizeof (EFI_HOB_HANDOFF_INFO_TABLE));
  Hob->Version          = EFI_HOB_HANDOFF_TABLE_VERSION;
  Hob->BootMode         = BOOT_WITH_FULL_CONFIGURATION;
  return *this;
}

HobList &
HobList::Guid (const EFI_GUID &Name, const std::vector<uint8_t> &Data)
{
  // The padding is part of HobLength, so a walker that adds it lands on the next HOB. With the
  // 24-byte GUID header, 5 data bytes make 29, rounded up to 32.
  size_t  Length = Round8 (sizeof (EFI_HOB_GUID_TYPE) + Data.size ());
  auto    *Bytes = Append (Length);
  auto    *Hob   = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Bytes);

  Hob->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  Hob->Header.HobLength = (UINT16)Length;
  Hob->Name             = Name;
  if (!Data.empty ()) {
    std::memcpy (Bytes + sizeof (EFI_HOB_GUID_TYPE), Data.data (), Data.size ());
  }

  return *this;
}

HobList &
HobList::Other (UINT16 Type, UINT16 Length)
{
  if ((Length < sizeof (EFI_HOB_GENERIC_HEADER)) || (Length % 8 != 0)) {
    Fatal ("HobList::Other: length %u is not a whole HOB; use RawHeader", Length);
  }

  auto  *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Append (Length));

  Hob->HobType   = Type;
  Hob->HobLength = Length;
  return *this;
}

// Stores only the header, whatever Length claims, so a zero or overlong length can be produced.
HobList &
HobList::RawHeader (UINT16 Type, UINT16 Length)
{
  auto  *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Append (sizeof (EFI_HOB_GENERIC_HEADER)));

  Hob->HobType   = Type;
  Hob->HobLength = Length;
  return *this;
}

HobList &
HobList::Raw (UINT16 Type, UINT16 Length, const std::vector<uint8_t> &Body)
{
  // Reserves the larger of the real and the claimed size. A 16-byte body with Length 8 still takes
  // 24 bytes, while a 4-byte body with Length 32 is padded with zeros.
  auto  *Bytes = Append (std::max<size_t>(sizeof (EFI_HOB_GENERIC_HEADER) + Body.size (), Length));
  auto  *Hob   = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Bytes);

  Hob->HobType   = Type;
  Hob->HobLength = Length;
  if (!Body.empty ()) {
    std::memcpy (Bytes + sizeof (EFI_HOB_GENERIC_HEADER), Body.data (), Body.size ());
  }

  return *this;
}

VOID *
HobList::GuardedCopy ()
{
  const size_t  Page     = (size_t)sysconf (_SC_PAGESIZE);
  const size_t  Readable = (Size () + Page - 1) / Page * Page;
  void          *Map     = mmap (nullptr, Readable + Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

  if (Map == MAP_FAILED) {
    Fatal ("HobList::GuardedCopy: mmap failed");
  }

  if (mprotect (static_cast<uint8_t *>(Map) + Readable, Page, PROT_NONE) != 0) {
    Fatal ("HobList::GuardedCopy: mprotect failed");
  }

  // The mapping belongs to mGuarded, so another GuardedCopy on this list drops its hold on the
  // earlier copy.
  mGuarded = std::shared_ptr<void>(Map, [Length = Readable + Page] (void *Address) { munmap (Address, Length); });
  // Right-aligned against the guard page: with 4096-byte pages, a 40-byte list starts at offset
  // 4056.
  uint8_t  *Copy = static_cast<uint8_t *>(Map) + Readable - Size ();

  std::memcpy (Copy, mWords.data (), Size ());
  return Copy;
}

// HOBs appended after this call land behind the terminator, where a walker that stops at it will
// not see them.
HobList &
HobList::End ()
{
  auto  *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Append (sizeof (EFI_HOB_GENERIC_HEADER)));

  Hob->HobType   = EFI_HOB_TYPE_END_OF_HOB_LIST;
  Hob->HobLength = sizeof (EFI_HOB_GENERIC_HEADER);
  return *this;
}

} // namespace Sim
