/** @file
  Poisoning of memory no caller may touch, under AddressSanitizer: the
  pool's freed blocks and failure guard, and the block that stands for an
  unloaded image's freed memory. An access to poisoned memory stops the
  test with a report naming the block; without the sanitizer these are
  no-ops and the fill pattern catches what it can.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#if defined (__SANITIZE_ADDRESS__)
#define DABREL_ASAN  1
#elif defined (__has_feature)
  #if __has_feature (address_sanitizer)
#define DABREL_ASAN  1
  #endif
#endif

#ifdef DABREL_ASAN
  #include <sanitizer/asan_interface.h>
#define SIM_POISON(Address, Size)    ASAN_POISON_MEMORY_REGION ((Address), (Size))
#define SIM_UNPOISON(Address, Size)  ASAN_UNPOISON_MEMORY_REGION ((Address), (Size))
#else
#define SIM_POISON(Address, Size)    ((void)(Address), (void)(Size))
#define SIM_UNPOISON(Address, Size)  ((void)(Address), (void)(Size))
#endif
