/** @file
  Support of the libFuzzer targets: resetting the image's globals between
  inputs, and reporting a broken invariant.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Fuzz/Fuzz.hpp>

#include <elf.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

/// The symbol whose run-time address gives the load bias (0 without PIE).
extern "C" {
extern const volatile int  FuzzLibAnchor;
const volatile int         FuzzLibAnchor = 1;
}

namespace {

struct Saved {
  uint8_t                 *Address;
  std::vector<uint8_t>    Bytes;
};

std::vector<Saved>  mSaved;
bool                mSnapshotTaken = false;

bool
FollowsGlobalNaming (const char *Name)
{
  return ((Name[0] == 'm') || (Name[0] == 'g')) && (Name[1] >= 'A') && (Name[1] <= 'Z');
}

///
/// Objects larger than this are tables, not module state (the host BaseLib's
/// simulated MSR file, for one), and are left alone.
///
constexpr size_t  kLargestState = 4096;

//
// The objects' bytes are copied without ASan's checks: under ASan a global
// is followed by a redzone that its symbol's size covers. Whole words where
// the addresses allow, as the restore runs before every input.
//
__attribute__ ((no_sanitize ("address")))
void
CopyBytes (uint8_t *To, const uint8_t *From, size_t Count)
{
  size_t  Index = 0;

  if ((((uintptr_t)To | (uintptr_t)From) & 7) == 0) {
    for ( ; Index + 8 <= Count; Index += 8) {
      *(volatile uint64_t *)(To + Index) = *(const volatile uint64_t *)(From + Index);
    }
  }

  for ( ; Index < Count; Index++) {
    ((volatile uint8_t *)To)[Index] = ((const volatile uint8_t *)From)[Index];
  }
}

void
TakeSnapshot ()
{
  std::FILE             *File = std::fopen ("/proc/self/exe", "rb");
  std::vector<uint8_t>  Image;

  if (File != nullptr) {
    std::fseek (File, 0, SEEK_END);
    Image.resize ((size_t)std::ftell (File));
    std::fseek (File, 0, SEEK_SET);
    Image.resize (std::fread (Image.data (), 1, Image.size (), File));
    std::fclose (File);
  }

  if (Image.size () < sizeof (Elf64_Ehdr)) {
    Fuzz::Broken ("cannot read /proc/self/exe");
  }

  const auto  *Header   = reinterpret_cast<const Elf64_Ehdr *>(Image.data ());
  const auto  *Sections = reinterpret_cast<const Elf64_Shdr *>(Image.data () + Header->e_shoff);
  intptr_t    Bias      = 0;
  bool        Anchored  = false;

  for (int Pass = 0; Pass < 2; Pass++) {
    for (unsigned S = 0; S < Header->e_shnum; S++) {
      if (Sections[S].sh_type != SHT_SYMTAB) {
        continue;
      }

      const auto  *Symbols = reinterpret_cast<const Elf64_Sym *>(Image.data () + Sections[S].sh_offset);
      const char  *Names   = reinterpret_cast<const char *>(Image.data () + Sections[Sections[S].sh_link].sh_offset);
      size_t      Count    = Sections[S].sh_size / sizeof (Elf64_Sym);

      for (size_t Index = 0; Index < Count; Index++) {
        const Elf64_Sym  &Sym  = Symbols[Index];
        const char       *Name = Names + Sym.st_name;

        if (Pass == 0) {
          if (std::strcmp (Name, "FuzzLibAnchor") == 0) {
            Bias     = (intptr_t)&FuzzLibAnchor - (intptr_t)Sym.st_value;
            Anchored = true;
          }

          continue;
        }

        if ((ELF64_ST_TYPE (Sym.st_info) != STT_OBJECT) || (Sym.st_size == 0) || (Sym.st_size > kLargestState) ||
            (Sym.st_shndx == SHN_UNDEF) || (Sym.st_shndx >= Header->e_shnum) ||
            ((Sections[Sym.st_shndx].sh_flags & SHF_WRITE) == 0) || !FollowsGlobalNaming (Name))
        {
          continue;
        }

        Saved  Entry{ reinterpret_cast<uint8_t *>(Sym.st_value + Bias), std::vector<uint8_t>(Sym.st_size) };

        CopyBytes (Entry.Bytes.data (), Entry.Address, Sym.st_size);
        mSaved.push_back (std::move (Entry));
      }
    }

    if ((Pass == 0) && !Anchored) {
      Fuzz::Broken ("the executable has no symbol table (is it stripped?)");
    }
  }

  if (mSaved.empty ()) {
    Fuzz::Broken ("no module globals found in the symbol table");
  }
}

} // namespace

namespace Fuzz {

void
ResetImageState ()
{
  if (!mSnapshotTaken) {
    TakeSnapshot ();
    mSnapshotTaken = true;
    return;
  }

  for (const Saved &Entry : mSaved) {
    CopyBytes (Entry.Address, Entry.Bytes.data (), Entry.Bytes.size ());
  }
}

void
Broken (const char *Format, ...)
{
  va_list  Args;

  std::fflush (stdout);
  std::fprintf (stderr, "\n*** invariant broken: ");
  va_start (Args, Format);
  std::vfprintf (stderr, Format, Args);
  va_end (Args);
  std::fprintf (stderr, "\n");
  std::abort ();
}

} // namespace Fuzz
