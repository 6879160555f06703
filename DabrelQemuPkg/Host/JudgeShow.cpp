/** @file
  qemu-judge: what tools/run.sh prints about one boot, which no scenario's
  row describes: the checker's facts, the transcript, the registers, then
  the judge's verdict with the phase masks the checker worked out from the
  sources it found in place of a row's.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdio>
#include <sstream>

#include "HostNumber.hpp"
#include "Judge.hpp"
#include "S3Cycle.hpp"

namespace judge {
// Stands outside the unnamed namespace because ShowS3 in JudgeS3.cpp prints its heading through it
// too.
void
Section (
  const std::string  &title
  )
{
  std::printf ("\n== %s ==\n", title.c_str ());
}

namespace {
// Prints the run's lines that start with the prefix, in the run's order, with the indent in the
// prefix's place. A caller that wants to keep the prefix repeats it in the indent, as ShowSources
// does for "DemoMaskHob:". When nothing matches, nothing is printed.
void
Lines (
  const Run          &run,
  const std::string  &prefix,
  const std::string  &indent
  )
{
  for (const std::string &line : run.lines ()) {
    if (line.rfind (prefix, 0) == 0) {
      std::printf ("%s%s\n", indent.c_str (), line.substr (prefix.size ()).c_str ());
    }
  }
}

void
ShowSources (
  const Run  &run
  )
{
  Section ("Debug-mask sources, as the checker found them at End of DXE");
  // One DABREL-SOURCE line decides for the whole section: without it the phase, mask and client
  // lines are not shown either, even if the run has some.
  if (!run.Find ("^DABREL-SOURCE: ")) {
    std::printf ("  (the checker did not report them)\n");
    return;
  }

  Lines (run, "DABREL-SOURCE: ", "  ");
  Lines (run, "DemoMaskHob:", "  DemoMaskHob:");
  Lines (run, "DemoMaskClient: SetDebugMask", "  DemoMaskClient: SetDebugMask");
  Lines (run, "DABREL-PHASE: ", "  the producer's phase ");
  std::printf ("  Debug Mask protocol instances:\n");
  Lines (run, "DABREL-MASK: ", "    ");
  std::printf ("  the mask client's record (read before the producer's later print):\n");
  Lines (run, "DABREL-CLIENT: ", "    ");
}

void
ShowTranscript (
  const Run   &run,
  const bool  wide
  )
{
  Section (
           std::string ("COM1: DabrelPkg debug library (") + (wide ? "wide" : "component") + " build, CMOS debug mask " +
           run.Setting ("debug_mask") + ", baud selector " + run.Setting ("baud_selector") + ")"
           );
  const std::string  com1 = run.File ("com1.log");

  if (com1.empty ()) {
    std::printf ("  (nothing: no message level shares a bit with the debug mask)\n");
  }

  std::istringstream  transcript (com1);

  for (std::string line; std::getline (transcript, line);) {
    // getline takes off only the LF, and the UARTs send CR LF; a CR left in place would reach the
    // terminal with the line.
    if (!line.empty () && (line.back () == '\r')) {
      line.pop_back ();
    }

    std::printf ("  | %s\n", line.c_str ());
  }

  // The other UARTs of the board layout.
  dabrel::BoardLayout  layout;
  std::string          why;

  if (!run.Layout (&layout, &why)) {
    std::printf ("  %s\n", why.c_str ());
  }

  // Index 0 is COM1, printed in full above, so the comparison starts at COM2, and a layout with
  // one UART prints nothing here. A difference is only shown, not added to the problems.
  for (size_t index = 1; index < layout.uartBases.size (); index++) {
    const std::string  com = run.File (PortFile (index));

    if (com1 == com) {
      std::printf ("  %s carried the same %zu bytes.\n", PortName (index).c_str (), com1.size ());
    } else {
      std::printf ("  %s DIFFERS from COM1 (%zu bytes): see %s/%s\n", PortName (index).c_str (), com.size (), run.dir ().c_str (), PortFile (index).c_str ());
    }
  }

  if (wide) {
    Section ("Images that sent the debug hook messages");
    Lines (run, "DABREL-SENDER ", "  ");
  }
}

void
ShowRegisters (
  const Run  &run
  )
{
  Section ("Register writes queued by the demo producer (its own record)");
  for (const Message &m : run.producer ()) {
    if ((m.text.rfind ("DemoProducer: write ", 0) == 0) || (m.text.rfind ("DemoProducer: register block", 0) == 0)) {
      // "DemoProducer: " is 14 characters, and the length is last - 14 + 1, which drops the line
      // end. For "DemoProducer: write 1\r\n" the last kept index is 20, so 7 characters, "write
      // 1", are printed. Both prefixes reach past index 13, so the length cannot wrap below zero.
      std::printf ("  | %s\n", m.text.substr (14, m.text.find_last_not_of ("\r\n") - 13).c_str ());
    }
  }

  Section ("Register block after End of DXE (read by the checker; expected: the judge's)");
  for (const std::string &line : run.lines ()) {
    unsigned  index = 0, address = 0;
    // Both numbers must parse for the line to count as a register's; the address is not used
    // beyond that.
    if ((line.rfind ("DABREL-REG: ", 0) == 0) && (std::sscanf (line.c_str (), "DABREL-REG: %u 0x%x", &index, &address) == 2)) {
      // The index comes from the log, so it is held against the count before the expected value is
      // looked up.
      std::printf (
                   "  register %s expected %s\n",
                   line.substr (12).c_str (),
                   index < ProducerRegisterCount () ? dabrel::S3Hex (ProducerRegisterApplied (index)).c_str () : "(none)"
                   );
    }
  }
}

void
ShowChecks (
  const Run  &run
  )
{
  Section ("UARTs after End of DXE (read by the checker)");
  Lines (run, "DABREL-UART: ", "  ");

  Section ("The checker's own checks at End of DXE (debug port 0x402): what only the firmware's records show");
  Lines (run, "DABREL-CHECK: ", "  ");
  std::string  codes;

  // The bytes are taken as unsigned char: a negative char would widen to ffffff80 and the like,
  // and the four-byte buffer has room only for a space, two digits and the NUL.
  for (unsigned char c : run.File ("postcodes.bin")) {
    char  hex[4];
    std::snprintf (hex, sizeof (hex), " %02x", c);
    codes += hex;
  }

  // The board layout's post-code port.
  dabrel::BoardLayout  layout;
  std::string          why;
  const bool           known = run.Layout (&layout, &why);

  // Without a layout the port is shown as 0x0 with the reason in brackets, and the codes are still
  // listed.
  std::printf ("  post codes on port 0x%X%s:%s\n", known ? layout.postCodePort : 0, known ? "" : (" (" + why + ")").c_str (), codes.empty () ? " none" : codes.c_str ());
}

// No scenario row describes this boot: the phase masks are the checker's,
// worked out from the sources it found (which the lines above show).
Expectation
ReportedExpectation (
  const Run   &run,
  const bool  wide,
  Problems    *p
  )
{
  Expectation  e;
  uint64_t     value = 0;

  for (unsigned phase = 0; phase < 3; phase++) {
    // A phase without a reported mask is judged as mask 0, and the problem added below keeps that
    // from passing unnoticed.
    e.phase[phase] = static_cast<uint32_t>(run.PhaseMask (phase).value_or (0));
    if (!run.PhaseMask (phase)) {
      p->push_back ("the checker did not report the mask of phase " + std::to_string (phase));
    }
  }

  if (dabrel::ParseNumber (run.Source ("set"), 0xFFFFFFFFu, &value)) {
    e.set = static_cast<uint32_t>(value);
  }

  // An unreadable selector becomes 0, which UartChecks maps to divisor 1, 115200 bit/s; 0x06 would
  // give index 3, divisor 12.
  e.selector = dabrel::ParseNumber (run.Setting ("baud_selector"), 0xFF, &value) ? static_cast<uint8_t>(value) : 0;
  e.wide     = wide;
  return e;
}
}  // namespace

int
Show (
  const std::string  &dir,
  const std::string  &variant,
  const std::string  &image
  )
{
  const Run       run (dir);
  const bool      wide = variant == "wide";
  // Any setting other than "1" or "2" means no S3 cycle, and the S3 section is left out.
  const unsigned  s3   = (run.Setting ("s3_cycle") == "1") ? 1 : (run.Setting ("s3_cycle") == "2") ? 2 : 0;
  Problems        problems;

  ShowSources (run);
  ShowTranscript (run, wide);
  ShowRegisters (run);
  ShowChecks (run);
  CommonChecks (run, ReportedExpectation (run, wide, &problems), image, &problems);
  // ShowS3 adds to the same problems, so it has to run before Verdict.
  if (s3 != 0) {
    ShowS3 (run, s3, variant, &problems);
  }

  Section ("The judge (qemu-judge): the checker's facts against what they must be");
  return Verdict (
                  problems,
                  "PASS (boot " + run.Word ("seconds") + " s with " + run.Setting ("accel") + "; files in " + dir + ")",
                  "FAIL: files in " + dir
                  );
}
}  // namespace judge
