/** @file
  The two debug sinks that other drivers publish: a debug hook (the
  platform driver behind DEBUG_HOOK_PROTOCOL) and Serial I/O devices such as
  the USB-serial adapter.

  The hook's protocol layout is written out here from its definition, a
  table of six pointer-sized members with WriteMessage at position 0 and
  GetLevelMask at position 5, neither receiving the interface pointer;
  it deliberately does not use DabrelPkg's header, so that a wrong layout
  there shows up as a failing test. Because its members get no interface
  pointer, one hook is current at a time (the one installed last).

  Every call is recorded with the bus-trace length and the TPL at the time,
  so tests can tell the order of sinks relative to the UART accesses. A
  test can make a sink do what another driver's code may do, print through
  DebugLib from inside a call (the On* actions, run after the call is
  recorded); each sink counts how deep its calls nest, and stops the test
  when they nest deeper than any sane router lets them (a recursion that
  would otherwise run until the stack is gone). A
  benchmark can turn the recording of GetLevelMask calls off, so that what
  it times is the library's work, not the recording's.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

extern "C" {
#include <Protocol/SerialIo.h>
}

#include <functional>
#include <string>
#include <vector>

namespace Sim {

class ProtocolDatabase;

/// {ABD42415-C454-4718-BE06-4123E143685A}
extern const EFI_GUID  DebugHookProtocolGuid;

/// {A8154B55-2021-4D40-AE81-2E23A02DCC46}, DeviceTypeGuid of the USB-serial adapter.
extern const EFI_GUID  UsbSerialDeviceType;

struct HookMessage {
  std::string    Text;           ///< The characters up to the NUL.
  UINTN          Length;         ///< Length argument.
  size_t         TraceLength;    ///< Bus accesses made before the call.
  EFI_TPL        Tpl;
};

class DebugHook {
public:
  ///
  /// The protocol as its producer lays it out: six pointer-sized members.
  ///
  struct Interface {
    VOID    *Member[6];
  };

  static constexpr unsigned  WriteMessagePosition = 0;
  static constexpr unsigned  GetLevelMaskPosition = 5;

  DebugHook ();
  ~DebugHook ();
  DebugHook (const DebugHook &) = delete;
  DebugHook &operator= (const DebugHook &) = delete;

  /// Install the interface on a new handle and make this hook current.
  EFI_STATUS Install (ProtocolDatabase &Db);

  Interface *Protocol () { return &mInterface; }

  /// The level mask GetLevelMask returns.
  UINT32                         LevelMask = 0;

  /// Every WriteMessage call, in order.
  std::vector<HookMessage>       Messages;

  /// The argument of every GetLevelMask call, in order (while recording).
  std::vector<UINT8>             MaskQueries;

  /// Run inside every WriteMessage call, with the text, after recording it.
  std::function<void (const std::string &)>  OnWriteMessage;

  /// Run inside every recorded GetLevelMask call, after recording it.
  std::function<void ()>                     OnGetLevelMask;

  /// Calls of either member in progress, and the most there ever were.
  unsigned                       Depth    = 0;
  unsigned                       MaxDepth = 0;

  ///
  /// Whether GetLevelMask records its calls (the default). A benchmark that
  /// times messages turns it off: GetLevelMask then only returns LevelMask,
  /// as a producer's would, and MaskQueries stays as it is.
  ///
  void RecordMaskQueries (bool Record);

  static DebugHook *Current () { return mCurrent; }

private:
  static UINT32 EFIAPI QuietGetLevelMask (UINT8 Selector);

  Interface           mInterface;
  EFI_HANDLE          mHandle = nullptr;
  static DebugHook    *mCurrent;
};

struct SerialWrite {
  std::string    Bytes;          ///< Exactly BufferSize bytes, NULs included.
  UINTN          BufferSize;     ///< *BufferSize as passed in.
  size_t         TraceLength;
  EFI_TPL        Tpl;
};

///
/// A Serial I/O instance with a chosen revision and device type. For a
/// revision below 0x00010001 the DeviceTypeGuid member does not exist in
/// the producer's structure; what the test puts there stands for whatever
/// memory follows Mode.
///
class SerialIoDevice {
public:
  SerialIoDevice (UINT32 Revision, const EFI_GUID *DeviceType);
  SerialIoDevice (const SerialIoDevice &) = delete;
  SerialIoDevice &operator= (const SerialIoDevice &) = delete;

  /// Install EFI_SERIAL_IO_PROTOCOL on a new handle.
  EFI_STATUS Install (ProtocolDatabase &Db);

  EFI_SERIAL_IO_PROTOCOL *Protocol () { return &mInstance.Io; }
  EFI_HANDLE Handle () const { return mHandle; }

  /// Every Write call, in order.
  std::vector<SerialWrite>    Writes;

  /// Run inside every Write call, with the bytes, after recording it.
  std::function<void (const std::string &)>  OnWrite;

  /// Write calls in progress, and the most there ever were.
  unsigned                    Depth    = 0;
  unsigned                    MaxDepth = 0;

private:
  static EFI_STATUS EFIAPI WriteThunk (EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

  struct Instance {
    EFI_SERIAL_IO_PROTOCOL    Io;      ///< First: This points here.
    SerialIoDevice            *Owner;
  };

  Instance                 mInstance;
  EFI_SERIAL_IO_MODE       mMode;
  EFI_HANDLE               mHandle = nullptr;
};

/// Calls of one sink nested deeper than this stop the test.
constexpr unsigned  SinkNestingLimit = 16;

} // namespace Sim
