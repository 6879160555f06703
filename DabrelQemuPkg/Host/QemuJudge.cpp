/** @file
  QemuJudge: the one judge of a boot of the QEMU test platform, and the
  table of its scenarios.

  The demo checker inside the firmware reports facts: the debug-mask
  sources it found and the mask they give the producer in each phase of its
  messages, the producer's messages ("DABREL-MSG <level> <phase> <text>")
  and the hook's, the producer's registers as read back after queuing and
  after End of DXE, the divisor latches and line controls, what each Debug
  Mask instance and the mask client's record hold, and the page tables over
  DabrelDxe. It judges only what the firmware's records alone hold (the
  queue's answers, the table slot, what the hook was given and asked),
  with "DABREL-CHECK: PASS|FAIL" lines. This tool reads a run's files
  (tools/qemu-boot.sh writes them) and decides: it holds the checker's
  facts to the values of the scenario's row and of its own tables
  (kProducerRegisters, kDivisorBySelector, S3Cycle.h's registers), works out
  from the row's phase masks which producer messages belong on the UARTs,
  and compares what the host alone can see with them: COM1 and COM2 byte
  for byte, the post codes, the DXE core's log, and the page tables the
  checker walked against the built image's sections (ImageProtection.h).
  A scenario's masks are literal values in its row below, never worked out
  again from the mask rules; tools/run.sh's boot, which no row describes,
  takes the checker's phase masks in their place (Show).

  Usage:
    qemu-judge scenarios         one line per scenario: NAME VARIANT and the
                                 tools/qemu-boot.sh options of its boot
    qemu-judge judge NAME RUNS IMAGE
                                 judge the boot RUNS/NAME of scenario NAME
                                 (IMAGE: the DabrelDxe.efi of its firmware):
                                 "PASS: qemu/NAME" or "FAIL: qemu/NAME" and
                                 indented details; exit 0 or 1
    qemu-judge show DIR VARIANT IMAGE
                                 what tools/run.sh prints about one boot,
                                 then "PASS ..." or "FAIL: ..."; exit 0 or 1
    qemu-judge show-os DIR NAME IMAGE
                                 what tools/run.sh --os prints about the boot
                                 DIR of OS scenario NAME: the firmware's
                                 transcript, the OS's console, the checker's
                                 lines, the verdict; exit 0 or 1
    qemu-judge protection-sees-fault DIR IMAGE
                                 the image-protection judgement fails on the
                                 page report of DIR with a code page made
                                 writable, and with a data page made
                                 executable
    qemu-judge memory-log MEMLOG COM1 MASK
                                 compare a boot's memory log (memlog.bin)
                                 with its COM1 transcript for the levels
                                 of MASK, as the memory-log scenario does;
                                 exit 0 or 1 with the differences
    qemu-judge s3-cycle DIR      judge the S3 cycle alone of the boot DIR of
                                 a firmware no scenario describes (the
                                 recipe test's SMM build, whose producer and
                                 S3 demo are the QEMU platform's): S3 cycle
                                 1 with DabrelDxe's writes recorded, by the
                                 rules of S3Cycle.h; "PASS: s3-cycle" or
                                 "FAIL: s3-cycle" and indented details, the
                                 registers at each moment; exit 0 or 1
    qemu-judge recipe-boot DIR x64|smm
                                 judge the recipe test's boot DIR that
                                 ends at ReadyToBoot (smm: of the SMM
                                 build): every marker's line on COM1, none
                                 on OVMF's debug console, COM1 equal to
                                 COM2, no assertion, and the drivers whose
                                 entry points fail ran and failed and left
                                 their pages to later images; "PASS:
                                 recipe-boot" or "FAIL: recipe-boot" and
                                 indented details; exit 0 or 1
    qemu-judge recipe-os DIR     judge Linux on the recipe test's SMM build
                                 (the boot DIR, tools/qemu-boot.sh --smm
                                 --os --s3-cycle 3) by the OS scenarios'
                                 rules, each boot by recipe-boot's; "PASS:
                                 recipe-os" or "FAIL: recipe-os"; exit 0
                                 or 1
    qemu-judge number KIND OPTION VALUE
                                 check VALUE of a script's OPTION (KIND u32,
                                 byte or seconds; see HostNumber.h) and print
                                 it in decimal; exit 2 with a message if bad

  Adding a scenario: one row of kScenarios (its boot and the literal masks
  the checker must report for the producer's three phases) and, when it
  needs conditions of its own, a function of them named in the row.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostNumber.h"
#include "ImageProtection.h"
#include "MemoryLogReader.h"
#include "S3Cycle.h"

namespace {
// ------------------------------------------------------------ a run's files

// One message of the checker's listing: the producer's (level, phase) or
// the hook's (length).
struct Message {
  uint32_t       level   = 0;
  unsigned       phase   = 0;
  unsigned       length  = 0;
  std::string    text;             // the bytes, escapes undone
  bool           escape_ok = true; // every escape was one the checker writes
};

std::string
ReadFile (
  const std::string  &path,
  bool               *found = nullptr
  )
{
  std::ifstream  in (path, std::ios::binary);

  if (found != nullptr) {
    *found = static_cast<bool>(in);
  }

  return std::string (std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Undo the checker's escapes: \r, \n, \\ and \xNN.
std::string
Unescape (
  const std::string  &text,
  bool               *ok
  )
{
  std::string  bytes;

  for (size_t at = 0; at < text.size (); at++) {
    if (text[at] != '\\') {
      bytes += text[at];
      continue;
    }

    const char  next = at + 1 < text.size () ? text[at + 1] : '\0';
    if ((next == 'r') || (next == 'n') || (next == '\\')) {
      bytes += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
      at++;
    } else if ((next == 'x') && (at + 3 < text.size ()) && std::isxdigit (static_cast<unsigned char>(text[at + 2])) &&
               std::isxdigit (static_cast<unsigned char>(text[at + 3])))
    {
      bytes += static_cast<char>(std::stoul (text.substr (at + 2, 2), nullptr, 16));
      at    += 3;
    } else {
      *ok    = false;
      bytes += '\\';
    }
  }

  return bytes;
}

class Run {
public:
  explicit Run(
               std::string  dir
               ) : mDir (std::move (dir))
  {
    std::istringstream  log (ReadFile (mDir + "/debug.log"));

    for (std::string line; std::getline (log, line);) {
      if (!line.empty () && (line.back () == '\r')) {
        line.pop_back ();
      }

      mLines.push_back (line);
    }

    Parse ();
  }

  // One boot of a run that holds several (an OS scenario's): its lines of
  // debug.log, and FILES in place of the run's files of those names.
  Run(
      std::string                               dir,
      std::vector<std::string>                  lines,
      std::map<std::string, std::string>        files
      ) : mDir (std::move (dir)), mLines (std::move (lines)), mFiles (std::move (files))
  {
    Parse ();
  }

  const std::string &
  dir (
    ) const
  {
    return mDir;
  }

private:
  void
  Parse (
    )
  {
    for (const std::string &line : mLines) {
      if (line.rfind ("DABREL-MSG ", 0) == 0) {
        // "DABREL-MSG <level> <phase> <text>": two fields, one blank after
        // each, and the text is the rest of the line, so that its own blanks
        // stay as they are.
        Message   m;
        char      level[9] = { };
        int       text     = -1;
        if ((std::sscanf (line.c_str () + 11, "%8[0-9a-fA-F] %u%n", level, &m.phase, &text) != 2) ||
            (text < 0) || (m.phase > 2) || (line.size () <= 11u + text) || (line[11 + text] != ' '))
        {
          mMalformed.push_back (line);
          continue;
        }

        m.level = static_cast<uint32_t>(std::stoul (level, nullptr, 16));
        m.text  = Unescape (line.substr (11 + text + 1), &m.escape_ok);
        mProducer.push_back (m);
      } else if (line.rfind ("DABREL-HOOK ", 0) == 0) {
        Message       m;
        const size_t  blank = line.find (' ', 12);
        if ((blank == std::string::npos) || (std::sscanf (line.c_str () + 12, "%u", &m.length) != 1)) {
          mMalformed.push_back (line);
          continue;
        }

        m.text = Unescape (line.substr (blank + 1), &m.escape_ok);
        mHook.push_back (m);
      }
    }
  }

public:

  const std::vector<std::string> &
  lines (
    ) const
  {
    return mLines;
  }

  const std::vector<Message> &
  producer (
    ) const
  {
    return mProducer;
  }

  const std::vector<Message> &
  hook (
    ) const
  {
    return mHook;
  }

  const std::vector<std::string> &
  malformed (
    ) const
  {
    return mMalformed;
  }

  std::string
  File (
    const std::string  &name,
    bool               *found = nullptr
    ) const
  {
    const auto  given = mFiles.find (name);

    if (given != mFiles.end ()) {
      if (found != nullptr) {
        *found = true;
      }

      return given->second;
    }

    return ReadFile (mDir + "/" + name, found);
  }

  // KEY=VALUE of the run's settings file, or "?".
  std::string
  Setting (
    const std::string  &key
    ) const
  {
    std::istringstream  settings (File ("settings"));

    for (std::string line; std::getline (settings, line);) {
      if (line.rfind (key + "=", 0) == 0) {
        return line.substr (key.size () + 1);
      }
    }

    return "?";
  }

  std::string
  Word (
    const std::string  &name
    ) const
  {
    std::string  text = File (name);

    while (!text.empty () && (text.back () == '\n' || text.back () == '\r')) {
      text.pop_back ();
    }

    return text;
  }

  // The first capture of PATTERN on a line of debug.log, or nullopt.
  std::optional<std::string>
  Find (
    const std::string  &pattern
    ) const
  {
    const std::regex  re (pattern);
    std::smatch       match;

    for (const std::string &line : mLines) {
      if (std::regex_search (line, match, re)) {
        return match.size () > 1 ? match[1].str () : match[0].str ();
      }
    }

    return std::nullopt;
  }

  // 1-based line of debug.log on which the DXE core loaded MODULE.efi, 0 if none.
  size_t
  LoadLine (
    const std::string  &module
    ) const
  {
    for (size_t i = 0; i < mLines.size (); i++) {
      if ((mLines[i].rfind ("Loading driver at ", 0) == 0) &&
          (mLines[i].size () >= module.size () + 5) && (mLines[i].find (" " + module + ".efi") != std::string::npos))
      {
        return i + 1;
      }
    }

    return 0;
  }

  // What the checker reported for check NAME: "PASS", "FAIL" or "".
  std::string
  Check (
    const std::string  &name
    ) const
  {
    return Find ("^DABREL-CHECK: (PASS|FAIL) " + name + ": ").value_or ("");
  }

  // The mask the Debug Mask instance of IMAGE reported, or nullopt.
  std::optional<uint64_t>
  Reported (
    const std::string  &image
    ) const
  {
    auto  text = Find ("^DABREL-MASK: instance [0-9]+, " + image + ": reports (0x[0-9A-Fa-f]+) ");

    if (!text) {
      return std::nullopt;
    }

    return std::stoull (*text, nullptr, 16);
  }

  // The mask the checker says the producer printed under in PHASE.
  std::optional<uint64_t>
  PhaseMask (
    unsigned  phase
    ) const
  {
    auto  text = Find ("^DABREL-PHASE: " + std::to_string (phase) + " mask (0x[0-9A-Fa-f]{8})$");

    if (!text) {
      return std::nullopt;
    }

    return std::stoull (*text, nullptr, 16);
  }

  // The value the checker found for source NAME: a number, "none" or "".
  std::string
  Source (
    const std::string  &name
    ) const
  {
    return Find ("^DABREL-SOURCE: " + name + " ([^ ]+)").value_or ("");
  }

private:
  std::string mDir;
  std::vector<std::string> mLines;
  std::map<std::string, std::string> mFiles;
  std::vector<Message> mProducer;
  std::vector<Message> mHook;
  std::vector<std::string> mMalformed;
};

std::string
Hex32 (
  uint64_t  value
  )
{
  char  text[16];

  std::snprintf (text, sizeof (text), "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

// The masks the producer printed under, one per phase of its messages
// (entry point, once the variable service is up, after SetDebugMask).
using PhaseMasks = std::array<uint32_t, 3>;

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
size_t
TakeEndOfDxeLines (
  std::string  *bytes,
  unsigned     *rejected = nullptr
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

// Every text of TEXTS occurs in HAYSTACK, each after the one before it.
// Returns the first one missing, or nullopt.
std::optional<std::string>
MissingInOrder (
  const std::string               &haystack,
  const std::vector<std::string>  &texts
  )
{
  size_t  at = 0;

  for (const std::string &text : texts) {
    if (text.empty ()) {
      continue;
    }

    const size_t  found = haystack.find (text, at);
    if (found == std::string::npos) {
      return text;
    }

    at = found + text.size ();
  }

  return std::nullopt;
}

std::string
Printable (
  const std::string  &bytes
  )
{
  std::string  text;

  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if ((c < 0x20) || (c > 0x7E)) {
      char  e[8];
      std::snprintf (e, sizeof (e), "\\x%02x", c);
      text += e;
    } else {
      text += static_cast<char>(c);
    }
  }

  return text;
}

// Where two byte strings first differ, for a message.
std::string
FirstDifference (
  const std::string  &want,
  const std::string  &got
  )
{
  size_t  at = 0;

  while (at < want.size () && at < got.size () && want[at] == got[at]) {
    at++;
  }

  return "first difference at byte " + std::to_string (at) + " of " + std::to_string (want.size ()) + " expected, " +
         std::to_string (got.size ()) + " on the port (expected '" + Printable (want.substr (at, 40)) + "', found '" +
         Printable (got.substr (at, 40)) + "')";
}

// ------------------------------------------------------------ the scenarios

using Problems = std::vector<std::string>;

struct Scenario;
using OwnChecks = void (*)(const Scenario &, const Run &, const std::string &runs, Problems *);

struct Scenario {
  const char                 *name;
  const char                 *variant; // tools/qemu-build.sh --variant
  uint32_t                   cmos;     // CMOS debug mask
  uint8_t                    selector; // CMOS baud selector
  std::optional<uint32_t>    efidebug, hob, set;
  // The masks the checker must report for the producer's entry point, its
  // print once the variable service is up, and its print after SetDebugMask.
  PhaseMasks                 phase;
  OwnChecks                  own;
  // The S3 cycle the boot asks for (tools/qemu-boot.sh --s3-cycle): 0 none,
  // 1 a suspend and resume, 2 the same with an entry DabrelDxe rejects.
  unsigned                   s3 = 0;
  // COM2 is a stand-in for a wedged port (tools/qemu-boot.sh --com2-stuck).
  bool                       com2_stuck = false;
  // The debug-mask HOB is built in the boot from EFIDebug (DabrelDebugMaskPei):
  // the checker must find a HOB of the variable's value, none is given.
  bool                       hob_from_efidebug = false;
  // COM1 is a dead part that reads 0 at IIR and LSR (tools/qemu-boot.sh
  // --com1-dead): COM2 carries the transcript alone.
  bool                       com1_dead = false;
  // Linux boots after the firmware (tools/qemu-boot.sh --os), writes the
  // debug mask and reboots; the boot after it is judged too (OsChecks).
  bool                       os = false;
  // The checker hands the memory log to the host (tools/qemu-boot.sh
  // --memory-log, the run's memlog.bin).
  bool                       memory_log = false;
  // The boot goes on to OVMF's UEFI Shell, which runs DabrelLog from a FAT
  // disk (tools/qemu-boot.sh --shell, the run's shell/*.txt).
  bool                       shell = false;
};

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

void
UartTranscript (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  NotEmpty (run, "COM1 is empty at mask 0x80000000: the producer's DEBUG_ERROR lines are missing", p);
}

void
Baud9600 (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  NotEmpty (run, "COM1 is empty at 9600 bit/s", p);
}

// Mask 0: nothing on either port, the writes still applied, and the hook
// still given the producer's messages its own mask selects.
void
MaskZero (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  PortSilent (run, "com1.log", "at debug mask 0", p);
  PortSilent (run, "com2.log", "at debug mask 0", p);
  CheckerPassed (run, "slot", "the slot does not read 0", p);
  CheckerPassed (run, "hook", "the hook did not get what the checker expected", p);
  // The hook's own mask is DEBUG_ERROR | DEBUG_INFO, whatever the debug mask.
  const uint32_t  hook_mask = 0x80000040;
  auto            announced = run.Find ("^DemoHook: debug hook installed, level mask (0x[0-9A-Fa-f]+)");

  if (!announced || (std::stoul (*announced, nullptr, 16) != hook_mask)) {
    p->push_back ("the hook announced the level mask '" + announced.value_or ("nothing") + "', not " + Hex32 (hook_mask));
  }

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

void
HobOverCmos (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  PhasePrinted (run, 1, "the producer printed nothing once the variable service was up (mask client missing?)", p);
  ComHas (run, "DEBUG_INFO", true, "no DEBUG_INFO line on COM1: the HOB's mask 0x80000040 did not take effect", p);
}

void
HobZero (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  PortSilent (run, "com1.log", "with a HOB of 0, which must settle the mask at 0 over CMOS and EFIDebug", p);
}

void
EfidebugLater (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  DispatchOrder (run, p);
  PhasePrinted (run, 1, "the producer printed nothing once the variable service was up (mask client missing?)", p);
  ComHas (
          run,
          "later in DXE: a DEBUG_WARN line",
          true,
          "the producer's DEBUG_WARN line of later in DXE is missing on COM1: EFIDebug 0x80000042 did not take effect",
          p
          );
  ComHas (
          run,
          "outside the hook",
          false,
          "the producer's DEBUG_WARN line of its entry point reached COM1: the variable took effect before the variable service was up",
          p
          );
}

void
EfidebugDabrelDxe (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  DispatchOrder (run, p);
  PhasePrinted (run, 1, "the producer printed nothing once the variable service was up (mask client missing?)", p);
}

void
SetDebugMask (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  DispatchOrder (run, p);
  PhasePrinted (run, 1, "the producer printed nothing once the variable service was up (mask client missing?)", p);
  PhasePrinted (run, 2, "the producer printed nothing after the SetDebugMask", p);
  ComHas (
          run,
          "after SetDebugMask: a DEBUG_VERBOSE line",
          true,
          "the DEBUG_VERBOSE line after SetDebugMask is missing on COM1: the new mask 0x80400002 did not take effect",
          p
          );
  ComHas (
          run,
          "after SetDebugMask: a DEBUG_INFO line",
          false,
          "a DEBUG_INFO line after SetDebugMask reached COM1, outside the new mask 0x80400002",
          p
          );
}

// The line DemoMaskHobPei, a PEIM, prints at DEBUG_INFO; and the one
// DabrelDebugMaskPei prints when it builds the debug-mask HOB.
const char  kPeiLine[]       = "DemoMaskHobPei: a PEIM's DEBUG_INFO line";
const char  kMaskPeimLine[]  = "DabrelDebugMaskPei: debug mask ";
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

// The FIFO-off build: start-up leaves the FIFOs off and every byte waits
// for an empty transmitter; the transcript is the standard build's.
void
FifoOff (
  const Scenario &,
  const Run          &run,
  const std::string  &runs,
  Problems           *p
  )
{
  SameAsUartTranscript (run, runs, "com1", "with the FIFOs off every byte must still go out", p);
}

// No UART at 0x3F8, only stand-ins reading 0 at its IIR and LSR: COM2 goes
// on alone and carries everything.
void
DeadCom1 (
  const Scenario &,
  const Run          &run,
  const std::string  &runs,
  Problems           *p
  )
{
  bool  have1 = false;

  run.File ("com1.log", &have1);
  if (have1) {
    p->push_back ("a COM1 transcript exists although COM1 is a stand-in");
  }

  SameAsUartTranscript (run, runs, "com2", "a dead COM1 must not silence COM2", p);
}

void
WideEfidebug (
  const Scenario &,
  const Run          &run,
  const std::string  &runs,
  Problems           *p
  )
{
  ComHas (run, std::string (kMaskPeimLine) + "0x80000040 from EFIDebug", true, "DabrelDebugMaskPei did not build the debug-mask HOB from EFIDebug 0x80000040", p);
  SameTailAsWideInfo (run, runs, kMaskPeimLine, "every image after DabrelDebugMaskPei prints under EFIDebug as under the same mask in CMOS", p);
}

void
WideCom2Stuck (
  const Scenario &,
  const Run          &run,
  const std::string  &runs,
  Problems           *p
  )
{
  const std::string  text = run.Word ("com2-lsr-reads");
  uint64_t           reads;

  if (!dabrel::ParseNumber (text, UINT64_MAX, &reads)) {
    p->push_back ("no count of COM2's LSR reads ('" + text + "')");
  } else if (reads < kPollBound) {
    p->push_back ("COM2's LSR was read " + text + " times, less than one poll bound: the stand-in was not polled to its bound");
  } else if (reads > kPollBound + run.File ("com1.log").size ()) {
    // One bound per boot, then one read per message, and every message puts at least one byte on COM1.
    p->push_back ("COM2's LSR was read " + text + " times: more than one poll bound (" + std::to_string (kPollBound) + ") and one read per message in the boot");
  }

  SameTailAsWideInfo (run, runs, "", "COM1 must be complete with COM2 wedged", p);
}

void
WideError (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  NotEmpty (run, "COM1 is empty at mask 0x80000000 on the platform-wide build", p);
}

void
WideInfo (
  const Scenario     &s,
  const Run          &run,
  const std::string  &runs,
  Problems           *p
  )
{
  CheckerPassed (run, "senders", "the images that printed are not the ones the checker expected", p);
  PeiBeforeDxe (run, s.phase, p);
  auto  announced = run.Find ("^DemoHook: debug hook installed, level mask (0x[0-9A-Fa-f]+)");

  if (!announced || (std::stoul (*announced, nullptr, 16) != 0x80000040)) {
    p->push_back ("the hook's mask is '" + announced.value_or ("nothing") + "', not the debug mask 0x80000040");
  }

  std::vector<std::string>  texts;

  for (const Message &m : run.hook ()) {
    texts.push_back (m.text);
  }

  if (texts.empty ()) {
    p->push_back ("the checker listed none of the messages the hook was given");
  } else if (auto missing = MissingInOrder (run.File ("com1.log"), texts)) {
    p->push_back ("the messages the hook was given are not all on COM1 in order; first missing: " + Printable (*missing));
  }

  // DEBUG_INFO adds the drivers' informational lines to what wide-error
  // carried; that boot must have run before this one.
  bool               found  = false;
  const std::string  narrow = ReadFile (runs + "/wide-error/com1.log", &found);
  const size_t       wide   = run.File ("com1.log").size ();

  if (!found) {
    p->push_back ("no COM1 transcript of wide-error (" + runs + "/wide-error/com1.log) to compare with");
  } else if (wide <= narrow.size ()) {
    p->push_back (
                  "COM1 carried " + std::to_string (wide) + " bytes with DEBUG_INFO added, no more than the " +
                  std::to_string (narrow.size ()) + " at DEBUG_ERROR alone"
                  );
  }
}

void
WideMaskZero (
  const Scenario &,
  const Run  &run,
  const std::string &,
  Problems   *p
  )
{
  PortSilent (run, "com1.log", "at debug mask 0", p);
  PortSilent (run, "com2.log", "at debug mask 0", p);
}

// The S3 cycle of a boot (S3Cycle.h), as the scenario's S3 column asks
// for it: after resume the registers hold what End of DXE left, the two
// fields of one register in table order (the firmware replayed DabrelDxe's
// records); on the control build (PcdRecordS3BootScript FALSE) they come
// back at their reset values; in cycle 2 the entry rejected at End of DXE
// (its assertion is judged with every boot's checks) is not replayed.
void
S3CycleChecks (
  const Run  &run,
  unsigned   cycle,
  bool       recorded,
  Problems   *p
  )
{
  for (const std::string &problem : dabrel::JudgeS3Cycle (run.lines (), cycle, recorded, run.Setting ("s3_cycle"), run.File ("cmos.log"))) {
    p->push_back (problem);
  }
}

void
S3Cycle (
  const Scenario  &s,
  const Run       &run,
  const std::string &,
  Problems        *p
  )
{
  S3CycleChecks (run, s.s3, std::string (s.variant) != "s3-off", p);
}

// ------------------------------------------------------- an OS on top

// What the Linux guest (DabrelQemuPkg/Os/init) prints, and what the OS
// writes: DEBUG_ERROR | DEBUG_INFO through EFIDebug and through the CMOS
// bytes, exactly as README.md gives it, and a burst of 32 variables.
const char      kOsPrefix[]     = "dabrel-os: ";
const char      kOsLastLine[]   = "DemoProducer: ReadyToBoot, the operating system is next";
const uint32_t  kOsMask         = 0x80000040;
const unsigned  kOsBurst        = 32;

// A console line of the OS: the kernel's (with its time stamp) or the init
// script's. Anything else on COM1 is the firmware's.
bool
OsLine (
  const std::string  &line
  )
{
  static const std::regex  kernel ("^\\[ *[0-9]+\\.[0-9]{6}\\] [\\t\\x20-\\x7e]*$");
  static const std::regex  init ("^dabrel-os: [\\x20-\\x7e]*$");

  return std::regex_match (line, kernel) || std::regex_match (line, init);
}

std::string
WithoutLineEnd (
  std::string  line
  )
{
  while (!line.empty () && (line.back () == '\n' || line.back () == '\r')) {
    line.pop_back ();
  }

  return line;
}

// COM1 of an OS scenario taken apart: the first boot's firmware bytes up to
// and including its last line, the OS's console lines, the bytes of the
// boot after the OS's reboot, and, when the OS suspends to RAM, the
// firmware's own lines on the S3 resume path (the PEI phase runs again
// between the OS's suspend line and its next line; a platform whose PEIMs
// print through the library prints there). Whatever breaks that order is a
// problem: firmware bytes among the OS's lines at any other time (written
// after ExitBootServices, or splitting an OS line), OS lines after the
// second boot began.
struct OsTranscript {
  std::string                  first;    // the first boot's firmware bytes, last line included
  std::string                  resume;   // the firmware's lines on the S3 resume path
  std::string                  second;   // the boot after the OS's reboot
  std::vector<std::string>     os;       // the OS's console lines, without line ends
};

OsTranscript
SplitOsTranscript (
  const std::string  &com1,
  Problems           *p
  )
{
  OsTranscript  t;
  unsigned      state     = 0; // 0 firmware, 1 the OS, 2 the boot after it
  bool          rebooting = false;
  bool          resuming  = false; // after the OS's suspend line, before its next line
  size_t        at        = 0;

  while (at < com1.size ()) {
    size_t  end = com1.find ('\n', at);
    end = end == std::string::npos ? com1.size () : end + 1;
    const std::string  piece = com1.substr (at, end - at);
    const std::string  line  = WithoutLineEnd (piece);
    const bool         os    = OsLine (line);
    at = end;
    if ((state == 0) && os) {
      state = 1;
    }

    if (state == 0) {
      t.first += piece;
    } else if (state == 1) {
      if (os) {
        t.os.push_back (line);
        rebooting = rebooting || (line == std::string (kOsPrefix) + "reboot");
        resuming  = line.rfind (std::string (kOsPrefix) + "suspend ", 0) == 0;
      } else if (resuming && (piece.back () == '\n') && (piece.find (kOsPrefix) == std::string::npos)) {
        t.resume += piece;
      } else if (rebooting) {
        state     = 2;
        t.second += piece;
      } else {
        p->push_back (
                      "COM1 carries bytes that are no whole line of the OS's while the OS ran (firmware output after "
                      "ExitBootServices, or an OS line split by it): '" + Printable (piece) + "'"
                      );
      }
    } else if (os) {
      p->push_back ("an OS console line after the second boot began: '" + Printable (piece) + "'");
    } else {
      t.second += piece;
    }
  }

  if (state == 0) {
    p->push_back ("the OS wrote nothing on COM1 (no console line of the kernel or of its init)");
  }

  return t;
}

// The lines of debug.log of each boot, up to and including the line that
// ends that boot's report: the checker's result line, or on a firmware
// without the checker (the recipe test's) the recipe marker's list of the
// loaded images at ReadyToBoot.
std::vector<std::vector<std::string> >
BootsOfLog (
  const std::vector<std::string>  &lines,
  const char                      *last = "DABREL-CHECK: RESULT "
  )
{
  std::vector<std::vector<std::string> >  boots (1);

  for (const std::string &line : lines) {
    boots.back ().push_back (line);
    if (line.rfind (last, 0) == 0) {
      boots.emplace_back ();
    }
  }

  boots.pop_back ();
  return boots;
}

// The OS's console lines that start with WHAT (after the init's prefix).
std::vector<std::string>
OsSaid (
  const OsTranscript  &t,
  const std::string   &what
  )
{
  std::vector<std::string>  said;

  for (const std::string &line : t.os) {
    if (line.rfind (kOsPrefix + what, 0) == 0) {
      said.push_back (line.substr (std::strlen (kOsPrefix)));
    }
  }

  return said;
}

void
OsMustSay (
  const OsTranscript  &t,
  const std::string   &line,
  const std::string   &why,
  Problems            *p
  )
{
  if (OsSaid (t, line).empty () || (OsSaid (t, line)[0] != line)) {
    p->push_back ("the OS did not say '" + line + "' (" + why + ")");
  }
}

// The table's registers (S3Cycle.h's: the S3 demo's comparators of HPET
// timers 0 to 2, then the producer's of timers 3 to 7) as the OS read them
// with devmem in phase WHEN ("before-suspend", "after-resume"): each must
// hold what End of DXE left in it (APPLIED) or its reset value.
void
OsRegisters (
  const OsTranscript  &t,
  const std::string   &when,
  bool                applied,
  const std::string   &why,
  Problems            *p
  )
{
  for (const dabrel::S3Register &r : dabrel::kS3Registers) {
    const std::string  address = dabrel::S3Hex (r.Address);
    const std::string  want    = dabrel::S3Hex (applied ? r.Applied : dabrel::kS3ResetValue);
    const std::string  prefix  = "register " + when + " " + address + " ";
    const auto         said    = OsSaid (t, prefix);
    std::string        got     = said.empty () ? std::string ("nothing") : said[0].substr (prefix.size ());
    std::string        upper   = got;

    std::transform (upper.begin (), upper.end (), upper.begin (), [](unsigned char c) {
      return static_cast<char>(std::toupper (c));
    });
    if ((said.size () != 1) || (upper != "0X" + want.substr (2))) {
      p->push_back ("the OS read register " + address + " " + when + " as '" + got + "', expected " + want + " (" + why + ")");
    }
  }
}

// The replayed addresses must lie outside the memory the OS owns: every
// address of the table (the checker's register lines and the S3 demo's
// queued writes) against the System RAM ranges of the OS's /proc/iomem.
void
OsReplayOutsideRam (
  const OsTranscript               &t,
  const std::vector<std::string>  &firstBoot,
  Problems                         *p
  )
{
  // On a firmware without the checker (the recipe test's) the producer's
  // answers are its own lines among the first boot's bytes on COM1.
  std::vector<std::string>  own;
  std::istringstream        bytes (t.first);

  for (std::string line; std::getline (bytes, line);) {
    own.push_back (line);
  }

  std::vector<std::pair<uint64_t, uint64_t> >  ram;

  for (const std::string &line : OsSaid (t, "ram ")) {
    unsigned long long  from = 0, to = 0;
    if (std::sscanf (line.c_str () + 4, "%llx-%llx", &from, &to) == 2) {
      ram.emplace_back (from, to);
    }
  }

  if (ram.empty ()) {
    p->push_back ("the OS listed no System RAM range (its /proc/iomem)");
    return;
  }

  // The entries the queue accepted: the producer's (its messages, as the
  // checker listed them) and the S3 demo's.
  const std::regex          write ("^DemoProducer: write [0-9]+: \\[(0x[0-9a-fA-F]+)\\] .*: Success\r?\n?$");
  const std::regex          queued ("^DABREL-S3: queued (0x[0-9a-fA-F]+) .*: Success$");
  std::vector<std::string>  entries;
  std::map<uint64_t, bool>  seen;

  const Run                 boot (".", firstBoot, { });

  for (const Message &m : boot.producer ()) {
    entries.push_back (m.text);
  }

  entries.insert (entries.end (), firstBoot.begin (), firstBoot.end ());
  entries.insert (entries.end (), own.begin (), own.end ());
  for (const std::string &line : entries) {
    std::smatch  m;
    if (!std::regex_match (line, m, write) && !std::regex_match (line, m, queued)) {
      continue;
    }

    const uint64_t  address = std::stoull (m[1].str (), nullptr, 16);
    if (seen[address]) {
      continue;
    }

    seen[address] = true;
    for (const auto &range : ram) {
      if ((address >= range.first) && (address <= range.second)) {
        char  text[64];
        std::snprintf (text, sizeof (text), "%llx-%llx", static_cast<unsigned long long>(range.first), static_cast<unsigned long long>(range.second));
        p->push_back ("a table entry at " + m[1].str () + " is replayed on resume into memory the OS owns (System RAM " + text + ")");
        break;
      }
    }
  }

  if (seen.empty ()) {
    p->push_back ("no table address in the checker's report to compare with the OS's memory");
  }
}

// TEXT (a transcript, or a file the Shell wrote) without carriage returns.
std::string
WithoutCarriageReturns (
  std::string  text
  )
{
  text.erase (std::remove (text.begin (), text.end (), '\r'), text.end ());
  return text;
}

// The memory log as the OS's recipe printed it (Os/init, README.md: the
// locator variable, /dev/mem, one "dabrel-os: memlog PHASE LEVEL TIME
// MODULE: TEXT" line per record; in TEXT a line end is \n, a backslash
// \\ and any other byte outside printable ASCII \xHH) against
// the first boot's firmware bytes on COM1: the records of the levels of
// MASK are those bytes line for line (carriage returns set aside, which the
// recipe drops), and the log holds records of other levels too.
void
OsMemoryLog (
  const OsTranscript  &t,
  uint32_t            mask,
  Problems            *p
  )
{
  const std::string  prefix = "dabrel-os: memlog ";
  std::string        taken;
  size_t             records = 0;
  bool               other   = false;

  for (const std::string &line : t.os) {
    if ((line.compare (0, prefix.size (), prefix) != 0) || (line.compare (prefix.size (), 4, "end ") == 0)) {
      continue;
    }

    std::istringstream  fields (line.substr (prefix.size ()));
    unsigned            phase = 0;
    uint64_t            level = 0, time = 0;
    std::string         module;

    if (!(fields >> phase >> level >> time >> module) || (module.size () < 2) || (module.back () != ':') ||
        (phase < 1) || (phase > 3) || (level > 0xFFFFFFFF))
    {
      p->push_back ("the OS's memory log line \"" + line + "\" is not PHASE LEVEL TIME MODULE: TEXT");
      return;
    }

    std::string  text;
    const size_t  at = line.find (": ", prefix.size ());

    if (at != std::string::npos) {
      for (size_t i = at + 2; i < line.size (); i++) {
        if ((line[i] != '\\') || (i + 1 >= line.size ())) {
          text += line[i];
        } else if (line[i + 1] == 'n') {
          text += '\n';
          i++;
        } else if (line[i + 1] == '\\') {
          text += '\\';
          i++;
        } else if ((line[i + 1] == 'x') && (i + 3 < line.size ()) && std::isxdigit ((unsigned char)line[i + 2]) && std::isxdigit ((unsigned char)line[i + 3])) {
          text += (char)std::stoi (line.substr (i + 2, 2), nullptr, 16);
          i += 3;
        } else {
          text += line[i];
        }
      }
    }

    records++;
    if ((level & mask) != 0) {
      taken += text;
    } else {
      other = true;
    }
  }

  if (records == 0) {
    p->push_back ("the OS printed no memory log: the recipe found no locator variable or read nothing through /dev/mem");
    return;
  }

  if (!other) {
    p->push_back ("the OS's memory log holds no record of a level outside the debug mask " + Hex32 (mask));
  }

  const std::string  firmware = WithoutCarriageReturns (t.first);

  if (taken != firmware) {
    std::istringstream  want (taken), got (firmware);
    std::string         w, g;
    size_t              line = 1;

    while (std::getline (want, w) && std::getline (got, g) && (w == g)) {
      line++;
    }

    p->push_back ("the OS's memory log and the firmware's COM1 lines differ at line " + std::to_string (line) + ": \"" + w + "\" against \"" + g + "\"");
  }
}


void
OsComponent (
  const Scenario     &s,
  const Run          &run,
  const std::string &,
  Problems           *p
  )
{
  Problems            ignored; // judged with every OS boot's checks
  const OsTranscript  t = SplitOsTranscript (run.File ("com1.log"), &ignored);

  OsRegisters (t, "after-resume", true, "replayed: End of DXE's values", p);
  OsMemoryLog (t, s.cmos, p);
}

// The control: built with PcdRecordS3BootScript FALSE, the OS reads the
// reset values after resume.
void
OsS3Off (
  const Scenario &,
  const Run          &run,
  const std::string &,
  Problems           *p
  )
{
  Problems            ignored;
  const OsTranscript  t = SplitOsTranscript (run.File ("com1.log"), &ignored);

  OsRegisters (t, "after-resume", false, "not recorded: the reset values", p);
}

// The platform-wide build: at the boot after the OS's, DabrelDebugMaskPei
// built the debug-mask HOB from the EFIDebug the OS wrote (its line is on
// COM1 among the second boot's firmware bytes).
void
OsWide (
  const Scenario &,
  const Run          &run,
  const std::string &,
  Problems           *p
  )
{
  Problems            ignored;
  const OsTranscript  t = SplitOsTranscript (run.File ("com1.log"), &ignored);

  OsRegisters (t, "after-resume", true, "replayed on the platform-wide build: End of DXE's values", p);
  if (t.second.find (std::string (kMaskPeimLine) + Hex32 (kOsMask)) == std::string::npos) {
    p->push_back ("DabrelDebugMaskPei's line for " + Hex32 (kOsMask) + " is not among the second boot's bytes on COM1: the EFIDebug the OS wrote built no HOB");
  }
}

// ------------------------------------------------------------ the memory log

// The texts a reader of the memory log gave for the records of the debug
// mask's levels (TAKEN), against the COM1 bytes they must equal, line for
// line: a problem at the first line that differs, or where one of them
// ends before the other.
void
LinesAgainstCom1 (
  const std::string  &taken,
  const std::string  &com1,
  const std::string  &reader,
  Problems           *p
  )
{
  std::istringstream  want (taken), got (com1);
  std::string         w, g;

  for (size_t line = 1; std::getline (want, w); line++) {
    if (!std::getline (got, g)) {
      p->push_back ("COM1 ends at line " + std::to_string (line) + "; " + reader + " goes on with \"" + w + "\"");
      return;
    }

    if (w != g) {
      p->push_back ("line " + std::to_string (line) + ": " + reader + " has \"" + w + "\", COM1 \"" + g + "\"");
      return;
    }
  }

  if (std::getline (got, g)) {
    p->push_back ("COM1 goes on past " + reader + " with \"" + g + "\"");
  }
}

// A boot's memory log (the checker's memlog.bin, read at the layout's byte
// offsets by MemoryLogReader.h) against its COM1 transcript. The log keeps
// every level; the UARTs take those of the debug mask, the same for every
// image of the boot (MASK). So the texts of the records whose level shares
// a bit with MASK, in log order, are COM1's lines up to the checker's
// report, where the log was handed over, line for line. Besides: the log
// is whole (nothing lost), holds records of PEI before and after memory
// and of DXE, each with its module, in time-stamp order, and records of
// levels the UARTs did not take (it is kept under its own mask).
void
MemoryLogAgainstCom1 (
  const std::string  &memlog,
  const std::string  &com1,
  uint32_t           mask,
  Problems           *p
  )
{
  std::vector<MemoryLog::Log>  logs;
  std::string                  fault;

  if (memlog.empty ()) {
    p->push_back ("no memory log: the checker handed over nothing (memlog.bin is empty or missing)");
    return;
  }

  if (!MemoryLog::ReadLogs (memlog, &logs, &fault)) {
    p->push_back ("the memory log breaks its layout: " + fault);
    return;
  }

  if (logs.size () != 1) {
    p->push_back ("memlog.bin holds " + std::to_string (logs.size ()) + " logs, not the one of this boot");
    return;
  }

  const MemoryLog::Log  &log = logs[0];
  bool                  phases[4] = { false, false, false, false };
  bool                  other     = false;
  uint64_t              last      = 0;
  std::string           taken;

  if (log.Lost != 0) {
    p->push_back ("the memory log lost " + std::to_string (log.Lost) + " records: it cannot be compared with COM1 line for line");
  }

  for (size_t i = 0; i < log.Records.size (); i++) {
    const MemoryLog::Record  &r = log.Records[i];

    if ((r.Phase < 1) || (r.Phase > 3)) {
      p->push_back ("record " + std::to_string (i) + " has phase " + std::to_string (r.Phase));
      return;
    }

    phases[r.Phase] = true;
    if (r.Module.empty ()) {
      p->push_back ("record " + std::to_string (i) + " names no module");
      return;
    }

    if (r.TimeStamp < last) {
      p->push_back ("record " + std::to_string (i) + " (" + r.Module + ") has an earlier time stamp than the one before it");
      return;
    }

    last = r.TimeStamp;
    if ((r.Level & mask) != 0) {
      taken += r.Text;
    } else {
      other = true;
    }
  }

  if (!phases[1] || !phases[2] || !phases[3]) {
    p->push_back (std::string ("the memory log has no records of") + (phases[1] ? "" : " PEI before memory") + (phases[2] ? "" : " PEI in memory") + (phases[3] ? "" : " DXE"));
  }

  if (!other) {
    p->push_back ("the memory log holds no record of a level outside the debug mask " + Hex32 (mask) + ": it is not kept under its own mask");
  }

  LinesAgainstCom1 (taken, com1, "the memory log", p);
}

void
MemoryLogWide (
  const Scenario     &s,
  const Run          &run,
  const std::string  &runs,
  Problems           *p
  )
{
  (void)runs;
  MemoryLogAgainstCom1 (run.File ("memlog.bin"), run.File ("com1.log"), s.cmos, p);
}

// ------------------------------------------------- DabrelLog in the Shell

// One record of DabrelLog's listing: "PHASE 0xLEVEL TIME MODULE: TEXT",
// the text's further lines following on lines of their own.
struct ShellRecord {
  std::string    phase;
  uint32_t       level = 0;
  uint64_t       time  = 0;
  std::string    module;
  std::string    text;     // line ends as \n
  std::string    listed;   // the record as listed, carriage returns set aside
};

// A DabrelLog listing: its records and the summary line's counts.
struct ShellListing {
  std::vector<ShellRecord>    records;
  bool                        summary = false;
  unsigned long               shown   = 0, total = 0, lost = 0;
};

// Read a listing of DabrelLog's; false, with the reason in FAULT, when a
// line is neither a record, a record's further text, nor the summary last.
bool
ReadShellListing (
  const std::string  &file,
  ShellListing       *listing,
  std::string        *fault
  )
{
  static const std::regex  record ("^(PEI-T|PEI|DXE) +0x([0-9a-f]{8}) +([0-9]+) ([^ :]+): (.*)$");
  static const std::regex  summary ("^\\(([0-9]+) of ([0-9]+) records shown, [0-9]+ bytes of [0-9]+ used, ([0-9]+) lost; .*\\)$");
  std::istringstream       lines (WithoutCarriageReturns (file));
  std::string              line;
  std::smatch              m;

  while (std::getline (lines, line)) {
    if (listing->summary) {
      *fault = "a line after the summary: \"" + line + "\"";
      return false;
    }

    if (std::regex_match (line, m, record)) {
      ShellRecord  r;
      r.phase  = m[1];
      r.level  = (uint32_t)std::stoul (m[2], nullptr, 16);
      r.time   = std::stoull (m[3]);
      r.module = m[4];
      r.text   = std::string (m[5]) + "\n";
      r.listed = line + "\n";
      listing->records.push_back (r);
    } else if (std::regex_match (line, m, summary)) {
      listing->summary = true;
      listing->shown   = std::stoul (m[1]);
      listing->total   = std::stoul (m[2]);
      listing->lost    = std::stoul (m[3]);
    } else if (!listing->records.empty ()) {
      listing->records.back ().text   += line + "\n";
      listing->records.back ().listed += line + "\n";
    } else {
      *fault = "its first line is not a record: \"" + line + "\"";
      return false;
    }
  }

  if (!listing->summary) {
    *fault = "no summary line at its end";
    return false;
  }

  if (listing->shown != listing->records.size ()) {
    *fault = "the summary counts " + std::to_string (listing->shown) + " records shown, the listing has " + std::to_string (listing->records.size ());
    return false;
  }

  return true;
}

// One line of DabrelLog -masks: "N NAME 0xMASK".
struct ShellMask {
  unsigned       instance;
  std::string    name;
  uint32_t       mask;
};

bool
ReadShellMasks (
  const std::string       &file,
  std::vector<ShellMask>  *masks
  )
{
  static const std::regex  entry ("^ *([0-9]+) ([^ ]+) +0x([0-9a-f]{8})$");
  std::istringstream       lines (WithoutCarriageReturns (file));
  std::string              line;
  std::smatch              m;

  while (std::getline (lines, line)) {
    if (!std::regex_match (line, m, entry)) {
      return false;
    }

    masks->push_back ({ (unsigned)std::stoul (m[1]), m[2], (uint32_t)std::stoul (m[3], nullptr, 16) });
  }

  return !masks->empty ();
}

// The value startup.nsh sets on instance 0 (DabrelQemuPkg/Shell/startup.nsh).
const uint32_t  kShellSetMask = 0x80400042;

// shell-log: DabrelLog, run by OVMF's UEFI Shell from its startup script
// (the files it wrote to the FAT disk, the run's shell/), against the
// boot's COM1 and the checker's report:
//   log.txt, the whole log, taken last: every record has a phase, a level,
//     a time stamp no earlier than the one before and a module; nothing is
//     lost; the texts of the records of the debug mask's levels are COM1,
//     line for line; other levels are kept too;
//   filtered.txt (-l 0x40 -p 3 -m DabrelDxe): exactly the records of the
//     log, up to the count it saw, that the filters let through, at least
//     DabrelDxe's End-of-DXE line;
//   masks.txt (-masks): DabrelDxe and the producer, each with the mask the
//     checker's report gives for its instance;
//   set.txt (-set 0 0x80400042) and masks-after.txt: instance 0 reports
//     the new mask, the others the mask they had.
void
ShellLog (
  const Scenario     &s,
  const Run          &run,
  const std::string  &runs,
  Problems           *p
  )
{
  (void)runs;
  const auto  file = [&](const char *name, bool *found) {
                       return run.File (std::string ("shell/") + name, found);
                     };
  bool        found = false;
  std::string fault;

  ShellListing       log;
  const std::string  logText = file ("log.txt", &found);

  if (!found) {
    p->push_back ("the Shell wrote no shell/log.txt: its script did not run DabrelLog (see " + run.dir () + "/debug.log)");
    return;
  }

  if (!ReadShellListing (logText, &log, &fault)) {
    p->push_back ("DabrelLog's listing (log.txt) cannot be read: " + fault);
    return;
  }

  if (log.shown != log.total) {
    p->push_back ("DabrelLog without filters showed " + std::to_string (log.shown) + " of " + std::to_string (log.total) + " records");
  }

  if (log.lost != 0) {
    p->push_back ("the memory log lost " + std::to_string (log.lost) + " records");
  }

  std::string  taken;
  bool         other = false;
  uint64_t     last  = 0;

  for (size_t i = 0; i < log.records.size (); i++) {
    const ShellRecord  &r = log.records[i];

    if (r.time < last) {
      p->push_back ("record " + std::to_string (i) + " (" + r.module + ") has an earlier time stamp than the one before it");
      return;
    }

    last = r.time;
    if ((r.level & s.cmos) != 0) {
      taken += r.text;
    } else {
      other = true;
    }
  }

  if (!other) {
    p->push_back ("the memory log holds no record of a level outside the debug mask " + Hex32 (s.cmos) + ": it is not kept under its own mask");
  }

  LinesAgainstCom1 (taken, WithoutCarriageReturns (run.File ("com1.log")), "DabrelLog's listing", p);

  //
  // The filters: what the log held when the filtered listing was made.
  //
  ShellListing  filtered;

  if (!ReadShellListing (file ("filtered.txt", &found), &filtered, &fault)) {
    p->push_back ("DabrelLog -l 0x40 -p 3 -m DabrelDxe (filtered.txt): " + (found ? fault : std::string ("not written")));
  } else if (filtered.total > log.records.size ()) {
    p->push_back ("the filtered listing saw " + std::to_string (filtered.total) + " records, more than the whole log made after it");
  } else {
    std::string  want, got;

    for (size_t i = 0; i < filtered.total; i++) {
      const ShellRecord  &r = log.records[i];
      if (((r.level & 0x40) != 0) && (r.phase == "DXE") && (r.module == "DabrelDxe")) {
        want += r.listed;
      }
    }

    for (const ShellRecord &r : filtered.records) {
      got += r.listed;
    }

    if (want.empty ()) {
      p->push_back ("the log holds no DEBUG_INFO record of DabrelDxe in DXE (its End-of-DXE line) for the filters to find");
    } else if (got != want) {
      p->push_back ("DabrelLog -l 0x40 -p 3 -m DabrelDxe is not the log's records of those filters: " + FirstDifference (want, got));
    }
  }

  //
  // The masks, before and after the set.
  //
  std::vector<ShellMask>  before, set, after;

  if (!ReadShellMasks (file ("masks.txt", &found), &before)) {
    p->push_back ("DabrelLog -masks (masks.txt) is not a list of N NAME 0xMASK lines");
    return;
  }

  const struct {
    const char    *shell;    // the image's name in the Shell's list
    const char    *report;   // its instance in the checker's report
  } images[] = {
    { "DabrelDxe", "DabrelDxe" }, { "DemoProducerDxe", "the producer" }
  };

  for (const auto &image : images) {
    const auto  reported = run.Reported (image.report);
    const auto  listed   = std::find_if (before.begin (), before.end (), [&](const ShellMask &m) {
                                           return m.name == image.shell;
                                         });

    if (listed == before.end ()) {
      p->push_back (std::string ("DabrelLog -masks does not list ") + image.shell);
    } else if (!reported || (listed->mask != *reported)) {
      p->push_back (
                    std::string ("DabrelLog -masks lists ") + image.shell + " with " + Hex32 (listed->mask) + ", the checker's report " +
                    (reported ? Hex32 ((uint32_t)*reported) : std::string ("none"))
                    );
    }
  }

  if (!ReadShellMasks (file ("set.txt", &found), &set) || (set.size () != 1) || (set[0].instance != 0) ||
      (set[0].mask != kShellSetMask) || (set[0].name != before[0].name))
  {
    p->push_back ("DabrelLog -set 0 " + Hex32 (kShellSetMask) + " (set.txt) does not list instance 0, " + before[0].name + ", with the new mask");
  }

  if (!ReadShellMasks (file ("masks-after.txt", &found), &after) || (after.size () != before.size ())) {
    p->push_back ("DabrelLog -masks after the set (masks-after.txt) does not list the " + std::to_string (before.size ()) + " instances again");
    return;
  }

  for (size_t i = 0; i < before.size (); i++) {
    const uint32_t  want = (before[i].instance == 0) ? kShellSetMask : before[i].mask;

    if ((after[i].instance != before[i].instance) || (after[i].name != before[i].name) || (after[i].mask != want)) {
      p->push_back (
                    "after the set, instance " + std::to_string (after[i].instance) + " (" + after[i].name + ") reports " +
                    Hex32 (after[i].mask) + ", expected " + before[i].name + " with " + Hex32 (want)
                    );
    }
  }
}

const Scenario  kScenarios[] = {
  // name                 variant       CMOS        sel.  EFIDebug    HOB         SetDebugMask  phase masks (entry, later, after SetDebugMask)
  { "uart-transcript",    "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, UartTranscript },
  { "mask-zero",          "component", 0x00000000, 0x00, { },        { },        { },        { 0x00000000, 0x00000000, 0x00000000 }, MaskZero },
  { "baud-9600",          "component", 0x80000000, 0x06, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, Baud9600 },
  { "hob-over-cmos",      "component", 0x80000000, 0x00, 0x80000002, 0x80000040, { },        { 0x80000040, 0x80000040, 0x80000040 }, HobOverCmos },
  { "hob-zero",           "component", 0x80000000, 0x00, 0x80000002, 0x00000000, { },        { 0x00000000, 0x00000000, 0x00000000 }, HobZero },
  { "efidebug-later",     "component", 0x80000000, 0x00, 0x80000042, { },        { },        { 0x80000000, 0x80000042, 0x80000042 }, EfidebugLater },
  { "efidebug-dabreldxe", "component", 0x00000000, 0x00, 0x80000000, { },        { },        { 0x00000000, 0x80000000, 0x80000000 }, EfidebugDabrelDxe },
  { "set-debug-mask",     "component", 0x80000000, 0x00, { },        { },        0x80400002, { 0x80000000, 0x80000000, 0x80400002 }, SetDebugMask },
  // The UARTs with their FIFOs off (build setting), and with no UART at 0x3F8.
  { "fifo-off",           "fifo-off",  0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, FifoOff },
  { "com1-dead",          "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, DeadCom1, 0, false, false, true },
  { "wide-error",         "wide",      0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, WideError },
  { "wide-info",          "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, WideInfo },
  { "wide-efidebug",      "wide",      0x80000000, 0x00, 0x80000040, { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, WideEfidebug, 0, false, true },
  { "wide-com2-stuck",    "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, WideCom2Stuck, 0, true },
  { "wide-mask-zero",     "wide",      0x00000000, 0x00, { },        { },        { },        { 0x00000000, 0x00000000, 0x00000000 }, WideMaskZero },
  // S3 cycles (the last column): replayed, not recorded (the control), with a rejected entry.
  { "s3-replay",          "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     1 },
  { "s3-replay-off",      "s3-off",    0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     1 },
  { "s3-rejected",        "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     2 },
  { "wide-s3-replay",     "wide",      0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     1 },
  { "wide-s3-rejected",   "wide",      0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     2 },
  // Linux on top (the first boot's masks; the boot after the OS's reboot
  // has the OS's, kOsMask, in CMOS and EFIDebug): S3 from Linux replayed,
  // the same on the control build, and the platform-wide build.
  { "os-component",       "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, OsComponent, 3, false, false, false, true, true },
  { "os-s3-off",          "s3-off",    0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, OsS3Off,     3, false, false, false, true },
  { "os-wide",            "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, OsWide,      3, false, false, false, true },
  // The memory log handed over at End of DXE, against COM1 (the platform-wide build: PEI and DXE).
  { "memory-log-wide",    "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, MemoryLogWide, 0, false, false, false, false, true },
  // The memory log as DabrelLog lists it in OVMF's UEFI Shell, and its masks listed and one set.
  { "shell-log",          "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, ShellLog, 0, false, false, false, false, false, true },
};

// ------------------------------------------------------------ every boot

// Image protection, judged from the page tables the checker walked at its
// report, against the sections of the DabrelDxe.efi built into the
// firmware (ImageProtection.h).
void
ProtectionChecks (
  const Run          &run,
  const std::string  &image,
  Problems           *p
  )
{
  std::string  summary;

  dabrel::JudgeImageProtection (run.lines (), image, *p, summary);
}

// A writable code page and an executable data page, made out of a passing
// run's page report, must each fail the protection judgement: it is seen
// to see a fault on real data.
int
ProtectionSeesFault (
  const std::string  &dir,
  const std::string  &image
  )
{
  const Run                 run (dir);
  Problems                  problems;
  Problems                  ignored;
  std::string               summary;
  std::vector<std::string>  lines = run.lines ();

  if (!dabrel::JudgeImageProtection (lines, image, ignored, summary)) {
    problems.push_back ("no passing page report to alter in " + dir + "/debug.log");
  } else {
    const struct {
      const char    *From;
      const char    *To;
      const char    *What;
      bool          Last;
    } changes[] = {
      { " ro x",  " rw x", "a writable code page",    false },
      { " rw nx", " rw x", "an executable data page", true  },
    };
    for (const auto &c : changes) {
      std::vector<std::string>  altered = lines;
      bool                      made    = false;
      for (size_t n = 0; n < altered.size (); n++) {
        std::string  &line = c.Last ? altered[altered.size () - 1 - n] : altered[n];
        const size_t  at   = line.size () - std::strlen (c.From);
        if ((line.rfind ("DABREL-PAGE: ", 0) == 0) && (line.size () > std::strlen (c.From)) && (line.compare (at, std::string::npos, c.From) == 0)) {
          line.replace (at, std::string::npos, c.To);
          made = true;
          break;
        }
      }

      ignored.clear ();
      if (!made) {
        problems.push_back (std::string ("could not make ") + c.What + " out of the page report");
      } else if (dabrel::JudgeImageProtection (altered, image, ignored, summary)) {
        problems.push_back (std::string (c.What) + " passed the protection check");
      }
    }
  }

  if (problems.empty ()) {
    std::printf ("PASS: qemu/image-protection-sees-fault\n");
    return 0;
  }

  std::printf ("FAIL: qemu/image-protection-sees-fault\n");
  for (const std::string &problem : problems) {
    std::printf ("    %s\n", problem.c_str ());
  }

  return 1;
}

// What a boot must show beyond what every boot shows: the masks the
// producer printed under in each phase of its messages, the SetDebugMask
// the mask client made, the line rate selected, and which ports are
// stand-ins. A scenario's come from its row; tools/run.sh's boot, which
// has no row, takes the phase masks the checker worked out from the sources
// it found.
struct Expectation {
  PhaseMasks                 phase      = { };
  std::optional<uint32_t>    set;
  uint8_t                    selector   = 0;
  bool                       wide       = false;
  bool                       com2_stuck = false;
  bool                       com1_dead  = false;
};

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

// The producer's registers (HPET comparators 3 to 7) as End of DXE must
// leave them: S3Cycle.h's table, whose first three rows are the S3 demo's.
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

// The divisor of each line rate CMOS byte 0x6F selects with its bits 2:1:
// 115200, 57600, 19200 and 9600 bit/s.
const unsigned  kDivisorBySelector[4] = { 1, 2, 6, 12 };

// Both UARTs programmed for the selected line rate at 8 data bits, no
// parity, 1 stop bit; a stand-in port has no registers, and only it.
void
UartChecks (
  const Run          &run,
  const Expectation  &e,
  Problems           *p
  )
{
  const unsigned  want = kDivisorBySelector[(e.selector >> 1) & 3];

  for (const char *port : { "COM1", "COM2" }) {
    const bool         stand_in = (std::string (port) == "COM1") ? e.com1_dead : e.com2_stuck;
    const std::string  line     = run.Find (std::string ("^DABREL-UART: ") + port + " (.*)$").value_or ("");
    unsigned           divisor  = 0, lcr = 0;
    char               end      = 0;

    if (stand_in) {
      if (line != "stand-in") {
        p->push_back (std::string (port) + " is a stand-in in this boot, but the checker reported '" + line + "' for it");
      }
    } else if (std::sscanf (line.c_str (), "divisor %u lcr 0x%2x%c", &divisor, &lcr, &end) != 2) {
      p->push_back (std::string ("the checker reported no divisor latch of ") + port + " ('" + line + "')");
    } else if ((divisor != want) || ((lcr & 0x3F) != 0x03)) {
      p->push_back (
                    std::string (port) + "'s divisor latch reads " + std::to_string (divisor) + " and its line control " + Hex32 (lcr) +
                    ", expected divisor " + std::to_string (want) + " (" + std::to_string (115200 / want) + " bit/s) at 8 data bits, no parity, 1 stop bit"
                    );
    }
  }
}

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

// The drivers whose entry points fail by design (DabrelQemuPkg/Driver/
// DemoUnsupported*): the platform-wide variant carries the three DXE ones,
// the recipe test's builds those and, with SMM, the SMM one.
const char  *const  kUnsupportedDxe[] = { "DemoUnsupportedDxe", "DemoUnsupportedRuntimeDxe", "DemoUnsupportedUefiDriver" };
const char  *const  kUnsupportedSmm   = "DemoUnsupportedSmm";

// Each driver of DRIVERS, whose entry point fails by design, ran and
// failed, and the boot went on past it, in one boot's debug.log (LINES)
// and firmware bytes on COM1 (BYTES):
//   - the DXE or SMM core loaded it ("Loading [SMM ]driver at 0xB ...
//     NAME.efi") and then said that its start failed with Unsupported, for
//     the image at B (the core unloads such an image);
//   - when the image's debug mask takes DEBUG_ERROR (LINE_WANTED), its one
//     line is on COM1 once, naming the range B..B+S it was loaded at;
//   - with REUSED, where the build puts the next image of the same type
//     right behind it (the recipe test's markers): an image of the list the
//     firmware made later (DABREL-LOADED lines, the recipe marker's at
//     ReadyToBoot) lies in those pages and was loaded after the failure, or
//     the core installed an interface there after it (its
//     "[Smm]InstallProtocolInterface: GUID ADDRESS" lines: pool it handed
//     out again, such as a later image's Loaded Image protocol), so
//     whatever the failed image left registered leads into another image's
//     code or data, not into its own intact copy. Elsewhere the pages may
//     go to pool or to an image that is unloaded again (on the platform-wide
//     variant, the UEFI driver's in some boots), and nothing is required.
// The rest of the boot's checks see that the boot went on normally.
void
UnsupportedDriverChecks (
  const std::vector<std::string>  &lines,
  const std::string               &bytes,
  const std::vector<std::string>  &drivers,
  bool                            lineWanted,
  bool                            reused,
  Problems                        *p
  )
{
  static const std::regex  loading ("^Loading (SMM )?driver at 0x([0-9A-Fa-f]+) EntryPoint=0x[0-9A-Fa-f]+ ([^ ]+)\\.efi *$");
  static const std::regex  failed ("^Error: (SMM )?[Ii]mage at ([0-9A-Fa-f]+) start failed: (.*)$");
  static const std::regex  listed ("^DABREL-LOADED 0x([0-9A-Fa-f]+) 0x([0-9A-Fa-f]+)$");
  static const std::regex  installed ("^(Smm)?InstallProtocolInterface: [0-9A-Fa-f-]+ ([0-9A-Fa-f]+)$");

  struct Load {
    size_t         at;
    uint64_t       base;
    std::string    name;
  };
  std::vector<Load>                            loads;
  std::vector<std::pair<size_t, std::string> > failures; // line, "BASE STATUS"
  std::vector<std::pair<uint64_t, uint64_t> >  images;
  std::vector<std::pair<size_t, uint64_t> >    interfaces; // line, address
  size_t                                       listAt = 0;

  for (size_t i = 0; i < lines.size (); i++) {
    std::smatch  m;
    if (std::regex_match (lines[i], m, loading)) {
      loads.push_back ({ i, std::stoull (m[2].str (), nullptr, 16), m[3].str () });
    } else if (std::regex_match (lines[i], m, failed)) {
      failures.emplace_back (i, m[2].str () + " " + m[3].str ());
    } else if (std::regex_match (lines[i], m, installed)) {
      interfaces.emplace_back (i, std::stoull (m[2].str (), nullptr, 16));
    } else if (std::regex_match (lines[i], m, listed)) {
      images.emplace_back (std::stoull (m[1].str (), nullptr, 16), std::stoull (m[2].str (), nullptr, 16));
      listAt = i;
    }
  }

  for (const std::string &name : drivers) {
    auto  load = std::find_if (loads.begin (), loads.end (), [&](const Load &l) {
                   return l.name == name;
                 });

    if (load == loads.end ()) {
      p->push_back (name + " was not loaded: no line of the core 'Loading driver at ... " + name + ".efi' in debug.log");
      continue;
    }

    // The core's line for the failure of the image at its base, after it
    // was loaded ("%11p" there: the same digits without the 0x).
    std::string  status;
    size_t       failedAt = 0;

    for (const auto &f : failures) {
      const size_t  blank = f.second.find (' ');
      if ((f.first > load->at) && (std::stoull (f.second.substr (0, blank), nullptr, 16) == load->base)) {
        status   = f.second.substr (blank + 1);
        failedAt = f.first;
        break;
      }
    }

    char  base[32];

    std::snprintf (base, sizeof (base), "0x%llX", static_cast<unsigned long long>(load->base));
    if (failedAt == 0) {
      p->push_back (name + "'s entry point did not fail: the core never said 'start failed' for its image at " + base);
      continue;
    }

    if (status != "Unsupported") {
      p->push_back (name + "'s start failed with '" + status + "', not Unsupported");
    }

    if (!lineWanted) {
      continue;
    }

    const std::regex     own ("(^|\n)" + name + ": no device, the entry point returns Unsupported \\(image at 0x([0-9A-Fa-f]+), 0x([0-9A-Fa-f]+) bytes(, in SMRAM)?\\)\r?\n");
    std::vector<std::smatch>  found;

    for (auto it = std::sregex_iterator (bytes.begin (), bytes.end (), own); it != std::sregex_iterator (); ++it) {
      found.push_back (*it);
    }

    if (found.size () != 1) {
      p->push_back (
                    name + "'s line ('" + name + ": no device, ...') is on COM1 " + std::to_string (found.size ()) +
                    " times, not once: it did not print through the library before its entry point failed"
                    );
      continue;
    }

    const uint64_t  lineBase = std::stoull (found[0][2].str (), nullptr, 16);
    const uint64_t  size     = std::stoull (found[0][3].str (), nullptr, 16);

    if (lineBase != load->base) {
      p->push_back (name + "'s line names its image at 0x" + found[0][2].str () + ", the core loaded it at " + base);
      continue;
    }

    if (!reused) {
      continue;
    }

    if (images.empty () || (listAt < failedAt)) {
      p->push_back ("no list of the loaded images (DABREL-LOADED lines) after " + name + " failed, to find what took its pages");
      continue;
    }

    // The images listed over the failed one's pages, each named by the
    // latest load at its base before the list.
    std::vector<std::string>  over;
    bool                      itself = false;

    for (const auto &image : images) {
      if ((image.first >= load->base + size) || (image.first + image.second <= load->base)) {
        continue;
      }

      std::string  who;
      size_t       when = 0;
      for (const Load &l : loads) {
        if ((l.base == image.first) && (l.at < listAt)) {
          who  = l.name;
          when = l.at;
        }
      }

      if (who == name) {
        itself = true;
      } else if (when > failedAt) {
        over.push_back (who);
      }
    }

    const bool  data = std::any_of (interfaces.begin (), interfaces.end (), [&](const std::pair<size_t, uint64_t> &i) {
                         return (i.first > failedAt) && (i.second >= load->base) && (i.second < load->base + size);
                       });
    char        range[64];

    std::snprintf (range, sizeof (range), "%s, 0x%llX bytes", base, static_cast<unsigned long long>(size));
    if (itself) {
      p->push_back (name + " is still loaded after its entry point failed (listed at " + range + ")");
    } else if (over.empty () && !data) {
      p->push_back (
                    "nothing was put into " + name + "'s pages (" + range +
                    ") after it failed, no image and no interface the core installed: a pointer left in it would still find its intact code"
                    );
    }
  }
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
  const bool  wide          = e.wide;
  const bool  com2_stand_in = e.com2_stuck;
  const bool  com1_dead     = e.com1_dead;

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

  if (pass) {
    ProtectionChecks (run, image, p);
  }

  //
  // The one boot with an assertion by design: S3 cycle 2's rejected entry,
  // asserted once at End of DXE, after every message of the producer.
  //
  const unsigned     asserts = (run.Setting ("s3_cycle") == "2") ? 1 : 0;
  const std::string  codes   = run.File ("postcodes.bin");
  const size_t       d2      = static_cast<size_t>(std::count (codes.begin (), codes.end (), '\xD2'));

  if (d2 != asserts) {
    p->push_back (
                  "post code 0xD2 (a failed assertion) " + std::to_string (d2) + " times on port 0xCB0, expected " +
                  std::to_string (asserts)
                  );
  }

  bool         have1 = false, have2 = false;
  std::string  com1 = run.File ("com1.log", &have1);
  std::string  com2 = run.File ("com2.log", &have2);

  if (com1_dead) {
    //
    // COM1 is a dead part: COM2's transcript is judged in its place.
    //
    com1  = com2;
    have1 = have2;
  }

  if (!have1 || !have2) {
    p->push_back ("a UART transcript is missing");
  } else if (com2_stand_in || com1_dead) {
    // One port is a stand-in, which carries nothing.
  } else if (com1 != com2) {
    p->push_back ("COM1 and COM2 differ: " + FirstDifference (com1, com2));
  }

  if (pass) {
    RegisterChecks (run, p);
    UartChecks (run, e, p);
    MaskChecks (run, e, p);
  }

  if (pass && run.producer ().empty ()) {
    p->push_back ("the checker listed no producer message");
  }

  for (const Message &m : run.producer ()) {
    if (!m.escape_ok) {
      p->push_back ("a producer message with an escape the checker does not write: " + Printable (m.text));
    }
  }

  if (!have1) {
    return;
  }

  if (!wide) {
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
  } else {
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
}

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
    uint64_t           value;
    if (!source.want) {
      if (got != "none") {
        p->push_back (std::string ("the checker found the ") + source.name + " source '" + got + "' where none was given");
      }
    } else if ((got.rfind ("0x", 0) != 0) || !dabrel::ParseNumber (got, 0xFFFFFFFFu, &value) || (value != *source.want)) {
      p->push_back (std::string ("the checker found the ") + source.name + " source '" + got + "', given " + Hex32 (*source.want));
    }
  }

  auto      cmos = run.Source ("cmos");
  uint64_t  value;

  if ((cmos.rfind ("0x", 0) != 0) || !dabrel::ParseNumber (cmos, 0xFFFFFFFFu, &value) || (value != s.cmos)) {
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


// COM1 and COM2 of a boot of an OS, and what the OS said, whoever reports
// the firmware's boots (the QEMU platform's checker, or on the recipe test's
// SMM build nobody): COM1 is the first boot's bytes, holding the producer's
// last line before the OS, then only the OS's whole console lines, then
// the second boot's bytes; COM2, which the OS does not use, is the two
// boots' firmware bytes (and those of the S3 resume path) and nothing else;
// the OS reached userland, its burst of variable calls was answered, it
// wrote the debug mask and rebooted; in an S3 scenario (S3 3) the OS
// suspended, the monitor woke it, and the registers it read before the
// suspend hold End of DXE's values. Returns COM1 taken apart, with FIRST,
// the first boot's bytes without the producer's last line; nullopt when a
// transcript is missing.
std::optional<OsTranscript>
OsConsoleChecks (
  const Run    &run,
  unsigned     s3,
  std::string  *firstBytes,
  Problems     *p
  )
{
  bool               have1 = false, have2 = false;
  const std::string  com1  = run.File ("com1.log", &have1), com2 = run.File ("com2.log", &have2);

  if (!have1 || !have2) {
    p->push_back ("a UART transcript is missing");
    return std::nullopt;
  }

  if (run.Setting ("os") != "1") {
    p->push_back ("the boot was not asked for the OS (settings: os '" + run.Setting ("os") + "')");
  }

  if (run.Word ("result") == "timeout") {
    p->push_back ("no result within the time limit (the OS never rebooted into a boot that reports, or hung); see " + run.dir () + "/com1.log");
  }

  const OsTranscript  t = SplitOsTranscript (com1, p);

  // The producer's line at ReadyToBoot is among the first boot's bytes
  // (what other images print after it, on the wide build, comes before
  // ExitBootServices: the kernel prints its first line through earlycon
  // right after it).
  std::string  first = t.first;
  size_t       line  = std::string::npos;

  for (size_t at = 0; at < first.size ();) {
    const size_t  end = std::min (first.find ('\n', at), first.size () - 1) + 1;
    if (WithoutLineEnd (first.substr (at, end - at)) == kOsLastLine) {
      line = at;
      first.erase (at, end - at);
      break;
    }

    at = end;
  }

  if (line == std::string::npos) {
    p->push_back (std::string ("the producer's line at ReadyToBoot ('") + kOsLastLine + "') is not among the first boot's bytes on COM1");
  }

  // COM2: the firmware's bytes of both boots and of the S3 resume path,
  // nothing else after the first boot's last line.
  const std::string  before = t.first + t.resume;

  if (com2 != before + t.second) {
    if ((com2.compare (0, before.size (), before) == 0) && (com2.size () >= before.size () + t.second.size ()) &&
        (com2.compare (com2.size () - t.second.size (), t.second.size (), t.second) == 0))
    {
      const std::string  extra = com2.substr (before.size (), com2.size () - before.size () - t.second.size ());
      p->push_back (
                    "COM2 carries " + std::to_string (extra.size ()) + " bytes after the firmware's last line before the OS, before the next boot: '" +
                    Printable (extra.substr (0, 120)) + "'"
                    );
    } else {
      p->push_back ("COM2 is not COM1 without the OS's console lines: " + FirstDifference (before + t.second, com2));
    }
  }

  // What the OS said.
  for (const std::string &said : OsSaid (t, "FAIL")) {
    p->push_back ("the OS: " + said);
  }

  OsMustSay (t, "userland reached", "the kernel started its init", p);
  OsMustSay (
             t,
             "burst " + std::to_string (kOsBurst + 1) + " SetVariable and " + std::to_string (2 * kOsBurst + 1) + " GetVariable calls answered",
             "runtime variable services after SetVirtualAddressMap",
             p
             );
  OsMustSay (t, "EFIDebug 07 00 00 00 40 00 00 80", "EFIDebug written through efivarfs as README.md shows", p);
  OsMustSay (t, "CMOS 0x7A 40 00 00 80", "the CMOS bytes written through the rtc-cmos nvmem file as README.md shows", p);
  OsMustSay (t, "reboot", "the OS rebooted into the boot that reports", p);
  if (s3 == 3) {
    OsMustSay (t, "resumed", "the OS suspended to RAM and was woken", p);
    OsRegisters (t, "before-suspend", true, "End of DXE's values", p);
    if (run.File ("cmos.log").find ("guest suspended") == std::string::npos) {
      p->push_back ("the monitor never saw the guest suspended (" + run.dir () + "/cmos.log)");
    }

    if (run.Setting ("s3_cycle") != "3") {
      p->push_back ("the boot was not asked for the S3 writes without the firmware's suspend (settings: s3_cycle '" + run.Setting ("s3_cycle") + "')");
    }
  }

  *firstBytes = first;
  return t;
}

// An OS scenario: the OS's console and both UARTs (OsConsoleChecks); the
// first boot (the row's masks) and the boot after the OS's reboot (the
// OS's mask in CMOS and EFIDebug, on the wide build also as the HOB
// DabrelDebugMaskPei builds) each pass every boot's checks on their own
// lines of debug.log and their own firmware bytes; the checker of the
// first boot looked for the OS's variable, and that of the second found
// it holding what the OS wrote last.
void
OsChecks (
  const Scenario     &s,
  const Run          &run,
  const std::string  &image,
  Problems           *p
  )
{
  const bool   wide = std::string (s.variant) == "wide";
  std::string  first;
  const auto   t = OsConsoleChecks (run, s.s3, &first, p);

  if (!t) {
    return;
  }

  const std::string  result = run.Word ("result");

  // Each boot on its own.
  const auto  boots = BootsOfLog (run.lines ());

  if (boots.size () != 2) {
    p->push_back (
                  "the checker reported " + std::to_string (boots.size ()) +
                  " times; expected 2 boots, the OS's and the one after its reboot"
                  );
  }

  Scenario  after = s;

  after.cmos              = kOsMask;
  after.efidebug          = kOsMask;
  after.hob_from_efidebug = wide;
  after.phase[0]          = after.phase[1] = after.phase[2] = kOsMask;

  for (size_t boot = 0; boot < boots.size () && boot < 2; boot++) {
    const bool         pass = std::find (boots[boot].begin (), boots[boot].end (), "DABREL-CHECK: RESULT PASS (0 failed)") != boots[boot].end ();
    const std::string  bytes = boot == 0 ? first : t->second;
    const Run          one (
                            run.dir (),
                            boots[boot],
                            {
                              { "com1.log", bytes }, { "com2.log", bytes },
                              { "result", boot == 0 ? (pass ? "pass" : "fail") : result },
                              { "postcodes.bin", boot == 0 ? run.File ("postcodes.bin") : "" }
                            }
                            );
    Problems           own;
    CommonChecks (one, ExpectationOf (boot == 0 ? s : after), image, &own);
    ScenarioSources (boot == 0 ? s : after, one, &own);
    if (boot == 1) {
      auto  burst = one.Find ("^DABREL-OS: the operating system's variable holds ([0-9]+ \\(4 bytes, attributes 0x7\\))$");
      if (burst.value_or ("") != std::to_string (kOsBurst) + " (4 bytes, attributes 0x7)") {
        own.push_back ("the checker did not find the OS's variable DabrelOsBurst holding " + std::to_string (kOsBurst) + " (non-volatile, boot-service and runtime access)");
      }
    } else if (!one.Find ("^DABREL-OS: no variable from the operating system ")) {
      own.push_back ("the checker of the first boot did not look for the OS's variable, or found one before the OS ran");
    }

    for (const std::string &problem : own) {
      p->push_back ("boot " + std::to_string (boot + 1) + ": " + problem);
    }
  }
}

// The OS's memory against the table's addresses (component build, S3 from
// the OS): a verdict of its own, "qemu/NAME-replay-outside-os-memory".
int
OsMemoryVerdict (
  const Scenario  &s,
  const Run       &run
  )
{
  Problems            problems, ignored;
  const OsTranscript  t     = SplitOsTranscript (run.File ("com1.log"), &ignored);
  const auto          boots = BootsOfLog (run.lines ());

  OsReplayOutsideRam (t, boots.empty () ? std::vector<std::string>() : boots[0], &problems);
  if (problems.empty ()) {
    std::printf ("PASS: qemu/%s-replay-outside-os-memory\n", s.name);
    return 0;
  }

  std::printf ("FAIL: qemu/%s-replay-outside-os-memory\n", s.name);
  for (const std::string &problem : problems) {
    std::printf ("    %s\n", problem.c_str ());
  }

  return 1;
}

std::string
Given (
  const Scenario  &s
  )
{
  char  selector[8];

  std::snprintf (selector, sizeof (selector), "0x%02x", s.selector);
  std::string  text = std::string (s.variant) + " build, mask " + Hex32 (s.cmos) + ", selector " + selector;

  if (s.efidebug) {
    text += ", EFIDebug " + Hex32 (*s.efidebug);
  }

  if (s.hob) {
    text += ", HOB " + Hex32 (*s.hob);
  }

  if (s.set) {
    text += ", SetDebugMask " + Hex32 (*s.set);
  }

  if (s.s3 != 0) {
    text += ", S3 cycle " + std::to_string (s.s3);
  }

  if (s.com2_stuck) {
    text += ", COM2 wedged";
  }

  if (s.com1_dead) {
    text += ", COM1 dead";
  }

  if (s.os) {
    text += ", Linux on top";
  }

  if (s.shell) {
    text += ", DabrelLog in the UEFI Shell";
  }

  return text;
}

int
ListScenarios (
  )
{
  for (const Scenario &s : kScenarios) {
    char  selector[8];
    std::snprintf (selector, sizeof (selector), "0x%02x", s.selector);
    std::printf ("%s %s --debug-mask %s --baud-selector %s", s.name, s.variant, Hex32 (s.cmos).c_str (), selector);
    if (s.efidebug) {
      std::printf (" --efidebug %s", Hex32 (*s.efidebug).c_str ());
    }

    if (s.hob) {
      std::printf (" --hob-mask %s", Hex32 (*s.hob).c_str ());
    }

    if (s.set) {
      std::printf (" --set-mask %s", Hex32 (*s.set).c_str ());
    }

    if (s.s3 != 0) {
      std::printf (" --s3-cycle %u", s.s3);
    }

    if (s.com2_stuck) {
      std::printf (" --com2-stuck");
    }

    if (s.com1_dead) {
      std::printf (" --com1-dead");
    }

    if (s.os) {
      std::printf (" --os");
    }

    if (s.memory_log) {
      std::printf (" --memory-log");
    }

    if (s.shell) {
      std::printf (" --shell");
    }

    std::printf ("\n");
  }

  return 0;
}

// The verdict on scenario S of the boot in DIR (RUNS: where the other
// scenarios' runs are, for conditions that compare with one).
int
JudgeDir (
  const Scenario     &s,
  const std::string  &dir,
  const std::string  &runs,
  const std::string  &image
  )
{
  const Run   run (dir);
  Problems    problems;
  // The OS's memory is a verdict of its own, after the scenario's.
  const bool  memory = s.os && (s.s3 == 3) && (std::string (s.variant) != "s3-off");

  if (s.os) {
    OsChecks (s, run, image, &problems);
  } else {
    CommonChecks (run, ExpectationOf (s), image, &problems);
    ScenarioSources (s, run, &problems);
  }

  s.own (s, run, runs, &problems);
  if (problems.empty ()) {
    std::printf (
                 "PASS: qemu/%s\n    %s: %s s (%s), %s %zu bytes\n",
                 s.name,
                 Given (s).c_str (),
                 run.Word ("seconds").c_str (),
                 run.Setting ("accel").c_str (),
                 s.com1_dead ? "COM2" : "COM1",
                 run.File (s.com1_dead ? "com2.log" : "com1.log").size ()
                 );
    return memory ? OsMemoryVerdict (s, run) : 0;
  }

  std::printf ("FAIL: qemu/%s\n    %s, run in %s\n", s.name, Given (s).c_str (), run.dir ().c_str ());
  for (const std::string &problem : problems) {
    std::printf ("    %s\n", problem.c_str ());
  }

  if (memory) {
    OsMemoryVerdict (s, run);
  }

  return 1;
}

const Scenario *
FindScenario (
  const std::string  &name
  )
{
  for (const Scenario &s : kScenarios) {
    if (name == s.name) {
      return &s;
    }
  }

  return nullptr;
}

int
Judge (
  const std::string  &name,
  const std::string  &runs,
  const std::string  &image
  )
{
  const Scenario  *s = FindScenario (name);

  if (s == nullptr) {
    std::printf ("FAIL: qemu/%s\n    no such scenario\n", name.c_str ());
    return 1;
  }

  return JudgeDir (*s, runs + "/" + name, runs, image);
}

// ------------------------------------------------------------ tools/run.sh

void
Section (
  const std::string  &title
  )
{
  std::printf ("\n== %s ==\n", title.c_str ());
}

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

int
Show (
  const std::string  &dir,
  const std::string  &variant,
  const std::string  &image
  )
{
  const Run   run (dir);
  const bool  wide = variant == "wide";
  auto        setting = [&](const std::string &key) {
                          return run.Setting (key);
                        };

  Section ("Debug-mask sources, as the checker found them at End of DXE");
  if (run.Find ("^DABREL-SOURCE: ")) {
    Lines (run, "DABREL-SOURCE: ", "  ");
    Lines (run, "DemoMaskHob:", "  DemoMaskHob:");
    Lines (run, "DemoMaskClient: SetDebugMask", "  DemoMaskClient: SetDebugMask");
    Lines (run, "DABREL-PHASE: ", "  the producer's phase ");
    std::printf ("  Debug Mask protocol instances:\n");
    Lines (run, "DABREL-MASK: ", "    ");
    std::printf ("  the mask client's record (read before the producer's later print):\n");
    Lines (run, "DABREL-CLIENT: ", "    ");
  } else {
    std::printf ("  (the checker did not report them)\n");
  }

  Section (
           std::string ("COM1: DabrelPkg debug library (") + (wide ? "wide" : "component") + " build, CMOS debug mask " +
           setting ("debug_mask") + ", baud selector " + setting ("baud_selector") + ")"
           );
  const std::string  com1 = run.File ("com1.log"), com2 = run.File ("com2.log");

  if (com1.empty ()) {
    std::printf ("  (nothing: no message level shares a bit with the debug mask)\n");
  }

  std::istringstream  transcript (com1);

  for (std::string line; std::getline (transcript, line);) {
    if (!line.empty () && (line.back () == '\r')) {
      line.pop_back ();
    }

    std::printf ("  | %s\n", line.c_str ());
  }

  if (com1 == com2) {
    std::printf ("  COM2 carried the same %zu bytes.\n", com1.size ());
  } else {
    std::printf ("  COM2 DIFFERS from COM1 (%zu bytes): see %s/com2.log\n", com2.size (), dir.c_str ());
  }

  if (wide) {
    Section ("Images that sent the debug hook messages");
    Lines (run, "DABREL-SENDER ", "  ");
  }

  Section ("Register writes queued by the demo producer (its own record)");
  for (const Message &m : run.producer ()) {
    if ((m.text.rfind ("DemoProducer: write ", 0) == 0) || (m.text.rfind ("DemoProducer: register block", 0) == 0)) {
      std::printf ("  | %s\n", m.text.substr (14, m.text.find_last_not_of ("\r\n") - 13).c_str ());
    }
  }

  Section ("Register block after End of DXE (read by the checker; expected: the judge's)");
  for (const std::string &line : run.lines ()) {
    unsigned  index = 0, address = 0;
    if ((line.rfind ("DABREL-REG: ", 0) == 0) && (std::sscanf (line.c_str (), "DABREL-REG: %u 0x%x", &index, &address) == 2)) {
      std::printf (
                   "  register %s expected %s\n",
                   line.substr (12).c_str (),
                   index < kProducerRegisterCount ? dabrel::S3Hex (kProducerRegisters[index].Applied).c_str () : "(none)"
                   );
    }
  }

  Section ("UARTs after End of DXE (read by the checker)");
  Lines (run, "DABREL-UART: ", "  ");

  Section ("The checker's own checks at End of DXE (debug port 0x402): what only the firmware's records show");
  Lines (run, "DABREL-CHECK: ", "  ");
  std::string  codes;

  for (unsigned char c : run.File ("postcodes.bin")) {
    char  hex[4];
    std::snprintf (hex, sizeof (hex), " %02x", c);
    codes += hex;
  }

  std::printf ("  post codes on port 0xCB0:%s\n", codes.empty () ? " none" : codes.c_str ());

  Problems        problems;
  const unsigned  s3 = (setting ("s3_cycle") == "1") ? 1 : (setting ("s3_cycle") == "2") ? 2 : 0;
  Expectation     e;
  uint64_t        value = 0;

  //
  // No scenario row describes this boot: the phase masks are the checker's,
  // worked out from the sources it found (which the lines above show).
  //
  for (unsigned phase = 0; phase < 3; phase++) {
    e.phase[phase] = static_cast<uint32_t>(run.PhaseMask (phase).value_or (0));
    if (!run.PhaseMask (phase)) {
      problems.push_back ("the checker did not report the mask of phase " + std::to_string (phase));
    }
  }

  if (dabrel::ParseNumber (run.Source ("set"), 0xFFFFFFFFu, &value)) {
    e.set = static_cast<uint32_t>(value);
  }

  e.selector = dabrel::ParseNumber (setting ("baud_selector"), 0xFF, &value) ? static_cast<uint8_t>(value) : 0;
  e.wide     = wide;
  CommonChecks (run, e, image, &problems);
  if (s3 != 0) {
    const bool  recorded = variant != "s3-off";
    Section (
             "S3 cycle " + std::to_string (s3) + " (" + variant + " build, " +
             (recorded ? "writes recorded in the boot script" : "PcdRecordS3BootScript FALSE") + "): the registers as the demo read them"
             );
    for (const std::string &line : run.lines ()) {
      if ((line.rfind ("DABREL-S3: ", 0) == 0) && (line.find ("=0x") == std::string::npos)) {
        std::printf ("  %s\n", line.substr (11).c_str ());
      }
    }

    dabrel::ShowS3Cycle (run.lines ());
    std::istringstream  monitor (run.File ("cmos.log"));
    for (std::string line; std::getline (monitor, line);) {
      if ((line.find ("suspended") != std::string::npos) || (line.find ("system_wakeup") != std::string::npos)) {
        std::printf ("  monitor: %s\n", line.c_str ());
      }
    }

    S3CycleChecks (run, s3, recorded, &problems);
  }

  Section ("The judge (qemu-judge): the checker's facts against what they must be");
  if (problems.empty ()) {
    std::printf ("PASS (boot %s s with %s; files in %s)\n", run.Word ("seconds").c_str (), setting ("accel").c_str (), dir.c_str ());
    return 0;
  }

  std::printf ("FAIL: files in %s\n", dir.c_str ());
  for (const std::string &problem : problems) {
    std::printf ("    %s\n", problem.c_str ());
  }

  return 1;
}

// What tools/run.sh --os prints about the boot in DIR of OS scenario NAME:
// the firmware's transcript, the OS's console, the checker's lines of
// each boot, then the judge's verdict.
int
ShowOs (
  const std::string  &dir,
  const std::string  &name,
  const std::string  &image
  )
{
  const Scenario  *s = FindScenario (name);

  if ((s == nullptr) || !s->os) {
    std::fprintf (stderr, "qemu-judge: '%s' is not an OS scenario\n", name.c_str ());
    return 2;
  }

  const Run           run (dir);
  Problems            ignored;
  const OsTranscript  t = SplitOsTranscript (run.File ("com1.log"), &ignored);
  auto                print = [](const std::string &bytes) {
                                std::istringstream  in (bytes);
                                for (std::string line; std::getline (in, line);) {
                                  std::printf ("  | %s\n", WithoutLineEnd (line).c_str ());
                                }

                                if (bytes.empty ()) {
                                  std::printf ("  (nothing)\n");
                                }
                              };

  Section ("The firmware before the OS: COM1 (DabrelPkg's debug library; COM2 must carry the same)");
  print (t.first);
  Section ("The OS's console: COM1 (Linux, console=ttyS0; COM2 unused)");
  for (const std::string &line : t.os) {
    std::printf ("  | %s\n", line.c_str ());
  }

  Section ("The firmware after the OS's reboot: COM1");
  print (t.second);
  const auto  boots = BootsOfLog (run.lines ());

  for (size_t boot = 0; boot < boots.size (); boot++) {
    Section ("The checker, boot " + std::to_string (boot + 1) + " (debug port 0x402)");
    for (const std::string &line : boots[boot]) {
      if ((line.rfind ("DABREL-CHECK: ", 0) == 0) || (line.rfind ("DABREL-OS: ", 0) == 0) || (line.rfind ("DABREL-SOURCE: ", 0) == 0)) {
        std::printf ("  %s\n", line.c_str ());
      }
    }
  }

  Section (std::string ("The judge (qemu-judge, scenario ") + s->name + ")");
  return JudgeDir (*s, dir, dir + "/..", image);
}

// ------------------------------------------------------------ arguments

int
Number (
  const std::string  &kind,
  const std::string  &option,
  const std::string  &text
  )
{
  uint64_t  value;

  if ((kind == "u32") && dabrel::ParseNumber (text, 0xFFFFFFFFu, &value)) {
    std::printf ("%llu\n", static_cast<unsigned long long>(value));
    return 0;
  }

  if ((kind == "byte") && dabrel::ParseNumber (text, 0xFF, &value)) {
    std::printf ("%llu\n", static_cast<unsigned long long>(value));
    return 0;
  }

  // A whole number of seconds, from 1 to a day.
  if ((kind == "seconds") && dabrel::ParseNumber (text, 86400, &value) && (value > 0)) {
    std::printf ("%llu\n", static_cast<unsigned long long>(value));
    return 0;
  }

  const char  *what = kind == "u32" ? "a 32-bit number" : kind == "byte" ? "a byte (0 to 255)" : "a number of seconds from 1 to 86400";

  std::fprintf (stderr, "%s must be %s %s, got '%s'\n", option.c_str (), what, dabrel::kNumberGrammar, text.c_str ());
  return 2;
}

// The S3 cycle of a boot of another firmware than the QEMU platform's,
// which carries the demo producer and the S3 demo but not the checker: the
// registers at each moment, then S3Cycle.h's verdict on cycle 1 with the
// writes recorded.
int
S3CycleOnly (
  const std::string  &dir
  )
{
  const Run  run (dir);
  Problems   problems;

  dabrel::ShowS3Cycle (run.lines ());
  S3CycleChecks (run, 1, true, &problems);
  if (problems.empty ()) {
    std::printf ("PASS: s3-cycle\n");
    return 0;
  }

  std::printf ("FAIL: s3-cycle\n    S3 cycle 1, writes recorded in the boot script, run in %s\n", dir.c_str ());
  for (const std::string &problem : problems) {
    std::printf ("    %s\n", problem.c_str ());
  }

  return 1;
}

// ------------------------------------------------------- the recipe test

// The lines the recipe test's marker modules print through the library
// (DabrelQemuPkg/Driver/RecipeMarker*), one per mapped module type, and the
// DXE marker's at ReadyToBoot.
const char  *const  kRecipeMarkers[] = {
  "PEIM (RecipeMarkerPei)", "DXE_DRIVER (RecipeMarkerDxe)", "DXE_RUNTIME_DRIVER (RecipeMarkerRuntimeDxe)",
  "UEFI_DRIVER (RecipeMarkerUefiDriver)", "ready to boot"
};
const char  *const  kRecipeSmmMarker = "DXE_SMM_DRIVER (RecipeMarkerSmm)";

// One boot of a recipe build (OVMF's own description with the README's
// recipe and the test's modules), from its lines of debug.log and its
// firmware bytes on COM1: every marker's line on COM1 (so the recipe's
// mapping of each module type took effect), none on OVMF's debug console
// (a marker there printed through the platform's DebugLib), no assertion
// on either, and the drivers whose entry points fail ran, failed and left
// their pages to another image (UnsupportedDriverChecks).
void
RecipeBootChecks (
  const std::vector<std::string>  &lines,
  const std::string               &bytes,
  bool                            smm,
  Problems                        *p
  )
{
  std::vector<std::string>  markers (std::begin (kRecipeMarkers), std::end (kRecipeMarkers));
  std::vector<std::string>  drivers (std::begin (kUnsupportedDxe), std::end (kUnsupportedDxe));

  if (smm) {
    markers.push_back (kRecipeSmmMarker);
    drivers.push_back (kUnsupportedSmm);
  }

  if (bytes.empty ()) {
    p->push_back ("COM1 is empty");
  }

  for (const std::string &m : markers) {
    if (bytes.find ("DABREL-RECIPE: " + m) == std::string::npos) {
      p->push_back ("no \"DABREL-RECIPE: " + m + "\" line on COM1");
    }
  }

  for (const std::string &line : lines) {
    if (line.find ("DABREL-RECIPE:") != std::string::npos) {
      p->push_back ("a marker printed through OVMF's DebugLib: " + line);
    } else if (line.find ("ASSERT") != std::string::npos) {
      p->push_back ("an assertion in debug.log: " + line);
    }
  }

  const size_t  assert = bytes.find ("ASSERT");

  if (assert != std::string::npos) {
    p->push_back ("an assertion on COM1: " + Printable (bytes.substr (assert, bytes.find ('\n', assert) - assert)));
  }

  UnsupportedDriverChecks (lines, bytes, drivers, true, true, p);
}

// No failed assertion's post code in a run.
void
NoAssertionPostCode (
  const Run  &run,
  Problems   *p
  )
{
  const std::string  codes = run.File ("postcodes.bin");

  if (codes.find ('\xD2') != std::string::npos) {
    p->push_back ("post code 0xD2 (a failed assertion) on port 0xCB0");
  }
}

int
Verdict (
  const std::string  &name,
  const std::string  &dir,
  const Problems     &problems
  )
{
  if (problems.empty ()) {
    std::printf ("PASS: %s\n", name.c_str ());
    return 0;
  }

  std::printf ("FAIL: %s\n    run in %s\n", name.c_str (), dir.c_str ());
  for (const std::string &problem : problems) {
    std::printf ("    %s\n", problem.c_str ());
  }

  return 1;
}

// The recipe build's boot that ends at ReadyToBoot (the DXE marker ends
// QEMU there): RecipeBootChecks on the whole run, COM1 and COM2 the same
// bytes, no assertion post code. SMM: the build is the SMM one.
int
RecipeBoot (
  const std::string  &dir,
  bool               smm
  )
{
  const Run          run (dir);
  Problems           problems;
  bool               have1 = false, have2 = false;
  const std::string  com1 = run.File ("com1.log", &have1), com2 = run.File ("com2.log", &have2);

  if (!have1 || !have2) {
    problems.push_back ("a UART transcript is missing");
  } else if (com1 != com2) {
    problems.push_back ("COM1 and COM2 differ: " + FirstDifference (com1, com2));
  }

  RecipeBootChecks (run.lines (), com1, smm, &problems);
  NoAssertionPostCode (run, &problems);
  return Verdict ("recipe-boot", dir, problems);
}

// Linux on the recipe test's SMM build (tools/qemu-boot.sh --smm --os
// --s3-cycle 3), by the OS scenarios' rules (OsConsoleChecks): COM1 the
// first boot's bytes, then only the OS's whole lines, then the second
// boot's; COM2 the firmware's bytes alone; the OS's burst, its debug mask
// written, its suspend and resume with End of DXE's values before it. With
// no checker in this firmware, the recipe marker reports each boot (its
// list of the loaded images at ReadyToBoot ends each boot's lines of
// debug.log): each boot passes RecipeBootChecks; the first looked for the
// OS's variable, the second found it holding what the OS wrote last
// (through SMM's variable store) and ended QEMU; after resume every
// register of the table holds End of DXE's value again (the boot script
// replayed from SMM's lock box); no entry is replayed into the OS's RAM.
int
RecipeOs (
  const std::string  &dir
  )
{
  const Run    run (dir);
  Problems     problems;
  std::string  first;
  const auto   t = OsConsoleChecks (run, 3, &first, &problems);

  if (t) {
    if (run.Setting ("smm") != "1") {
      problems.push_back ("the boot was not asked for SMM (settings: smm '" + run.Setting ("smm") + "')");
    }

    if ((run.Word ("result") != "pass") && (run.Word ("result") != "timeout")) {
      problems.push_back ("the boot after the OS's did not end QEMU at ReadyToBoot (result '" + run.Word ("result") + "'); see " + run.dir () + "/qemu.log");
    }

    const auto  boots = BootsOfLog (run.lines (), "DABREL-LOADED: ");

    if (boots.size () != 2) {
      problems.push_back (
                          "the recipe marker listed the loaded images " + std::to_string (boots.size ()) +
                          " times; expected 2 boots, the OS's and the one after its reboot"
                          );
    }

    for (size_t boot = 0; boot < boots.size () && boot < 2; boot++) {
      Problems  own;

      RecipeBootChecks (boots[boot], boot == 0 ? first : t->second, true, &own);
      const Run  one (run.dir (), boots[boot], { });
      if (boot == 1) {
        auto  burst = one.Find ("^DABREL-OS: the operating system's variable holds ([0-9]+ \\(4 bytes, attributes 0x7\\))$");
        if (burst.value_or ("") != std::to_string (kOsBurst) + " (4 bytes, attributes 0x7)") {
          own.push_back ("the marker did not find the OS's variable DabrelOsBurst holding " + std::to_string (kOsBurst) + " (non-volatile, boot-service and runtime access)");
        }
      } else if (!one.Find ("^DABREL-OS: no variable from the operating system ")) {
        own.push_back ("the marker of the first boot did not look for the OS's variable, or found one before the OS ran");
      }

      for (const std::string &problem : own) {
        problems.push_back ("boot " + std::to_string (boot + 1) + ": " + problem);
      }
    }

    OsRegisters (*t, "after-resume", true, "replayed from the boot script in SMM's lock box: End of DXE's values", &problems);
    OsReplayOutsideRam (*t, boots.empty () ? std::vector<std::string>() : boots[0], &problems);
  }

  NoAssertionPostCode (run, &problems);
  return Verdict ("recipe-os", dir, problems);
}

int
MemoryLogCommand (
  const std::string  &memlog,
  const std::string  &com1,
  const std::string  &mask
  )
{
  uint64_t  m = 0;
  Problems  p;

  if (!dabrel::ParseNumber (mask, 0xFFFFFFFF, &m)) {
    std::fprintf (stderr, "qemu-judge: MASK must be a 32-bit number, not %s\n", mask.c_str ());
    return 2;
  }

  MemoryLogAgainstCom1 (ReadFile (memlog), ReadFile (com1), (uint32_t)m, &p);
  for (const std::string &line : p) {
    std::printf ("    %s\n", line.c_str ());
  }

  std::printf ("%s\n", p.empty () ? "PASS: memory log and COM1 agree" : "FAIL: memory log and COM1 differ");
  return p.empty () ? 0 : 1;
}

int
Usage (
  )
{
  std::fprintf (
                stderr,
                "usage: qemu-judge scenarios\n"
                "       qemu-judge judge NAME RUNS IMAGE\n"
                "       qemu-judge show DIR component|wide IMAGE\n"
                "       qemu-judge show-os DIR NAME IMAGE\n"
                "       qemu-judge protection-sees-fault DIR IMAGE\n"
                "       qemu-judge memory-log MEMLOG COM1 MASK\n"
                "       qemu-judge s3-cycle DIR\n"
                "       qemu-judge recipe-boot DIR x64|smm\n"
                "       qemu-judge recipe-os DIR\n"
                "       qemu-judge number u32|byte|seconds OPTION VALUE\n"
                );
  return 2;
}
}  // namespace

int
main (
  int   argc,
  char  **argv
  )
{
  const std::vector<std::string>  args (argv + 1, argv + argc);

  if ((args.size () == 1) && (args[0] == "scenarios")) {
    return ListScenarios ();
  }

  if ((args.size () == 4) && (args[0] == "judge")) {
    return Judge (args[1], args[2], args[3]);
  }

  if ((args.size () == 4) && (args[0] == "show")) {
    return Show (args[1], args[2], args[3]);
  }

  if ((args.size () == 4) && (args[0] == "show-os")) {
    return ShowOs (args[1], args[2], args[3]);
  }

  if ((args.size () == 3) && (args[0] == "protection-sees-fault")) {
    return ProtectionSeesFault (args[1], args[2]);
  }

  if ((args.size () == 4) && (args[0] == "memory-log")) {
    return MemoryLogCommand (args[1], args[2], args[3]);
  }

  if ((args.size () == 2) && (args[0] == "s3-cycle")) {
    return S3CycleOnly (args[1]);
  }

  if ((args.size () == 3) && (args[0] == "recipe-boot") && ((args[2] == "x64") || (args[2] == "smm"))) {
    return RecipeBoot (args[1], args[2] == "smm");
  }

  if ((args.size () == 2) && (args[0] == "recipe-os")) {
    return RecipeOs (args[1]);
  }

  if ((args.size () == 4) && (args[0] == "number")) {
    return Number (args[1], args[2], args[3]);
  }

  return Usage ();
}
