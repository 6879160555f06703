/** @file
  qemu-judge: the UARTs and their transcripts. COM1 and COM2 byte for byte,
  COM1 against the producer's messages under the masks of their phases,
  the divisor latches and line controls, and the own conditions of the
  scenarios about the UARTs and the platform-wide build's transcript.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <regex>
#include <sstream>

#include "HostNumber.hpp"
#include "Judge.hpp"

namespace judge {
namespace {
// A producer message must be on the UARTs when the mask of its phase
// shares a bit with its level.
bool
OnUart (
  const Message     &m,
  const PhaseMasks  &masks
  )
{
  return (m.level & masks[m.phase]) != 0;
}

}  // namespace

// The producer's messages that must be on the UARTs, as texts in order.
std::vector<std::string>
UartTexts (
  const Run         &run,
  const PhaseMasks  &masks
  )
{
  std::vector<std::string>  texts;

  for (const Message &m : run.producer ()) {
    if (OnUart (m, masks)) {
      texts.push_back (m.text);
    }
  }

  return texts;
}

namespace {

// The same, as the bytes they make.
std::string
ExpectedUart (
  const Run         &run,
  const PhaseMasks  &masks
  )
{
  std::string  bytes;

  for (const std::string &text : UartTexts (run, masks)) {
    bytes += text;
  }

  return bytes;
}

// DabrelDxe's one line of a good boot, printed at DEBUG_INFO when it has

// handled End of DXE: the entries it applied and rejected and the writes
// the S3 boot script took. The UARTs carry it with a CR before the LF, the
// hook without.
const std::regex  kEndOfDxeLine (
                    "DabrelDxe: End of DXE: [0-9]+ register writes applied, ([0-9]+) rejected, [0-9]+ recorded for S3 resume\r?\n"
                    );

// Take DabrelDxe's End-of-DXE lines out of BYTES: how many there were, and
// the rejected count of the last.
}  // namespace

size_t
TakeEndOfDxeLines (
  std::string  *bytes,
  unsigned     *rejected
  )
{
  size_t       count = 0;
  std::smatch  m;

  while (std::regex_search (*bytes, m, kEndOfDxeLine)) {
    count++;
    if (rejected != nullptr) {
      *rejected = static_cast<unsigned>(std::stoul (m[1].str ()));
    }

    bytes->erase (static_cast<size_t>(m.position (0)), static_cast<size_t>(m.length (0)));
  }

  return count;
}

void
PortSilent (
  const Run          &run,
  const char         *port,
  const std::string  &why,
  Problems           *p
  )
{
  bool               found = false;
  const std::string  bytes = run.File (port, &found);

  if (!found) {
    p->push_back (std::string ("no transcript ") + port);
  } else if (!bytes.empty ()) {
    p->push_back (std::string (port) + " carried " + std::to_string (bytes.size ()) + " bytes " + why);
  }
}

void
ComHas (
  const Run          &run,
  const std::string  &text,
  bool               want,
  const std::string  &why,
  Problems           *p
  )
{
  if ((run.File ("com1.log").find (text) != std::string::npos) != want) {
    p->push_back (why);
  }
}

namespace {
void
NotEmpty (
  const Run          &run,
  const std::string  &why,
  Problems           *p
  )
{
  if (run.File ("com1.log").empty ()) {
    p->push_back (why);
  }
}
}  // namespace


// COM1 carries the producer's DEBUG_ERROR lines, which the row's mask
// takes: at 115200 bit/s, at 9600 bit/s, on the platform-wide build.
void
Com1NotEmpty (
  const Judged  &j,
  Problems      *p
  )
{
  const std::string  how = (j.s.selector == 0x06) ? "at 9600 bit/s" : (std::string (j.s.variant) == "wide")
                           ? "at mask 0x80000000 on the platform-wide build"
                           : "at mask 0x80000000: the producer's DEBUG_ERROR lines are missing";

  NotEmpty (j.run, "COM1 is empty " + how, p);
}

// The line DabrelDebugMaskPei prints when it builds the debug-mask HOB;
// and the one DemoMaskHobPei, a PEIM, prints at DEBUG_INFO.
const char  kMaskPeimLine[] = "DabrelDebugMaskPei: debug mask ";

namespace {
const char  kPeiLine[] = "DemoMaskHobPei: a PEIM's DEBUG_INFO line";
// PcdDebugUartPollLimit of DabrelPkg.dec: LSR reads of one poll bound.
const uint64_t  kPollBound = 200000;

// PEI's messages reach COM1 ahead of every DXE image's: the demo PEIM's
// line is there, and every producer message on COM1 comes after it.
void
PeiBeforeDxe (
  const Run         &run,
  const PhaseMasks  &masks,
  Problems          *p
  )
{
  const std::string  com1 = run.File ("com1.log");
  const size_t       pei  = com1.find (kPeiLine);

  if (pei == std::string::npos) {
    p->push_back (std::string ("the PEIM line '") + kPeiLine + "' is not on COM1: PEI does not print through the library");
    return;
  }

  const std::vector<std::string>  texts = UartTexts (run, masks);

  if (texts.empty ()) {
    p->push_back ("no producer message on COM1 to place the PEI line before");
  } else if (auto missing = MissingInOrder (com1.substr (pei), texts)) {
    p->push_back ("a producer message is not after the PEI line on COM1: " + Printable (*missing));
  }
}

// COM1 with what differs between two boots of the same firmware and masks
// made equal: hex numbers (addresses, and sizes such as that of the fw_cfg
// directory, which the stand-in's fw_cfg item makes one entry longer), and
// the rows of PlatformPei's CMOS dump (the clock, and the debug-mask bytes
// when the mask came from elsewhere).
std::string
Comparable (
  const std::string  &text
  )
{
  static const std::regex  hex ("0x[0-9A-Fa-f]+|\\b[0-9A-Fa-f]{3,}\\b");
  static const std::regex  cmos ("(^|\n)[0-7]0:( [0-9A-F]{2}){16}");

  return std::regex_replace (std::regex_replace (text, hex, "#"), cmos, "$1CMOS");
}

// The tail of this boot's COM1 from the first occurrence of From on must be
// the same as the tail of the same length of wide-info's COM1, which ran
// first under the same mask in CMOS.
void
SameTailAsWideInfo (
  const Run          &run,
  const std::string  &runs,
  const std::string  &from,
  const std::string  &why,
  Problems           *p
  )
{
  bool               found = false;
  const std::string  ref   = Comparable (ReadFile (runs + "/wide-info/com1.log", &found));
  std::string        com1  = run.File ("com1.log");
  const size_t       at    = from.empty () ? 0 : com1.find (from);

  if (!found) {
    p->push_back ("no COM1 transcript of wide-info (" + runs + "/wide-info/com1.log) to compare with");
    return;
  }

  if (at == std::string::npos) {
    p->push_back ("'" + from + "' is not on COM1");
    return;
  }

  if (!from.empty ()) {
    const size_t  eol = com1.find ('\n', at);
    com1 = (eol == std::string::npos) ? std::string () : com1.substr (eol + 1);
  }

  const std::string  mine = Comparable (com1);

  if (mine.empty () || (mine.size () > ref.size ()) || (ref.compare (ref.size () - mine.size (), mine.size (), mine) != 0)) {
    p->push_back (why + ": COM1 is not wide-info's from there on: " + FirstDifference (ref.substr (ref.size () - std::min (ref.size (), mine.size ())), mine));
  }
}

// The transcript of this boot (COM1, or COM2 when COM1 is dead) must be
// that of the uart-transcript boot, which ran first with the same masks
// and line rate on the standard build: every byte, none lost.
void
SameAsUartTranscript (
  const Run          &run,
  const std::string  &runs,
  const std::string  &port,
  const std::string  &why,
  Problems           *p
  )
{
  bool               found = false, have = false;
  const std::string  ref   = Comparable (ReadFile (runs + "/uart-transcript/com1.log", &found));
  const std::string  mine  = Comparable (run.File (port + ".log", &have));

  if (!found) {
    p->push_back ("no COM1 transcript of uart-transcript (" + runs + "/uart-transcript/com1.log) to compare with");
  } else if (!have) {
    p->push_back ("no " + port + " transcript");
  } else if (ref.empty () || (mine != ref)) {
    p->push_back (why + ": " + port + " is not uart-transcript's COM1 (" + std::to_string (mine.size ()) + " of " + std::to_string (ref.size ()) + " bytes): " + FirstDifference (ref, mine));
  }
}
}  // namespace


// The FIFO-off build: start-up leaves the FIFOs off and every byte waits
// for an empty transmitter; the transcript is the standard build's.
void
FifoOff (
  const Judged  &j,
  Problems      *p
  )
{
  SameAsUartTranscript (j.run, j.runs, "com1", "with the FIFOs off every byte must still go out", p);
}

// No UART at 0x3F8, only stand-ins reading 0 at its IIR and LSR: COM2 goes
// on alone and carries everything.
void
DeadCom1 (
  const Judged  &j,
  Problems      *p
  )
{
  bool  have1 = false;

  j.run.File ("com1.log", &have1);
  if (have1) {
    p->push_back ("a COM1 transcript exists although COM1 is a stand-in");
  }

  SameAsUartTranscript (j.run, j.runs, "com2", "a dead COM1 must not silence COM2", p);
}

void
WideEfidebug (
  const Judged  &j,
  Problems      *p
  )
{
  ComHas (j.run, std::string (kMaskPeimLine) + "0x80000040 from EFIDebug", true, "DabrelDebugMaskPei did not build the debug-mask HOB from EFIDebug 0x80000040", p);
  SameTailAsWideInfo (j.run, j.runs, kMaskPeimLine, "every image after DabrelDebugMaskPei prints under EFIDebug as under the same mask in CMOS", p);
}

void
WideCom2Stuck (
  const Judged  &j,
  Problems      *p
  )
{
  const std::string  text = j.run.Word ("com2-lsr-reads");
  uint64_t           reads;

  if (!dabrel::ParseNumber (text, UINT64_MAX, &reads)) {
    p->push_back ("no count of COM2's LSR reads ('" + text + "')");
  } else if (reads < kPollBound) {
    p->push_back ("COM2's LSR was read " + text + " times, less than one poll bound: the stand-in was not polled to its bound");
  } else if (reads > kPollBound + j.run.File ("com1.log").size ()) {
    // One bound per boot, then one read per message, and every message puts at least one byte on COM1.
    p->push_back ("COM2's LSR was read " + text + " times: more than one poll bound (" + std::to_string (kPollBound) + ") and one read per message in the boot");
  }

  SameTailAsWideInfo (j.run, j.runs, "", "COM1 must be complete with COM2 wedged", p);
}

void
WideInfo (
  const Judged  &j,
  Problems      *p
  )
{
  CheckerPassed (j.run, "senders", "the images that printed are not the ones the checker expected", p);
  PeiBeforeDxe (j.run, j.s.phase, p);
  std::string  announced;

  if (!HookAnnounced (j.run, 0x80000040, &announced)) {
    p->push_back ("the hook's mask is '" + announced + "', not the debug mask 0x80000040");
  }

  std::vector<std::string>  texts;

  for (const Message &m : j.run.hook ()) {
    texts.push_back (m.text);
  }

  if (texts.empty ()) {
    p->push_back ("the checker listed none of the messages the hook was given");
  } else if (auto missing = MissingInOrder (j.run.File ("com1.log"), texts)) {
    p->push_back ("the messages the hook was given are not all on COM1 in order; first missing: " + Printable (*missing));
  }

  // DEBUG_INFO adds the drivers' informational lines to what wide-error
  // carried; that boot must have run before this one.
  bool               found  = false;
  const std::string  narrow = ReadFile (j.runs + "/wide-error/com1.log", &found);
  const size_t       wide   = j.run.File ("com1.log").size ();

  if (!found) {
    p->push_back ("no COM1 transcript of wide-error (" + j.runs + "/wide-error/com1.log) to compare with");
  } else if (wide <= narrow.size ()) {
    p->push_back (
                  "COM1 carried " + std::to_string (wide) + " bytes with DEBUG_INFO added, no more than the " +
                  std::to_string (narrow.size ()) + " at DEBUG_ERROR alone"
                  );
  }
}

// Mask 0: nothing on either port.
void
SilentPorts (
  const Judged  &j,
  Problems      *p
  )
{
  PortSilent (j.run, "com1.log", "at debug mask 0", p);
  PortSilent (j.run, "com2.log", "at debug mask 0", p);
}

// The divisor of each line rate CMOS byte 0x6F selects with its bits 2:1:
// 115200, 57600, 19200 and 9600 bit/s.
const unsigned  kDivisorBySelector[4] = { 1, 2, 6, 12 };

// Every UART of the board layout programmed for the selected line rate at
// 8 data bits, no parity, 1 stop bit, each reported once by the checker
// (which takes the UARTs from the same layout, built in) and none beyond
// them; a stand-in port has no registers, and only it.
void
UartChecks (
  const Run          &run,
  const Expectation  &e,
  Problems           *p
  )
{
  const unsigned  want   = kDivisorBySelector[(e.selector >> 1) & 3];
  const auto      layout = RunLayout (run, p);

  if (!layout) {
    return;
  }

  const size_t  ports = layout->uartBases.size ();
  size_t        reported = 0;

  for (const std::string &line : run.lines ()) {
    unsigned  number = 0;
    if ((std::sscanf (line.c_str (), "DABREL-UART: COM%u ", &number) == 1) && ((number == 0) || (number > ports))) {
      p->push_back ("the checker reported COM" + std::to_string (number) + ", which is not among the layout's " + std::to_string (ports) + " UARTs: " + line);
    } else if (line.rfind ("DABREL-UART: ", 0) == 0) {
      reported++;
    }
  }

  if (reported != ports) {
    p->push_back ("the checker reported " + std::to_string (reported) + " UART lines for the layout's " + std::to_string (ports) + " UARTs");
  }

  for (size_t index = 0; index < ports; index++) {
    const std::string  port     = PortName (index);
    const bool         stand_in = (index == 0) ? e.com1_dead : (index == 1) ? e.com2_stuck : false;
    const std::string  line     = run.Find ("^DABREL-UART: " + port + " (.*)$").value_or ("");
    unsigned           divisor  = 0, lcr = 0;
    char               end      = 0;

    if (stand_in) {
      if (line != "stand-in") {
        p->push_back (port + " is a stand-in in this boot, but the checker reported '" + line + "' for it");
      }
    } else if (std::sscanf (line.c_str (), "divisor %u lcr 0x%2x%c", &divisor, &lcr, &end) != 2) {
      p->push_back ("the checker reported no divisor latch of " + port + " ('" + line + "')");
    } else if ((divisor != want) || ((lcr & 0x3F) != 0x03)) {
      p->push_back (
                    port + "'s divisor latch reads " + std::to_string (divisor) + " and its line control " + Hex32 (lcr) +
                    ", expected divisor " + std::to_string (want) + " (" + std::to_string (115200 / want) + " bit/s) at 8 data bits, no parity, 1 stop bit"
                    );
    }
  }
}

// Every UART of the board layout carries the same bytes as COM1, unless
// one of them is a stand-in, and a port the boot watched where the
// Default layout has a UART and this one has none (tools/qemu-boot.sh's
// unused-<base>.log) carries none. Returns the transcript the boot is
// judged by (COM2's when COM1 is a dead part), or nullopt when it is
// missing.
std::optional<std::string>
UartPairChecks (
  const Run          &run,
  const Expectation  &e,
  Problems           *p
  )
{
  const auto    layout = RunLayout (run, p);
  // Without a layout the judge still holds the two ports every layout but
  // a one-UART one has.
  const size_t  ports = layout ? layout->uartBases.size () : 2;
  bool          have1 = false, have2 = false;
  std::string   com1  = run.File ("com1.log", &have1);
  std::string   com2  = run.File ("com2.log", &have2);

  if (e.com1_dead) {
    //
    // COM1 is a dead part: COM2's transcript is judged in its place.
    //
    com1  = com2;
    have1 = have2;
  }

  if (ports == 1) {
    // One UART: COM1 alone, and no COM2 transcript at all.
    if (!have1) {
      p->push_back ("a UART transcript is missing");
    } else if (have2) {
      p->push_back ("a COM2 transcript exists although the layout has one UART");
    }
  } else if (!have1 || !have2) {
    p->push_back ("a UART transcript is missing");
  } else if (e.com2_stuck || e.com1_dead) {
    // One port is a stand-in, which carries nothing.
  } else if (com1 != com2) {
    p->push_back ("COM1 and COM2 differ: " + FirstDifference (com1, com2));
  }

  for (size_t index = 2; index < ports; index++) {
    bool               have = false;
    const std::string  com  = run.File (PortFile (index), &have);

    if (!have) {
      p->push_back ("the transcript of " + PortName (index) + " is missing");
    } else if (have1 && (com != com1)) {
      p->push_back ("COM1 and " + PortName (index) + " differ: " + FirstDifference (com1, com));
    }
  }

  // A transcript beyond the layout's UARTs: QEMU was given a UART the
  // firmware was not built for.
  bool  extra = false;

  run.File (PortFile (ports), &extra);
  if (extra) {
    p->push_back ("a transcript of " + PortName (ports) + " exists although the layout has " + std::to_string (ports) + " UARTs");
  }

  // The bases tools/qemu-boot.sh watched ("?" only in a run of no boot).
  const std::string  setting = run.Setting ("watched");
  std::stringstream  watched (setting == "?" ? "" : setting);

  for (std::string base; watched >> base;) {
    bool               found = false;
    const std::string  bytes = run.File ("unused-" + base + ".log", &found);

    if (!found) {
      p->push_back ("the boot did not record port " + base + " (unused-" + base + ".log), where the layout has no UART");
    } else if (!bytes.empty ()) {
      p->push_back (
                    std::to_string (bytes.size ()) + " bytes were written to port " + base + ", where the layout has no UART: " +
                    Printable (bytes.substr (0, 64))
                    );
    }
  }

  if (!have1) {
    return std::nullopt;
  }

  return com1;
}

namespace {
// The component build: COM1 is exactly the producer's messages under the
// masks of their phases, DabrelDxe's End-of-DXE line set aside; in the boot
// that asserts (ASSERTS 1) they are followed by the one assertion of the
// rejected entry and its line.
void
ComponentCom1Checks (
  const Run          &run,
  const Expectation  &e,
  std::string        com1,
  unsigned           asserts,
  Problems           *p
  )
{
  //
  // DabrelDxe prints one line at End of DXE, at DEBUG_INFO: on the UARTs
  // when its own mask (as its Debug Mask instance reports it) takes that
  // level; with no entry rejected but in the boot that asserts one.
  //
  const auto    dxe_mask     = run.Reported ("DabrelDxe");
  unsigned      dxe_rejected = 0;
  const size_t  lines        = TakeEndOfDxeLines (&com1, &dxe_rejected);
  const size_t  lines_wanted = (dxe_mask && ((*dxe_mask & 0x40) != 0)) ? 1 : 0;

  if (lines != lines_wanted) {
    p->push_back ("COM1 carried DabrelDxe's End-of-DXE line " + std::to_string (lines) + " times, not " + std::to_string (lines_wanted));
  } else if ((lines != 0) && (dxe_rejected != asserts)) {
    p->push_back ("DabrelDxe's End-of-DXE line counts " + std::to_string (dxe_rejected) + " rejected entries, not " + std::to_string (asserts));
  }

  const std::string  want = ExpectedUart (run, e.phase);
  const std::regex   rejected (
                       "ASSERT \\[DabrelDxe\\] [^ ]*DabrelLib\\.c\\([0-9]+\\): [^\r\n]*Value[^\r\n]*\r\n"
                       "DabrelDxe: End of DXE: entry [0-9]+ rejected: the value does not fit in the field\r\n"
                       );

  if ((asserts == 0) && (want != com1)) {
    p->push_back ("COM1 is not the producer's messages under the masks of their phases: " + FirstDifference (want, com1));
  } else if ((asserts != 0) && (com1.compare (0, want.size (), want) != 0)) {
    p->push_back ("COM1 does not start with the producer's messages under the masks of their phases: " + FirstDifference (want, com1));
  } else if ((asserts != 0) && !std::regex_match (com1.substr (want.size ()), rejected)) {
    p->push_back (
                  "after the producer's messages COM1 holds '" + Printable (com1.substr (want.size ())) +
                  "', not the one assertion of the rejected entry (DabrelLib.c, the Value precondition) and its line"
                  );
  }
}
}  // namespace

void
Com1Checks (
  const Run          &run,
  const Expectation  &e,
  const std::string  &com1,
  unsigned           asserts,
  bool               pass,
  Problems           *p
  )
{
  if (!e.wide) {
    ComponentCom1Checks (run, e, com1, asserts, p);
    return;
  }

  if (auto missing = MissingInOrder (com1, UartTexts (run, e.phase))) {
    p->push_back ("the producer's messages under the debug mask are not all on COM1 in order; first missing: " + Printable (*missing));
  }

  //
  // The drivers whose entry points fail print at DEBUG_ERROR in their
  // entry points, under the early mask (the producer's at its entry).
  //
  if (pass) {
    UnsupportedDriverChecks (
      run.lines (),
      com1,
      std::vector<std::string>(std::begin (kUnsupportedDxe), std::end (kUnsupportedDxe)),
      (e.phase[0] & 0x80000000u) != 0,
      false,
      p
      );
  }
}

// The board layout of S's boot: as many UARTs as the row says, and the
// decoys the row asks for written where the Default layout has its bytes
// (tools/qemu-boot.sh records them in the settings).
void
LayoutChecks (
  const Scenario  &s,
  const Run       &run,
  Problems        *p
  )
{
  const auto  layout = RunLayout (run, p);

  if (layout && (layout->uartBases.size () != s.uarts)) {
    p->push_back (
                  "the boot's board layout has " + std::to_string (layout->uartBases.size ()) + " UARTs, the " + s.variant + " build's " +
                  std::to_string (s.uarts)
                  );
  }

  char  selector[8] = "";

  if (s.decoy_selector) {
    std::snprintf (selector, sizeof (selector), "0x%02x", *s.decoy_selector);
  }

  // A boot without decoys leaves them empty (or, in a run of no boot,
  // unset).
  const std::string  mask = (run.Setting ("decoy_mask") == "?") ? "" : run.Setting ("decoy_mask");
  const std::string  sel  = (run.Setting ("decoy_selector") == "?") ? "" : run.Setting ("decoy_selector");

  if ((mask != (s.decoy_mask ? Hex32 (*s.decoy_mask) : "")) || (sel != selector)) {
    p->push_back (
                  "the boot's decoys at the Default layout's bytes are mask '" + mask + "' and selector '" + sel + "', the row's '" +
                  (s.decoy_mask ? Hex32 (*s.decoy_mask) : "") + "' and '" + selector + "'"
                  );
  }
}

// The moved mask bytes hold DEBUG_ERROR | DEBUG_INFO and the Default
// layout's hold 0: the producer's lines of both levels are on every UART
// (exactly, Com1Checks), which only the moved bytes give; the selector's
// 9600 bit/s likewise (UartChecks).
void
LayoutMoved (
  const Judged  &j,
  Problems      *p
  )
{
  NotEmpty (j.run, "COM1 is empty: the mask was not read from the layout's moved CMOS bytes (0x80000040 there, 0 at the Default layout's)", p);
}

// The reverse: 0 in the moved bytes, DEBUG_ERROR | DEBUG_INFO at the
// Default layout's; every UART stays silent.
void
LayoutMovedDecoy (
  const Judged  &j,
  Problems      *p
  )
{
  for (size_t index = 0; index < j.s.uarts; index++) {
    PortSilent (j.run, PortFile (index).c_str (), "with 0 in the layout's mask bytes (the Default layout's hold 0x80000040)", p);
  }
}

// One UART: COM1 carries the messages, and the boot watched the Default
// layout's COM2 base, where nothing may be written (UartPairChecks).
void
LayoutOneUart (
  const Judged  &j,
  Problems      *p
  )
{
  NotEmpty (j.run, "COM1 is empty at mask 0x80000000 with one UART", p);
  const std::string  watched = j.run.Setting ("watched");

  if ((watched == "?") || watched.empty ()) {
    p->push_back ("the boot watched no port where the Default layout has a UART and this one has none (settings: watched '" + watched + "')");
  }
}
}  // namespace judge
