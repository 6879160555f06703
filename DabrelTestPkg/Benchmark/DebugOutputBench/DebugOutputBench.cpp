/** @file
  Benchmark of the debug-output path over the simulated platform.

  It prints figures and judges nothing. For messages of 1, 16, 40 and 255
  characters, routed to all three sinks (hook, both UARTs, USB-serial
  adapter), it reports:

    - the bus accesses one message makes, by kind, against the least the
      write path allows: two THR writes per byte, per 16-byte chunk one IIR
      read and one LSR read per port, and one mode-byte read per call;
    - the pool allocations made while routing (only the handle buffer of the
      USB search is expected, freed before the call returns);
    - the AsciiVSPrint calls per message (counted through
      -Wl,--wrap=AsciiVSPrint);
    - the bytes per second both UARTs achieve, as a fraction of the line
      rate, at 115200 and 9600 bit/s, for back-to-back messages followed by
      a flush;
    - the cost of a message the debug mask filters out.

  With --peer=FILE, the record PeerDebugBench wrote (EDK II's serial debug
  stack over the same board), it then prints the two side by side, a
  wedged port included.

  Time model: one clock for the whole board, advanced by a fixed cost per
  bus access (default 1000 ns, an LPC I/O cycle; --access-ns=N changes it).
  Both UARTs drain their FIFOs on that clock. Time spent on the processor
  between accesses (formatting, routing, the USB search) is not modelled,
  so the rate figures are an upper bound set by the I/O pattern alone.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/FormatCount.hpp>
#include <Bench/LibraryConstructors.hpp>
#include <Bench/OutputBench.hpp>
#include <Sim/DebugSinks.hpp>
#include <Sim/Platform.hpp>

extern "C" {
#include <PrivateInclude/Library/DabrelDebugContextLib.h>
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
#include <PrivateInclude/Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr UINTN  kError = 0x80000000;

struct Rate {
  uint32_t    BitsPerSecond;
  uint8_t     Selector;      ///< CMOS 0x6F.
};

const Rate  kRates[] = { { 115200, 0x00 }, { 9600, 0x06 } };

using Bench::Accesses;

/// The fewest accesses the write path allows for Length bytes.
size_t
Least (size_t Length)
{
  size_t  Chunks = (Length + 15) / 16;

  return 2 * Length + 3 * Chunks + 1;
}

class Board {
public:
  explicit Board (uint64_t AccessNs) : mClock (P, AccessNs)
  {
    //
    // All three sinks take DEBUG_ERROR.
    //
    P.Cmos.SetLe (0x7A, kError, 4);
    Hook.LevelMask = (UINT32)kError;
    Hook.Install (P.Protocols);
    //
    // The bench reads no hook queries: GetLevelMask only answers, as a
    // producer's would, and what is timed is the library's work.
    //
    Hook.RecordMaskQueries (false);
    Usb.Install (P.Protocols);
    P.System.SetConsoleOutHandle (&mConsole);
    P.Pcd.SetValue (Sim::Platform::DebugSpace, Sim::Platform::UsbDebugToken, 1);

    DebugHookConstructor (P.ImageHandle, P.St ());
    DebugMaskConstructor (P.ImageHandle, P.St ());
    DebugUartConstructor ();
    DebugOutputConstructor (P.ImageHandle, P.St ());
    UefiBootServicesTableLibConstructor (P.ImageHandle, P.St ());

    //
    // The first message reads the USB-output PCD; keep that out of the
    // figures.
    //
    DebugPrint (kError, "%a", "warm-up");
    Flush ();
  }

  /// Program both ports for R, as start-up does when CMOS selects it.
  void SetRate (const Rate &R)
  {
    P.Cmos.Set (0x6F, R.Selector);
    InitializeDebugUarts ();
    Flush ();
  }

  /// WriteDebugUarts' flush: wait until both ports have sent everything.
  void Flush ()
  {
    UINT8  Byte = 0;

    WriteDebugUarts (&Byte, 0);
  }

  uint64_t Now () const { return mClock.Now (); }
  uint64_t AccessNs () const { return mClock.AccessNs (); }

  Sim::Platform          P;
  Sim::DebugHook         Hook;
  Sim::SerialIoDevice    Usb{ 0x00010001, &Sim::UsbSerialDeviceType };

private:
  Bench::BoardClock    mClock;
  int                  mConsole = 0;
};

struct MessageFigures {
  Accesses    Idle;            ///< One message, both ports idle before it.
  Accesses    BackToBack;      ///< Per message, in a run of messages.
  size_t      Allocations;     ///< Pool allocations per message.
  size_t      HandleBuffers;   ///< ... of which LocateHandleBuffer buffers.
  size_t      LiveAfter;       ///< Allocations still live after the message.
  double      FormatCalls;     ///< AsciiVSPrint calls per message.
  size_t      HookLength;      ///< Length the hook got.
  size_t      UsbBytes;        ///< Bytes the USB sink got.
  double      BytesPerSecond;
  double      Fraction;        ///< Of the line rate in bytes (bit/s / 10).
  unsigned    Lost;            ///< Bytes missing on either port.
};

MessageFigures
Measure (Board &B, const Rate &R, size_t Length)
{
  MessageFigures  F{};
  std::string     Text;

  for (size_t Index = 0; Index < Length; Index++) {
    Text.push_back ((char)('a' + Index % 26));
  }

  //
  // One message from idle ports.
  //
  B.Flush ();
  B.Hook.Messages.clear ();
  B.Usb.Writes.clear ();
  Bench::ResetFormatCalls ();
  B.P.Bus.ClearTrace ();
  size_t  PoolFrom = B.P.Pool.Allocations ().size ();

  DebugPrint (kError, "%a", Text.c_str ());

  F.Idle        = Bench::CountAccesses (B.P.Bus.Trace ());
  F.Allocations = B.P.Pool.Allocations ().size () - PoolFrom;
  for (size_t Index = PoolFrom; Index < B.P.Pool.Allocations ().size (); Index++) {
    F.HandleBuffers += B.P.Pool.Allocations ()[Index].HandleBuffer ? 1 : 0;
    F.LiveAfter     += B.P.Pool.Allocations ()[Index].Live ? 1 : 0;
  }

  F.HookLength = B.Hook.Messages.empty () ? 0 : B.Hook.Messages.back ().Length;
  F.UsbBytes   = B.Usb.Writes.empty () ? 0 : B.Usb.Writes.back ().Bytes.size ();

  //
  // A run of messages, then a flush, timed on the board clock.
  //
  const size_t  Messages = std::max<size_t>(16, 8192 / Length);

  B.Flush ();
  B.P.Com1.ClearTransmitted ();
  B.P.Com2.ClearTransmitted ();
  unsigned  Overruns = B.P.Com1.Overruns () + B.P.Com2.Overruns ();

  Bench::ResetFormatCalls ();
  B.P.Bus.ClearTrace ();
  uint64_t  Start = B.Now ();

  for (size_t Index = 0; Index < Messages; Index++) {
    DebugPrint (kError, "%a", Text.c_str ());
  }

  Accesses  Run = Bench::CountAccesses (B.P.Bus.Trace ());

  B.Flush ();
  uint64_t  Elapsed = B.Now () - Start;

  F.BackToBack.Total = Run.Total / Messages;
  F.BackToBack.Thr   = Run.Thr / Messages;
  F.BackToBack.Lsr   = Run.Lsr / Messages;
  F.BackToBack.Iir   = Run.Iir / Messages;
  F.BackToBack.Mode  = Run.Mode / Messages;
  F.BackToBack.Other = Run.Other / Messages;
  F.FormatCalls      = (double)Bench::FormatCalls () / Messages;

  size_t  Sent = Messages * Length;

  F.Lost = (unsigned)((Sent - std::min (Sent, B.P.Com1.Transmitted ().size ())) + (Sent - std::min (Sent, B.P.Com2.Transmitted ().size ())));
  F.Lost += B.P.Com1.Overruns () + B.P.Com2.Overruns () - Overruns;
  F.BytesPerSecond = (double)Sent * 1e9 / (double)Elapsed;
  F.Fraction       = F.BytesPerSecond / (R.BitsPerSecond / 10.0);
  return F;
}

/// Board time and accesses of one stretch of work.
struct Cost {
  uint64_t    Ns;
  Accesses    A;
  size_t      Com2Lsr;
};

template <typename Work>
Cost
Measure (Board &B, Work Do)
{
  B.P.Bus.ClearTrace ();
  uint64_t  Start = B.Now ();

  Do ();

  Cost  C{ B.Now () - Start, Bench::CountAccesses (B.P.Bus.Trace ()), B.P.Bus.TraceIn (Sim::Space::Io, 0x2FD, 1).size () };

  B.P.Bus.ClearTrace ();
  return C;
}

///
/// COM2's line status stuck at 0x00 (a wedged transmitter) at 115200 bit/s:
/// the cost of the first 255-character message, which runs into the poll
/// bound once, and of each message after it, against healthy ports; then
/// the port recovers and rejoins.
///
Bench::WedgedFigures
WedgedPortFigures (Board &B)
{
  const std::string  Text (255, 'w');
  const size_t       Messages = 16;
  const uint32_t     Bound    = FixedPcdGet32 (PcdDebugUartPollLimit);
  auto               Send     = [&] () { DebugPrint (kError, "%a", Text.c_str ()); };
  auto               SendMany = [&] () { for (size_t Index = 0; Index < Messages; Index++) { Send (); } };

  B.SetRate (kRates[0]);
  Cost  Healthy = Measure (B, SendMany);

  B.Flush ();
  B.P.Com2.ForceLsr (0x00);
  B.P.Com2.ClearTransmitted ();
  B.P.Com1.ClearTransmitted ();
  Cost  First = Measure (B, Send);
  Cost  Later = Measure (B, SendMany);
  size_t  WhileWedged = B.P.Com2.Transmitted ().size ();

  B.P.Com2.ForceLsr (std::nullopt);
  Cost  Rejoin = Measure (B, Send);

  B.Flush ();
  std::printf ("\n## A wedged port (COM2 LSR stuck at 0x00), 255-character messages at 115200 bit/s\n\n");
  std::printf ("Poll bound: %u LSR reads. Without leaving the port out, every 16-byte chunk would wait out the bound: "
               "%u chunks x %u = %llu reads, %.2f s per message at this access cost.\n\n",
               Bound, 16u, Bound, 16ULL * Bound, 16.0 * Bound * (double)B.AccessNs () / 1e9);
  std::printf ("| stretch | accesses per message | COM2 LSR reads per message | board time per message |\n");
  std::printf ("|---|---|---|---|\n");
  std::printf ("| healthy ports, back-to-back | %zu | %zu | %.2f ms |\n", Healthy.A.Total / Messages, Healthy.Com2Lsr / Messages, Healthy.Ns / 1e6 / Messages);
  std::printf ("| first message after COM2 wedges | %zu | %zu | %.2f ms |\n", First.A.Total, First.Com2Lsr, First.Ns / 1e6);
  std::printf ("| each later message, back-to-back | %zu | %zu | %.2f ms |\n", Later.A.Total / Messages, Later.Com2Lsr / Messages, Later.Ns / 1e6 / Messages);
  std::printf ("| first message after COM2 recovers | %zu | %zu | %.2f ms |\n", Rejoin.A.Total, Rejoin.Com2Lsr, Rejoin.Ns / 1e6);
  std::printf ("\nCOM1 carried %zu of %zu bytes; COM2 carried %zu bytes while wedged and %zu after it rejoined.\n",
               B.P.Com1.Transmitted ().size (), (Messages + 2) * Text.size (), WhileWedged, B.P.Com2.Transmitted ().size () - WhileWedged);

  Bench::WedgedFigures  W;

  W.FirstNs       = First.Ns;
  W.FirstAccesses = First.A.Total;
  W.FirstReturned = true;
  W.LaterNs       = Later.Ns / Messages;
  W.LaterAccesses = Later.A.Total / Messages;
  return W;
}

///
/// A message the debug mask filters out: DEBUG_INFO, while every sink
/// takes DEBUG_ERROR only.
///
Bench::FilteredFigures
FilteredFigures (Board &B)
{
  B.Flush ();
  return Bench::MeasureFilteredMessage (B.P);
}

/// "a / b" with the ratio, or "-" parts where b is 0.
std::string
Pair (double Ours, double Peer, const char *Format)
{
  char  Text[128];
  char  A[32], P[32];

  std::snprintf (A, sizeof (A), Format, Ours);
  std::snprintf (P, sizeof (P), Format, Peer);
  if (Peer > 0) {
    std::snprintf (Text, sizeof (Text), "%s / %s (%.2fx)", A, P, Ours / Peer);
  } else {
    std::snprintf (Text, sizeof (Text), "%s / %s", A, P);
  }

  return Text;
}

///
/// DabrelPkg (both UARTs) beside the peer (EDK II's BaseDebugLibSerialPort
/// over BaseSerialPortLib16550, one UART), from the peer's record.
///
void
SideBySide (
  const std::vector<Bench::LineFigures>  &Ours,
  const Bench::FilteredFigures           &OurFiltered,
  const Bench::WedgedFigures             &OurWedged,
  const Bench::PeerFigures               &Peer,
  uint64_t                               AccessNs,
  const double                           Instructions[2]
  )
{
  auto  Find = [] (const std::vector<Bench::LineFigures> &From, uint32_t Rate, size_t Length) -> const Bench::LineFigures * {
                 for (const Bench::LineFigures &L : From) {
                   if ((L.BitsPerSecond == Rate) && (L.Length == Length)) {
                     return &L;
                   }
                 }

                 return nullptr;
               };

  std::printf ("\n## Side by side: DabrelPkg (COM1 and COM2) / EDK II's BaseDebugLibSerialPort over BaseSerialPortLib16550 (COM1)\n\n");
  std::printf ("Each cell is DabrelPkg / peer (DabrelPkg as a multiple of the peer). Bytes on the wire count every port: "
               "DabrelPkg sends each character twice, once per UART.\n\n");
  std::printf ("| chars | accesses idle | bytes on the wire | accesses per wire byte, idle | accesses per wire byte, back-to-back "
               "| line use 115200 | line use 9600 | format calls |\n");
  std::printf ("|---|---|---|---|---|---|---|---|\n");
  for (size_t Length : Bench::kMessageLengths) {
    const Bench::LineFigures  *O  = Find (Ours, 115200, Length);
    const Bench::LineFigures  *P  = Find (Peer.Lines, 115200, Length);
    const Bench::LineFigures  *O9 = Find (Ours, 9600, Length);
    const Bench::LineFigures  *P9 = Find (Peer.Lines, 9600, Length);

    if ((O == nullptr) || (P == nullptr) || (O9 == nullptr) || (P9 == nullptr)) {
      std::printf ("| %zu | (no peer figures) | | | | | | |\n", Length);
      continue;
    }

    std::printf (
      "| %zu | %s | %zu / %zu | %s | %s | %s | %s | %s |\n",
      Length,
      Pair ((double)O->Idle, (double)P->Idle, "%.0f").c_str (),
      2 * Length,
      Length,
      Pair ((double)O->Idle / (2.0 * Length), (double)P->Idle / (double)Length, "%.2f").c_str (),
      Pair ((double)O->BackToBack / (2.0 * Length), (double)P->BackToBack / (double)Length, "%.1f").c_str (),
      Pair (100.0 * O->BytesPerSecond / (O->BitsPerSecond / 10.0), 100.0 * P->BytesPerSecond / (P->BitsPerSecond / 10.0), "%.1f %%").c_str (),
      Pair (100.0 * O9->BytesPerSecond / (O9->BitsPerSecond / 10.0), 100.0 * P9->BytesPerSecond / (P9->BitsPerSecond / 10.0), "%.1f %%").c_str (),
      Pair (O->FormatCalls, P->FormatCalls, "%.2f").c_str ()
      );
  }

  std::printf ("\n### A message the mask filters out (DEBUG_INFO, 40 characters, every sink at DEBUG_ERROR)\n\n");
  std::printf ("| | DabrelPkg | peer | DabrelPkg as a multiple of the peer |\n|---|---|---|---|\n");
  std::printf ("| bus accesses | %zu | %zu | |\n", OurFiltered.Accesses, Peer.Filtered.Accesses);
  std::printf ("| board time (accesses x %llu ns) | %.1f us | %.1f us | |\n", (unsigned long long)AccessNs,
               OurFiltered.Accesses * AccessNs / 1e3, Peer.Filtered.Accesses * AccessNs / 1e3);
  std::printf ("| format calls | %.0f | %.0f | |\n", OurFiltered.FormatCalls, Peer.Filtered.FormatCalls);
  if ((Instructions[0] >= 0) && (Instructions[1] > 0)) {
    std::printf ("| instructions per call (callgrind, %u calls) | %.1f | %.1f | %.2fx |\n", Bench::kFilteredCalls,
                 Instructions[0], Instructions[1], Instructions[0] / Instructions[1]);
  } else {
    std::printf ("| instructions per call (callgrind) | not counted | not counted | |\n");
  }

  std::printf ("| processor time per call, this host (best of 5 x %u) | %.1f ns | %.1f ns | %.2fx |\n", Bench::kFilteredCalls,
               OurFiltered.HostNs, Peer.Filtered.HostNs, Peer.Filtered.HostNs > 0 ? OurFiltered.HostNs / Peer.Filtered.HostNs : 0.0);

  const unsigned  Images   = 40;
  const unsigned  Messages = 10;
  double          OurBoot  = Images * (OurWedged.FirstNs + (Messages - 1) * (double)OurWedged.LaterNs) / 1e9;

  std::printf ("\n### A wedged port (LSR stuck at 0x00), 255-character messages at 115200 bit/s: DabrelPkg with COM2 wedged / the peer's one port wedged\n\n");
  std::printf ("| | DabrelPkg, COM2 wedged | peer, COM1 wedged |\n|---|---|---|\n");

  //
  // For scale: what a message costs on healthy ports, back-to-back.
  //
  const Bench::LineFigures  *OurHealthy  = Find (Ours, 115200, 255);
  const Bench::LineFigures  *PeerHealthy = Find (Peer.Lines, 115200, 255);

  if ((OurHealthy != nullptr) && (PeerHealthy != nullptr)) {
    std::printf ("| for scale: each message on healthy ports | %.2f ms | %.2f ms |\n",
                 OurHealthy->BackToBack * AccessNs / 1e6, PeerHealthy->BackToBack * AccessNs / 1e6);
    std::printf ("| for scale: a healthy boot of %u images, %u such messages each | %.2f s | %.2f s |\n", Images, Messages,
                 Images * Messages * OurHealthy->BackToBack * AccessNs / 1e9, Images * Messages * PeerHealthy->BackToBack * AccessNs / 1e9);
  }

  if (Peer.Wedged.FirstReturned) {
    double  PeerBoot = Images * (Peer.Wedged.FirstNs + (Messages - 1) * (double)Peer.Wedged.LaterNs) / 1e9;

    std::printf ("| first message | %.2f ms | %.2f ms |\n", OurWedged.FirstNs / 1e6, Peer.Wedged.FirstNs / 1e6);
    std::printf ("| each later message | %.2f ms | %.2f ms |\n", OurWedged.LaterNs / 1e6, Peer.Wedged.LaterNs / 1e6);
    std::printf ("| boot of %u images, %u such messages each | %.2f s | %.2f s |\n", Images, Messages, OurBoot, PeerBoot);
  } else {
    std::printf ("| first message | %.2f ms | did not return in %.1f s (%zu accesses; the bench then released the port) |\n",
                 OurWedged.FirstNs / 1e6, Peer.Wedged.ReleaseNs / 1e9, Peer.Wedged.FirstAccesses);
    std::printf ("| each later message | %.2f ms | never reached |\n", OurWedged.LaterNs / 1e6);
    std::printf ("| boot of %u images, %u such messages each | %.2f s | does not end: hangs in the first message |\n", Images, Messages, OurBoot);
  }

  std::printf ("\nEvery image has its own copy of the library, so in a boot each image that prints pays the first-message cost once; "
               "the boot line is images x (first + %u x later), from the figures above.\n", Messages - 1);
}

} // namespace

int
main (int argc, char *argv[])
{
  uint64_t     AccessNs = 1000;
  const char   *PeerPath = nullptr;
  unsigned     Count    = 0;
  double       Instructions[2] = { -1, -1 };   ///< Per filtered call, ours and the peer's; < 0: not counted.

  for (int Index = 1; Index < argc; Index++) {
    if (std::strncmp (argv[Index], "--access-ns=", 12) == 0) {
      AccessNs = std::strtoull (argv[Index] + 12, nullptr, 0);
    } else if (std::strncmp (argv[Index], "--peer=", 7) == 0) {
      PeerPath = argv[Index] + 7;
    } else if (std::strncmp (argv[Index], "--count-filtered=", 17) == 0) {
      Count = (unsigned)std::strtoul (argv[Index] + 17, nullptr, 0);
    } else if (std::strncmp (argv[Index], "--instructions=", 15) == 0) {
      if (std::sscanf (argv[Index] + 15, "%lf:%lf", &Instructions[0], &Instructions[1]) != 2) {
        std::fprintf (stderr, "--instructions takes OURS:PEER\n");
        return 2;
      }
    } else {
      std::fprintf (stderr, "usage: %s [--access-ns=N] [--peer=FILE [--instructions=OURS:PEER]] | --count-filtered=N\n", argv[0]);
      return 2;
    }
  }

  //
  // The peer's record (PeerDebugBench's output) is read before anything is
  // measured, so that a bad file stops the program at once.
  //
  Bench::PeerFigures  Peer;

  if (PeerPath != nullptr) {
    std::FILE  *In = std::fopen (PeerPath, "r");
    bool       Read = (In != nullptr) && Bench::ReadFigures (In, Peer);

    if (In != nullptr) {
      std::fclose (In);
    }

    if (!Read || !Peer.HaveFiltered || !Peer.HaveWedged) {
      std::fprintf (stderr, "%s: not a complete peer record\n", PeerPath);
      return 2;
    }
  }

  if (AccessNs == 0) {
    std::fprintf (stderr, "--access-ns must be at least 1\n");
    return 2;
  }

  Board                            B (AccessNs);
  std::vector<Bench::LineFigures>  Ours;

  if (Count != 0) {
    //
    // tools/bench.sh runs this under callgrind: the board as for every
    // figure, then Count filtered messages, and nothing else.
    //
    B.SetRate (kRates[0]);
    B.Flush ();
    Bench::CountFilteredMessages (Count);
    return 0;
  }

  std::printf ("Debug-output benchmark over the simulated platform\n");
  std::printf ("Each message is DebugPrint (DEBUG_ERROR, \"%%a\", <N letters>) to the hook, both UARTs and the USB-serial adapter.\n");
  std::printf ("Board clock: %llu ns per bus access; both UARTs drain on it; processor time between accesses is not modelled.\n",
               (unsigned long long)AccessNs);

  for (const Rate &R : kRates) {
    B.SetRate (R);
    std::printf ("\n## %u bit/s (line rate %.0f bytes/s per port)\n\n", R.BitsPerSecond, R.BitsPerSecond / 10.0);
    std::printf ("| chars | accesses idle (least) | per byte (least) | THR | IIR | LSR | mode | other "
                 "| accesses back-to-back | LSR back-to-back | allocations (handle buffers, live after) "
                 "| format calls | hook length | USB bytes | bytes/s per port | of line rate | lost |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t Length : Bench::kMessageLengths) {
      MessageFigures  F = Measure (B, R, Length);

      Ours.push_back (
             { R.BitsPerSecond, Length, F.Idle.Total, F.Idle.Thr, F.Idle.Lsr, F.BackToBack.Total, F.BackToBack.Lsr,
               F.FormatCalls, F.BytesPerSecond, F.Lost }
             );

      std::printf (
        "| %zu | %zu (%zu) | %.2f (%.2f) | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu (%zu, %zu) | %.2f | %zu | %zu | %.0f | %.1f %% | %u |\n",
        Length,
        F.Idle.Total,
        Least (Length),
        (double)F.Idle.Total / Length,
        (double)Least (Length) / Length,
        F.Idle.Thr,
        F.Idle.Iir,
        F.Idle.Lsr,
        F.Idle.Mode,
        F.Idle.Other,
        F.BackToBack.Total,
        F.BackToBack.Lsr,
        F.Allocations,
        F.HandleBuffers,
        F.LiveAfter,
        F.FormatCalls,
        F.HookLength,
        F.UsbBytes,
        F.BytesPerSecond,
        100.0 * F.Fraction,
        F.Lost
        );
    }
  }

  B.SetRate (kRates[0]);
  Bench::FilteredFigures  Filtered = FilteredFigures (B);

  //
  // Without a system console the USB stage is skipped: routing then
  // allocates nothing at all.
  //
  B.P.System.SetConsoleOutHandle (nullptr);
  size_t  PoolFrom = B.P.Pool.Allocations ().size ();

  DebugPrint (kError, "%a", "no console");
  std::printf ("\nPool allocations of one message while there is no system console (USB stage skipped): %zu\n",
               B.P.Pool.Allocations ().size () - PoolFrom);

  Bench::WedgedFigures  Wedged = WedgedPortFigures (B);

  if (PeerPath != nullptr) {
    SideBySide (Ours, Filtered, Wedged, Peer, AccessNs, Instructions);
  }

  return 0;
}
