// QemuIoCount: count the I/O-port accesses of one QEMU boot, by device,
// from QEMU's memory_region_ops_read / memory_region_ops_write trace
// (QEMU started with "-trace enable=memory_region_ops_read -trace
// enable=memory_region_ops_write -D LOG", log back end), one line per
// access:
//   memory_region_ops_write cpu 0 mr 0x... addr 0x70 value 0x7a size 1 name 'rtc-index'
//
// Every access the processor makes to an I/O port passes through QEMU's
// memory-region dispatch, ports that no device claims included (they reach
// the I/O space's own "io" region), so the trace sees all of them; a 16-
// or 32-bit access is one line. The memory space is traced by the same
// events; on the q35 machine with -nodefaults nothing but RAM, which is not
// traced, lies below 64 KiB of it, so an address below 0x10000 is an I/O
// port. Lines with "cpu -1" are accesses the monitor made (the CMOS bytes a
// boot script sets before the CPU starts) and are left out.
//
// The ports are the boot's board layout's (BoardLayout.hpp: the run's
// layout.dsc.inc). Categories: UART (the eight registers of each of its
// UARTs; 0x3F8-0x3FF and 0x2F8-0x2FF in the Default layout), CMOS
// (0x70-0x71), SuperIO configuration (its index and data ports, 0x4E and
// 0x4F), OVMF's debug port (0x402) and every other port; besides, the CMOS
// index writes that select the first of the four debug-mask bytes (0x7A in
// the Default layout; with or without the NMI-mask bit 7), which counts
// the reads of the mask, and the traced memory-space accesses.
//
// Usage: qemu-iocount --header
//        qemu-iocount LABEL TRACE-LOG LAYOUT   prints one table row
// Exit status: 0, or 1 when the log cannot be read or holds no CPU access.
//
// Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
// SPDX-License-Identifier: BSD-2-Clause-Patent

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BoardLayout.hpp"

namespace {

struct Counts {
  uint64_t    Uart      = 0;
  uint64_t    Cmos      = 0;
  uint64_t    MaskReads = 0;
  uint64_t    SuperIo   = 0;
  uint64_t    DebugPort = 0;
  uint64_t    Other     = 0;
  uint64_t    Memory    = 0;

  uint64_t Io () const { return Uart + Cmos + SuperIo + DebugPort + Other; }
};

const char  kHeaderFormat[] = "%-22s %9s %9s %13s %8s %10s %8s %10s %10s\n";
const char  kRowFormat[]    = "%-22s %9" PRIu64 " %9" PRIu64 " %13" PRIu64 " %8" PRIu64 " %10" PRIu64 " %8" PRIu64 " %10" PRIu64 " %10" PRIu64 "\n";

// The unsigned number after Key in Line (hex with 0x, or decimal); false
// when Key is absent or not followed by one.
bool
Field (const char *Line, const char *Key, long long &Value)
{
  const char  *At = std::strstr (Line, Key);
  char        *End;

  if (At == nullptr) {
    return false;
  }

  At   += std::strlen (Key);
  Value = std::strtoll (At, &End, 0);
  return End != At;
}

bool
IsUart (const dabrel::BoardLayout &Layout, uint64_t Port)
{
  for (uint16_t Base : Layout.uartBases) {
    if ((Port >= Base) && (Port < Base + 8u)) {
      return true;
    }
  }

  return false;
}

void
Add (Counts &C, const dabrel::BoardLayout &Layout, uint64_t Port, bool IsWrite, uint64_t Value)
{
  if (IsUart (Layout, Port)) {
    C.Uart++;
  } else if ((Port == 0x70) || (Port == 0x71)) {
    C.Cmos++;
    if ((Port == 0x70) && IsWrite && ((Value & 0x7F) == Layout.maskCmos)) {
      C.MaskReads++;
    }
  } else if ((Port == Layout.sioIndexPort) || (Port == Layout.sioDataPort)) {
    C.SuperIo++;
  } else if (Port == 0x402) {
    C.DebugPort++;
  } else {
    C.Other++;
  }
}

} // namespace

int
main (int argc, char *argv[])
{
  if ((argc == 2) && (std::strcmp (argv[1], "--header") == 0)) {
    std::printf (kHeaderFormat, "boot", "UART", "CMOS", "mask selects", "SuperIO", "0x402 log", "other", "all I/O", "memory");
    return 0;
  }

  if (argc != 4) {
    std::fprintf (stderr, "usage: %s --header | LABEL TRACE-LOG LAYOUT\n", argv[0]);
    return 1;
  }

  dabrel::BoardLayout  Layout;
  std::string          Why;

  if (!dabrel::ReadBoardLayout (argv[3], &Layout, &Why)) {
    std::fprintf (stderr, "qemu-iocount: %s\n", Why.c_str ());
    return 1;
  }

  std::FILE  *In = std::fopen (argv[2], "r");

  if (In == nullptr) {
    std::fprintf (stderr, "qemu-iocount: cannot read %s\n", argv[2]);
    return 1;
  }

  Counts  C;
  char    Line[1024];

  while (std::fgets (Line, sizeof (Line), In) != nullptr) {
    bool       IsWrite;
    long long  Cpu, Address, Value;

    if (std::strncmp (Line, "memory_region_ops_read ", 23) == 0) {
      IsWrite = false;
    } else if (std::strncmp (Line, "memory_region_ops_write ", 24) == 0) {
      IsWrite = true;
    } else {
      continue;
    }

    if (!Field (Line, " cpu ", Cpu) || !Field (Line, " addr ", Address) || !Field (Line, " value ", Value)) {
      continue;
    }

    if (Cpu < 0) {
      continue;
    }

    if ((uint64_t)Address < 0x10000) {
      Add (C, Layout, (uint64_t)Address, IsWrite, (uint64_t)Value);
    } else {
      C.Memory++;
    }
  }

  std::fclose (In);
  if (C.Io () + C.Memory == 0) {
    std::fprintf (stderr, "qemu-iocount: no processor access in %s\n", argv[2]);
    return 1;
  }

  std::printf (kRowFormat, argv[1], C.Uart, C.Cmos, C.MaskReads, C.SuperIo, C.DebugPort, C.Other, C.Io (), C.Memory);
  return 0;
}
