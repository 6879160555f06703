/** @file
  Pool memory of the fake boot services, with accounting.

  Every allocation is recorded with its size, memory type and the TPL at the
  time of the call. Fresh blocks are filled with 0xAF, so code that forgets
  to initialise memory is caught. Failures can be injected; a failed call
  stores the address of a guard block in *Buffer, so code that uses the
  buffer after a failure is caught too (see PoisonIntact). Freed blocks are
  refilled with 0xAF and kept, so an address is never handed out twice.
  Under AddressSanitizer freed blocks and the guard block are poisoned, so
  any access to them is reported at once. Every block is released with the
  pool.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Sim {

struct Allocation {
  void               *Buffer;
  size_t             Size;
  EFI_MEMORY_TYPE    Type;
  EFI_TPL            Tpl;
  bool               Live;
  bool               HandleBuffer;    ///< Returned by LocateHandleBuffer.
  bool               Kept = false;    ///< Pages of RAM kept across boots (KeepRam), the test's own.
};

class Pool {
public:
  static constexpr uint8_t FillByte   = 0xAF;
  static constexpr size_t  PoisonSize = 256;

  Pool ();
  ~Pool ();
  Pool (const Pool &) = delete;
  Pool &operator= (const Pool &) = delete;

  EFI_STATUS Allocate (EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer, EFI_TPL Tpl, bool HandleBuffer = false);
  EFI_STATUS Free (VOID *Buffer);

  /// RAM that outlives a boot, the test's own (the previous boot's log
  /// lies there): AllocateAt hands out pages of it at their address, as
  /// AllocatePages (AllocateAddress) does, without touching their bytes.
  void KeepRam (void *Base, size_t Size) { mKept.push_back ({ (uint8_t *)Base, Size }); }

  /// Size bytes at Address, which must lie in kept RAM and overlap no live
  /// allocation; else EFI_NOT_FOUND.
  EFI_STATUS AllocateAt (EFI_MEMORY_TYPE Type, VOID *Address, UINTN Size, EFI_TPL Tpl);

  /// Make the next Count allocations (after skipping Skip successful ones)
  /// fail with Status.
  void FailNext (unsigned Count = 1, EFI_STATUS Status = EFI_OUT_OF_RESOURCES, unsigned Skip = 0);

  const std::vector<Allocation> &Allocations () const { return mAllocations; }
  const Allocation *Find (const void *Buffer) const;
  size_t Live () const;
  size_t LiveHandleBuffers () const;
  size_t Failed () const { return mFailed; }
  size_t BadFrees () const { return mBadFrees; }
  size_t Frees () const { return mFrees; }

  /// FALSE when something wrote to the block handed out by a failed call.
  bool PoisonIntact () const;
  const void *Poison () const { return mPoison.data (); }

  /// Called after each successful allocation and before each free, so a
  /// test can look at the caller's state at that moment (or signal an
  /// event, as an interrupt would).
  std::function<void (const Allocation &)>    OnAllocate;
  std::function<void (const Allocation &)>    OnFree;

private:
  std::vector<Allocation>    mAllocations;
  std::vector<std::pair<uint8_t *, size_t> >  mKept;
  std::vector<uint8_t>       mPoison;
  unsigned                   mFailSkip   = 0;
  unsigned                   mFailCount  = 0;
  EFI_STATUS                 mFailStatus = EFI_SUCCESS;
  size_t                     mFailed     = 0;
  size_t                     mBadFrees   = 0;
  size_t                     mFrees      = 0;
};

} // namespace Sim
