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
      a flush.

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
#include <Sim/DebugSinks.hpp>
#include <Sim/Platform.hpp>

extern "C" {
#include <PrivateInclude/Library/DabrelDebugMaskLib.h>
#include <PrivateInclude/Library/DabrelUartLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr UINTN     kError   = 0x80000000;
constexpr uint64_t  kModeByte = 0x800000FC;
const size_t        kLengths[] = { 1, 16, 40, 255 };

struct Rate {
  uint32_t    BitsPerSecond;
  uint8_t     Selector;      ///< CMOS 0x6F.
};

const Rate  kRates[] = { { 115200, 0x00 }, { 9600, 0x06 } };

/// Bus accesses of one stretch of work, by kind.
struct Accesses {
  size_t    Total = 0;
  size_t    Thr   = 0;
  size_t    Lsr   = 0;
  size_t    Iir   = 0;
  size_t    Mode  = 0;
  size_t    Other = 0;
};

Accesses
Count (const std::vector<Sim::Access> &Trace, size_t From)
{
  Accesses  A;

  for (size_t Index = From; Index < Trace.size (); Index++) {
    const Sim::Access  &X = Trace[Index];

    A.Total++;
    if ((X.Where == Sim::Space::Mmio) && (X.Address == kModeByte)) {
      A.Mode++;
    } else if ((X.Where == Sim::Space::Io) && X.IsWrite && ((X.Address == 0x3F8) || (X.Address == 0x2F8))) {
      A.Thr++;
    } else if ((X.Where == Sim::Space::Io) && !X.IsWrite && ((X.Address == 0x3FD) || (X.Address == 0x2FD))) {
      A.Lsr++;
    } else if ((X.Where == Sim::Space::Io) && !X.IsWrite && (X.Address == 0x3FA)) {
      A.Iir++;
    } else {
      A.Other++;
    }
  }

  return A;
}

/// The fewest accesses the write path allows for Length bytes.
size_t
Least (size_t Length)
{
  size_t  Chunks = (Length + 15) / 16;

  return 2 * Length + 3 * Chunks + 1;
}

class Board {
public:
  explicit Board (uint64_t AccessNs) : mAccessNs (AccessNs)
  {
    //
    // One clock for the whole board: every access costs AccessNs, during
    // which both UARTs go on sending.
    //
    P.Com1.SetLsrStep (0);
    P.Com2.SetLsrStep (0);
    P.Bus.OnAccess = [this] (const Sim::Access &) {
                       P.Com1.Advance (mAccessNs);
                       P.Com2.Advance (mAccessNs);
                       mNowNs += mAccessNs;
                     };

    //
    // All three sinks take DEBUG_ERROR.
    //
    P.Cmos.SetLe (0x7A, kError, 4);
    Hook.LevelMask = (UINT32)kError;
    Hook.Install (P.Protocols);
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

  uint64_t Now () const { return mNowNs; }
  uint64_t AccessNs () const { return mAccessNs; }

  Sim::Platform          P;
  Sim::DebugHook         Hook;
  Sim::SerialIoDevice    Usb{ 0x00010001, &Sim::UsbSerialDeviceType };

private:
  uint64_t    mAccessNs;
  uint64_t    mNowNs   = 0;
  int         mConsole = 0;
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

  F.Idle        = Count (B.P.Bus.Trace (), 0);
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

  Accesses  Run = Count (B.P.Bus.Trace (), 0);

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

  Cost  C{ B.Now () - Start, Count (B.P.Bus.Trace (), 0), B.P.Bus.TraceIn (Sim::Space::Io, 0x2FD, 1).size () };

  B.P.Bus.ClearTrace ();
  return C;
}

///
/// COM2's line status stuck at 0x00 (a wedged transmitter) at 115200 bit/s:
/// the cost of the first 255-character message, which runs into the poll
/// bound once, and of each message after it, against healthy ports; then
/// the port recovers and rejoins.
///
void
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
}

} // namespace

int
main (int argc, char *argv[])
{
  uint64_t  AccessNs = 1000;

  for (int Index = 1; Index < argc; Index++) {
    if (std::strncmp (argv[Index], "--access-ns=", 12) == 0) {
      AccessNs = std::strtoull (argv[Index] + 12, nullptr, 0);
    } else {
      std::fprintf (stderr, "usage: %s [--access-ns=N]\n", argv[0]);
      return 2;
    }
  }

  if (AccessNs == 0) {
    std::fprintf (stderr, "--access-ns must be at least 1\n");
    return 2;
  }

  Board  B (AccessNs);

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
    for (size_t Length : kLengths) {
      MessageFigures  F = Measure (B, R, Length);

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

  //
  // Without a system console the USB stage is skipped: routing then
  // allocates nothing at all.
  //
  B.P.System.SetConsoleOutHandle (nullptr);
  size_t  PoolFrom = B.P.Pool.Allocations ().size ();

  DebugPrint (kError, "%a", "no console");
  std::printf ("\nPool allocations of one message while there is no system console (USB stage skipped): %zu\n",
               B.P.Pool.Allocations ().size () - PoolFrom);

  WedgedPortFigures (B);
  return 0;
}
