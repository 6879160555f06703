/** @file
  The images the cores load and unload, and what an unloaded image leaves
  behind.

  The DXE core and the SMM core run a driver's entry point, library
  constructors first (UefiDriverEntryPoint). When the entry returns an
  error, the image's library destructors run (the generated
  ProcessLibraryDestructorList) and the core then frees the image's memory:
  the DXE core in CoreUnloadAndCloseImage, which also removes the Loaded
  Image protocol from the image handle; the SMM core with SmmFreePages of
  the image's SMRAM, removing the Loaded Image protocols too. A UEFI
  application is unloaded the same way whenever it returns. The next image
  is loaded into that memory. Anything the image registered that still
  points into it is then a pointer into another image's code and data.

  Which registrations are the image's. The code under test is one copy in
  the test executable, so the bench cannot tell the image from the bench by
  address alone. It goes by time: between Load and the end of the image's
  stay (StayResident, or Unload after its destructors) only the image's code
  runs, so every registration made then is the image's:
    - events (CreateEvent, CreateEventEx), whose notification functions are
      its code;
    - protocol interfaces it installs, in the DXE handle database and in
      SMM's;
    - SMM protocol notifications (SmmRegisterProtocolNotify);
    - configuration table entries it installs whose table lies in the
      image's own memory (the test executable's loaded segments, where the
      library's globals are). A table in pool or pages outlives the image,
      as with the real cores, which free only the image's own pages: the
      boot's shared records (the UART state record, the memory log) are
      such tables.
  Set-up a test makes before Load, and anything the platform itself makes,
  belongs to no image. Registrations a resident image makes later (from
  its notifications) belong to none either: it stays loaded.

  How the freed memory shows. After Unload every such registration that is
  still in place is a dangling pointer, and the platform treats each use as
  the fault it is, recorded in Faults (the bench fixture fails the test on
  any):
    - a notification of such an event (signal, group signal, protocol
      notify event) or an SMM protocol notification is not called: the
      call would jump into the next image's code;
    - a lookup that finds such an interface (LocateProtocol, HandleProtocol,
      SmmLocateProtocol, SmmHandleProtocol) hands out, for an interface in
      the image's memory, a block of the fill pattern 0xAF instead (what
      the DXE core leaves in freed pages when its debug properties clear
      memory, PcdDebugClearMemoryValue; poisoned under AddressSanitizer,
      so any read of it is reported), and for one in pool the pool block,
      whose function members point into the freed code;
    - a configuration table entry into the image is faulted when the image
      is unloaded (any reader reads the table without a service the bench
      could watch) and points at the pattern block from then on.
  A registration the image's destructors removed is gone and nothing is
  faulted; so is one removed later, before it is used.

  The image's own data. The code under test has one copy of its data in
  the executable: the writable objects of the firmware libraries linked
  into it (the archives of DabrelPkg's and MdePkg's library instances in
  the build tree beside it; MdePkg's host BaseLib, whose data is the
  simulated processor's, is left out). Load gives them the values the
  executable file holds, as a loader copies an image's data from its file,
  and Unload fills them with 0xAF: a later image is the same code loaded
  again with data of its own, which knows nothing of the first but what it
  finds in the boot's shared records; code of the unloaded image run
  before another is loaded meets the pattern. (Data is one copy: an image
  loaded after a resident one gives the resident one's code fresh data
  too, so a test whose resident image's code must run on with its own
  loads no image after it.) Load also gives a later image a fresh image
  handle with its own Loaded Image protocol.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Sim {

/// An image of the platform: 1 for the first loaded, 0 for none.
using ImageId = unsigned;

enum class ImageState {
  Running,    ///< Loaded; its constructors, entry or destructors run.
  Resident,   ///< Its entry succeeded and it stays.
  Unloaded    ///< Freed by the core.
};

class Images {
public:
  static constexpr size_t  FreedMemorySize = EFI_PAGE_SIZE;

  Images ();
  ~Images ();
  Images (const Images &) = delete;
  Images &operator= (const Images &) = delete;

  ///
  /// The core loads an image and is about to call its entry point. The
  /// first image of a platform is the one the platform was built with
  /// (Platform::ImageHandle); each later one gets a new handle with a
  /// Loaded Image protocol of its own. Returns the image handle. Only one
  /// image runs at a time.
  ///
  EFI_HANDLE Load (const std::string &Name);

  /// The running image's entry succeeded: it stays, with what it registered.
  void StayResident ();

  ///
  /// The core frees the running image, after its destructors ran: the
  /// Loaded Image protocol leaves the image handle, and everything the
  /// image registered that is still in place points into freed memory.
  ///
  void Unload ();

  /// The image whose code runs now, or 0.
  ImageId Running () const { return mRunning; }

  ImageState State (ImageId Id) const;

  /// Whether Owner is an image that was unloaded (0, no image, never is).
  bool Unloaded (ImageId Owner) const
  {
    return (Owner != 0) && (Owner <= mImages.size ()) && (mImages[Owner - 1].State == ImageState::Unloaded);
  }
  std::string Name (ImageId Id) const;
  EFI_HANDLE Handle (ImageId Id) const;

  /// Whether Address lies in the image's memory (the test executable).
  static bool InImage (const void *Address);

  ///
  /// A registration of Owner is about to be called (What names it):
  /// FALSE, with a fault recorded, when Owner is unloaded.
  ///
  bool MayCall (ImageId Owner, const std::string &What);

  ///
  /// An interface of Owner is about to be handed out by a lookup (What
  /// names it): Interface itself, or, when Owner is unloaded, with a fault
  /// recorded, what the freed memory holds (see the file comment).
  ///
  VOID *HandOut (ImageId Owner, VOID *Interface, const std::string &What);

  /// Record a fault of an unloaded image's leftovers.
  void Fault (ImageId Owner, const std::string &What);

  /// Uses of what unloaded images left behind, one line each, in order.
  const std::vector<std::string> &Faults () const { return mFaults; }

  /// The faults so far, which are then forgotten (for a test that expects them).
  std::vector<std::string> TakeFaults ();

  /// The block that stands for freed image memory: FreedMemorySize bytes of 0xAF.
  const VOID *FreedMemory () const { return mFreed.data (); }

  /// Give the image's data its load-time values.
  static void FreshData ();

  /// Fill the image's data with 0xAF.
  static void FillData ();

  /// The writable objects that make up the image's data.
  static size_t DataObjects ();

private:
  struct Record {
    std::string                                   Name;
    EFI_HANDLE                                    Handle = nullptr;
    std::unique_ptr<EFI_LOADED_IMAGE_PROTOCOL>    Info;       ///< Later images' own.
    EFI_LOADED_IMAGE_PROTOCOL                     *Loaded = nullptr;
    ImageState                                    State   = ImageState::Running;
  };

  const Record &Of (ImageId Id) const;

  std::vector<Record>          mImages;
  ImageId                      mRunning = 0;
  std::vector<std::string>     mFaults;
  std::vector<uint8_t>         mFreed;
};

} // namespace Sim
