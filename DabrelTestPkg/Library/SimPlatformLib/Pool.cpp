/** @file
  Pool memory of the fake boot services.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Pool.hpp>

#include <cstdlib>

//
// Under AddressSanitizer the pool poisons what no caller may touch: freed
// blocks (kept, never handed out again) and the guard block of a failed
// allocation (Poison.hpp).
//
#include "Poison.hpp"

namespace Sim {

Pool::Pool () : mPoison (PoisonSize, FillByte)
{
  SIM_POISON (mPoison.data (), mPoison.size ());
}

Pool::~Pool ()
{
  //
  // Every block goes back to the host heap with the platform, live or
  // freed, so a leak check sees only what the code under test allocated
  // from the host itself.
  //
  for (Allocation &A : mAllocations) {
    if (A.Kept) {
      continue;
    }

    SIM_UNPOISON (A.Buffer, A.Size == 0 ? 1 : A.Size);
    std::free (A.Buffer);
  }

  SIM_UNPOISON (mPoison.data (), mPoison.size ());
}

void
Pool::FailNext (unsigned Count, EFI_STATUS Status, unsigned Skip)
{
  mFailCount  = Count;
  mFailStatus = Status;
  mFailSkip   = Skip;
}

EFI_STATUS
Pool::Allocate (EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer, EFI_TPL Tpl, bool HandleBuffer)
{
  if ((Buffer == nullptr) || (Type >= EfiMaxMemoryType) || (Type == EfiConventionalMemory) ||
      (Type == EfiPersistentMemory))
  {
    return EFI_INVALID_PARAMETER;
  }

  if (mFailCount > 0) {
    if (mFailSkip > 0) {
      mFailSkip--;
    } else {
      mFailCount--;
      mFailed++;
      *Buffer = mPoison.data ();
      return mFailStatus;
    }
  }

  //
  // Pool blocks are 8-byte aligned; malloc gives at least that.
  //
  VOID  *Block = std::malloc (Size == 0 ? 1 : Size);

  if (Block == nullptr) {
    Fatal ("pool: host out of memory for %zu bytes", (size_t)Size);
  }

  std::memset (Block, FillByte, Size);
  mAllocations.push_back ({ Block, Size, Type, Tpl, true, HandleBuffer });
  *Buffer = Block;
  if (OnAllocate) {
    OnAllocate (mAllocations.back ());
  }

  return EFI_SUCCESS;
}

EFI_STATUS
Pool::AllocateAt (EFI_MEMORY_TYPE Type, VOID *Address, UINTN Size, EFI_TPL Tpl)
{
  auto  *Start = (uint8_t *)Address;
  bool  InKept = false;

  for (const auto &[Base, Length] : mKept) {
    InKept = InKept || ((Start >= Base) && (Size <= Length) && ((size_t)(Start - Base) <= Length - Size));
  }

  if (!InKept) {
    return EFI_NOT_FOUND;
  }

  for (const Allocation &A : mAllocations) {
    if (A.Live && (Start < (uint8_t *)A.Buffer + A.Size) && ((uint8_t *)A.Buffer < Start + Size)) {
      return EFI_NOT_FOUND;
    }
  }

  mAllocations.push_back ({ Address, Size, Type, Tpl, true, false, true });
  if (OnAllocate) {
    OnAllocate (mAllocations.back ());
  }

  return EFI_SUCCESS;
}

EFI_STATUS
Pool::Free (VOID *Buffer)
{
  for (Allocation &A : mAllocations) {
    if ((A.Buffer == Buffer) && A.Live && A.Kept) {
      A.Live = false;
      mFrees++;
      return EFI_SUCCESS;
    }

    if ((A.Buffer == Buffer) && A.Live) {
      if (OnFree) {
        OnFree (A);
      }

      //
      // Blocks are kept (not returned to the host heap) so that a freed
      // block is never handed out again within one test: a use after free
      // then reads the fill pattern instead of another owner's data.
      //
      std::memset (Buffer, FillByte, A.Size);
      SIM_POISON (Buffer, A.Size == 0 ? 1 : A.Size);
      A.Live = false;
      mFrees++;
      return EFI_SUCCESS;
    }
  }

  mBadFrees++;
  return EFI_INVALID_PARAMETER;
}

const Allocation *
Pool::Find (const void *Buffer) const
{
  for (const Allocation &A : mAllocations) {
    if (A.Buffer == Buffer) {
      return &A;
    }
  }

  return nullptr;
}

size_t
Pool::Live () const
{
  size_t  Count = 0;

  for (const Allocation &A : mAllocations) {
    Count += A.Live ? 1 : 0;
  }

  return Count;
}

size_t
Pool::LiveHandleBuffers () const
{
  size_t  Count = 0;

  for (const Allocation &A : mAllocations) {
    Count += (A.Live && A.HandleBuffer) ? 1 : 0;
  }

  return Count;
}

bool
Pool::PoisonIntact () const
{
  bool  Intact = true;

  SIM_UNPOISON (mPoison.data (), mPoison.size ());
  for (uint8_t Byte : mPoison) {
    if (Byte != FillByte) {
      Intact = false;
    }
  }

  SIM_POISON (mPoison.data (), mPoison.size ());
  return Intact;
}

} // namespace Sim
