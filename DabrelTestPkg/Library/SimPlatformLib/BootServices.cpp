/** @file
  The fake EFI_BOOT_SERVICES table.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

extern "C" {
#include <Guid/EventGroup.h>
}

#include "Unmodelled.hpp"

#include <cstdio>
#include <vector>

namespace Sim {

namespace {

///
/// The guard at the top of every service: the service's name and the
/// highest TPL at which UEFI allows it.
///
#define BOOT_SERVICE_ALLOWED(Name, MaxTpl)  Current ().Boot.Allowed ((Name), (MaxTpl))

///
/// Interfaces of these protocols were installed: signal the events
/// registered for them (RegisterProtocolNotify), as the DXE core does. It
/// installs the interfaces of one call at TPL_NOTIFY, so their
/// notifications all wait until every one is in place and then run in TPL
/// order.
///
void
NotifyInstalled (const std::vector<const EFI_GUID *> &Protocols)
{
  // Gathers the events of the whole list first and hands them over in one SignalAll call.
  // Signalling inside the loop could let a notification for the first protocol run before those of
  // the later ones are pending. An event registered for two of the protocols is put in the list
  // twice.
  Platform                &P = Current ();
  std::vector<EFI_EVENT>  Signalled;

  for (const EFI_GUID *Protocol : Protocols) {
    for (EFI_EVENT Event : P.Protocols.NotifyEvents (*Protocol)) {
      Signalled.push_back (Event);
    }
  }

  P.Events.SignalAll (Signalled);
}

// RaiseTPL returns the previous TPL and has no way to report an error, so the gate's result is
// dropped: a call after ExitBootServices is recorded as a violation and the raise still happens.
EFI_TPL EFIAPI
FakeRaiseTpl (EFI_TPL NewTpl)
{
  BOOT_SERVICE_ALLOWED ("RaiseTPL", TPL_HIGH_LEVEL);
  return Current ().Events.Raise (NewTpl);
}

VOID EFIAPI
FakeRestoreTpl (EFI_TPL OldTpl)
{
  // As in FakeRaiseTpl, the gate here records a violation but does not stop the call, since the
  // service returns nothing.
  BOOT_SERVICE_ALLOWED ("RestoreTPL", TPL_HIGH_LEVEL);
  Current ().Events.Restore (OldTpl);
}

// The current TPL goes along with the request, so the pool's accounting receives the level at
// which the block was asked for. The gate comes first: a refused call leaves *Buffer untouched.
EFI_STATUS EFIAPI
FakeAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  Platform  &P = Current ();

  if (!BOOT_SERVICE_ALLOWED ("AllocatePool", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  return P.Pool.Allocate (PoolType, Size, Buffer, P.Events.Current ());
}

//
// Pages come from the pool's accounting, as blocks of whole pages;
// AllocateAnyPages, and AllocateAddress in RAM the test keeps
// (Pool::KeepRam), are modelled. (A host block is not 4 KiB aligned; the
// code under test is given its address as the physical address.)
//
EFI_STATUS EFIAPI
FakeAllocatePages (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory)
{
  Platform  &P = Current ();
  VOID      *Buffer = nullptr;

  // A refused call ends here, before the request type is looked at, so a forbidden call with an
  // unmodelled type is reported as a violation and not through Fatal.
  if (!BOOT_SERVICE_ALLOWED ("AllocatePages", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  if ((Type != AllocateAnyPages) && (Type != AllocateAddress)) {
    Fatal ("AllocatePages of a type other than AllocateAnyPages and AllocateAddress is not modelled");
  }

  // Zero pages is an error here, so the sizes computed below start at one page, 4096 bytes.
  if ((Memory == nullptr) || (Pages == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  // For AllocateAddress *Memory is an input, the address wanted, and this path does not write it
  // back. For AllocateAnyPages it is purely an output.
  if (Type == AllocateAddress) {
    return P.Pool.AllocateAt (MemoryType, (VOID *)(UINTN)*Memory, Pages * EFI_PAGE_SIZE, P.Events.Current ());
  }

  // Three pages become a block of 3 * 4096 = 12288 bytes. That byte size is what FakeFreePages
  // compares later, so both must compute it the same way.
  EFI_STATUS  Status = P.Pool.Allocate (MemoryType, Pages * EFI_PAGE_SIZE, &Buffer, P.Events.Current ());

  *Memory = (EFI_PHYSICAL_ADDRESS)(UINTN)Buffer;
  return Status;
}

// Frees a block that came from the pool's accounting, looked up by its start address. The gate's
// refusal takes precedence over the result of the lookup.
EFI_STATUS EFIAPI
FakeFreePages (EFI_PHYSICAL_ADDRESS Memory, UINTN Pages)
{
  const Allocation  *A = Current ().Pool.Find ((VOID *)(UINTN)Memory);

  if (!BOOT_SERVICE_ALLOWED ("FreePages", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  // The page count must match the whole block. For a block of 3 pages (12288 bytes), a request to
  // free 2 pages (8192 bytes) gets EFI_NOT_FOUND and the block stays allocated; freeing part of a
  // block is not supported.
  if ((A == nullptr) || (A->Size != Pages * EFI_PAGE_SIZE)) {
    return EFI_NOT_FOUND;
  }

  return Current ().Pool.Free ((VOID *)(UINTN)Memory);
}

EFI_STATUS EFIAPI
FakeInstallConfigurationTable (EFI_GUID *Guid, VOID *Table)
{
  if (!BOOT_SERVICE_ALLOWED ("InstallConfigurationTable", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  // Only the GUID is checked. A null Table is passed on, because in UEFI it is a valid request: it
  // asks for the entry of that GUID to be removed.
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  return Current ().System.InstallFromImage (*Guid, Table);
}

EFI_STATUS EFIAPI
FakeFreePool (VOID *Buffer)
{
  if (!BOOT_SERVICE_ALLOWED ("FreePool", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  return Current ().Pool.Free (Buffer);
}

EFI_STATUS EFIAPI
FakeCreateEventEx (
  UINT32            Type,
  EFI_TPL           NotifyTpl,
  EFI_EVENT_NOTIFY  NotifyFunction,
  CONST VOID        *NotifyContext,
  CONST EFI_GUID    *EventGroup,
  EFI_EVENT         *Event
  )
{
  if (!BOOT_SERVICE_ALLOWED ("CreateEventEx", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  // The UEFI prototype takes a const context, while the event code shared with FakeCreateEvent
  // takes a plain pointer; hence the cast. EventGroup may be null, which is what FakeCreateEvent
  // passes.
  return Current ().Events.Create (Type, NotifyTpl, NotifyFunction, const_cast<VOID *>(NotifyContext), EventGroup, Event);
}

EFI_STATUS EFIAPI
FakeCreateEvent (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext, EFI_EVENT *Event)
{
  if (!BOOT_SERVICE_ALLOWED ("CreateEvent", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  return Current ().Events.Create (Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI
FakeSignalEvent (EFI_EVENT Event)
{
  // Signalling is allowed up to TPL_HIGH_LEVEL, unlike creating and closing events, which stop at
  // TPL_NOTIFY. In practice the gate refuses this call once boot services have been exited.
  if (!BOOT_SERVICE_ALLOWED ("SignalEvent", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }

  return Current ().Events.Signal (Event);
}

EFI_STATUS EFIAPI
FakeCloseEvent (EFI_EVENT Event)
{
  if (!BOOT_SERVICE_ALLOWED ("CloseEvent", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  EFI_STATUS  Status = Current ().Events.Close (Event);

  //
  // The DXE core drops the protocol notifications of a closed event.
  //
  if (!EFI_ERROR (Status)) {
    Current ().Protocols.ForgetNotifies (Event);
  }

  return Status;
}

EFI_STATUS EFIAPI
FakeRegisterProtocolNotify (EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration)
{
  Platform  &P = Current ();

  if (!BOOT_SERVICE_ALLOWED ("RegisterProtocolNotify", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  // Null arguments are ordinary caller errors and get a status. A non-null Event that is unknown
  // or closed goes to Fatal below instead.
  if ((Protocol == nullptr) || (Event == nullptr) || (Registration == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // The DXE core takes the event as it is and marks it; anything else
  // would corrupt its memory.
  //
  const EventRecord  *Ev = P.Events.Find (Event);

  if ((Ev == nullptr) || Ev->Closed) {
    Fatal ("RegisterProtocolNotify with something that is not an open event");
  }

  *Registration = P.Protocols.RegisterNotify (*Protocol, Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeInstallProtocolInterface (EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType, VOID *Interface)
{
  if (!BOOT_SERVICE_ALLOWED ("InstallProtocolInterface", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  // EFI_NATIVE_INTERFACE is the one interface type UEFI defines, so any other value is refused.
  // Interface itself is not checked, as a null interface is legal.
  if ((Protocol == nullptr) || (InterfaceType != EFI_NATIVE_INTERFACE)) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_STATUS  Status = Current ().Protocols.Install (Handle, *Protocol, Interface);

  // Events are signalled after the database holds the interface, so that a notification function
  // can find it. A failed installation signals nothing.
  if (!EFI_ERROR (Status)) {
    NotifyInstalled ({ Protocol });
  }

  return Status;
}

EFI_STATUS EFIAPI
FakeUninstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  if (!BOOT_SERVICE_ALLOWED ("UninstallProtocolInterface", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  return Current ().Protocols.Uninstall (Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI
FakeHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  ProtocolDatabase  &Db = Current ().Protocols;

  // Counted ahead of the gate, so the counter includes calls that are refused or fail. The other
  // call counters in these services work the same way.
  Db.HandleProtocolCalls++;
  if (!BOOT_SERVICE_ALLOWED ("HandleProtocol", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // A test can make the service fail for a chosen handle, whichever protocol is asked for. The
  // entry is not removed here, so it applies to each later call on that handle, unlike the
  // one-shot failures of FakeLocateHandleBuffer and the multiple-interface services.
  auto  Failure = Db.FailHandleProtocol.find (Handle);

  if (Failure != Db.FailHandleProtocol.end ()) {
    // The out pointer is filled on the injected failure too, with a value the test picks, so a
    // caller that uses the interface without testing the status can be noticed.
    if (Interface != nullptr) {
      *Interface = Db.FailedInterface;
    }

    return Failure->second;
  }

  return Db.Get (Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI
FakeLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  ProtocolDatabase  &Db = Current ().Protocols;

  Db.LocateProtocolCalls++;
  if (!BOOT_SERVICE_ALLOWED ("LocateProtocol", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  if ((Protocol == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // With a registration, the search goes by what RegisterProtocolNotify returned and the GUID is
  // not passed on. It must still be non-null, as the check above comes first.
  if (Registration != nullptr) {
    return Db.LocateNext (Registration, Interface);
  }

  return Db.Locate (*Protocol, Interface);
}

EFI_STATUS EFIAPI
FakeLocateHandleBuffer (
  EFI_LOCATE_SEARCH_TYPE  SearchType,
  EFI_GUID                *Protocol,
  VOID                    *SearchKey,
  UINTN                   *NoHandles,
  EFI_HANDLE              **Buffer
  )
{
  Platform  &P = Current ();

  P.Protocols.LocateHandleBufferCalls++;
  if (!BOOT_SERVICE_ALLOWED ("LocateHandleBuffer", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  if ((NoHandles == nullptr) || (Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // An injected failure applies to one call: it is copied out, cleared, then returned, so a retry
  // reaches the real search. The out parameters are left as the caller had them.
  if (P.Protocols.FailLocateHandleBuffer.has_value ()) {
    EFI_STATUS  Status = *P.Protocols.FailLocateHandleBuffer;

    P.Protocols.FailLocateHandleBuffer.reset ();
    return Status;
  }

  std::vector<EFI_HANDLE>  Found;

  // AllHandles ignores Protocol and SearchKey; the null passed to Handles stands for no protocol
  // filter. ByProtocol without a GUID ends in the Fatal branch together with the unmodelled types.
  if (SearchType == AllHandles) {
    Found = P.Protocols.Handles (nullptr);
  } else if ((SearchType == ByProtocol) && (Protocol != nullptr)) {
    Found = P.Protocols.Handles (Protocol);
  } else {
    Fatal ("LocateHandleBuffer search type %d is not modelled", (int)SearchType);
  }

  *NoHandles = 0;
  *Buffer    = nullptr;
  // The count and buffer were cleared just above, so a caller that sees EFI_NOT_FOUND or the
  // allocation failure below holds 0 and null, with nothing to free.
  if (Found.empty ()) {
    return EFI_NOT_FOUND;
  }

  // The caller owns the returned array and frees it with FreePool, so it must be a pool block and
  // not the vector's storage. With 8-byte handles, three matches need 24 bytes.
  VOID        *Block;
  EFI_STATUS  Status = P.Pool.Allocate (EfiBootServicesData, Found.size () * sizeof (EFI_HANDLE), &Block, P.Events.Current (), true);

  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }

  std::memcpy (Block, Found.data (), Found.size () * sizeof (EFI_HANDLE));
  *NoHandles = Found.size ();
  *Buffer    = static_cast<EFI_HANDLE *>(Block);
  return EFI_SUCCESS;
}

///
/// ProtocolsPerHandle: the protocols on a handle in a pool buffer of GUID
/// pointers, which the caller frees.
///
EFI_STATUS EFIAPI
FakeProtocolsPerHandle (
  EFI_HANDLE  Handle,
  EFI_GUID    ***ProtocolBuffer,
  UINTN       *ProtocolBufferCount
  )
{
  Platform  &P = Current ();

  if (!BOOT_SERVICE_ALLOWED ("ProtocolsPerHandle", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  // An unknown handle is a parameter error here. The out parameters are written only at the end,
  // once the buffer is complete.
  if ((ProtocolBuffer == nullptr) || (ProtocolBufferCount == nullptr) || !P.Protocols.IsHandle (Handle)) {
    return EFI_INVALID_PARAMETER;
  }

  std::vector<EFI_GUID *>  Found = P.Protocols.ProtocolsOn (Handle);
  VOID                     *Block;

  if (EFI_ERROR (P.Pool.Allocate (EfiBootServicesData, Found.size () * sizeof (EFI_GUID *), &Block, P.Events.Current (), true))) {
    return EFI_OUT_OF_RESOURCES;
  }

  // The block holds GUID pointers, not GUIDs. Freeing it releases the array alone, and the GUIDs
  // it points to are not the caller's to free.
  std::memcpy (Block, Found.data (), Found.size () * sizeof (EFI_GUID *));
  *ProtocolBuffer      = static_cast<EFI_GUID **>(Block);
  *ProtocolBufferCount = Found.size ();
  return EFI_SUCCESS;
}

///
/// Collect the (GUID, interface) pairs of a multiple-interface call, up to
/// the terminating NULL GUID.
///
#define COLLECT_PAIRS(Args, Pairs)                              \
  for (;;) {                                                    \
    EFI_GUID  *Guid = VA_ARG (Args, EFI_GUID *);                \
    if (Guid == nullptr) {                                      \
      break;                                                    \
    }                                                           \
    VOID  *Iface = VA_ARG (Args, VOID *);                       \
    (Pairs).push_back ({ Guid, Iface });                        \
  }

EFI_STATUS EFIAPI
FakeInstallMultipleProtocolInterfaces (EFI_HANDLE *Handle, ...)
{
  // The pairs are copied into a vector because the variable arguments can be read forwards only,
  // while undoing a partial installation walks back over them.
  ProtocolDatabase                        &Db = Current ().Protocols;
  std::vector<std::pair<EFI_GUID *, VOID *>>  Pairs;
  VA_LIST                                 Args;

  Db.InstallMultipleCalls++;
  if (!BOOT_SERVICE_ALLOWED ("InstallMultipleProtocolInterfaces", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  // EDK II's VA_ macros are used because they follow the EFIAPI calling convention, which can
  // differ from the host's. The list must end with a null GUID; a null interface after a GUID is
  // an ordinary value and does not end it.
  VA_START (Args, Handle);
  COLLECT_PAIRS (Args, Pairs);
  VA_END (Args);

  // A one-shot failure, taken after the arguments are read but before anything is installed, so
  // there is nothing to undo.
  if (Db.FailInstallMultiple.has_value ()) {
    EFI_STATUS  Status = *Db.FailInstallMultiple;

    Db.FailInstallMultiple.reset ();
    return Status;
  }

  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // All or nothing, as in the DXE core.
  //
  EFI_HANDLE  Original = *Handle;

  for (size_t Index = 0; Index < Pairs.size (); Index++) {
    EFI_STATUS  Status = Db.Install (Handle, *Pairs[Index].first, Pairs[Index].second);
    if (EFI_ERROR (Status)) {
      // Undoes the pairs before the failed one, latest first. If pair 2 fails, Index-- yields 1
      // and then 0, so pairs 1 and 0 are uninstalled and pair 2, which was not installed, is
      // skipped.
      while (Index-- > 0) {
        Db.Uninstall (*Handle, *Pairs[Index].first, Pairs[Index].second);
      }

      *Handle = Original;
      return Status;
    }
  }

  // Reached when every pair is in place. Notifying once for the whole list, not inside the loop,
  // means that a failed call signals no event.
  std::vector<const EFI_GUID *>  Installed;

  for (auto &Pair : Pairs) {
    Installed.push_back (Pair.first);
  }

  NotifyInstalled (Installed);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeUninstallMultipleProtocolInterfaces (EFI_HANDLE Handle, ...)
{
  ProtocolDatabase                            &Db = Current ().Protocols;
  std::vector<std::pair<EFI_GUID *, VOID *>>  Pairs;
  VA_LIST                                     Args;

  Db.UninstallMultipleCalls++;
  if (!BOOT_SERVICE_ALLOWED ("UninstallMultipleProtocolInterfaces", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }

  VA_START (Args, Handle);
  COLLECT_PAIRS (Args, Pairs);
  VA_END (Args);

  if (Db.FailUninstallMultiple.has_value ()) {
    EFI_STATUS  Status = *Db.FailUninstallMultiple;

    Db.FailUninstallMultiple.reset ();
    return Status;
  }

  for (size_t Index = 0; Index < Pairs.size (); Index++) {
    EFI_STATUS  Status = Db.Uninstall (Handle, *Pairs[Index].first, Pairs[Index].second);
    if (EFI_ERROR (Status)) {
      // Puts back the pairs already removed, latest first. This goes straight to the database
      // without NotifyInstalled, so restoring an interface does not signal its registered events.
      // Handle is the function's own copy, so the caller's variable is not touched.
      while (Index-- > 0) {
        Db.Install (&Handle, *Pairs[Index].first, Pairs[Index].second);
      }

      // Whatever status the database gave, the caller sees EFI_INVALID_PARAMETER, the result UEFI
      // defines for a failed multiple uninstall.
      return EFI_INVALID_PARAMETER;
    }
  }

  return EFI_SUCCESS;
}

// Has no gate, like FakeSetMem, so both work at any TPL and after ExitBootServices. memmove is
// needed because UEFI allows the two buffers to overlap.
VOID EFIAPI
FakeCopyMem (VOID *Destination, VOID *Source, UINTN Length)
{
  std::memmove (Destination, Source, Length);
}

VOID EFIAPI
FakeSetMem (VOID *Buffer, UINTN Size, UINT8 Value)
{
  // UEFI passes size before value and memset takes value before size, so the last two arguments
  // are swapped.
  std::memset (Buffer, Value, Size);
}

} // namespace

// Decides whether a service may run now and, if not, adds a line to mViolations. MaxTpl itself is
// allowed: with a limit of TPL_NOTIFY (16), AllocatePool passes at 16, while at 31 it leaves
// "AllocatePool called at TPL 31, above TPL 16". After ExitBootServices each gated call is refused
// whatever the TPL, as that test comes first.
bool
BootServices::Allowed (const char *Name, EFI_TPL MaxTpl)
{
  char     Line[160];
  EFI_TPL  Tpl = Current ().Events.Current ();

  if (mExited) {
    std::snprintf (Line, sizeof (Line), "%s called after ExitBootServices", Name);
  } else if (Tpl > MaxTpl) {
    std::snprintf (Line, sizeof (Line), "%s called at TPL %u, above TPL %u", Name, (unsigned)Tpl, (unsigned)MaxTpl);
  } else {
    return true;
  }

  mViolations.push_back (Line);
  return false;
}

void
BootServices::ExitBootServices ()
{
  static const EFI_GUID  ExitBootServicesGroup = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;

  // Set before the group is signalled, so a notification function that calls a gated service is
  // already treated as calling too late, and the call is recorded.
  mExited = true;
  Current ().Events.SignalGroup (ExitBootServicesGroup);

  //
  // Once the notifications have run the DXE core clears the boot-time
  // members of the system table, as UEFI requires.
  //
  EFI_SYSTEM_TABLE  *St = Current ().St ();

  // Only the system table's members are cleared; mTable keeps its function pointers. Code that
  // saved the boot services pointer earlier therefore still reaches the fakes, where Allowed
  // records the late call.
  St->ConsoleInHandle     = NULL;
  St->ConIn               = NULL;
  St->ConsoleOutHandle    = NULL;
  St->ConOut              = NULL;
  St->StandardErrorHandle = NULL;
  St->StdErr              = NULL;
  St->BootServices        = NULL;
}

BootServices::BootServices ()
{
  // Clearing comes first, since it would wipe the pointers set below. Header members not assigned
  // here, such as the CRC, stay zero.
  std::memset (&mTable, 0, sizeof (mTable));
  mTable.Hdr.Signature  = EFI_BOOT_SERVICES_SIGNATURE;
  mTable.Hdr.Revision   = EFI_BOOT_SERVICES_REVISION;
  mTable.Hdr.HeaderSize = sizeof (EFI_BOOT_SERVICES);

  mTable.RaiseTPL                            = FakeRaiseTpl;
  mTable.RestoreTPL                          = FakeRestoreTpl;
  mTable.AllocatePool                        = FakeAllocatePool;
  mTable.FreePool                            = FakeFreePool;
  mTable.CreateEvent                         = FakeCreateEvent;
  mTable.CreateEventEx                       = FakeCreateEventEx;
  mTable.SignalEvent                         = FakeSignalEvent;
  mTable.CloseEvent                          = FakeCloseEvent;
  mTable.RegisterProtocolNotify              = FakeRegisterProtocolNotify;
  mTable.InstallProtocolInterface            = FakeInstallProtocolInterface;
  mTable.UninstallProtocolInterface          = FakeUninstallProtocolInterface;
  mTable.HandleProtocol                      = FakeHandleProtocol;
  mTable.LocateProtocol                      = FakeLocateProtocol;
  mTable.LocateHandleBuffer                  = FakeLocateHandleBuffer;
  mTable.ProtocolsPerHandle                  = FakeProtocolsPerHandle;
  mTable.InstallMultipleProtocolInterfaces   = FakeInstallMultipleProtocolInterfaces;
  mTable.UninstallMultipleProtocolInterfaces = FakeUninstallMultipleProtocolInterfaces;
  mTable.CopyMem                             = FakeCopyMem;
  mTable.SetMem                              = FakeSetMem;
  mTable.InstallConfigurationTable           = FakeInstallConfigurationTable;

  mTable.AllocatePages                       = FakeAllocatePages;
  mTable.FreePages                           = FakeFreePages;
  // Services without a fake are listed by name. One that gains a fake must move from this list to
  // the assignments above, or the later line would replace it.
  SIM_UNMODELLED (mTable, "boot", GetMemoryMap);
  SIM_UNMODELLED (mTable, "boot", SetTimer);
  SIM_UNMODELLED (mTable, "boot", WaitForEvent);
  SIM_UNMODELLED (mTable, "boot", CheckEvent);
  SIM_UNMODELLED (mTable, "boot", ReinstallProtocolInterface);
  SIM_UNMODELLED (mTable, "boot", LocateHandle);
  SIM_UNMODELLED (mTable, "boot", LocateDevicePath);
  SIM_UNMODELLED (mTable, "boot", LoadImage);
  SIM_UNMODELLED (mTable, "boot", StartImage);
  SIM_UNMODELLED (mTable, "boot", Exit);
  SIM_UNMODELLED (mTable, "boot", UnloadImage);
  // The image's own route to ExitBootServices is not modelled. The exit is simulated by calling
  // BootServices::ExitBootServices directly.
  SIM_UNMODELLED (mTable, "boot", ExitBootServices);
  SIM_UNMODELLED (mTable, "boot", GetNextMonotonicCount);
  SIM_UNMODELLED (mTable, "boot", Stall);
  SIM_UNMODELLED (mTable, "boot", SetWatchdogTimer);
  SIM_UNMODELLED (mTable, "boot", ConnectController);
  SIM_UNMODELLED (mTable, "boot", DisconnectController);
  SIM_UNMODELLED (mTable, "boot", OpenProtocol);
  SIM_UNMODELLED (mTable, "boot", CloseProtocol);
  SIM_UNMODELLED (mTable, "boot", OpenProtocolInformation);
  SIM_UNMODELLED (mTable, "boot", CalculateCrc32);
}

} // namespace Sim
