/** @file
  qemu-judge: the debug mask. The sources the checker found and the masks
  of the producer's phases against the scenario's row, every Debug Mask
  instance and the mask client's record at the masks they must hold, and
  the own conditions of the scenarios about the mask's sources.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <regex>

#include "HostNumber.hpp"
#include "Judge.hpp"

namespace judge {
namespace {
void
PhasePrinted (
  const Run          &run,
  unsigned           phase,
  const std::string  &why,
  Problems           *p
  )
{
  for (const Message &m : run.producer ()) {
    if (m.phase == phase) {
      return;
    }
  }

  p->push_back (why);
}

// The producer printed once the variable service was up (the mask client
// had it print).
void
LaterPrinted (
  const Run  &run,
  Problems   *p
  )
{
  PhasePrinted (run, 1, "the producer printed nothing once the variable service was up (mask client missing?)", p);
}

// DabrelDxe and the producer are loaded before OVMF's variable driver, the
// mask client after it: what the variable scenarios expect rests on it.
void
DispatchOrder (
  const Run  &run,
  Problems   *p
  )
{
  const size_t  dabrel = run.LoadLine ("DabrelDxe"), producer = run.LoadLine ("DemoProducerDxe"),
                variable = run.LoadLine ("VariableRuntimeDxe"), client = run.LoadLine ("DemoMaskClientDxe");
  const std::string  lines = "DabrelDxe " + std::to_string (dabrel) + ", DemoProducerDxe " + std::to_string (producer) +
                             ", VariableRuntimeDxe " + std::to_string (variable) + ", DemoMaskClientDxe " +
                             std::to_string (client);

  if ((dabrel == 0) || (producer == 0) || (variable == 0) || (client == 0)) {
    p->push_back ("debug.log lacks a load line (lines: " + lines + ")");
  } else if ((dabrel > variable) || (producer > variable) || (client < variable)) {
    p->push_back ("dispatch order changed: debug.log lines " + lines);
  }
}

// What the scenarios of EFIDebug and SetDebugMask rest on: the dispatch
// order, and the producer's print once the variable service was up.
void
VariableServiceChecks (
  const Run  &run,
  Problems   *p
  )
{
  DispatchOrder (run, p);
  LaterPrinted (run, p);
}

// The hook received exactly the producer's messages that its own mask
// HOOK_MASK takes, with their lengths, and DabrelDxe's End-of-DXE line once.
void
HookReceived (
  const Run  &run,
  uint32_t   hook_mask,
  Problems   *p
  )
{
  std::string  want, got;

  for (const Message &m : run.producer ()) {
    if ((m.level & hook_mask) != 0) {
      want += m.text;
    }
  }

  for (const Message &m : run.hook ()) {
    got += m.text;
    if (m.length != m.text.size ()) {
      p->push_back (
                    "the hook was given length " + std::to_string (m.length) + " for a text of " +
                    std::to_string (m.text.size ()) + " bytes: '" + Printable (m.text) + "'"
                    );
    }
  }

  if (want.empty ()) {
    p->push_back ("no producer message falls under the hook's mask " + Hex32 (hook_mask));
  }

  // DabrelDxe's End-of-DXE line (DEBUG_INFO) reaches the hook too, once.
  if (const size_t lines = TakeEndOfDxeLines (&got); lines != 1) {
    p->push_back ("the hook was given DabrelDxe's End-of-DXE line " + std::to_string (lines) + " times, not once");
  }

  if (got != want) {
    p->push_back ("the hook did not receive exactly the producer's messages under its mask: " + FirstDifference (want, got));
  }
}
}  // namespace

bool
HookAnnounced (
  const Run    &run,
  uint32_t     mask,
  std::string  *announced
  )
{
  const auto  found = run.Find ("^DemoHook: debug hook installed, level mask (0x[0-9A-Fa-f]+)");

  *announced = found.value_or ("nothing");
  return found && (std::stoul (*found, nullptr, 16) == mask);
}

// Mask 0: nothing on either port, the writes still applied, and the hook
// still given the producer's messages its own mask selects.
void
MaskZero (
  const Judged  &j,
  Problems      *p
  )
{
  SilentPorts (j, p);
  CheckerPassed (j.run, "slot", "the slot does not read 0", p);
  CheckerPassed (j.run, "hook", "the hook did not get what the checker expected", p);
  // The hook's own mask is DEBUG_ERROR | DEBUG_INFO, whatever the debug mask.
  const uint32_t  hook_mask = 0x80000040;
  std::string     announced;

  if (!HookAnnounced (j.run, hook_mask, &announced)) {
    p->push_back ("the hook announced the level mask '" + announced + "', not " + Hex32 (hook_mask));
  }

  HookReceived (j.run, hook_mask, p);
}

void
HobOverCmos (
  const Judged  &j,
  Problems      *p
  )
{
  LaterPrinted (j.run, p);
  ComHas (j.run, "DEBUG_INFO", true, "no DEBUG_INFO line on COM1: the HOB's mask 0x80000040 did not take effect", p);
}

void
HobZero (
  const Judged  &j,
  Problems      *p
  )
{
  PortSilent (j.run, "com1.log", "with a HOB of 0, which must settle the mask at 0 over CMOS and EFIDebug", p);
}

void
EfidebugLater (
  const Judged  &j,
  Problems      *p
  )
{
  VariableServiceChecks (j.run, p);
  ComHas (
          j.run,
          "later in DXE: a DEBUG_WARN line",
          true,
          "the producer's DEBUG_WARN line of later in DXE is missing on COM1: EFIDebug 0x80000042 did not take effect",
          p
          );
  ComHas (
          j.run,
          "outside the hook",
          false,
          "the producer's DEBUG_WARN line of its entry point reached COM1: the variable took effect before the variable service was up",
          p
          );
}

void
EfidebugDabrelDxe (
  const Judged  &j,
  Problems      *p
  )
{
  VariableServiceChecks (j.run, p);
}

void
SetDebugMask (
  const Judged  &j,
  Problems      *p
  )
{
  VariableServiceChecks (j.run, p);
  PhasePrinted (j.run, 2, "the producer printed nothing after the SetDebugMask", p);
  ComHas (
          j.run,
          "after SetDebugMask: a DEBUG_VERBOSE line",
          true,
          "the DEBUG_VERBOSE line after SetDebugMask is missing on COM1: the new mask 0x80400002 did not take effect",
          p
          );
  ComHas (
          j.run,
          "after SetDebugMask: a DEBUG_INFO line",
          false,
          "a DEBUG_INFO line after SetDebugMask reached COM1, outside the new mask 0x80400002",
          p
          );
}

namespace {
// One Debug Mask protocol instance as the checker or the mask client's
// record reports it.
struct Instance {
  std::string    image;
  uint64_t       mask = 0;
  std::string    status;
};

std::vector<Instance>
Instances (
  const Run          &run,
  const std::string  &prefix,
  const std::string  &verb
  )
{
  const std::regex       re ("^" + prefix + " instance [0-9]+, (.+): " + verb + " 0x([0-9a-fA-F]+) \\((.*)\\)$");
  std::vector<Instance>  found;

  for (const std::string &line : run.lines ()) {
    std::smatch  m;
    if (std::regex_match (line, m, re)) {
      found.push_back ({ m[1].str (), std::stoull (m[2].str (), nullptr, 16), m[3].str () });
    }
  }

  return found;
}

// The masks of the instances reported by PREFIX lines (WHEN: at End of DXE,
// or as the mask client read them before the producer's later print):
// DabrelDxe's and the producer's, one each, hold DABREL_DXE and PRODUCER;
// on the component build no other image links the library; on the
// platform-wide build every other DXE driver has one, holding the early
// mask (phase 0) or, if it printed once the variable service was up, the
// settled one (phase 1).
void
InstanceChecks (
  const Run          &run,
  const Expectation  &e,
  const std::string  &prefix,
  const std::string  &verb,
  const std::string  &when,
  uint32_t           dabrel_dxe,
  uint32_t           producer,
  Problems           *p
  )
{
  unsigned  dabrel = 0, producers = 0, others = 0;

  for (const Instance &i : Instances (run, prefix, verb)) {
    const std::string  what = i.image + "'s Debug Mask instance " + when;
    if (i.status != "Success") {
      p->push_back (what + " answered " + i.status);
    } else if (i.image == "DabrelDxe") {
      dabrel++;
      if (i.mask != dabrel_dxe) {
        p->push_back (what + " reports " + Hex32 (i.mask) + ", expected " + Hex32 (dabrel_dxe));
      }
    } else if (i.image == "the producer") {
      producers++;
      if (i.mask != producer) {
        p->push_back (what + " reports " + Hex32 (i.mask) + ", expected " + Hex32 (producer));
      }
    } else if (!e.wide) {
      p->push_back (what + ": no other image links DabrelPkg's debug library on the component build");
    } else {
      others++;
      if ((i.mask != e.phase[0]) && (i.mask != e.phase[1])) {
        p->push_back (what + " reports " + Hex32 (i.mask) + ", neither the early mask " + Hex32 (e.phase[0]) + " nor the settled one " + Hex32 (e.phase[1]));
      }
    }
  }

  if ((dabrel != 1) || (producers != 1) || (e.wide && (others == 0))) {
    p->push_back (
                  "the Debug Mask instances " + when + ": DabrelDxe's " + std::to_string (dabrel) + ", the producer's " + std::to_string (producers) +
                  ", others " + std::to_string (others) + "; expected one each" + (e.wide ? " and one per other DXE driver" : "")
                  );
  }
}
}  // namespace

// The Debug Mask instances at End of DXE: DabrelDxe, dispatched before the
// variable service and printing later only from its End-of-DXE notification
// at TPL_NOTIFY, where nothing settles, keeps its early mask (phase 0); the
// producer holds what its last phase printed under (phase 2: the
// SetDebugMask, else the mask settled at its print once the variable
// service was up). What the mask client read, before the producer's later
// print, is every instance's early mask, the producer's included; its
// SetDebugMask, when the boot asked for one, went to the producer's
// instance and reads back as set.
void
MaskChecks (
  const Run          &run,
  const Expectation  &e,
  Problems           *p
  )
{
  InstanceChecks (run, e, "DABREL-MASK:", "reports", "at End of DXE", e.phase[0], e.phase[2], p);
  if (run.Find ("^DABREL-CLIENT: none")) {
    p->push_back ("the mask client did not publish its record");
    return;
  }

  InstanceChecks (run, e, "DABREL-CLIENT:", "read", "as the mask client read it", e.phase[0], e.phase[0], p);
  const std::string  set = run.Find ("^DABREL-CLIENT: (set .*)$").value_or ("(no line)");
  const std::regex   made ("^set 0x([0-9a-fA-F]+) on (.+): (.*), read back 0x([0-9a-fA-F]+) \\((.*)\\)$");
  std::smatch        m;

  if (!e.set) {
    if (set != "set none, changed no image") {
      p->push_back ("the mask client reported '" + set + "' where the boot asked for no SetDebugMask");
    }
  } else if (!std::regex_match (set, m, made) || (std::stoull (m[1].str (), nullptr, 16) != *e.set) || (m[2].str () != "the producer") ||
             (m[3].str () != "Success") || (std::stoull (m[4].str (), nullptr, 16) != *e.set) || (m[5].str () != "Success"))
  {
    p->push_back (
                  "the mask client reported '" + set + "', expected SetDebugMask (" + Hex32 (*e.set) +
                  ") on the producer's instance, reading back as set"
                  );
  }
}

namespace {
// TEXT is a 0x hex number of 32 bits, WANT.
bool
HexIs (
  const std::string  &text,
  uint32_t           want
  )
{
  uint64_t  value;

  return (text.rfind ("0x", 0) == 0) && dabrel::ParseNumber (text, 0xFFFFFFFFu, &value) && (value == want);
}
}  // namespace

// The sources the checker found are the ones the scenario gave, and the
// masks it reports for the phases are the row's.
void
ScenarioSources (
  const Scenario  &s,
  const Run       &run,
  Problems        *p
  )
{
  const struct {
    const char                 *name;
    std::optional<uint32_t>    want;
  } sources[] = {
    { "hob", s.hob_from_efidebug ? s.efidebug : s.hob }, { "variable", s.efidebug }, { "set", s.set }
  };

  for (const auto &source : sources) {
    const std::string  got = run.Source (source.name);
    if (!source.want) {
      if (got != "none") {
        p->push_back (std::string ("the checker found the ") + source.name + " source '" + got + "' where none was given");
      }
    } else if (!HexIs (got, *source.want)) {
      p->push_back (std::string ("the checker found the ") + source.name + " source '" + got + "', given " + Hex32 (*source.want));
    }
  }

  const std::string  cmos = run.Source ("cmos");

  if (!HexIs (cmos, s.cmos)) {
    p->push_back ("the checker read the CMOS mask '" + cmos + "', given " + Hex32 (s.cmos));
  }

  for (unsigned phase = 0; phase < 3; phase++) {
    auto  got = run.PhaseMask (phase);
    if (!got || (*got != s.phase[phase])) {
      p->push_back (
                    "the checker's mask of phase " + std::to_string (phase) + " is '" + (got ? Hex32 (*got) : std::string ("missing")) +
                    "', expected " + Hex32 (s.phase[phase])
                    );
    }
  }
}
}  // namespace judge
