/** @file
  The images the cores load and unload, and what an unloaded image leaves
  behind.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

#include "Poison.hpp"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace Sim {

namespace {

struct Range {
  uintptr_t    Start;
  uintptr_t    End;
};

///
/// The loaded segments of the test executable (the first object the
/// dynamic loader reports), found once.
///
const std::vector<Range> &
ExecutableSegments ()
{
  static std::vector<Range>  Segments;
  static bool                Found = false;

  if (!Found) {
    dl_iterate_phdr (
      [] (struct dl_phdr_info *Info, size_t, void *Data) -> int {
      auto  *Out = static_cast<std::vector<Range> *>(Data);

      for (ElfW (Half) Index = 0; Index < Info->dlpi_phnum; Index++) {
        const ElfW (Phdr) &Header = Info->dlpi_phdr[Index];

        if (Header.p_type == PT_LOAD) {
          uintptr_t  Start = (uintptr_t)Info->dlpi_addr + (uintptr_t)Header.p_vaddr;

          Out->push_back ({ Start, Start + (uintptr_t)Header.p_memsz });
        }
      }

      return 1;     // The executable comes first; nothing after it.
    },
      &Segments
      );
    Found = true;
    if (Segments.empty ()) {
      Fatal ("the test executable's segments were not found");
    }
  }

  return Segments;
}

std::vector<uint8_t>
ReadFile (const std::string &Path)
{
  std::vector<uint8_t>  Bytes;
  std::FILE             *File = std::fopen (Path.c_str (), "rb");

  if (File != nullptr) {
    std::fseek (File, 0, SEEK_END);
    Bytes.resize ((size_t)std::ftell (File));
    std::fseek (File, 0, SEEK_SET);
    Bytes.resize (std::fread (Bytes.data (), 1, Bytes.size (), File));
    std::fclose (File);
  }

  return Bytes;
}

/// Names of instrumentation data a sanitizer or coverage build adds.
bool
IsInstrumentation (const char *Name)
{
  for (const char *Prefix : { "__gcov", "__asan", "__odr_asan", "__ubsan", ".L" }) {
    if (std::strncmp (Name, Prefix, std::strlen (Prefix)) == 0) {
      return true;
    }
  }

  return false;
}

/// One writable object symbol of an ELF file: its source file (the STT_FILE
/// before it; "" for a global, which has none) and name.
struct ObjectSymbol {
  std::string    File;
  std::string    Name;
  const Elf64_Sym    *Symbol;
  const Elf64_Shdr   *Section;
};

///
/// The defined object symbols in writable, allocated sections of the ELF
/// file Elf (Size bytes), instrumentation left out.
///
std::vector<ObjectSymbol>
WritableObjects (const uint8_t *Elf, size_t Size)
{
  std::vector<ObjectSymbol>  Out;

  if ((Size < sizeof (Elf64_Ehdr)) || (std::memcmp (Elf, ELFMAG, SELFMAG) != 0) || (Elf[EI_CLASS] != ELFCLASS64)) {
    return Out;
  }

  const auto  *Header = reinterpret_cast<const Elf64_Ehdr *>(Elf);

  if ((Header->e_shoff == 0) || (Header->e_shoff + (size_t)Header->e_shnum * sizeof (Elf64_Shdr) > Size)) {
    return Out;
  }

  const auto  *Sections = reinterpret_cast<const Elf64_Shdr *>(Elf + Header->e_shoff);

  for (unsigned S = 0; S < Header->e_shnum; S++) {
    if ((Sections[S].sh_type != SHT_SYMTAB) || (Sections[S].sh_link >= Header->e_shnum)) {
      continue;
    }

    const auto  *Symbols = reinterpret_cast<const Elf64_Sym *>(Elf + Sections[S].sh_offset);
    const char  *Names   = reinterpret_cast<const char *>(Elf + Sections[Sections[S].sh_link].sh_offset);
    size_t      Count    = Sections[S].sh_size / sizeof (Elf64_Sym);
    std::string File;

    for (size_t Index = 0; Index < Count; Index++) {
      const Elf64_Sym  &Sym  = Symbols[Index];
      const char       *Name = Names + Sym.st_name;

      if (ELF64_ST_TYPE (Sym.st_info) == STT_FILE) {
        File = Name;
        continue;
      }

      if ((ELF64_ST_TYPE (Sym.st_info) != STT_OBJECT) || (Sym.st_size == 0) || (Sym.st_shndx == SHN_UNDEF) ||
          (Sym.st_shndx >= Header->e_shnum) || IsInstrumentation (Name))
      {
        continue;
      }

      const Elf64_Shdr  &Section = Sections[Sym.st_shndx];

      if (((Section.sh_flags & SHF_WRITE) == 0) || ((Section.sh_flags & SHF_ALLOC) == 0)) {
        continue;
      }

      Out.push_back ({ (ELF64_ST_BIND (Sym.st_info) == STB_LOCAL) ? File : "", Name, &Sym, &Section });
    }
  }

  return Out;
}

///
/// Call Visit for each ELF member of the ar archive Bytes.
///
template <typename Visitor>
void
ForEachMember (const std::vector<uint8_t> &Bytes, Visitor Visit)
{
  static const char  Magic[] = "!<arch>\n";
  size_t             At      = sizeof (Magic) - 1;

  if ((Bytes.size () < At) || (std::memcmp (Bytes.data (), Magic, At) != 0)) {
    return;
  }

  while (At + 60 <= Bytes.size ()) {
    const char  *Member = reinterpret_cast<const char *>(Bytes.data () + At);
    size_t      Size    = std::strtoul (std::string (Member + 48, 10).c_str (), nullptr, 10);

    At += 60;
    if (At + Size > Bytes.size ()) {
      return;
    }

    //
    // Members lie at even offsets only: each is parsed from an aligned copy.
    //
    std::vector<uint64_t>  Aligned ((Size + 7) / 8);

    std::memcpy (Aligned.data (), Bytes.data () + At, Size);
    Visit (reinterpret_cast<const uint8_t *>(Aligned.data ()), Size);
    At += Size + (Size & 1);
  }
}

///
/// One writable object of the image's data: where it lies and its bytes as
/// the executable file holds them (zero for .bss).
///
struct ImageObject {
  uint8_t                 *Address;
  std::vector<uint8_t>    Initial;
};

///
/// The image's data: the writable objects that the firmware libraries
/// linked into the executable define, found once. The libraries are the
/// archives of DabrelPkg's and MdePkg's library instances in the build
/// tree beside the executable, but for MdePkg's host BaseLib, whose data is
/// the simulated processor's (interrupt flag, MSRs, control registers). A
/// static object is matched by its source file and name, a global one by
/// its name.
///
const std::vector<ImageObject> &
ImageData ()
{
  static std::vector<ImageObject>  Objects;
  static bool                      Found = false;

  if (Found) {
    return Objects;
  }

  Found = true;

  char     Path[PATH_MAX];
  ssize_t  Length = readlink ("/proc/self/exe", Path, sizeof (Path) - 1);

  if (Length <= 0) {
    Fatal ("cannot find the test executable");
  }

  Path[Length] = '\0';

  const std::filesystem::path             Exe (Path);
  std::set<std::pair<std::string, std::string>>  Statics;
  std::set<std::string>                   Globals;
  unsigned                                Archives = 0;

  for (const char *Package : { "DabrelPkg", "MdePkg" }) {
    std::error_code  Error;
    auto             Root = Exe.parent_path () / Package / "Library";

    if (!std::filesystem::is_directory (Root, Error)) {
      continue;
    }

    for (const auto &Entry : std::filesystem::recursive_directory_iterator (Root, Error)) {
      const auto  &P = Entry.path ();

      if ((P.extension () != ".lib") || (P.parent_path ().filename () != "OUTPUT") || (P.stem () == "UnitTestHostBaseLib")) {
        continue;
      }

      Archives++;
      ForEachMember (
        ReadFile (P.string ()),
        [&] (const uint8_t *Member, size_t Size) {
        for (const ObjectSymbol &O : WritableObjects (Member, Size)) {
          if (O.File.empty ()) {
            Globals.insert (O.Name);
          } else {
            Statics.insert ({ O.File, O.Name });
          }
        }
      }
        );
    }
  }

  if (Archives == 0) {
    Fatal ("no firmware library archives beside %s", Path);
  }

  std::vector<uint8_t>  File = ReadFile (Path);
  intptr_t              Bias = 0;

  dl_iterate_phdr (
    [] (struct dl_phdr_info *Info, size_t, void *Data) -> int {
    *static_cast<intptr_t *>(Data) = (intptr_t)Info->dlpi_addr;
    return 1;
  },
    &Bias
    );

  for (const ObjectSymbol &O : WritableObjects (File.data (), File.size ())) {
    bool  Mine = O.File.empty () ? (Globals.count (O.Name) != 0) : (Statics.count ({ O.File, O.Name }) != 0);

    if (!Mine) {
      continue;
    }

    ImageObject  Object{ reinterpret_cast<uint8_t *>(O.Symbol->st_value + Bias), std::vector<uint8_t>(O.Symbol->st_size, 0) };

    if (O.Section->sh_type != SHT_NOBITS) {
      size_t  Offset = O.Section->sh_offset + (O.Symbol->st_value - O.Section->sh_addr);

      if (Offset + O.Symbol->st_size > File.size ()) {
        Fatal ("object %s lies outside the executable file", O.Name.c_str ());
      }

      std::memcpy (Object.Initial.data (), File.data () + Offset, O.Symbol->st_size);
    }

    Objects.push_back (std::move (Object));
  }

  if (Objects.empty ()) {
    Fatal ("no data of the firmware libraries found in the executable");
  }

  return Objects;
}

//
// The objects are written without AddressSanitizer's checks: under it a
// global is followed by a redzone, which the symbol's size leaves out.
//
__attribute__ ((no_sanitize ("address")))
void
WriteObject (uint8_t *To, const uint8_t *From, uint8_t Fill, size_t Count)
{
  for (size_t Index = 0; Index < Count; Index++) {
    ((volatile uint8_t *)To)[Index] = (From != nullptr) ? From[Index] : Fill;
  }
}

} // namespace

void
Images::FreshData ()
{
  for (const ImageObject &O : ImageData ()) {
    WriteObject (O.Address, O.Initial.data (), 0, O.Initial.size ());
  }
}

void
Images::FillData ()
{
  for (const ImageObject &O : ImageData ()) {
    WriteObject (O.Address, nullptr, 0xAF, O.Initial.size ());
  }
}

size_t
Images::DataObjects ()
{
  return ImageData ().size ();
}

Images::Images () : mFreed (FreedMemorySize, 0xAF)
{
  SIM_POISON (mFreed.data (), mFreed.size ());
}

Images::~Images ()
{
  SIM_UNPOISON (mFreed.data (), mFreed.size ());
}

bool
Images::InImage (const void *Address)
{
  uintptr_t  At = (uintptr_t)Address;

  for (const Range &R : ExecutableSegments ()) {
    if ((At >= R.Start) && (At < R.End)) {
      return true;
    }
  }

  return false;
}

const Images::Record &
Images::Of (ImageId Id) const
{
  if ((Id == 0) || (Id > mImages.size ())) {
    Fatal ("no image %u", Id);
  }

  return mImages[Id - 1];
}

ImageState
Images::State (ImageId Id) const
{
  return Of (Id).State;
}

std::string
Images::Name (ImageId Id) const
{
  return Of (Id).Name;
}

EFI_HANDLE
Images::Handle (ImageId Id) const
{
  return Of (Id).Handle;
}

EFI_HANDLE
Images::Load (const std::string &Name)
{
  Platform  &P = Current ();
  Record    R;

  if (mRunning != 0) {
    Fatal ("image %s loaded while %s runs", Name.c_str (), Of (mRunning).Name.c_str ());
  }

  R.Name = Name;
  if (mImages.empty ()) {
    R.Handle = P.ImageHandle;
    R.Loaded = &P.LoadedImage;
  } else {
    R.Info  = std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>();
    *R.Info = EFI_LOADED_IMAGE_PROTOCOL{};
    R.Info->Revision      = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    R.Info->SystemTable   = P.St ();
    R.Info->ImageCodeType = P.LoadedImage.ImageCodeType;
    R.Info->ImageDataType = P.LoadedImage.ImageDataType;
    R.Loaded              = R.Info.get ();
    if (EFI_ERROR (P.Protocols.Install (&R.Handle, gEfiLoadedImageProtocolGuid, R.Loaded))) {
      Fatal ("cannot install the Loaded Image protocol of image %s", Name.c_str ());
    }
  }

  mImages.push_back (std::move (R));
  mRunning = (ImageId)mImages.size ();
  FreshData ();
  return mImages.back ().Handle;
}

void
Images::StayResident ()
{
  if (mRunning == 0) {
    Fatal ("StayResident with no image running");
  }

  mImages[mRunning - 1].State = ImageState::Resident;
  mRunning                    = 0;
}

void
Images::Unload ()
{
  Platform  &P = Current ();

  if (mRunning == 0) {
    Fatal ("Unload with no image running");
  }

  ImageId  Id = mRunning;
  Record   &R = mImages[Id - 1];

  //
  // The core's own part: the image handle loses its Loaded Image protocol
  // (the handle goes away unless the image left other protocols on it).
  //
  if (EFI_ERROR (P.Protocols.Uninstall (R.Handle, gEfiLoadedImageProtocolGuid, R.Loaded))) {
    Fatal ("image %s lost its Loaded Image protocol before it was unloaded", R.Name.c_str ());
  }

  R.State  = ImageState::Unloaded;
  mRunning = 0;
  FillData ();

  for (const EFI_GUID &Guid : P.System.RetireImage (Id, mFreed.data ())) {
    Fault (Id, "configuration table entry " + GuidText (Guid) + ", left pointing into the image,");
  }
}

void
Images::Fault (ImageId Owner, const std::string &What)
{
  mFaults.push_back (What + " of unloaded image " + Of (Owner).Name);
}

bool
Images::MayCall (ImageId Owner, const std::string &What)
{
  if ((Owner == 0) || (Of (Owner).State != ImageState::Unloaded)) {
    return true;
  }

  Fault (Owner, What + ", called,");
  return false;
}

VOID *
Images::HandOut (ImageId Owner, VOID *Interface, const std::string &What)
{
  if ((Owner == 0) || (Of (Owner).State != ImageState::Unloaded)) {
    return Interface;
  }

  Fault (Owner, What + ", handed out by a lookup,");
  return InImage (Interface) ? static_cast<VOID *>(mFreed.data ()) : Interface;
}

std::vector<std::string>
Images::TakeFaults ()
{
  return std::exchange (mFaults, {});
}

} // namespace Sim
