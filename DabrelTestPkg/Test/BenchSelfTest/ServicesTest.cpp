/** @file
  Self-tests of the fake firmware services.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>
#include <Bench/LibraryConstructors.hpp>
#include <Sim/DebugSinks.hpp>
#include <Sim/HobList.hpp>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <string>

using namespace Sim;

// Exercises the simulated firmware services through the interfaces firmware code uses, such as
// gBS, the PCD library, configuration tables and protocol members, and compares the outcome with
// what the simulation recorded. The Platform object of the fixture holds that state, from events
// and pool to PCD values, variables and the GCD map. SetUp has to bind the boot services table
// first, since test bodies call through gBS. Event tests share one static log, which Record
// appends to and the test clears before a comparison.
class ServicesTest : public Bench::BenchTest {
protected:
  void SetUp () override
  {
    // Points gBS at the simulated table. A fatal failure here keeps the test body from running
    // with gBS unbound.
    ASSERT_EQ (UefiBootServicesTableLibConstructor (Platform.ImageHandle, Platform.St ()), EFI_SUCCESS);
  }

  // Static because Record is a plain EFIAPI callback with no fixture pointer. It outlives a single
  // test, so clear it before comparing.
  static std::string  Log;

  // Appends "name@TPL " for one notification. Context must be a NUL-terminated string that is
  // still alive when the event fires; the nullptr contexts below are used only in creations that
  // are expected to fail.
  static VOID EFIAPI Record (EFI_EVENT Event, VOID *Context)
  {
    // Reads the TPL while the notification runs, so the log shows both order and level: 8 for
    // TPL_CALLBACK, 16 for TPL_NOTIFY.
    Log += std::string (static_cast<const char *>(Context)) + "@" + std::to_string (Current ().Events.Current ()) + " ";
  }
};

std::string  ServicesTest::Log;

TEST_F (ServicesTest, GroupNotificationsRunAboveTheCurrentTplOrAtRestore) {
  static const EFI_GUID  Group = { 0x1, 0x2, 0x3, { 4, 5, 6, 7, 8, 9, 10, 11 } };
  EFI_EVENT              Events[3];
  // Writable arrays, because the Context parameter is a non-const pointer and a string literal
  // would not convert to it.
  char                   Callback[] = "callback", Notify[] = "notify", Other[] = "other";

  // The lower-priority member is created first, so "notify" ahead of "callback" in the log proves
  // ordering by TPL and not by creation.
  ASSERT_EQ (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, Callback, &Group, &Events[0]), EFI_SUCCESS);
  ASSERT_EQ (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, Notify, &Group, &Events[1]), EFI_SUCCESS);
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, Other, &Events[2]), EFI_SUCCESS);

  // A notification runs at once only if its TPL is above the current one. Signalled at
  // TPL_CALLBACK (8), the 16 event runs immediately, while the 8 event stays pending until the TPL
  // drops back to TPL_APPLICATION (4).
  struct {
    EFI_TPL        At;
    std::string    Immediately;
    std::string    AfterRestore;
  } Cases[] = {
    { TPL_APPLICATION, "notify@16 callback@8 ", "" },
    { TPL_CALLBACK,    "notify@16 ",            "callback@8 " },
    { TPL_NOTIFY,      "",                      "notify@16 callback@8 " },
  };

  for (auto &C : Cases) {
    EFI_TPL  Old = gBS->RaiseTPL (C.At);

    Log.clear ();
    Platform.Events.SignalGroup (Group);
    EXPECT_EQ (Log, C.Immediately) << "at TPL " << C.At;
    // Drops what the signal itself ran, so the next comparison sees only what the restore
    // dispatched.
    Log.clear ();
    // Pending notifications above the restored level run before this returns, so the log can be
    // checked straight away.
    gBS->RestoreTPL (Old);
    EXPECT_EQ (Log, C.AfterRestore) << "at TPL " << C.At;
  }

  // SignalEvent of a group member signals the whole group; others alone.
  Log.clear ();
  gBS->SignalEvent (Events[0]);
  gBS->SignalEvent (Events[2]);
  // Signalling the callback member also ran the notify member, and ran it first. Events[2] has the
  // same TPL as that member but no group, so it adds only its own entry.
  EXPECT_EQ (Log, "notify@16 callback@8 other@16 ");
  // A closed event leaves its group: the signal below reaches the callback member alone.
  EXPECT_EQ (gBS->CloseEvent (Events[1]), EFI_SUCCESS);
  Log.clear ();
  Platform.Events.SignalGroup (Group);
  EXPECT_EQ (Log, "callback@8 ");
}

TEST_F (ServicesTest, CreateEventRejectsWhatTheDxeCoreRejects) {
  EFI_EVENT  Event;

  // Three invalid requests in turn: no notification function, a notify TPL that is not above
  // TPL_APPLICATION, and the signal and wait types combined.
  EXPECT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, nullptr, nullptr, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Record, nullptr, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_NOTIFY, Record, nullptr, &Event), EFI_INVALID_PARAMETER);
  // The arguments of the next call are valid, so its error can come only from the injected status.
  Platform.Events.FailNextCreate (EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, nullptr, &Event), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE (Platform.Events.All ().empty ());
  // Failed calls count too: three rejected plus one injected.
  EXPECT_EQ (Platform.Events.CreateCalls (), 4u);
}

TEST_F (ServicesTest, PoolAccountingAndInjectedFailure) {
  VOID  *A, *B;

  ASSERT_EQ (gBS->AllocatePool (EfiBootServicesData, 24, &A), EFI_SUCCESS);
  // Index 23 is the last of the 24 bytes requested, so the fill reaches the end of the allocation.
  EXPECT_EQ (static_cast<uint8_t *>(A)[23], Pool::FillByte);
  Platform.Pool.FailNext ();
  EXPECT_EQ (gBS->AllocatePool (EfiBootServicesData, 16, &B), EFI_OUT_OF_RESOURCES);
  // A failed allocation overwrites the caller's pointer with the poison address; PoisonIntact
  // below then tells whether anything wrote there.
  EXPECT_EQ (B, Platform.Pool.Poison ());
  EXPECT_EQ (Platform.Pool.Live (), 1u);
  EXPECT_EQ (gBS->FreePool (A), EFI_SUCCESS);
  EXPECT_EQ (Platform.Pool.Live (), 0u);
  // The record of A remains after it is freed; only the live count drops.
  EXPECT_EQ (Platform.Pool.Allocations ()[0].Size, 24u);
  EXPECT_EQ (Platform.Pool.Failed (), 1u);
  EXPECT_TRUE (Platform.Pool.PoisonIntact ());
}

TEST_F (ServicesTest, HandleBuffersAreCountedUntilFreed) {
  static const EFI_GUID  Protocol = { 0xAB, 0, 0, { 0 } };
  // A null handle asks the install call to create a new one.
  EFI_HANDLE             First = nullptr, Second = nullptr;
  // Never read: only their addresses matter, as two distinct interface pointers.
  int                    One, Two;
  UINTN                  Count;
  EFI_HANDLE             *Buffer;

  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&First, &Protocol, &One, nullptr), EFI_SUCCESS);
  ASSERT_EQ (gBS->InstallProtocolInterface (&Second, const_cast<EFI_GUID *>(&Protocol), EFI_NATIVE_INTERFACE, &Two), EFI_SUCCESS);
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, const_cast<EFI_GUID *>(&Protocol), nullptr, &Count, &Buffer), EFI_SUCCESS);
  ASSERT_EQ (Count, 2u);
  // Handles come back in the order they were installed.
  EXPECT_EQ (Buffer[0], First);
  EXPECT_EQ (Buffer[1], Second);
  EXPECT_EQ (Platform.Pool.LiveHandleBuffers (), 1u);
  gBS->FreePool (Buffer);
  EXPECT_EQ (Platform.Pool.LiveHandleBuffers (), 0u);

  VOID  *Found;

  EXPECT_EQ (gBS->LocateProtocol (const_cast<EFI_GUID *>(&Protocol), nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &One);
  // Removes the only protocol on First, which makes the handle itself cease to exist.
  EXPECT_EQ (gBS->UninstallMultipleProtocolInterfaces (First, &Protocol, &One, nullptr), EFI_SUCCESS);
  EXPECT_FALSE (Platform.Protocols.IsHandle (First));
  EXPECT_EQ (gBS->HandleProtocol (Second, const_cast<EFI_GUID *>(&Protocol), &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &Two);
  // Second already carries this protocol, so another instance is refused even though the interface
  // pointer differs.
  EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&Second, &Protocol, &One, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (ServicesTest, DxePcdLibReachesTheFakePcdProtocol) {
  // The slot reads as all ones until something sets it.
  EXPECT_EQ (LibPcdGetEx64 (&Platform::TableSlotSpace, Platform::TableSlotToken), MAX_UINT64);
  EXPECT_EQ (LibPcdSetEx64S (&Platform::TableSlotSpace, Platform::TableSlotToken, 0x1234), EFI_SUCCESS);
  EXPECT_EQ (Platform.TableSlot (), 0x1234u);
  EXPECT_FALSE (LibPcdGetExBool (&Platform::DebugSpace, Platform::UsbDebugToken));
  EXPECT_EQ (LibPcdSetEx64S (&Platform::TableSlotSpace, 0x1, 0), EFI_NOT_FOUND);

  // This local hides the fixture's static Log. It is limited to one token, so the Boolean read and
  // the refused set of token 0x1 are absent, leaving one get and one set.
  auto  Log = Platform.Pcd.LogOf (Platform::TableSlotSpace, Platform::TableSlotToken);

  ASSERT_EQ (Log.size (), 2u);
  EXPECT_FALSE (Log[0].IsSet);
  EXPECT_TRUE (Log[1].IsSet);
  EXPECT_EQ (Log[1].Value, 0x1234u);
}

TEST_F (ServicesTest, HobListLayout) {
  static const EFI_GUID  Name = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } };
  HobList                List;

  List.Handoff ().Guid (Name, { 1, 2, 3, 4, 5 }).Other (EFI_HOB_TYPE_MEMORY_ALLOCATION, 48).End ();
  Platform.System.InstallHobList (List);
  ASSERT_EQ (Platform.St ()->NumberOfTableEntries, 2u) << "the DXE Services Table, then the HOB list";

  auto  *Hob = static_cast<uint8_t *>(Platform.St ()->ConfigurationTable[1].VendorTable);
  std::vector<std::pair<UINT16, UINT16>>  Seen;

  // Steps by each header's own length, as a HOB consumer does, so a wrong length or a missing end
  // HOB would send the walk astray.
  for (;;) {
    auto  *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Hob);

    Seen.push_back ({ Header->HobType, Header->HobLength });
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      break;
    }

    Hob += Header->HobLength;
  }

  // The GUID HOB takes 8 bytes of header, 16 of GUID and 5 of data, 29 in all, rounded up to 32 to
  // keep the next HOB 8-byte aligned.
  EXPECT_EQ (
    Seen,
    (std::vector<std::pair<UINT16, UINT16>>{
    { EFI_HOB_TYPE_HANDOFF, sizeof (EFI_HOB_HANDOFF_INFO_TABLE) }, { EFI_HOB_TYPE_GUID_EXTENSION, 32 },
    { EFI_HOB_TYPE_MEMORY_ALLOCATION, 48 }, { EFI_HOB_TYPE_END_OF_HOB_LIST, 8 }
  })
    );
  // The data starts 24 bytes into the GUID HOB, after header and name; padding goes behind it.
  EXPECT_EQ (std::memcmp (static_cast<uint8_t *>(List.Data ()) + sizeof (EFI_HOB_HANDOFF_INFO_TABLE) + 24, "\1\2\3\4\5", 5), 0);
}

//
// The guarded copy that the mask tests walk: the same bytes, its last byte
// readable, and the first byte past it faulting at once (a walker that
// overruns the list must crash, not read what happens to follow).
//
TEST_F (ServicesTest, GuardedHobCopyFaultsOneBytePastItsEnd) {
  static const EFI_GUID  Name = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } };
  HobList                List;

  List.Handoff ().Guid (Name, { 1, 2, 3, 4 }).End ();
  // Volatile, so the compiler must perform the reads, including the one below whose value is
  // discarded.
  auto  *Copy = static_cast<volatile uint8_t *>(List.GuardedCopy ());

  ASSERT_NE (Copy, List.Data ());
  for (size_t Index = 0; Index < List.Size (); Index++) {
    ASSERT_EQ (Copy[Index], static_cast<uint8_t *>(List.Data ())[Index]) << "byte " << Index;
  }

  // The death test runs the read in a child process, so the fault does not end this test.
  EXPECT_DEATH ((void)Copy[List.Size ()], "");
}

//
// The simulated hook as its producer lays it out: WriteMessage at position
// 0 records the text up to the NUL and the length it was given,
// GetLevelMask at position 5 records its argument and returns LevelMask;
// neither takes the interface pointer, so the hook installed last answers.
//
TEST_F (ServicesTest, DebugHookRecordsCallsOfTheCurrentHook) {
  using WriteMessage = VOID (EFIAPI *)(CONST CHAR8 *, UINTN);
  using GetLevelMask = UINT32 (EFIAPI *)(UINT8);
  Sim::DebugHook  First;
  Sim::DebugHook  Second;
  VOID            *Found = nullptr;

  // Different masks, so the value returned tells which hook answered.
  First.LevelMask  = 0x80000040;
  Second.LevelMask = 0x00000002;
  ASSERT_EQ (First.Install (Platform.Protocols), EFI_SUCCESS);
  ASSERT_EQ (gBS->LocateProtocol (const_cast<EFI_GUID *>(&Sim::DebugHookProtocolGuid), nullptr, &Found), EFI_SUCCESS);
  ASSERT_EQ (Found, First.Protocol ());

  auto  Write = reinterpret_cast<WriteMessage>(First.Protocol ()->Member[Sim::DebugHook::WriteMessagePosition]);
  auto  Mask  = reinterpret_cast<GetLevelMask>(First.Protocol ()->Member[Sim::DebugHook::GetLevelMaskPosition]);

  // The length covers 'a', 'b', NUL, 'c' and 'd', while the recorded text stops at the NUL: "ab"
  // with length 5.
  Write ("ab\0cd", 5);
  EXPECT_EQ (Mask (3), 0x80000040u);
  ASSERT_EQ (First.Messages.size (), 1u);
  EXPECT_EQ (First.Messages[0].Text, "ab");
  EXPECT_EQ (First.Messages[0].Length, 5u);
  EXPECT_EQ (First.Messages[0].Tpl, (EFI_TPL)TPL_APPLICATION);
  EXPECT_EQ (First.MaskQueries, std::vector<UINT8>{ 3 });

  ASSERT_EQ (Second.Install (Platform.Protocols), EFI_SUCCESS);
  // Write and Mask were taken from First, yet the calls now land in Second, and First keeps its
  // single message.
  Write ("x", 1);
  EXPECT_EQ (Mask (0), 0x00000002u);
  EXPECT_EQ (First.Messages.size (), 1u);
  ASSERT_EQ (Second.Messages.size (), 1u);
  EXPECT_EQ (Second.Messages[0].Text, "x");
  EXPECT_EQ (Second.MaskQueries, std::vector<UINT8>{ 0 });
}

//
// A simulated Serial I/O device: found through the protocol database with
// its revision and device type, and Write records exactly BufferSize bytes,
// NULs included, leaving *BufferSize as it was.
//
TEST_F (ServicesTest, SerialIoDeviceRecordsEveryByteWritten) {
  Sim::SerialIoDevice  Device (0x00010001, &Sim::UsbSerialDeviceType);
  UINTN                Count   = 0;
  EFI_HANDLE           *Handles = nullptr;
  EFI_SERIAL_IO_PROTOCOL  *Io   = nullptr;

  ASSERT_EQ (Device.Install (Platform.Protocols), EFI_SUCCESS);
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiSerialIoProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ (Count, 1u);
  EXPECT_EQ (Handles[0], Device.Handle ());
  ASSERT_EQ (gBS->HandleProtocol (Handles[0], &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Io)), EFI_SUCCESS);
  // The buffer belongs to the caller, and is freed only after its handle has been used.
  gBS->FreePool (Handles);
  ASSERT_EQ (Io, Device.Protocol ());
  EXPECT_EQ (Io->Revision, 0x00010001u);
  EXPECT_TRUE (Sim::SameGuid (*Io->DeviceTypeGuid, Sim::UsbSerialDeviceType));

  CHAR8  Bytes[] = { 'a', 0, 'b', 'c' };
  UINTN  Size    = sizeof (Bytes);

  EXPECT_EQ (Io->Write (Io, &Size, Bytes), EFI_SUCCESS);
  EXPECT_EQ (Size, sizeof (Bytes));
  ASSERT_EQ (Device.Writes.size (), 1u);
  // The explicit length 4 is needed: built from the literal alone, the expected string would end
  // at the embedded NUL.
  EXPECT_EQ (Device.Writes[0].Bytes, std::string ("a\0bc", 4));
  EXPECT_EQ (Device.Writes[0].BufferSize, 4u);
}

TEST_F (ServicesTest, GetVariableFollowsTheStoreOrTheInjectedStatus) {
  static const EFI_GUID  Vendor = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } };
  CHAR16                 Name[] = { 'E', 'F', 'I', 'D', 'e', 'b', 'u', 'g', 0 };
  UINT64                 Data   = 0;
  // In and out: the buffer's capacity on entry, the variable's size after success.
  UINTN                  Size   = sizeof (Data);
  EFI_RUNTIME_SERVICES   *Rt    = Platform.St ()->RuntimeServices;

  EXPECT_EQ (Rt->GetVariable (Name, const_cast<EFI_GUID *>(&Vendor), nullptr, &Size, &Data), EFI_NOT_FOUND);
  Platform.Runtime.SetVariable (u"EFIDebug", Vendor, { 0x80, 0, 0, 0 });
  EXPECT_EQ (Rt->GetVariable (Name, const_cast<EFI_GUID *>(&Vendor), nullptr, &Size, &Data), EFI_SUCCESS);
  EXPECT_EQ (Size, 4u);
  // Only four bytes are copied, so the upper half of Data is still the zero it was initialized
  // with.
  EXPECT_EQ (Data, 0x80u);
  // The injected status wins although the variable is in the store.
  Platform.Runtime.GetVariableStatus = EFI_NOT_AVAILABLE_YET;
  EXPECT_EQ (Rt->GetVariable (Name, const_cast<EFI_GUID *>(&Vendor), nullptr, &Size, &Data), EFI_NOT_AVAILABLE_YET);
  ASSERT_EQ (Platform.Runtime.Queries ().size (), 3u);
  EXPECT_EQ (Platform.Runtime.Queries ()[1].Name, u"EFIDebug");
  EXPECT_TRUE (Platform.Runtime.Queries ()[1].AttributesNull);
  // Still 8 on the second query, so the earlier EFI_NOT_FOUND left Size alone.
  EXPECT_EQ (Platform.Runtime.Queries ()[1].DataSizeIn, 8u);
}

TEST_F (ServicesTest, BreakpointIsRecordedAndReturns) {
  IoWrite8 (PostCodePort::Port, 0xD2);
  CpuBreakpoint ();
  CpuBreakpoint ();
  // Reaching this line shows that both breakpoints returned.
  ASSERT_EQ (Platform.Cpu.Breakpoints ().size (), 2u);
  // Each breakpoint keeps the counts at the time it was hit; here the single POST code write came
  // before.
  EXPECT_EQ (Platform.Cpu.Breakpoints ()[0].PostCodes, 1u);
  EXPECT_EQ (Platform.Cpu.Breakpoints ()[0].TraceLength, 1u);
}

//
// The GCD memory map behind the DXE Services Table: the board's ranges, a
// range converted in the middle of another, and an address outside the
// processor's address space.
//
TEST_F (ServicesTest, GcdMemorySpaceDescriptor) {
  EFI_DXE_SERVICES                 *Dxe = static_cast<EFI_DXE_SERVICES *>(Platform.System.Find (gEfiDxeServicesTableGuid));
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR  D;

  ASSERT_EQ (Dxe, Platform.Dxe.Table ());
  // Splits the RAM range into three. The part above the page begins at 0x00101000 and runs to
  // 0x80000000, hence its length 0x7FEFF000.
  Platform.Dxe.SetType (0x00100000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo);

  // Addresses inside a range must give the whole range: 0x8FFFFFFC, in the last four bytes of the
  // reserved one, reports base 0x80000000. The map ends at 0x100000000 + 0xF00000000, which is
  // 1ULL << 36, so that address is the first one not found.
  const struct {
    uint64_t               Address;
    EFI_STATUS             Status;
    uint64_t               Base;
    uint64_t               Length;
    EFI_GCD_MEMORY_TYPE    Type;
  } Cases[] = {
    { 0x00000000,   EFI_SUCCESS,   0x00000000,  0x00100000,   EfiGcdMemoryTypeSystemMemory   },
    { 0x00100FFC,   EFI_SUCCESS,   0x00100000,  0x1000,       EfiGcdMemoryTypeMemoryMappedIo },
    { 0x00101000,   EFI_SUCCESS,   0x00101000,  0x7FEFF000,   EfiGcdMemoryTypeSystemMemory   },
    { 0x8FFFFFFC,   EFI_SUCCESS,   0x80000000,  0x10000000,   EfiGcdMemoryTypeReserved       },
    { 0x90000000,   EFI_SUCCESS,   0x90000000,  0x6EC00000,   EfiGcdMemoryTypeNonExistent    },
    { 0xFED40000,   EFI_SUCCESS,   0xFEC00000,  0x01400000,   EfiGcdMemoryTypeMemoryMappedIo },
    { 0x100000000,  EFI_SUCCESS,   0x100000000, 0xF00000000,  EfiGcdMemoryTypeNonExistent    },
    { 1ULL << 36,   EFI_NOT_FOUND, 0,           0,            EfiGcdMemoryTypeNonExistent    },
  };

  for (const auto &C : Cases) {
    // Fills the descriptor with a pattern, so a field the service fails to set cannot pass on the
    // previous case's value.
    std::memset (&D, 0xA5, sizeof (D));
    ASSERT_EQ (Dxe->GetMemorySpaceDescriptor (C.Address, &D), C.Status) << std::hex << C.Address;
    // On failure only the status is compared; the base, length and type in that row are
    // placeholders.
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ (D.BaseAddress, C.Base) << std::hex << C.Address;
      EXPECT_EQ (D.Length, C.Length) << std::hex << C.Address;
      EXPECT_EQ (D.GcdMemoryType, C.Type) << std::hex << C.Address;
    }
  }

  // The lookup that finds nothing is recorded as well, giving one entry per case.
  EXPECT_EQ (Platform.Dxe.Lookups.size (), sizeof (Cases) / sizeof (Cases[0]));
}
