/** @file
  The debug hook and Serial I/O devices of other drivers.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/DebugSinks.hpp>
#include <Sim/Platform.hpp>

#include "Unmodelled.hpp"

#include <algorithm>
#include <cstddef>

namespace Sim {

// Provides a debug hook and Serial I/O devices that record what callers send them. Install
// publishes the interface in a protocol database, and calls then arrive through its function
// pointers. A recorded call stores its data, goes through EnterCall to bound recursion, runs the
// test's optional callback and lowers the depth again. Messages and writes also carry the bus
// trace length and the TPL at that moment, so they can be ordered against register accesses.
const EFI_GUID  DebugHookProtocolGuid = {
  0xABD42415, 0xC454, 0x4718, { 0xBE, 0x06, 0x41, 0x23, 0xE1, 0x43, 0x68, 0x5A }
};

const EFI_GUID  UsbSerialDeviceType = {
  0xA8154B55, 0x2021, 0x4D40, { 0xAE, 0x81, 0x2E, 0x23, 0xA0, 0x2D, 0xCC, 0x46 }
};

// The hook's functions receive no object pointer, so they find their hook through this static. The
// hook installed last receives the calls.
DebugHook  *DebugHook::mCurrent = nullptr;

namespace {

size_t
TraceNow ()
{
  // A count of 5 means the call came after trace entries 0 to 4 and before entry 5.
  return Current ().Bus.Trace ().size ();
}

EFI_TPL
TplNow ()
{
  return Current ().Events.Current ();
}

DebugHook &
CurrentHook ()
{
  if (DebugHook::Current () == nullptr) {
    Fatal ("debug hook member called with no hook installed");
  }

  return *DebugHook::Current ();
}

/// Count one call of a sink in, stopping the test past the nesting limit.
void
EnterCall (unsigned &Depth, unsigned &MaxDepth, const char *What)
{
  Depth++;
  MaxDepth = std::max (MaxDepth, Depth);
  // Depth equal to SinkNestingLimit is still allowed; the next level stops the test. Callers lower
  // Depth themselves when they are done.
  if (Depth > SinkNestingLimit) {
    Fatal ("%s re-entered %u deep: the router recursed into it", What, Depth);
  }
}

VOID EFIAPI
HookWriteMessage (CONST CHAR8 *Buffer, UINTN Length)
{
  DebugHook  &H = CurrentHook ();

  // The text is copied up to its terminating NUL, while Length is stored as passed, so a test can
  // compare the two. A null Buffer is stored as empty text. Recording before the callback keeps an
  // outer message ahead of any it triggers.
  H.Messages.push_back ({ Buffer != nullptr ? std::string (Buffer) : std::string (), Length, TraceNow (), TplNow () });
  EnterCall (H.Depth, H.MaxDepth, "the debug hook");
  if (H.OnWriteMessage) {
    H.OnWriteMessage (H.Messages.back ().Text);
  }

  H.Depth--;
}

UINT32 EFIAPI
HookGetLevelMask (UINT8 Selector)
{
  DebugHook  &H = CurrentHook ();

  H.MaskQueries.push_back (Selector);
  EnterCall (H.Depth, H.MaxDepth, "the debug hook");
  if (H.OnGetLevelMask) {
    H.OnGetLevelMask ();
  }

  H.Depth--;
  // The mask is read after the callback, so OnGetLevelMask can still change the answer.
  return H.LevelMask;
}

/// Members 1 to 4 belong to the producer; nobody may call them.
EFI_STATUS EFIAPI
HookReserved ()
{
  Fatal ("a debug hook member at positions 1 to 4 was called");
}

} // namespace

DebugHook::DebugHook ()
{
  mInterface.Member[WriteMessagePosition] = reinterpret_cast<VOID *>(&HookWriteMessage);
  for (unsigned Position = 1; Position < GetLevelMaskPosition; Position++) {
    mInterface.Member[Position] = reinterpret_cast<VOID *>(&HookReserved);
  }

  mInterface.Member[GetLevelMaskPosition] = reinterpret_cast<VOID *>(&HookGetLevelMask);
}

DebugHook::~DebugHook ()
{
  // A hook that has since been replaced must not clear its successor's pointer.
  if (mCurrent == this) {
    mCurrent = nullptr;
  }
}

// Swaps the function in the interface table. The quiet variant skips MaskQueries, the depth count
// and OnGetLevelMask. A caller that saved the old function pointer keeps the old behaviour.
void
DebugHook::RecordMaskQueries (bool Record)
{
  mInterface.Member[GetLevelMaskPosition] = Record ? reinterpret_cast<VOID *>(&HookGetLevelMask)
                                                   : reinterpret_cast<VOID *>(&QuietGetLevelMask);
}

UINT32 EFIAPI
DebugHook::QuietGetLevelMask (UINT8 Selector)
{
  //
  // The current hook's mask, and nothing else: no call, no recording.
  //
  return mCurrent->LevelMask;
}

EFI_STATUS
DebugHook::Install (ProtocolDatabase &Db)
{
  // Set before publishing, so that a call arriving during Db.Install already finds this hook.
  mCurrent = this;
  return Db.Install (&mHandle, DebugHookProtocolGuid, &mInterface);
}

SerialIoDevice::SerialIoDevice (UINT32 Revision, const EFI_GUID *DeviceType)
{
  // Clearing has to come first, as it would wipe the members assigned below.
  std::memset (&mInstance, 0, sizeof (mInstance));
  std::memset (&mMode, 0, sizeof (mMode));
  mInstance.Owner           = this;
  mInstance.Io.Revision     = Revision;
  mInstance.Io.Write        = WriteThunk;
  mInstance.Io.Mode         = &mMode;
  // The pointer is stored, not the GUID, so DeviceType must outlive the device.
  mInstance.Io.DeviceTypeGuid = DeviceType;
  mMode.BaudRate            = 115200;
  mMode.DataBits            = 8;
  mMode.StopBits            = OneStopBit;
  SIM_UNMODELLED (mInstance.Io, "Serial I/O", Reset);
  SIM_UNMODELLED (mInstance.Io, "Serial I/O", SetAttributes);
  SIM_UNMODELLED (mInstance.Io, "Serial I/O", SetControl);
  SIM_UNMODELLED (mInstance.Io, "Serial I/O", GetControl);
  SIM_UNMODELLED (mInstance.Io, "Serial I/O", Read);
}

EFI_STATUS
SerialIoDevice::Install (ProtocolDatabase &Db)
{
  return Db.Install (&mHandle, gEfiSerialIoProtocolGuid, &mInstance.Io);
}

// Recovers the device from This through Owner, which works because Io is the first member of
// Instance. The bytes are copied by count, so embedded zeros survive. *BufferSize is left as it is
// and success is returned, which reports a complete write.
EFI_STATUS EFIAPI
SerialIoDevice::WriteThunk (EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  static_assert (offsetof (Instance, Io) == 0, "This must point at the instance");
  SerialIoDevice  *Self = reinterpret_cast<Instance *>(This)->Owner;

  if ((BufferSize == nullptr) || (Buffer == nullptr)) {
    Fatal ("Serial I/O Write without a buffer or a size");
  }

  Self->Writes.push_back ({ std::string (static_cast<const char *>(Buffer), *BufferSize), *BufferSize, TraceNow (), TplNow () });
  EnterCall (Self->Depth, Self->MaxDepth, "the Serial I/O device");
  if (Self->OnWrite) {
    Self->OnWrite (Self->Writes.back ().Bytes);
  }

  Self->Depth--;
  return EFI_SUCCESS;
}

} // namespace Sim
