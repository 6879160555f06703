/** @file
  The images the cores load and unload, and what an unloaded image leaves
  behind.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

#include "Poison.hpp"

#include <link.h>

#include <cstdint>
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

} // namespace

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
