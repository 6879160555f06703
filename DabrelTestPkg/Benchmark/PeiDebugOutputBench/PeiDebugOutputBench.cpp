/** @file
  Benchmark of the PEI instance of the debug library over the simulated
  board. It prints figures and judges nothing.

  For messages of 1, 16, 40 and 255 characters, each from idle ports, it
  counts the bus accesses of one message:
    - DXE: the shared UART write alone, which is what a message costs the
      DXE instance once its mask is settled (its mask, hook and USB stages
      make no bus access);
    - PEI with the mask from the debug-mask HOB (found by a walk of the HOB
      list in memory, no bus access);
    - PEI with the mask from CMOS, whose four bytes are read for every
      message, since a PEIM executing in place keeps nothing between them.
  Then the cost of a message the mask filters out, and of a wedged COM2:
  the first message of the boot, a later one, and a later image's. Last,
  a later message of a boot behind other PEIMs' HOBs: its bus accesses
  and its processor time on this host, printed and filtered out.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

extern "C" {
#include <PrivateInclude/Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>

extern EFI_GUID  gEfiGenericVariableGuid;
}

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr UINTN  kError = 0x80000000;
const size_t     kLengths[] = { 1, 16, 40, 255 };

/// Bus accesses of a trace, by kind.
struct Accesses {
  size_t    Total = 0;
  size_t    Thr   = 0;
  size_t    Lsr   = 0;
  size_t    Cmos  = 0;
  size_t    Other = 0;
};

Accesses
Count (const std::vector<Sim::Access> &Trace)
{
  Accesses  A;

  for (const Sim::Access &X : Trace) {
    A.Total++;
    if ((X.Where == Sim::Space::Io) && X.IsWrite && ((X.Address == 0x3F8) || (X.Address == 0x2F8))) {
      A.Thr++;
    } else if ((X.Where == Sim::Space::Io) && ((X.Address == 0x3FD) || (X.Address == 0x2FD))) {
      A.Lsr++;
    } else if ((X.Where == Sim::Space::Io) && ((X.Address == 0x70) || (X.Address == 0x71))) {
      A.Cmos++;
    } else {
      A.Other++;
    }
  }

  return A;
}

/// A board with both ports ready at 115200 bit/s and a PEI HOB list.
struct Board {
  Sim::Platform    P;

  Board ()
  {
    P.SuperIo.Set (3, 0x30, 0x01);
    P.Com1.Preset (0x03, 1, true);
    P.Com2.Preset (0x03, 1, true);
    P.Pei.StartHobList ();
  }

  void Idle ()
  {
    P.Com1.Advance (1000000000);
    P.Com2.Advance (1000000000);
    P.Bus.ClearTrace ();
  }
};

std::string
Text (size_t Length)
{
  std::string  Out;

  for (size_t Index = 0; Index < Length; Index++) {
    Out.push_back ((char)('a' + Index % 26));
  }

  return Out;
}

Accesses
SharedWrite (size_t Length)
{
  Board        B;
  std::string  T = Text (Length);

  B.Idle ();
  WriteDebugUarts ((UINT8 *)&T[0], T.size ());
  return Count (B.P.Bus.Trace ());
}

Accesses
PeiMessage (size_t Length, bool FromHob, UINTN Level = kError)
{
  Board  B;

  if (FromHob) {
    B.P.Pei.AddGuidHob (gEfiGenericVariableGuid, { 0x00, 0x00, 0x00, 0x80 });
  } else {
    B.P.Cmos.SetLe (0x7A, kError, 4);
  }

  B.Idle ();
  DebugPrint (Level, "%a", Text (Length).c_str ());
  return Count (B.P.Bus.Trace ());
}

void
Row (const char *What, size_t Length, const Accesses &A, const Accesses &Dxe)
{
  std::printf (
    "  %-22s %5zu %8zu %6zu %6zu %6zu %6zu %8.2f %+7zd\n",
    What,
    Length,
    A.Total,
    A.Thr,
    A.Lsr,
    A.Cmos,
    A.Other,
    Length ? (double)A.Total / (double)Length : 0.0,
    (ssize_t)A.Total - (ssize_t)Dxe.Total
    );
}

/// Processor time of this process, in nanoseconds.
double
ProcessNs ()
{
  struct timespec  T;

  clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &T);
  return (double)T.tv_sec * 1e9 + (double)T.tv_nsec;
}

///
/// A later message of a boot: the HOB list holds 32 GUID HOBs of other
/// PEIMs before the mask's source, and one message has already been
/// printed. Prints the bus accesses of a 40-character message and of one
/// the mask filters out, and the processor time of each (averaged over
/// many messages; the simulated bus is part of the time of the printed
/// one).
///
void
LaterMessage (bool FromHob)
{
  constexpr unsigned  kFiltered = 20000;
  constexpr unsigned  kPrinted  = 2000;
  constexpr EFI_GUID  Filler    = {
    0x2C1A5E11, 0x3B7D, 0x4E2A, { 0x91, 0x0C, 0x5D, 0x7E, 0x33, 0x18, 0xA4, 0x66 }
  };
  Board               B;

  for (unsigned Index = 0; Index < 32; Index++) {
    B.P.Pei.AddGuidHob (Filler, { 1, 2, 3, 4, 5, 6, 7, 8 });
  }

  if (FromHob) {
    B.P.Pei.AddGuidHob (gEfiGenericVariableGuid, { 0x00, 0x00, 0x00, 0x80 });
  } else {
    B.P.Cmos.SetLe (0x7A, kError, 4);
  }

  B.Idle ();
  DebugPrint (kError, "%a", "first message of the boot\n");

  B.Idle ();
  DebugPrint (kError, "%a", Text (40).c_str ());
  Accesses  Printed = Count (B.P.Bus.Trace ());

  B.Idle ();
  DebugPrint (0x00000040, "%a", Text (40).c_str ());
  Accesses  Filtered = Count (B.P.Bus.Trace ());

  double  Start = ProcessNs ();

  for (unsigned Index = 0; Index < kFiltered; Index++) {
    DebugPrint (0x00000040, "%a", "filtered\n");
  }

  double  FilteredNs = (ProcessNs () - Start) / kFiltered;

  B.P.Bus.ClearTrace ();
  Start = ProcessNs ();
  for (unsigned Index = 0; Index < kPrinted; Index++) {
    B.P.Com1.Advance (1000000000);
    B.P.Com2.Advance (1000000000);
    DebugPrint (kError, "%a", "printed message\n");
  }

  double  PrintedNs = (ProcessNs () - Start) / kPrinted;

  B.P.Bus.ClearTrace ();
  std::printf (
    "  %-20s %8zu %6zu %10.0f %10zu %6zu %10.0f\n",
    FromHob ? "mask from HOB" : "mask from CMOS",
    Printed.Total,
    Printed.Cmos,
    PrintedNs,
    Filtered.Total,
    Filtered.Cmos,
    FilteredNs
    );
}

} // namespace

int
main (int argc, char *argv[])
{
  std::printf ("PEI debug library: bus accesses of one message from idle ports (COM1 and COM2 ready)\n");
  std::printf ("  %-22s %5s %8s %6s %6s %6s %6s %8s %7s\n", "path", "chars", "accesses", "THR", "LSR", "CMOS", "other", "per char", "vs DXE");
  for (size_t Length : kLengths) {
    Accesses  Dxe = SharedWrite (Length);

    Row ("DXE (settled mask)", Length, Dxe, Dxe);
    Row ("PEI, mask from HOB", Length, PeiMessage (Length, true), Dxe);
    Row ("PEI, mask from CMOS", Length, PeiMessage (Length, false), Dxe);
  }

  std::printf ("\nA message the mask filters out (DXE settled: 0 accesses)\n");
  std::printf ("  PEI, mask from HOB:  %zu accesses\n", PeiMessage (40, true, 0x00000040).Total);
  std::printf ("  PEI, mask from CMOS: %zu accesses\n", PeiMessage (40, false, 0x00000040).Total);

  //
  // COM2 wedged: LSR stuck at 0. The first message of the boot spends one
  // poll bound and leaves the state HOB; every later message, of the same
  // PEIM or a later one (which sees the same HOB and keeps nothing else),
  // spends one LSR read on COM2.
  //
  {
  Board  B;

  B.P.Pei.AddGuidHob (gEfiGenericVariableGuid, { 0x00, 0x00, 0x00, 0x80 });
  B.P.Com2.ForceLsr (0x00);
  std::printf ("\nCOM2 wedged (LSR reads 0x00), 40-character messages, poll bound %u LSR reads\n", (unsigned)FixedPcdGet32 (PcdDebugUartPollLimit));
  for (const char *Which : { "first message of the boot", "next message", "a later image's message" }) {
    B.Idle ();
    DebugPrint (kError, "%a", Text (40).c_str ());
    std::printf ("  %-26s COM2 LSR reads %7zu, accesses %7zu\n", Which, B.P.Bus.TraceIn (Sim::Space::Io, 0x2FD, 1).size (), B.P.Bus.Trace ().size ());
  }
  }

  std::printf ("\nA later message of a boot (32 other GUID HOBs first; processor time of this host, per message)\n");
  std::printf ("  %-20s %8s %6s %10s %10s %6s %10s\n", "PEI", "40 chars", "CMOS", "ns", "filtered", "CMOS", "ns");
  LaterMessage (true);
  LaterMessage (false);
  return 0;
}
