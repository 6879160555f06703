/** @file
  The PI S3 Save State protocol (EFI_S3_SAVE_STATE_PROTOCOL) of a platform
  that supports S3: the service DXE drivers record their register
  programming with, so that the firmware's resume path can replay it.

  Every Write call is logged with its decoded arguments, the bus-trace
  length and the TPL at the time, and whether it was accepted; the accepted
  records make up the boot script, which Replay runs on the bus the way a
  boot-script executor does on resume. A test can make chosen calls fail.
  Only the memory read-modify-write opcode is decoded; any other opcode,
  and the Insert, Label and Compare members, abort the test.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

extern "C" {
#include <Protocol/S3SaveState.h>
}

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

namespace Sim {

class Bus;
class ProtocolDatabase;

///
/// One Write call. Equality compares the record as the boot script keeps
/// it: opcode, width, address, the OR value (Data) and the AND mask
/// (DataMask), each read at the width given.
///
struct BootScriptWrite {
  UINTN                    OpCode;
  EFI_BOOT_SCRIPT_WIDTH    Width;
  uint64_t                 Address;
  uint64_t                 Or;
  uint64_t                 And;
  size_t                   TraceLength = 0;    ///< Bus accesses made before the call.
  EFI_TPL                  Tpl         = 0;
  EFI_STATUS               Status      = EFI_SUCCESS;  ///< What the call returned.

  bool operator== (const BootScriptWrite &Other) const
  {
    return OpCode == Other.OpCode && Width == Other.Width && Address == Other.Address &&
           Or == Other.Or && And == Other.And;
  }
};

void
PrintTo (const BootScriptWrite &W, std::ostream *Os);

/// Expected record of a 32-bit memory read-modify-write.
inline BootScriptWrite
MemReadWrite32 (uint64_t Address, uint32_t Or, uint32_t And)
{
  return { EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE, EfiBootScriptWidthUint32, Address, Or, And };
}

class S3SaveState {
public:
  S3SaveState ();
  S3SaveState (const S3SaveState &) = delete;
  S3SaveState &operator= (const S3SaveState &) = delete;

  /// Install the protocol on a new handle.
  EFI_STATUS Install (ProtocolDatabase &Db);

  EFI_S3_SAVE_STATE_PROTOCOL *Protocol () { return &mInstance.Protocol; }

  ///
  /// Calls (0 for the first) answered with the given error instead of being
  /// recorded.
  ///
  std::map<size_t, EFI_STATUS>    FailCall;

  /// Every Write call, in order, accepted or not.
  std::vector<BootScriptWrite>    Calls;

  /// The accepted records, in order: the boot script.
  std::vector<BootScriptWrite> Script () const;

  ///
  /// Run the boot script on Bus as the resume path does: for each record
  /// read the register, AND it with the mask, OR in the value and write it
  /// back, at the record's width.
  ///
  void Replay (Bus &Target) const;

private:
  static EFI_STATUS EFIAPI WriteThunk (CONST EFI_S3_SAVE_STATE_PROTOCOL *This, UINTN OpCode, ...);

  struct Instance {
    EFI_S3_SAVE_STATE_PROTOCOL    Protocol;   ///< First: This points here.
    S3SaveState                   *Owner;
  };

  Instance      mInstance;
  EFI_HANDLE    mHandle = nullptr;
};

} // namespace Sim
