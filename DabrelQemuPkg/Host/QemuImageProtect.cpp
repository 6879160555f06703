/** @file
  Judges from one boot of the QEMU test platform whether the DXE core ran
  DabrelDxe with its image protected: its code pages read-only and its data
  pages non-executable, as the processor's page tables mapped them when the
  checker reported.

  The checker prints, on the debug console port (debug.log):
    DABREL-IMAGE: DabrelDxe base <address> size <bytes>
    DABREL-PAGING: levels <4|5> wp <0|1> nxe <0|1>
    DABREL-PAGE: <address> <rw|ro|absent> <x|nx>     (one per 4 KiB page)
  The section layout comes from the built DabrelDxe.efi: each page that
  holds bytes of an executable section must be read-only (with CR0.WP set,
  so that the bit binds the firmware too); each page that holds bytes of any
  other section must be non-executable (with EFER.NXE set, so that the bit
  exists at all). A page holding both kinds cannot meet both, and fails.

  Usage: qemu-image-protect DEBUG_LOG IMAGE
  Prints "PASS: <summary>" or one "FAIL: <reason>" line per problem.
  Exit status 0 on PASS, 1 on FAIL, 2 when IMAGE cannot be read as PE32+.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t  kPageSize              = 0x1000;
constexpr uint32_t  kSectionMemoryExecute  = 0x20000000;
constexpr size_t    kCoffHeaderSize        = 20;
constexpr size_t    kSectionHeaderSize     = 40;
constexpr size_t    kOptionalSizeOfImage   = 56;
constexpr uint16_t  kPe32PlusMagic         = 0x20B;

struct Section {
  std::string    Name;
  uint32_t       VirtualAddress;
  uint32_t       VirtualSize;
  bool           Execute;
};

struct PageState {
  std::string    Access;   ///< "rw", "ro" or "absent".
  bool           NoExec;
};

std::string
Hex (uint64_t Value)
{
  char  Text[24];

  std::snprintf (Text, sizeof (Text), "0x%" PRIx64, Value);
  return Text;
}

///
/// Reads the sections and SizeOfImage of a PE32+ image; false when it is none.
///
bool
ReadSections (const char *Path, std::vector<Section> &Sections, uint32_t &SizeOfImage)
{
  std::ifstream         In (Path, std::ios::binary);
  std::vector<uint8_t>  Bytes ((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  auto                  Has = [&](size_t Offset, size_t Size) {
                                return Offset <= Bytes.size () && Size <= Bytes.size () - Offset;
                              };
  auto                  U16 = [&](size_t Offset) {
                                return (uint32_t)(Bytes[Offset] | (Bytes[Offset + 1] << 8));
                              };
  auto                  U32 = [&](size_t Offset) {
                                return U16 (Offset) | (U16 (Offset + 2) << 16);
                              };

  if (!Has (0, 64) || (U16 (0) != 0x5A4D)) {
    return false;
  }

  size_t  Coff = (size_t)U32 (0x3C) + 4;
  if (!Has (Coff - 4, 4 + kCoffHeaderSize) || (U32 (Coff - 4) != 0x00004550)) {
    return false;
  }

  size_t  Count        = U16 (Coff + 2);
  size_t  OptionalSize = U16 (Coff + 16);
  size_t  Optional     = Coff + kCoffHeaderSize;
  size_t  Table        = Optional + OptionalSize;
  if ((OptionalSize < kOptionalSizeOfImage + 4) || !Has (Optional, OptionalSize) ||
      (U16 (Optional) != kPe32PlusMagic) || !Has (Table, Count * kSectionHeaderSize))
  {
    return false;
  }

  SizeOfImage = U32 (Optional + kOptionalSizeOfImage);
  for (size_t Index = 0; Index < Count; Index++) {
    size_t   Header = Table + Index * kSectionHeaderSize;
    Section  One;
    for (size_t Char = 0; Char < 8 && Bytes[Header + Char] != 0; Char++) {
      One.Name += (char)Bytes[Header + Char];
    }

    One.VirtualSize    = U32 (Header + 8);
    One.VirtualAddress = U32 (Header + 12);
    One.Execute        = (U32 (Header + 36) & kSectionMemoryExecute) != 0;
    Sections.push_back (One);
  }

  return true;
}

} // namespace

int
main (int Argc, char **Argv)
{
  if (Argc != 3) {
    std::cerr << "usage: qemu-image-protect DEBUG_LOG IMAGE\n";
    return 2;
  }

  std::vector<Section>  Sections;
  uint32_t              SizeOfImage = 0;
  if (!ReadSections (Argv[2], Sections, SizeOfImage)) {
    std::cout << "FAIL: " << Argv[2] << " cannot be read as a PE32+ image\n";
    return 2;
  }

  std::ifstream                Log (Argv[1], std::ios::binary);
  std::string                  Line;
  bool                         HaveImage  = false;
  bool                         HavePaging = false;
  uint64_t                     Base       = 0;
  uint64_t                     Size       = 0;
  unsigned                     Wp         = 0;
  unsigned                     Nxe        = 0;
  std::map<uint64_t, PageState>  Pages;

  while (std::getline (Log, Line)) {
    if (!Line.empty () && (Line.back () == '\r')) {
      Line.pop_back ();
    }

    std::istringstream  Fields (Line);
    std::string         Tag, Word, Access, Exec;
    Fields >> Tag;
    if (Tag == "DABREL-IMAGE:") {
      std::string  Name, BaseWord, SizeKey, SizeWord;
      if ((Fields >> Name >> BaseWord >> Word >> SizeKey >> SizeWord) && (Name == "DabrelDxe") && (BaseWord == "base") &&
          (SizeKey == "size"))
      {
        Base      = std::stoull (Word, nullptr, 0);
        Size      = std::stoull (SizeWord, nullptr, 0);
        HaveImage = true;
      }
    } else if (Tag == "DABREL-PAGING:") {
      std::string  L, W, N;
      unsigned     Levels;
      HavePaging = (bool)(Fields >> L >> Levels >> W >> Wp >> N >> Nxe);
    } else if (Tag == "DABREL-PAGE:") {
      if (Fields >> Word >> Access >> Exec) {
        Pages[std::stoull (Word, nullptr, 0)] = PageState { Access, Exec == "nx" };
      }
    }
  }

  std::vector<std::string>  Problems;
  if (!HaveImage) {
    std::cout << "FAIL: the checker did not report DabrelDxe's image range (no \"DABREL-IMAGE: DabrelDxe base\" line)\n";
    return 1;
  }

  if (!HavePaging) {
    Problems.push_back ("the checker did not report the paging controls (no DABREL-PAGING line)");
  } else {
    if (Wp != 1) {
      Problems.push_back ("CR0.WP is clear: read-only pages do not stop the firmware's own writes");
    }

    if (Nxe != 1) {
      Problems.push_back ("EFER.NXE is clear: no page can be non-executable");
    }
  }

  if ((Base % kPageSize) != 0) {
    Problems.push_back ("DabrelDxe is loaded at " + Hex (Base) + ", not on a 4 KiB page");
  }

  if (Size != SizeOfImage) {
    Problems.push_back (
                   "the loaded DabrelDxe is " + Hex (Size) + " bytes, the built " + Argv[2] + " " + Hex (SizeOfImage)
                   + ": not the same image"
                   );
  }

  //
  // Which kinds of section bytes each page of the image holds.
  //
  std::map<uint64_t, std::pair<std::string, std::string> >  Kinds;   // page -> (code sections, data sections)
  for (const Section &One : Sections) {
    if (One.VirtualSize == 0) {
      continue;
    }

    uint64_t  First = One.VirtualAddress / kPageSize;
    uint64_t  Last  = ((uint64_t)One.VirtualAddress + One.VirtualSize - 1) / kPageSize;
    for (uint64_t Page = First; Page <= Last; Page++) {
      std::string  &Names = One.Execute ? Kinds[Page].first : Kinds[Page].second;
      Names += (Names.empty () ? "" : ",") + One.Name;
    }
  }

  unsigned  Code = 0;
  unsigned  Data = 0;
  for (const auto &Kind : Kinds) {
    uint64_t     Address = Base + Kind.first * kPageSize;
    std::string  Where   = "page " + Hex (Address) + " (";
    Where += Kind.second.first + (Kind.second.first.empty () || Kind.second.second.empty () ? "" : ",")
             + Kind.second.second + ")";
    auto  Found = Pages.find (Address);
    if (Found == Pages.end ()) {
      Problems.push_back (Where + " was not reported by the checker");
      continue;
    }

    if (Found->second.Access == "absent") {
      Problems.push_back (Where + " is not mapped");
      continue;
    }

    if (!Kind.second.first.empty () && !Kind.second.second.empty ()) {
      Problems.push_back (Where + " holds both code and data, so it cannot be both read-only and non-executable");
      continue;
    }

    if (!Kind.second.first.empty ()) {
      Code++;
      if (Found->second.Access != "ro") {
        Problems.push_back (Where + " holds code and is writable");
      }
    } else {
      Data++;
      if (!Found->second.NoExec) {
        Problems.push_back (Where + " holds data and is executable");
      }
    }
  }

  if (Code == 0) {
    Problems.push_back (std::string ("no code page found in ") + Argv[2]);
  }

  for (const std::string &Problem : Problems) {
    std::cout << "FAIL: DabrelDxe at " << Hex (Base) << ": " << Problem << "\n";
  }

  if (!Problems.empty ()) {
    return 1;
  }

  std::cout << "PASS: DabrelDxe at " << Hex (Base) << ": " << Code << " code page(s) read-only, " << Data
            << " data page(s) non-executable\n";
  return 0;
}
