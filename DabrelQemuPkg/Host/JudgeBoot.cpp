/** @file
  qemu-judge: what every boot must show. The checker's result through
  isa-debug-exit and its result line, no FAIL line, the post codes, the
  producer's registers right after queuing and after End of DXE, and, by
  the other pieces, DabrelDxe protected, the UARTs and their transcripts,
  and the Debug Mask instances.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstdio>
#include <regex>

#include "Judge.hpp"
#include "S3Cycle.hpp"

namespace judge {

void
CheckerPassed (
  const Run          &run,
  const std::string  &check,
  const std::string  &why,
  Problems           *p
  )
{
  if (run.Check (check) != "PASS") {
    p->push_back (why + " (check '" + check + "')");
  }
}

namespace {
// The producer's registers (HPET comparators 3 to 7) as End of DXE must
// leave them: S3Cycle.hpp's table, whose first three rows are the S3 demo's.
const dabrel::S3Register  *const  kProducerRegisters    = dabrel::kS3Registers + 3;
constexpr size_t                  kProducerRegisterCount = 5;

// The checker's register lines: each of the producer's registers, in order,
// as the producer read it back right after queuing (still at reset:
// nothing is written before End of DXE) and as read after End of DXE (the
// accepted writes applied in order, the rest untouched).
void
RegisterChecks (
  const Run  &run,
  Problems   *p
  )
{
  const std::regex  reg ("^DABREL-REG: ([0-9]+) 0x([0-9a-fA-F]{8}) queued 0x([0-9a-fA-F]{8}) read 0x([0-9a-fA-F]{8})$");
  size_t            count = 0;

  for (const std::string &line : run.lines ()) {
    std::smatch  m;
    if (!std::regex_match (line, m, reg)) {
      continue;
    }

    const size_t    index   = std::stoul (m[1].str ());
    const uint32_t  address = static_cast<uint32_t>(std::stoul (m[2].str (), nullptr, 16));
    const uint32_t  queued  = static_cast<uint32_t>(std::stoul (m[3].str (), nullptr, 16));
    const uint32_t  read    = static_cast<uint32_t>(std::stoul (m[4].str (), nullptr, 16));

    if ((index != count) || (index >= kProducerRegisterCount) || (address != kProducerRegisters[index].Address)) {
      p->push_back ("a register line out of place (expected register " + std::to_string (count) + "): " + line);
    } else if (queued != dabrel::kS3ResetValue) {
      p->push_back (
                    "register " + std::to_string (index) + " at " + dabrel::S3Hex (address) + " read " + dabrel::S3Hex (queued) +
                    " right after queuing: written before End of DXE"
                    );
    } else if (read != kProducerRegisters[index].Applied) {
      p->push_back (
                    "register " + std::to_string (index) + " at " + dabrel::S3Hex (address) + ": expected " +
                    dabrel::S3Hex (kProducerRegisters[index].Applied) + " (" + kProducerRegisters[index].Why + "), read " + dabrel::S3Hex (read)
                    );
    }

    count++;
  }

  if (count != kProducerRegisterCount) {
    p->push_back ("the checker reported " + std::to_string (count) + " of the producer's " + std::to_string (kProducerRegisterCount) + " registers");
  }
}

// The checker's result: PASS through isa-debug-exit (the run's result
// file) and its result line, no FAIL check line, every listing line read.
// Returns whether the checker passed.
bool
ResultChecks (
  const Run  &run,
  Problems   *p
  )
{
  const std::string  result = run.Word ("result");
  const bool         pass   = result == "pass";

  if (result == "fail") {
    p->push_back ("the checker reported FAIL");
  } else if (result == "timeout") {
    p->push_back ("no result within the time limit; last debug-port lines:");
    const auto  &lines = run.lines ();
    for (size_t i = lines.size () > 5 ? lines.size () - 5 : 0; i < lines.size (); i++) {
      p->push_back ("  " + lines[i]);
    }
  } else if (!pass) {
    p->push_back (
                  "QEMU ended without a checker result (" + (result.empty () ? std::string ("no result file") : result) +
                  "); see " + run.dir () + "/qemu.log"
                  );
  }

  if (pass && !run.Find ("^DABREL-CHECK: RESULT PASS")) {
    p->push_back ("isa-debug-exit said PASS but the result line is missing");
  }

  for (const std::string &line : run.lines ()) {
    if (line.rfind ("DABREL-CHECK: FAIL", 0) == 0) {
      p->push_back (line);
    }
  }

  for (const std::string &line : run.malformed ()) {
    p->push_back ("a listing line the judge cannot read: " + line);
  }

  return pass;
}

// The one boot with an assertion by design: S3 cycle 2's rejected entry,
// asserted once at End of DXE, after every message of the producer. Its
// post code (the layout's byte on the layout's port, 0xD2 on 0xCB0 in the
// Default layout) is the only one; returns the number of assertions.
unsigned
AssertionChecks (
  const Run  &run,
  Problems   *p
  )
{
  const unsigned     asserts = (run.Setting ("s3_cycle") == "2") ? 1 : 0;
  const auto         layout  = RunLayout (run, p);
  const std::string  codes   = run.File ("postcodes.bin");

  if (!layout) {
    return asserts;
  }

  const size_t  found = static_cast<size_t>(std::count (codes.begin (), codes.end (), static_cast<char>(layout->postCode)));
  char          code[32];

  std::snprintf (code, sizeof (code), "0x%02X", layout->postCode);
  if (found != asserts) {
    char  port[16];

    std::snprintf (port, sizeof (port), "0x%X", layout->postCodePort);
    p->push_back (
                  std::string ("post code ") + code + " (a failed assertion) " + std::to_string (found) + " times on port " + port + ", expected " +
                  std::to_string (asserts)
                  );
  }

  return asserts;
}

// The checker listed the producer's messages, each with escapes it writes.
void
ListingChecks (
  const Run  &run,
  bool       pass,
  Problems   *p
  )
{
  if (pass && run.producer ().empty ()) {
    p->push_back ("the checker listed no producer message");
  }

  for (const Message &m : run.producer ()) {
    if (!m.escape_ok) {
      p->push_back ("a producer message with an escape the checker does not write: " + Printable (m.text));
    }
  }
}
}  // namespace

size_t
ProducerRegisterCount (
  )
{
  return kProducerRegisterCount;
}

uint32_t
ProducerRegisterApplied (
  size_t  index
  )
{
  return kProducerRegisters[index].Applied;
}

// What every boot must show: a PASS through isa-debug-exit and the checker's
// result line, no FAIL line, no assertion post code, DabrelDxe protected,
// COM1 and COM2 the same bytes, every register as kProducerRegisters gives
// it, both UARTs at the selected line rate, the Debug Mask instances and the
// mask client's record at the expected masks, and COM1 the producer's
// messages whose levels the mask of their phase selects: exactly those on
// the component build, those in order among the other drivers' on the
// platform-wide one.
void
CommonChecks (
  const Run          &run,
  const Expectation  &e,
  const std::string  &image,
  Problems           *p
  )
{
  const bool  pass = ResultChecks (run, p);

  if (pass) {
    ProtectionChecks (run, image, p);
  }

  const unsigned  asserts = AssertionChecks (run, p);
  const auto      com1    = UartPairChecks (run, e, p);

  if (pass) {
    RegisterChecks (run, p);
    UartChecks (run, e, p);
    MaskChecks (run, e, p);
  }

  ListingChecks (run, pass, p);
  if (com1) {
    Com1Checks (run, e, *com1, asserts, pass, p);
  }
}

Expectation
ExpectationOf (
  const Scenario  &s
  )
{
  Expectation  e;

  e.phase      = s.phase;
  e.set        = s.set;
  e.selector   = s.selector;
  e.wide       = std::string (s.variant) == "wide";
  e.com2_stuck = s.com2_stuck;
  e.com1_dead  = s.com1_dead;
  return e;
}
}  // namespace judge
