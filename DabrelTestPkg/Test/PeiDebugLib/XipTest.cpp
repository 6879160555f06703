/** @file
  The PEI instance executes in place: no object of its libraries may hold a
  writable variable. A PEIM that runs from flash before permanent memory
  cannot write a module global (the write goes to flash, or faults), so a
  variable in .data or .bss of these libraries is a fault even before code
  writes it.

  The test reads the libraries' archives as this bench built them (beside
  the test binary in the build tree) and lists every object symbol placed in
  a writable section, and every common symbol. The DXE mask library, which
  keeps the image's mask in module globals, is read the same way and must
  show them: that proves the reader sees what it looks for.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

/// The build tree's architecture folder: the test binary lies in it.
std::string
BuildFolder ()
{
  char     Path[PATH_MAX];
  ssize_t  Length = readlink ("/proc/self/exe", Path, sizeof (Path) - 1);

  if (Length <= 0) {
    return "";
  }

  Path[Length] = '\0';
  std::string  Exe (Path);

  return Exe.substr (0, Exe.rfind ('/'));
}

/// Names of instrumentation data a sanitizer or coverage build adds.
bool
IsInstrumentation (const std::string &Name)
{
  for (const char *Prefix : { "__gcov", "__asan", "__odr_asan", "__ubsan", ".L" }) {
    if (Name.compare (0, std::strlen (Prefix), Prefix) == 0) {
      return true;
    }
  }

  return false;
}

/// Writable object symbols of one ELF64 relocatable object.
void
WritableSymbols (const std::string &Member, const uint8_t *Data, size_t Size, std::vector<std::string> &Out)
{
  if ((Size < sizeof (Elf64_Ehdr)) || (std::memcmp (Data, ELFMAG, SELFMAG) != 0) || (Data[EI_CLASS] != ELFCLASS64)) {
    ADD_FAILURE () << Member << ": not an ELF64 object";
    return;
  }

  const auto  *Header   = (const Elf64_Ehdr *)Data;
  const auto  *Sections = (const Elf64_Shdr *)(Data + Header->e_shoff);

  ASSERT_LE (Header->e_shoff + (uint64_t)Header->e_shnum * sizeof (Elf64_Shdr), Size) << Member;
  for (unsigned Index = 0; Index < Header->e_shnum; Index++) {
    if (Sections[Index].sh_type != SHT_SYMTAB) {
      continue;
    }

    const Elf64_Shdr  &Strings = Sections[Sections[Index].sh_link];
    const auto        *Symbols = (const Elf64_Sym *)(Data + Sections[Index].sh_offset);
    size_t            Count    = Sections[Index].sh_size / sizeof (Elf64_Sym);

    for (size_t S = 0; S < Count; S++) {
      const Elf64_Sym  &Sym  = Symbols[S];
      std::string      Name = (const char *)(Data + Strings.sh_offset + Sym.st_name);
      bool             Writable;

      if (Sym.st_shndx == SHN_COMMON) {
        Writable = true;
      } else if ((ELF64_ST_TYPE (Sym.st_info) != STT_OBJECT) || (Sym.st_shndx == SHN_UNDEF) || (Sym.st_shndx >= Header->e_shnum)) {
        Writable = false;
      } else {
        Writable = (Sections[Sym.st_shndx].sh_flags & (SHF_ALLOC | SHF_WRITE)) == (SHF_ALLOC | SHF_WRITE);
      }

      if (Writable && !IsInstrumentation (Name)) {
        Out.push_back (Member + ": " + Name);
      }
    }
  }
}

/// Writable object symbols of every member of a static library.
std::vector<std::string>
WritableSymbolsOfArchive (const std::string &Path)
{
  std::ifstream               File (Path, std::ios::binary);
  std::vector<uint8_t>        Bytes ((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  std::vector<std::string>    Out;
  size_t                      At = 8;

  EXPECT_TRUE (File.good () || File.eof ()) << "cannot read " << Path;
  if ((Bytes.size () < 8) || (std::memcmp (Bytes.data (), "!<arch>\n", 8) != 0)) {
    ADD_FAILURE () << Path << ": not an archive";
    return Out;
  }

  while (At + 60 <= Bytes.size ()) {
    std::string  Name ((const char *)&Bytes[At], 16);
    size_t       Size = std::stoul (std::string ((const char *)&Bytes[At + 48], 10));

    At += 60;
    if ((Name.compare (0, 2, "//") != 0) && (Name.compare (0, 2, "/ ") != 0) && (At + Size <= Bytes.size ())) {
      //
      // Members start at even offsets only: the ELF headers are read from an
      // aligned copy.
      //
      std::vector<uint64_t>  Member ((Size + 7) / 8);
      std::string            Label = Path.substr (Path.rfind ('/') + 1);

      std::memcpy (Member.data (), &Bytes[At], Size);
      if (Name[0] != '/') {
        Label += "(" + Name.substr (0, Name.find ('/')) + ")";
      }

      WritableSymbols (Label, (const uint8_t *)Member.data (), Size, Out);
    }

    At += Size + (Size & 1);
  }

  return Out;
}

std::string
Library (const std::string &Folder, const std::string &Name)
{
  return BuildFolder () + "/DabrelPkg/Library/" + Folder + "/" + Name + "/OUTPUT/" + Name + ".lib";
}

std::string
Join (const std::vector<std::string> &Lines)
{
  std::string  Out;

  for (const std::string &Line : Lines) {
    Out += "\n  " + Line;
  }

  return Out;
}

} // namespace

TEST (PeiExecuteInPlace, PeiLibrariesHoldNoWritableVariable) {
  struct {
    const char    *Folder;
    const char    *Name;
  } const  Libraries[] = {
    { "DabrelDebugLib",            "PeiDabrelDebugLib"         },
    { "DabrelDebugMaskLib",        "PeiDabrelDebugMaskLib"     },
    { "DabrelUartLib",             "PeiDabrelUartLib"          },
    { "DabrelUartPlatformHookLib", "DabrelUartPlatformHookLib" },
    { "DabrelSioLib",              "DabrelSioLib"              },
  };

  for (const auto &L : Libraries) {
    std::vector<std::string>  Found = WritableSymbolsOfArchive (Library (L.Folder, L.Name));

    EXPECT_TRUE (Found.empty ()) << "writable variables in " << L.Name << ":" << Join (Found);
  }
}

TEST (PeiExecuteInPlace, ReaderSeesTheDxeMaskLibrarysGlobals) {
  std::string  Mask = Join (WritableSymbolsOfArchive (Library ("DabrelDebugMaskLib", "DxeDabrelDebugMaskLib")));
  std::string  Uart = Join (WritableSymbolsOfArchive (Library ("DabrelUartLib", "DxeDabrelUartLib")));

  EXPECT_NE (Mask.find ("mActiveDebugMask"), std::string::npos) << Mask;
  EXPECT_NE (Uart.find ("mLocalUartWedged"), std::string::npos) << Uart;
}
