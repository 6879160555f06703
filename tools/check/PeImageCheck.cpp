/** @file
  Reads the PE/COFF headers of built UEFI images and checks what a DXE core
  needs to protect them page by page:

  - the optional header's SectionAlignment is a multiple of 4 KiB, and so
    is every section's virtual address;
  - no section is both writable and executable;
  - with --require-nx-compat, the optional header's DllCharacteristics
    carries IMAGE_DLLCHARACTERISTICS_NX_COMPAT (0x0100).

  Usage: PeImageCheck [--require-nx-compat] IMAGE...
  Prints the headers it read for each image, then one line per problem.
  Exit status 0 when every image meets the checks, 1 when one does not, 2
  when an image cannot be read or is not a PE32+ image.

  Usage: PeImageCheck --compare-size IMAGE PEER...
  Prints the size of IMAGE and of the five smallest PEERs (file bytes and
  SizeOfImage, and IMAGE's file size as a multiple of each); a figure, not
  a check. Exit status 2 when an image cannot be read as PE32+.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t  kPageSize               = 0x1000;
constexpr uint16_t  kPe32PlusMagic          = 0x20B;
constexpr uint16_t  kDllCharacteristicsNx   = 0x0100;
constexpr uint32_t  kSectionCode            = 0x00000020;
constexpr uint32_t  kSectionMemoryExecute   = 0x20000000;
constexpr uint32_t  kSectionMemoryRead      = 0x40000000;
constexpr uint32_t  kSectionMemoryWrite     = 0x80000000;
constexpr size_t    kCoffHeaderSize         = 20;
constexpr size_t    kSectionHeaderSize      = 40;

//
// Offsets in the PE32+ optional header.
//
constexpr size_t  kOptionalMagic               = 0;
constexpr size_t  kOptionalSectionAlignment    = 32;
constexpr size_t  kOptionalFileAlignment       = 36;
constexpr size_t  kOptionalSizeOfImage         = 56;
constexpr size_t  kOptionalDllCharacteristics  = 70;

class Image {
public:
  explicit Image (std::vector<uint8_t> Bytes) : mBytes (std::move (Bytes)) {}

  bool
  Has (size_t Offset, size_t Size) const
  {
    return Offset <= mBytes.size () && Size <= mBytes.size () - Offset;
  }

  uint16_t
  U16 (size_t Offset) const
  {
    return (uint16_t)(mBytes[Offset] | (mBytes[Offset + 1] << 8));
  }

  uint32_t
  U32 (size_t Offset) const
  {
    return (uint32_t)U16 (Offset) | ((uint32_t)U16 (Offset + 2) << 16);
  }

  std::string
  Name (size_t Offset) const
  {
    std::string  Text;
    for (size_t Index = 0; Index < 8 && mBytes[Offset + Index] != 0; Index++) {
      Text += (char)mBytes[Offset + Index];
    }

    return Text;
  }

  size_t
  Size () const
  {
    return mBytes.size ();
  }

private:
  std::vector<uint8_t>  mBytes;
};

std::string
Hex (uint32_t Value, int Digits)
{
  char  Text[16];

  std::snprintf (Text, sizeof (Text), "0x%0*X", Digits, Value);
  return Text;
}

std::string
SectionFlags (uint32_t Characteristics)
{
  std::string  Flags;

  Flags += (Characteristics & kSectionMemoryRead) ? "R" : "-";
  Flags += (Characteristics & kSectionMemoryWrite) ? "W" : "-";
  Flags += (Characteristics & kSectionMemoryExecute) ? "X" : "-";
  if (Characteristics & kSectionCode) {
    Flags += " code";
  }

  return Flags;
}

///
/// Checks one image; returns 0, 1 or 2 as main does.
///
int
CheckImage (const char *Path, bool RequireNxCompat)
{
  std::ifstream  In (Path, std::ios::binary);

  if (!In) {
    std::cout << Path << ": cannot be read\n";
    return 2;
  }

  Image  Pe (std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));

  if (!Pe.Has (0, 64) || (Pe.U16 (0) != 0x5A4D)) {
    std::cout << Path << ": no DOS header (MZ)\n";
    return 2;
  }

  size_t  PeOffset = Pe.U32 (0x3C);
  if (!Pe.Has (PeOffset, 4 + kCoffHeaderSize) || (Pe.U32 (PeOffset) != 0x00004550)) {
    std::cout << Path << ": no PE signature at " << Hex ((uint32_t)PeOffset, 1) << "\n";
    return 2;
  }

  size_t    Coff           = PeOffset + 4;
  uint16_t  Sections       = Pe.U16 (Coff + 2);
  uint16_t  OptionalSize   = Pe.U16 (Coff + 16);
  size_t    Optional       = Coff + kCoffHeaderSize;
  size_t    SectionTable   = Optional + OptionalSize;

  if ((OptionalSize < kOptionalDllCharacteristics + 2) || !Pe.Has (Optional, OptionalSize) ||
      (Pe.U16 (Optional + kOptionalMagic) != kPe32PlusMagic))
  {
    std::cout << Path << ": not a PE32+ image\n";
    return 2;
  }

  if (!Pe.Has (SectionTable, (size_t)Sections * kSectionHeaderSize)) {
    std::cout << Path << ": the section table runs past the end of the file\n";
    return 2;
  }

  uint32_t  SectionAlignment    = Pe.U32 (Optional + kOptionalSectionAlignment);
  uint32_t  FileAlignment       = Pe.U32 (Optional + kOptionalFileAlignment);
  uint16_t  DllCharacteristics  = Pe.U16 (Optional + kOptionalDllCharacteristics);
  std::vector<std::string>  Problems;

  std::cout << Path << ":\n";
  std::cout << "    SectionAlignment " << Hex (SectionAlignment, 1) << ", FileAlignment " << Hex (FileAlignment, 1)
            << ", DllCharacteristics " << Hex (DllCharacteristics, 4)
            << ((DllCharacteristics & kDllCharacteristicsNx) ? " (NX_COMPAT)" : " (no NX_COMPAT)") << "\n";

  if ((SectionAlignment == 0) || (SectionAlignment % kPageSize) != 0) {
    Problems.push_back ("SectionAlignment " + Hex (SectionAlignment, 1) + " is not a multiple of 4 KiB");
  }

  for (uint16_t Index = 0; Index < Sections; Index++) {
    size_t       Header          = SectionTable + (size_t)Index * kSectionHeaderSize;
    std::string  Name            = Pe.Name (Header);
    uint32_t     VirtualSize     = Pe.U32 (Header + 8);
    uint32_t     VirtualAddress  = Pe.U32 (Header + 12);
    uint32_t     Characteristics = Pe.U32 (Header + 36);

    std::cout << "    section " << Name << ": address " << Hex (VirtualAddress, 8) << ", size " << Hex (VirtualSize, 1)
              << ", " << SectionFlags (Characteristics) << "\n";

    if ((VirtualAddress % kPageSize) != 0) {
      Problems.push_back ("section " + Name + " starts at " + Hex (VirtualAddress, 8) + ", not on a 4 KiB page");
    }

    if ((Characteristics & kSectionMemoryWrite) && (Characteristics & kSectionMemoryExecute)) {
      Problems.push_back ("section " + Name + " is both writable and executable");
    }
  }

  if (RequireNxCompat && !(DllCharacteristics & kDllCharacteristicsNx)) {
    Problems.push_back ("DllCharacteristics lacks NX_COMPAT (0x0100)");
  }

  for (const std::string &Problem : Problems) {
    std::cout << "    problem: " << Problem << "\n";
  }

  return Problems.empty () ? 0 : 1;
}

///
/// File size and SizeOfImage of a PE32+ image; false when it is none.
///
bool
ImageSizes (const std::string &Path, size_t &FileSize, uint32_t &SizeOfImage)
{
  std::ifstream  In (Path, std::ios::binary);
  Image          Pe (std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));

  if (!Pe.Has (0, 64) || (Pe.U16 (0) != 0x5A4D)) {
    return false;
  }

  size_t  Optional = (size_t)Pe.U32 (0x3C) + 4 + kCoffHeaderSize;
  if (!Pe.Has (Optional, kOptionalSizeOfImage + 4) || (Pe.U32 (Optional - kCoffHeaderSize - 4) != 0x00004550) ||
      (Pe.U16 (Optional + kOptionalMagic) != kPe32PlusMagic))
  {
    return false;
  }

  FileSize    = Pe.Size ();
  SizeOfImage = Pe.U32 (Optional + kOptionalSizeOfImage);
  return true;
}

std::string
BaseName (const std::string &Path)
{
  size_t  Slash = Path.find_last_of ('/');

  return (Slash == std::string::npos) ? Path : Path.substr (Slash + 1);
}

///
/// The --compare-size mode; returns main's exit status.
///
int
CompareSize (int Argc, char **Argv)
{
  struct Entry {
    std::string    Name;
    size_t         FileSize;
    uint32_t       SizeOfImage;
  };

  std::vector<Entry>  Peers;
  Entry               Subject;

  if (!ImageSizes (Argv[2], Subject.FileSize, Subject.SizeOfImage)) {
    std::cout << Argv[2] << ": cannot be read as a PE32+ image\n";
    return 2;
  }

  Subject.Name = BaseName (Argv[2]);
  for (int Arg = 3; Arg < Argc; Arg++) {
    Entry  Peer;
    if (!ImageSizes (Argv[Arg], Peer.FileSize, Peer.SizeOfImage)) {
      std::cout << Argv[Arg] << ": cannot be read as a PE32+ image\n";
      return 2;
    }

    Peer.Name = BaseName (Argv[Arg]);
    Peers.push_back (Peer);
  }

  std::sort (
    Peers.begin (),
    Peers.end (),
    [](const Entry &Left, const Entry &Right) {
    return (Left.FileSize != Right.FileSize) ? Left.FileSize < Right.FileSize : Left.Name < Right.Name;
  }
    );
  std::cout << Subject.Name << ": " << Subject.FileSize << " bytes, SizeOfImage " << Hex (Subject.SizeOfImage, 1)
            << "; the smallest of " << Peers.size () << " peers:\n";
  for (size_t Index = 0; Index < Peers.size () && Index < 5; Index++) {
    char  Ratio[32];
    std::snprintf (Ratio, sizeof (Ratio), "%.2f", (double)Subject.FileSize / (double)Peers[Index].FileSize);
    std::cout << "    " << Peers[Index].Name << ": " << Peers[Index].FileSize << " bytes, SizeOfImage "
              << Hex (Peers[Index].SizeOfImage, 1) << " (" << Subject.Name << " is " << Ratio << " times its size)\n";
  }

  return 0;
}

} // namespace

int
main (int Argc, char **Argv)
{
  if ((Argc > 2) && (std::strcmp (Argv[1], "--compare-size") == 0)) {
    return CompareSize (Argc, Argv);
  }

  bool  RequireNxCompat = false;
  int   First           = 1;

  if ((Argc > 1) && (std::strcmp (Argv[1], "--require-nx-compat") == 0)) {
    RequireNxCompat = true;
    First           = 2;
  }

  if (First >= Argc) {
    std::cerr << "usage: PeImageCheck [--require-nx-compat] IMAGE...\n";
    return 2;
  }

  int  Result = 0;
  for (int Arg = First; Arg < Argc; Arg++) {
    int  One = CheckImage (Argv[Arg], RequireNxCompat);
    Result = (One > Result) ? One : Result;
  }

  return Result;
}
