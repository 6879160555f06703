/** @file
  Traps for service-table members the bench does not model: each aborts the
  test naming the member, instead of jumping through a NULL pointer.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Sim/Efi.hpp>

#define SIM_UNMODELLED(Table, Kind, Member)                                   \
  do {                                                                        \
    struct Trap {                                                             \
      static EFI_STATUS EFIAPI Call () {                                      \
        ::Sim::Fatal ("%s service %s is not modelled by the bench", Kind, #Member); \
      }                                                                       \
    };                                                                        \
    (Table).Member = reinterpret_cast<decltype ((Table).Member)>(&Trap::Call); \
  } while (0)
