/** @file
  The S3 Save State protocol of a platform with S3 support.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/S3SaveState.hpp>
#include <Sim/Platform.hpp>

#include "Unmodelled.hpp"

#include <cstddef>

namespace Sim {

namespace {

/// Bytes of a plain (not FIFO or fill) boot-script width, 0 for the others.
unsigned
WidthBytes (EFI_BOOT_SCRIPT_WIDTH Width)
{
  switch (Width) {
    case EfiBootScriptWidthUint8:  return 1;
    case EfiBootScriptWidthUint16: return 2;
    case EfiBootScriptWidthUint32: return 4;
    case EfiBootScriptWidthUint64: return 8;
    default:                       return 0;
  }
}

// Copies Bytes bytes, at most 8, into a zeroed value, so the upper part stays 0. On a
// little-endian host the bytes 34 12 read as 0x1234. The copy also works for an unaligned Buffer.
uint64_t
ReadAtWidth (const VOID *Buffer, unsigned Bytes)
{
  uint64_t  Value = 0;

  std::memcpy (&Value, Buffer, Bytes);
  return Value;
}

} // namespace

void
PrintTo (const BootScriptWrite &W, std::ostream *Os)
{
  *Os << "{opcode 0x" << std::hex << W.OpCode << ", width " << std::dec << (unsigned)W.Width << ", address 0x"
      << std::hex << W.Address << ", OR 0x" << W.Or << ", AND 0x" << W.And << std::dec << "}";
}

S3SaveState::S3SaveState ()
{
  std::memset (&mInstance, 0, sizeof (mInstance));
  // WriteThunk is static and receives only the protocol pointer; Owner leads it back to this
  // object.
  mInstance.Owner          = this;
  mInstance.Protocol.Write = WriteThunk;
  SIM_UNMODELLED (mInstance.Protocol, "S3 Save State", Insert);
  SIM_UNMODELLED (mInstance.Protocol, "S3 Save State", Label);
  SIM_UNMODELLED (mInstance.Protocol, "S3 Save State", Compare);
}

// The database is given the address of a member, so this object must stay in place for as long as
// the protocol can be located.
EFI_STATUS
S3SaveState::Install (ProtocolDatabase &Db)
{
  return Db.Install (&mHandle, gEfiS3SaveStateProtocolGuid, &mInstance.Protocol);
}

// Keeps the successful writes in call order; those answered with an error stay visible in Calls
// only.
std::vector<BootScriptWrite>
S3SaveState::Script () const
{
  std::vector<BootScriptWrite>  Accepted;

  for (const BootScriptWrite &W : Calls) {
    if (!EFI_ERROR (W.Status)) {
      Accepted.push_back (W);
    }
  }

  return Accepted;
}

void
S3SaveState::Replay (Bus &Target) const
{
  for (const BootScriptWrite &W : Script ()) {
    unsigned  Bytes = WidthBytes (W.Width);
    uint64_t  Value = Target.Read (Space::Mmio, W.Address, Bytes);

    // AND is applied before OR, so an OR bit ends up set even where the mask clears it: 0xF0 with
    // AND 0x3C and OR 0x01 gives 0x31.
    Target.Write (Space::Mmio, W.Address, Bytes, ((Value & W.And) | W.Or) & AllOnes (Bytes));
  }
}

EFI_STATUS EFIAPI
S3SaveState::WriteThunk (CONST EFI_S3_SAVE_STATE_PROTOCOL *This, UINTN OpCode, ...)
{
  static_assert (offsetof (Instance, Protocol) == 0, "This must point at the instance");
  S3SaveState      *Self = reinterpret_cast<const Instance *>(This)->Owner;
  VA_LIST          Args;
  BootScriptWrite  W = {};

  // The opcode decides which variable arguments follow, so it must be known before any of them is
  // fetched.
  if (OpCode != EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE) {
    Fatal ("S3 Save State Write with opcode 0x%llx, which the bench does not decode", (unsigned long long)OpCode);
  }

  //
  // The memory read-modify-write opcode's arguments: width, 64-bit
  // address, pointer to the OR value, pointer to the AND mask.
  //
  VA_START (Args, OpCode);
  W.OpCode  = OpCode;
  W.Width   = VA_ARG (Args, EFI_BOOT_SCRIPT_WIDTH);
  W.Address = VA_ARG (Args, UINT64);
  VOID      *Data     = VA_ARG (Args, VOID *);
  VOID      *DataMask = VA_ARG (Args, VOID *);
  VA_END (Args);

  unsigned  Bytes = WidthBytes (W.Width);

  // Stops on a width that WidthBytes maps to 0 and on null operands, before ReadAtWidth follows
  // the pointers.
  if ((Bytes == 0) || (Data == nullptr) || (DataMask == nullptr)) {
    Fatal ("S3 Save State Write: width %u, Data %p, DataMask %p", (unsigned)W.Width, Data, DataMask);
  }

  // Stores the operands' values instead of the caller's pointers, so Replay does not depend on
  // that memory later.
  W.Or          = ReadAtWidth (Data, Bytes);
  W.And         = ReadAtWidth (DataMask, Bytes);
  // The length of the bus trace at this moment shows which bus accesses came before this script
  // write.
  W.TraceLength = Current ().Bus.Trace ().size ();
  W.Tpl         = Current ().Events.Current ();

  // FailCall is keyed by the zero-based call number, taken before this call is added: key 0 fails
  // the first write. Failed calls are recorded as well and so advance the count.
  auto  Failure = Self->FailCall.find (Self->Calls.size ());

  W.Status = (Failure != Self->FailCall.end ()) ? Failure->second : EFI_SUCCESS;
  Self->Calls.push_back (W);
  return W.Status;
}

} // namespace Sim
