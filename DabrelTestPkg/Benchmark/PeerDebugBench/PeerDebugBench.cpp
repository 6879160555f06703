/** @file
  The peer of the debug-output benchmark: EDK II's serial debug stack, as a
  platform would map it instead of DabrelPkg's library.

  DebugLib is BaseDebugLibSerialPort (MdePkg), SerialPortLib is
  BaseSerialPortLib16550 (MdeModulePkg) with BasePlatformHookLibNull: one
  16550 in I/O space at 0x3F8, 8N1, FIFOs on, no flow control, error level
  DEBUG_ERROR (see the component's settings in DabrelTestPkgBench.dsc). The
  libraries are used as they come; the program only calls their interfaces
  (DebugPrint, and the two library constructors that the image's start-up
  would run) over the same simulated platform and board clock as
  DebugOutputBench, and writes its figures as a record on standard output
  (Include/Bench/OutputBench.hpp). It judges nothing.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/FormatCount.hpp>
#include <Bench/OutputBench.hpp>
#include <Sim/Platform.hpp>

extern "C" {
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>

//
// The constructors the two library INFs name. A host program's start-up
// runs no library constructors, so the bench runs them in the order an
// image's constructor list would: the serial port library first.
//
RETURN_STATUS EFIAPI
BaseSerialPortLib16550 (
  VOID
  );

RETURN_STATUS EFIAPI
BaseDebugLibSerialPortConstructor (
  VOID
  );
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINTN  kError = 0x80000000;

class PeerBoard {
public:
  explicit PeerBoard (uint64_t AccessNs) : Clock (P, AccessNs) {}

  /// Start a new image at BitsPerSecond: the baud-rate setting, then the
  /// image's library constructors.
  void StartImage (uint32_t BitsPerSecond)
  {
    PatchPcdSet32 (PcdSerialBaudRate, BitsPerSecond);
    BaseSerialPortLib16550 ();
    BaseDebugLibSerialPortConstructor ();
    Drain ();
  }

  /// Let the line drain, without a bus access (this library has no flush).
  void Drain ()
  {
    while (P.Com1.Queued () != 0) {
      Clock.Idle (P, 1000);
    }
  }

  Sim::Platform        P;
  Bench::BoardClock    Clock;
};

Bench::LineFigures
Measure (PeerBoard &B, uint32_t BitsPerSecond, size_t Length)
{
  Bench::LineFigures  F;
  const std::string   Text = Bench::Letters (Length);

  F.BitsPerSecond = BitsPerSecond;
  F.Length        = Length;

  B.Drain ();
  B.P.Bus.ClearTrace ();
  DebugPrint (kError, "%a", Text.c_str ());
  Bench::Accesses  Idle = Bench::CountAccesses (B.P.Bus.Trace ());

  F.Idle    = Idle.Total;
  F.IdleThr = Idle.Thr;
  F.IdleLsr = Idle.Lsr;

  const size_t  Messages = std::max<size_t>(16, 8192 / Length);

  B.Drain ();
  B.P.Com1.ClearTransmitted ();
  unsigned  Overruns = B.P.Com1.Overruns ();

  Bench::ResetFormatCalls ();
  B.P.Bus.ClearTrace ();
  uint64_t  Start = B.Clock.Now ();

  for (size_t Index = 0; Index < Messages; Index++) {
    DebugPrint (kError, "%a", Text.c_str ());
  }

  Bench::Accesses  Run = Bench::CountAccesses (B.P.Bus.Trace ());

  B.Drain ();
  uint64_t  Elapsed = B.Clock.Now () - Start;
  size_t    Sent    = Messages * Length;

  F.BackToBack     = Run.Total / Messages;
  F.BackToBackLsr  = Run.Lsr / Messages;
  F.FormatCalls    = (double)Bench::FormatCalls () / Messages;
  F.BytesPerSecond = (double)Sent * 1e9 / (double)Elapsed;
  F.Lost           = (unsigned)(Sent - std::min (Sent, B.P.Com1.Transmitted ().size ()));
  F.Lost          += B.P.Com1.Overruns () - Overruns;
  B.P.Bus.ClearTrace ();
  return F;
}

Bench::FilteredFigures
MeasureFiltered (PeerBoard &B)
{
  B.Drain ();
  return Bench::MeasureFilteredMessage (B.P);
}

///
/// The port's line status stuck at 0x00. The bench lets the first message
/// run for ReleaseNs of board time; if it has not returned by then, the
/// port is released (its line status modelled again) so that the program
/// can go on, and the message counts as one that never returns.
///
Bench::WedgedFigures
MeasureWedged (PeerBoard &B, uint64_t ReleaseNs)
{
  Bench::WedgedFigures  F;
  const std::string     Text (255, 'w');
  const size_t          Messages = 16;
  bool                  Released = false;
  uint64_t              Start;
  uint64_t              From;

  F.ReleaseNs = ReleaseNs;
  B.StartImage (115200);
  B.P.Com1.ForceLsr (0x00);
  Start        = B.Clock.Now ();
  B.Clock.Extra = [&] () {
                    if (B.P.Bus.Trace ().size () > 65536) {
                      B.P.Bus.ClearTrace ();
                    }

                    if (!Released && (B.Clock.Now () - Start >= ReleaseNs)) {
                      B.P.Com1.ForceLsr (std::nullopt);
                      Released = true;
                    }
                  };

  From = B.Clock.Accesses ();
  DebugPrint (kError, "%a", Text.c_str ());
  F.FirstNs       = B.Clock.Now () - Start;
  F.FirstAccesses = B.Clock.Accesses () - From;
  F.FirstReturned = !Released;

  if (F.FirstReturned) {
    Start = B.Clock.Now ();
    From  = B.Clock.Accesses ();
    for (size_t Index = 0; Index < Messages; Index++) {
      DebugPrint (kError, "%a", Text.c_str ());
    }

    F.LaterNs       = (B.Clock.Now () - Start) / Messages;
    F.LaterAccesses = (B.Clock.Accesses () - From) / Messages;
  }

  B.Clock.Extra = nullptr;
  B.P.Com1.ForceLsr (std::nullopt);
  B.Drain ();
  B.P.Bus.ClearTrace ();
  return F;
}

} // namespace

int
main (int argc, char *argv[])
{
  uint64_t  AccessNs  = 1000;
  uint64_t  ReleaseNs = 10000000000ULL;
  unsigned  Count     = 0;

  for (int Index = 1; Index < argc; Index++) {
    if (std::strncmp (argv[Index], "--access-ns=", 12) == 0) {
      AccessNs = std::strtoull (argv[Index] + 12, nullptr, 0);
    } else if (std::strncmp (argv[Index], "--count-filtered=", 17) == 0) {
      Count = (unsigned)std::strtoul (argv[Index] + 17, nullptr, 0);
    } else {
      std::fprintf (stderr, "usage: %s [--access-ns=N] | --count-filtered=N\n", argv[0]);
      return 2;
    }
  }

  if (AccessNs == 0) {
    std::fprintf (stderr, "--access-ns must be at least 1\n");
    return 2;
  }

  PeerBoard          B (AccessNs);
  Bench::PeerFigures  F;

  if (Count != 0) {
    //
    // tools/bench.sh runs this under callgrind: an image started as for
    // the filtered figure, then Count filtered messages, and nothing else.
    //
    B.StartImage (115200);
    B.Drain ();
    Bench::CountFilteredMessages (Count);
    return 0;
  }

  for (uint32_t Rate : Bench::kLineRates) {
    B.StartImage (Rate);
    for (size_t Length : Bench::kMessageLengths) {
      F.Lines.push_back (Measure (B, Rate, Length));
    }
  }

  B.StartImage (115200);
  F.Filtered = MeasureFiltered (B);
  F.Wedged   = MeasureWedged (B, ReleaseNs);
  Bench::WriteFigures (stdout, F);
  return 0;
}
