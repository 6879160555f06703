/** @file
  QemuMemLog: print the memory log a boot of the QEMU test platform handed
  to the host (the run's memlog.bin, see tools/qemu-boot.sh), one line per
  record: phase, level, time (microseconds since reset when the log gives
  the time-stamp counter's frequency, else ticks), module and text; where a full log's
  ring wrote over records, a line says how many.

  Usage:
    qemu-memlog FILE [--level MASK] [--phase N] [--module NAME] [--boot N]
      --level MASK   only records whose level shares a bit with MASK
      --phase N      only records of phase N (1 PEI before memory, 2 PEI,
                     3 DXE)
      --module NAME  only records of module NAME
      --boot N       the log of the Nth boot of the run (1, the default;
                     a run with an OS reboot holds two)
  Exit status 0, 1 when the file breaks the layout, 2 for a bad argument.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostNumber.hpp"
#include "MemoryLogReader.hpp"

int
main (
  int   argc,
  char  **argv
  )
{
  std::vector<std::string>  Args (argv + 1, argv + argc);
  uint32_t                  Level  = 0xFFFFFFFF;
  unsigned                  Phase  = 0;
  unsigned                  Boot   = 1;
  std::string               Module;
  bool                      ByModule = false;

  if (Args.empty () || ((Args.size () % 2) != 1)) {
    std::fprintf (stderr, "usage: qemu-memlog FILE [--level MASK] [--phase N] [--module NAME] [--boot N]\n");
    return 2;
  }

  for (size_t I = 1; I + 1 < Args.size (); I += 2) {
    uint64_t  Value = 0;

    if (Args[I] == "--module") {
      Module   = Args[I + 1];
      ByModule = true;
      continue;
    }

    if (!dabrel::ParseNumber (Args[I + 1], 0xFFFFFFFF, &Value) ||
        ((Args[I] == "--phase") && ((Value < 1) || (Value > 3))) ||
        ((Args[I] == "--boot") && ((Value < 1) || (Value > 16))) ||
        ((Args[I] != "--level") && (Args[I] != "--phase") && (Args[I] != "--boot")))
    {
      std::fprintf (stderr, "qemu-memlog: bad argument %s %s\n", Args[I].c_str (), Args[I + 1].c_str ());
      return 2;
    }

    if (Args[I] == "--level") {
      Level = (uint32_t)Value;
    } else if (Args[I] == "--phase") {
      Phase = (unsigned)Value;
    } else {
      Boot = (unsigned)Value;
    }
  }

  std::ifstream  In (Args[0], std::ios::binary);

  if (!In) {
    std::fprintf (stderr, "qemu-memlog: cannot read %s\n", Args[0].c_str ());
    return 1;
  }

  const std::string              Bytes ((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::vector<MemoryLog::Log>    Logs;
  std::string                    Fault;

  if (!MemoryLog::ReadLogs (Bytes, &Logs, &Fault)) {
    std::fprintf (stderr, "qemu-memlog: %s: %s\n", Args[0].c_str (), Fault.c_str ());
    return 1;
  }

  if (Boot > Logs.size ()) {
    std::fprintf (stderr, "qemu-memlog: %s holds %zu log(s), not a boot %u\n", Args[0].c_str (), Logs.size (), Boot);
    return 1;
  }

  const MemoryLog::Log  &L = Logs[Boot - 1];

  for (size_t I = 0; I < L.Records.size (); I++) {
    const MemoryLog::Record  &R = L.Records[I];

    if (I == L.GapAt) {
      std::fputs (MemoryLog::GapLine (L).c_str (), stdout);
    }

    if (((R.Level & Level) == 0) || ((Phase != 0) && (R.Phase != Phase)) || (ByModule && (R.Module != Module))) {
      continue;
    }

    std::string  Text = MemoryLog::Line (L, R);

    for (size_t At; (At = Text.find ("\r\n")) != std::string::npos;) {
      Text.erase (At, 1);
    }

    if (Text.empty () || (Text.back () != '\n')) {
      Text += '\n';
    }

    std::fputs (Text.c_str (), stdout);
  }

  std::printf (
    "(%zu records, %zu bytes of %u used, %u lost; time-stamp counter %s)\n",
    L.Records.size (),
    L.Bytes (),
    L.Size,
    L.Lost,
    (L.TscFrequency != 0) ? (std::to_string (L.TscFrequency) + " Hz, times in microseconds since reset").c_str () : "frequency unknown, ticks shown"
    );
  return 0;
}
