/** @file
  Self-tests of the images the platform loads and unloads, and of the
  protocol notifications of the boot services: what an unloaded image left
  registered is never called nor handed out unnoticed, and what it removed,
  or what belongs to the platform or to a resident image, is untouched.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>
#include <Bench/LibraryConstructors.hpp>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <string>
#include <vector>

using namespace Sim;

namespace {

const EFI_GUID  mGroup     = { 0x7A11C0DE, 0x0001, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };
EFI_GUID        mProtocolA = { 0x7A11C0DE, 0x0002, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };
EFI_GUID        mProtocolB = { 0x7A11C0DE, 0x0003, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };

/// Interfaces and tables in the image's memory (the test executable).
UINT64  mImageInterface[4];
UINT64  mImageTable[4];

std::vector<std::string>  mCalls;

VOID EFIAPI
Note (EFI_EVENT Event, VOID *Context)
{
  mCalls.push_back (static_cast<const char *>(Context));
}

} // namespace

class ImageTest : public Bench::BenchTest {
protected:
  void SetUp () override
  {
    mCalls.clear ();
  }

  EFI_BOOT_SERVICES *Bs () { return Platform.Boot.Table (); }

  /// A TPL_CALLBACK event in mGroup (or none) whose notification notes Name.
  EFI_EVENT Event (const char *Name, bool InGroup)
  {
    EFI_EVENT  Ev = nullptr;

    EXPECT_EQ (Bs ()->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Note, const_cast<char *>(Name), InGroup ? &mGroup : nullptr, &Ev), EFI_SUCCESS);
    return Ev;
  }
};

//
// Events: an unloaded image's notifications, reached by a group signal, a
// signal of the event and a protocol installation, are faults and are not
// called; one it closed before it was unloaded is forgotten; the
// platform's and a resident image's still run.
//
TEST_F (ImageTest, UnloadedImagesNotificationsAreFaultsAndNotCalled) {
  EFI_EVENT  Platforms = Event ("platform", true);

  Platform.Images.Load ("Resident");
  EFI_EVENT  Residents = Event ("resident", true);

  Platform.Images.StayResident ();

  Platform.Images.Load ("Failed");
  EFI_EVENT  InGroup  = Event ("failed group", true);
  EFI_EVENT  Plain    = Event ("failed plain", false);
  EFI_EVENT  Notify   = Event ("failed notify", false);
  EFI_EVENT  Closed   = Event ("failed closed", true);
  VOID       *Reg     = nullptr;

  ASSERT_EQ (Bs ()->RegisterProtocolNotify (&mProtocolA, Notify, &Reg), EFI_SUCCESS);
  ASSERT_EQ (Bs ()->CloseEvent (Closed), EFI_SUCCESS);
  Platform.Images.Unload ();

  EXPECT_EQ (Platform.Events.Find (InGroup)->Owner, 2u);
  EXPECT_EQ (Platform.Events.Find (Platforms)->Owner, 0u);
  EXPECT_EQ (Platform.Events.Find (Residents)->Owner, 1u);

  Platform.Events.SignalGroup (mGroup);
  EXPECT_EQ (Bs ()->SignalEvent (Plain), EFI_SUCCESS);

  EFI_HANDLE  Handle = nullptr;

  ASSERT_EQ (Bs ()->InstallProtocolInterface (&Handle, &mProtocolA, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);

  EXPECT_EQ (mCalls, (std::vector<std::string>{ "platform", "resident" }));
  EXPECT_EQ (Platform.Events.Find (InGroup)->Notifies, 0u);
  EXPECT_EQ (Platform.Events.Find (Plain)->Notifies, 0u);
  EXPECT_EQ (Platform.Events.Find (Notify)->Notifies, 0u);

  const std::vector<std::string>  Faults = Platform.Images.TakeFaults ();

  ASSERT_EQ (Faults.size (), 3u);
  for (const std::string &F : Faults) {
    EXPECT_NE (F.find ("called"), std::string::npos) << F;
    EXPECT_NE (F.find ("of unloaded image Failed"), std::string::npos) << F;
  }

  EXPECT_NE (Faults[0].find ("in group " + GuidText (mGroup)), std::string::npos) << Faults[0];
}

//
// Interfaces: a lookup through the services that finds an unloaded
// image's interface is a fault; one in the image's memory reads as the
// fill pattern, one in pool is the pool block. One the image removed is
// not found. The tests' own view records nothing. The image handle lost
// its Loaded Image protocol.
//
TEST_F (ImageTest, LookupOfAnUnloadedImagesInterfaceIsAFault) {
  VOID  *Pool = nullptr;

  ASSERT_EQ (Bs ()->AllocatePool (EfiBootServicesData, 64, &Pool), EFI_SUCCESS);

  EFI_HANDLE  Image       = Platform.Images.Load ("Failed");
  EFI_HANDLE  Other       = nullptr;
  static EFI_GUID  Removed = { 0x7A11C0DE, 0x0004, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };

  EXPECT_EQ (Image, Platform.ImageHandle);
  ASSERT_EQ (Bs ()->InstallProtocolInterface (&Image, &mProtocolA, EFI_NATIVE_INTERFACE, mImageInterface), EFI_SUCCESS);
  ASSERT_EQ (Bs ()->InstallMultipleProtocolInterfaces (&Other, &mProtocolB, Pool, &Removed, &mImageInterface[1], nullptr), EFI_SUCCESS);
  ASSERT_EQ (Bs ()->UninstallProtocolInterface (Other, &Removed, &mImageInterface[1]), EFI_SUCCESS);
  Platform.Images.Unload ();

  EXPECT_EQ (Platform.Protocols.Interface (Image, gEfiLoadedImageProtocolGuid), nullptr);
  EXPECT_EQ (Platform.Protocols.Interface (Image, mProtocolA), mImageInterface);
  EXPECT_TRUE (Platform.Images.Faults ().empty ()) << "the tests' own view is not a lookup";

  VOID  *Found = nullptr;

  EXPECT_EQ (Bs ()->LocateProtocol (&mProtocolA, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, Platform.Images.FreedMemory ());
  EXPECT_EQ (Bs ()->HandleProtocol (Other, &mProtocolB, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, Pool);
  EXPECT_EQ (Bs ()->LocateProtocol (&Removed, nullptr, &Found), EFI_NOT_FOUND);

  const std::vector<std::string>  Faults = Platform.Images.TakeFaults ();

  ASSERT_EQ (Faults.size (), 2u);
  EXPECT_NE (Faults[0].find ("protocol interface of " + GuidText (mProtocolA) + ", handed out"), std::string::npos) << Faults[0];
  EXPECT_NE (Faults[1].find ("protocol interface of " + GuidText (mProtocolB) + ", handed out"), std::string::npos) << Faults[1];

#ifndef __SANITIZE_ADDRESS__
  //
  // What the pattern block holds (under AddressSanitizer it is poisoned,
  // and this read would be reported, as it should be).
  //
  const uint8_t  *Bytes = static_cast<const uint8_t *>(Platform.Images.FreedMemory ());

  EXPECT_EQ (std::vector<uint8_t>(Bytes, Bytes + Images::FreedMemorySize), std::vector<uint8_t>(Images::FreedMemorySize, 0xAF));
#endif
}

//
// Configuration table entries: one into the image's memory is a fault at
// the unload and points at the pattern from then on; one into pool, as the
// boot's shared records are, is kept as it is, and so is one the test made
// while the image ran.
//
TEST_F (ImageTest, ConfigurationTableEntriesIntoTheImageAreRetired) {
  static EFI_GUID  InImage  = { 0x7A11C0DE, 0x0005, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };
  static EFI_GUID  InPool   = { 0x7A11C0DE, 0x0006, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };
  VOID             *Pool    = nullptr;

  ASSERT_EQ (Bs ()->AllocatePool (EfiBootServicesData, 64, &Pool), EFI_SUCCESS);
  Platform.Images.Load ("Failed");
  ASSERT_EQ (Bs ()->InstallConfigurationTable (&InImage, mImageTable), EFI_SUCCESS);
  ASSERT_EQ (Bs ()->InstallConfigurationTable (&InPool, Pool), EFI_SUCCESS);
  Platform.Images.Unload ();

  EXPECT_EQ (Platform.System.Find (InImage), Platform.Images.FreedMemory ());
  EXPECT_EQ (Platform.System.Find (InPool), Pool);

  const std::vector<std::string>  Faults = Platform.Images.TakeFaults ();

  ASSERT_EQ (Faults.size (), 1u);
  EXPECT_NE (Faults[0].find ("configuration table entry " + GuidText (InImage)), std::string::npos) << Faults[0];
}

//
// A later image gets a handle of its own with its Loaded Image protocol;
// the first image's handle, with nothing left on it, is gone.
//
TEST_F (ImageTest, LaterImageGetsAHandleOfItsOwn) {
  EFI_HANDLE  First = Platform.Images.Load ("First");

  Platform.Images.Unload ();
  EXPECT_FALSE (Platform.Protocols.IsHandle (First));

  EFI_HANDLE  Later = Platform.Images.Load ("Later");

  EXPECT_NE (Later, First);
  EXPECT_EQ (Platform.Images.Running (), 2u);
  EXPECT_EQ (Platform.Images.Name (2), "Later");

  auto  *Info = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Platform.Protocols.Interface (Later, gEfiLoadedImageProtocolGuid));

  ASSERT_NE (Info, nullptr);
  EXPECT_EQ (Info->SystemTable, Platform.St ());
  EXPECT_EQ (Info->Revision, (UINT32)EFI_LOADED_IMAGE_PROTOCOL_REVISION);
  EXPECT_EQ (Platform.Protocols.OwnerOf (Later, gEfiLoadedImageProtocolGuid), 0u) << "the core installs it, not the image";
  Platform.Images.StayResident ();
  EXPECT_EQ (Platform.Images.State (2), ImageState::Resident);
  EXPECT_EQ (Platform.Images.State (1), ImageState::Unloaded);
}

//
// The image's data: the load-time values at Load, the fill pattern after
// Unload, load-time values again for the next image. The simulated
// processor's state, which the host BaseLib keeps, is not the image's.
//
TEST_F (ImageTest, ImageDataIsFreshAtLoadAndThePatternAfterUnload) {
  EXPECT_GT (Images::DataObjects (), 0u);

  EFI_HANDLE  First = Platform.Images.Load ("First");

  EXPECT_EQ (gBS, nullptr);
  EXPECT_EQ (mDebugHookInterface, nullptr);
  ASSERT_EQ (UefiBootServicesTableLibConstructor (First, Platform.St ()), EFI_SUCCESS);
  mDebugHookInterface = reinterpret_cast<DEBUG_HOOK_PROTOCOL *>(mImageInterface);
  EXPECT_EQ (gBS, Platform.Boot.Table ());
  Platform.Images.Unload ();

  EXPECT_EQ ((uintptr_t)gBS, (uintptr_t)0xAFAFAFAFAFAFAFAFull);
  EXPECT_EQ ((uintptr_t)mDebugHookInterface, (uintptr_t)0xAFAFAFAFAFAFAFAFull);

  Platform.Images.Load ("Later");
  EXPECT_EQ (gBS, nullptr);
  EXPECT_EQ (mDebugHookInterface, nullptr);

  DisableInterrupts ();
  EXPECT_FALSE (Platform.Cpu.InterruptsEnabled ()) << "the processor's state went with the image's data";
  EnableInterrupts ();
  EXPECT_TRUE (GetInterruptState ());
  Platform.Images.StayResident ();
}

//
// RegisterProtocolNotify: the event is signalled at each installation of
// the protocol (once for a call that installs several, after all are in
// place); LocateProtocol by the registration walks the protocol's
// interfaces from the first ever installed, one per call; a closed event
// is no longer signalled.
//
TEST_F (ImageTest, ProtocolNotifyIsSignalledAtEachInstallationAndWalksTheInterfaces) {
  static UINT64  Interfaces[3];
  EFI_HANDLE     First = nullptr, Second = nullptr, Third = nullptr;

  ASSERT_EQ (Bs ()->InstallProtocolInterface (&First, &mProtocolA, EFI_NATIVE_INTERFACE, &Interfaces[0]), EFI_SUCCESS);

  EFI_EVENT  Ev  = Event ("notify", false);
  VOID       *Reg = nullptr;

  ASSERT_EQ (Bs ()->RegisterProtocolNotify (&mProtocolA, Ev, &Reg), EFI_SUCCESS);
  EXPECT_EQ (Bs ()->RegisterProtocolNotify (nullptr, Ev, &Reg), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs ()->RegisterProtocolNotify (&mProtocolA, nullptr, &Reg), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs ()->RegisterProtocolNotify (&mProtocolA, Ev, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (mCalls.empty ()) << "registering signals nothing";

  ASSERT_EQ (Bs ()->InstallMultipleProtocolInterfaces (&Second, &mProtocolB, &Interfaces[2], &mProtocolA, &Interfaces[1], nullptr), EFI_SUCCESS);
  EXPECT_EQ (mCalls, (std::vector<std::string>{ "notify" }));

  VOID  *Found = nullptr;

  EXPECT_EQ (Bs ()->LocateProtocol (&mProtocolA, Reg, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &Interfaces[0]);
  EXPECT_EQ (Bs ()->LocateProtocol (&mProtocolA, Reg, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &Interfaces[1]);
  EXPECT_EQ (Bs ()->LocateProtocol (&mProtocolA, Reg, &Found), EFI_NOT_FOUND);
  EXPECT_EQ (Found, nullptr);

  ASSERT_EQ (Bs ()->CloseEvent (Ev), EFI_SUCCESS);
  ASSERT_EQ (Bs ()->InstallProtocolInterface (&Third, &mProtocolA, EFI_NATIVE_INTERFACE, &Interfaces[2]), EFI_SUCCESS);
  EXPECT_EQ (mCalls.size (), 1u) << "a closed event was signalled";
}
