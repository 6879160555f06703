/** @file
  Benchmark of the memory log over the simulated platform.

  It prints figures and judges nothing. For messages of 1, 16, 40 and 255
  characters it reports this host's processor time (the best of five runs
  of 100,000 calls):

    - one record appended to a log (DabrelMemoryLogAppend): what the memory
      log adds to a message that another sink formats anyway;
    - one DebugPrint that only the memory log takes (debug mask 0, no
      hook): the formatting and the record, with the routing around them;
    - the bus accesses of that message, which must be none: the record
      goes to memory only.

  Each run starts the log afresh when it is nearly full, so that every call
  writes a whole record rather than counting one as lost.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/LibraryConstructors.hpp>
#include <Bench/OutputBench.hpp>
#include <Sim/Platform.hpp>

extern "C" {
#include <Guid/DabrelMemoryLog.h>
#include <Library/DebugLib.h>
}

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINTN   kInfo    = 0x00000040;   ///< DEBUG_INFO.
constexpr UINT32  kLogSize = 0x20000;      ///< PcdMemoryLogSize's default.

/// Start a log afresh when the longest record might not fit.
void
Rewind (DABREL_MEMORY_LOG *Log)
{
  if (Log->Size - sizeof (DABREL_MEMORY_LOG) - Log->Used < 600) {
    Log->Used  = 0;
    Log->Flags = 0;
  }
}

} // namespace

int
main (
  int   argc,
  char  **argv
  )
{
  (void)argc;
  (void)argv;

  Sim::Platform  P;

  //
  // The UARTs quiet (debug mask 0 in CMOS) and no hook: a message reaches
  // the memory log alone.
  //
  P.Cmos.SetLe (0x7A, 0, 4);
  DebugHookConstructor (P.ImageHandle, P.St ());
  DebugMaskConstructor (P.ImageHandle, P.St ());
  DebugUartConstructor ();
  DebugOutputConstructor (P.ImageHandle, P.St ());
  UefiBootServicesTableLibConstructor (P.ImageHandle, P.St ());

  auto  *Boot = (DABREL_MEMORY_LOG *)P.System.Find (gDabrelMemoryLogGuid);

  if (Boot == nullptr) {
    std::fprintf (stderr, "MemoryLogBench: the library published no memory log\n");
    return 1;
  }

  std::vector<uint64_t>  Own (kLogSize / 8, 0);
  auto                   *Log = (DABREL_MEMORY_LOG *)Own.data ();

  DabrelMemoryLogInit (Log, kLogSize);

  std::printf ("Memory log benchmark over the simulated platform (this host's processor time, best of 5 runs of 100000 calls)\n\n");
  std::printf ("| chars | record bytes | append one record | DebugPrint taken by the memory log alone | bus accesses of that message |\n");
  std::printf ("|---|---|---|---|---|\n");
  for (size_t Length : Bench::kMessageLengths) {
    const std::string  Text = Bench::Letters (Length);
    const double       Append = Bench::BestNsPerCall ([&] (unsigned Calls) {
                                                         for (unsigned Call = 0; Call < Calls; Call++) {
                                                           Rewind (Log);
                                                           DabrelMemoryLogAppend (Log, DABREL_MEMORY_LOG_PHASE_DXE, kInfo, "MemoryLogBench", Text.c_str (), Text.size ());
                                                         }
                                                       });
    const double       Print = Bench::BestNsPerCall ([&] (unsigned Calls) {
                                                        for (unsigned Call = 0; Call < Calls; Call++) {
                                                          Rewind (Boot);
                                                          DebugPrint (kInfo, "%a", Text.c_str ());
                                                        }
                                                      });

    Rewind (Boot);
    P.Bus.ClearTrace ();

    const UINT32  Before = Boot->Used;

    DebugPrint (kInfo, "%a", Text.c_str ());
    std::printf (
      "| %zu | %u | %.0f ns | %.0f ns | %zu |\n",
      Length,
      Boot->Used - Before,
      Append,
      Print,
      P.Bus.Trace ().size ()
      );
  }

  return 0;
}
