/** @file
  qemu-judge: Linux on top, the OS scenarios. One QEMU process with two
  boots: the first boot, Linux, and the boot after Linux's reboot. COM1
  taken apart into the firmware's bytes, the OS's console lines and the
  second boot's bytes; COM2 the firmware's bytes alone; what the OS said
  and read; each boot by every boot's checks.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>

#include "Judge.hpp"
#include "S3Cycle.hpp"

namespace judge {
// What the Linux guest (DabrelQemuPkg/Os/init) prints, and what the OS
// writes: DEBUG_ERROR | DEBUG_INFO through EFIDebug and through the CMOS
// bytes, exactly as docs/debug-mask.md gives it, and a burst of 32 variables.
const char      kOsPrefix[] = "dabrel-os: ";
const uint32_t  kOsMask     = 0x80000040;
const unsigned  kOsBurst    = 32;

namespace {
const char  kOsLastLine[] = "DemoProducer: ReadyToBoot, the operating system is next";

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
}  // namespace

// COM1 of an OS scenario taken apart: the first boot's firmware bytes up to
// and including its last line, the OS's console lines, the bytes of the
// boot after the OS's reboot, and, when the OS suspends to RAM, the
// firmware's own lines on the S3 resume path (the PEI phase runs again
// between the OS's suspend line and its next line; a platform whose PEIMs
// print through the library prints there). Whatever breaks that order is a
// problem: firmware bytes among the OS's lines at any other time (written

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
  const char                      *last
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

namespace {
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

}  // namespace

// The table's registers (S3Cycle.hpp's: the S3 demo's comparators of HPET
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

namespace {
// The transcripts and settings of an OS run; false when a transcript is
// missing.
bool
OsRunChecks (
  const Run  &run,
  Problems   *p
  )
{
  bool  have1 = false, have2 = false;

  run.File ("com1.log", &have1);
  run.File ("com2.log", &have2);
  if (!have1 || !have2) {
    p->push_back ("a UART transcript is missing");
    return false;
  }

  if (run.Setting ("os") != "1") {
    p->push_back ("the boot was not asked for the OS (settings: os '" + run.Setting ("os") + "')");
  }

  if (run.Word ("result") == "timeout") {
    p->push_back ("no result within the time limit (the OS never rebooted into a boot that reports, or hung); see " + run.dir () + "/com1.log");
  }

  return true;
}

// The producer's line at ReadyToBoot is among the first boot's bytes
// (what other images print after it, on the wide build, comes before
// ExitBootServices: the kernel prints its first line through earlycon
// right after it). Returns those bytes without it.
std::string
WithoutLastLine (
  std::string  first,
  Problems     *p
  )
{
  size_t  line = std::string::npos;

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

  return first;
}

// COM2: the firmware's bytes of both boots and of the S3 resume path,
// nothing else after the first boot's last line.
void
OsCom2Checks (
  const std::string   &com2,
  const OsTranscript  &t,
  Problems            *p
  )
{
  const std::string  before = t.first + t.resume;

  if (com2 == before + t.second) {
    return;
  }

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

}  // namespace

// What the OS said: no FAIL; userland, the burst answered, EFIDebug and
// the CMOS bytes written, the reboot; in an S3 scenario (S3 3) the resume,
// the registers before the suspend, the monitor's sight of the suspend.
void
OsSaidChecks (
  const Run           &run,
  const OsTranscript  &t,
  unsigned            s3,
  Problems            *p
  )
{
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
  OsMustSay (t, "EFIDebug 07 00 00 00 40 00 00 80", "EFIDebug written through efivarfs as docs/debug-mask.md shows", p);
  // The mask bytes where the board layout has them (the init script is
  // told on the kernel command line, dabrel.mask_cmos).
  if (const auto layout = RunLayout (run, p)) {
    char  bytes[40];

    std::snprintf (bytes, sizeof (bytes), "CMOS 0x%02X 40 00 00 80", layout->maskCmos);
    OsMustSay (t, bytes, "the CMOS bytes written through the rtc-cmos nvmem file as docs/debug-mask.md shows", p);
  }
  OsMustSay (t, "reboot", "the OS rebooted into the boot that reports", p);
  if (s3 != 3) {
    return;
  }

  OsMustSay (t, "resumed", "the OS suspended to RAM and was woken", p);
  OsRegisters (t, "before-suspend", true, "End of DXE's values", p);
  if (run.File ("cmos.log").find ("guest suspended") == std::string::npos) {
    p->push_back ("the monitor never saw the guest suspended (" + run.dir () + "/cmos.log)");
  }

  if (run.Setting ("s3_cycle") != "3") {
    p->push_back ("the boot was not asked for the S3 writes without the firmware's suspend (settings: s3_cycle '" + run.Setting ("s3_cycle") + "')");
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
  if (!OsRunChecks (run, p)) {
    return std::nullopt;
  }

  const OsTranscript  t = SplitOsTranscript (run.File ("com1.log"), p);

  *firstBytes = WithoutLastLine (t.first, p);
  OsCom2Checks (run.File ("com2.log"), t, p);
  OsSaidChecks (run, t, s3, p);
  return t;
}

void
OsVariableChecks (
  const Run          &boot,
  size_t             index,
  const std::string  &who,
  Problems           *own
  )
{
  if (index == 1) {
    auto  burst = boot.Find ("^DABREL-OS: the operating system's variable holds ([0-9]+ \\(4 bytes, attributes 0x7\\))$");
    if (burst.value_or ("") != std::to_string (kOsBurst) + " (4 bytes, attributes 0x7)") {
      own->push_back ("the " + who + " did not find the OS's variable DabrelOsBurst holding " + std::to_string (kOsBurst) + " (non-volatile, boot-service and runtime access)");
    }
  } else if (!boot.Find ("^DABREL-OS: no variable from the operating system ")) {
    own->push_back ("the " + who + " of the first boot did not look for the OS's variable, or found one before the OS ran");
  }
}

namespace {
// The boot after the OS's reboot: the OS's mask in CMOS and EFIDebug, on
// the wide build also as the HOB DabrelDebugMaskPei builds.
Scenario
AfterReboot (
  const Scenario  &s
  )
{
  Scenario  after = s;

  after.cmos              = kOsMask;
  after.efidebug          = kOsMask;
  after.hob_from_efidebug = std::string (s.variant) == "wide";
  after.phase[0]          = after.phase[1] = after.phase[2] = kOsMask;
  return after;
}

// Boot INDEX of an OS scenario (its lines of debug.log, LINES, and its
// firmware bytes, BYTES) by every boot's checks at the masks of ROW.
void
OsBootChecks (
  const Scenario                  &row,
  const Run                       &run,
  size_t                          index,
  const std::vector<std::string>  &lines,
  const std::string               &bytes,
  const std::string               &image,
  Problems                        *p
  )
{
  const bool  pass = std::find (lines.begin (), lines.end (), "DABREL-CHECK: RESULT PASS (0 failed)") != lines.end ();
  const Run   one (
                   run.dir (),
                   lines,
                   {
                     { "com1.log", bytes }, { "com2.log", bytes },
                     { "result", index == 0 ? (pass ? "pass" : "fail") : run.Word ("result") },
                     { "postcodes.bin", index == 0 ? run.File ("postcodes.bin") : "" }
                   }
                   );
  Problems    own;

  CommonChecks (one, ExpectationOf (row), image, &own);
  ScenarioSources (row, one, &own);
  OsVariableChecks (one, index, "checker", &own);
  AddBootProblems (index, own, p);
}
}  // namespace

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
  std::string  first;
  const auto   t = OsConsoleChecks (run, s.s3, &first, p);

  if (!t) {
    return;
  }

  const auto  boots = BootsOfLog (run.lines ());

  if (boots.size () != 2) {
    p->push_back (
                  "the checker reported " + std::to_string (boots.size ()) +
                  " times; expected 2 boots, the OS's and the one after its reboot"
                  );
  }

  for (size_t boot = 0; boot < boots.size () && boot < 2; boot++) {
    OsBootChecks (boot == 0 ? s : AfterReboot (s), run, boot, boots[boot], boot == 0 ? first : t->second, image, p);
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
  const std::string   name  = std::string ("qemu/") + s.name + "-replay-outside-os-memory";

  OsReplayOutsideRam (t, boots.empty () ? std::vector<std::string>() : boots[0], &problems);
  return Verdict (problems, "PASS: " + name, "FAIL: " + name);
}

namespace {
// COM1 of the run taken apart, its problems judged with every OS boot's
// checks.
OsTranscript
Transcript (
  const Run  &run
  )
{
  Problems  ignored;

  return SplitOsTranscript (run.File ("com1.log"), &ignored);
}
}  // namespace

// After the OS's resume the registers hold End of DXE's values, replayed
// (on the control build, PcdRecordS3BootScript FALSE: the reset values);
// with the memory log the OS read it as the recipe does (OsMemoryLog); on
// the platform-wide build, at the boot after the OS's, DabrelDebugMaskPei
// built the debug-mask HOB from the EFIDebug the OS wrote (its line is on
// COM1 among the second boot's firmware bytes).
void
OsScenario (
  const Judged  &j,
  Problems      *p
  )
{
  const OsTranscript  t    = Transcript (j.run);
  const std::string   variant (j.s.variant);

  if (variant == "s3-off") {
    OsRegisters (t, "after-resume", false, "not recorded: the reset values", p);
  } else {
    OsRegisters (t, "after-resume", true, variant == "wide" ? "replayed on the platform-wide build: End of DXE's values" : "replayed: End of DXE's values", p);
  }

  if (j.s.memory_log) {
    OsMemoryLog (t, j.s.cmos, p);
  }

  if ((variant == "wide") && (t.second.find (std::string (kMaskPeimLine) + Hex32 (kOsMask)) == std::string::npos)) {
    p->push_back ("DabrelDebugMaskPei's line for " + Hex32 (kOsMask) + " is not among the second boot's bytes on COM1: the EFIDebug the OS wrote built no HOB");
  }
}

namespace {
// BYTES line by line for tools/run.sh, "(nothing)" when empty.
void
PrintTranscript (
  const std::string  &bytes
  )
{
  std::istringstream  in (bytes);

  for (std::string line; std::getline (in, line);) {
    std::printf ("  | %s\n", WithoutLineEnd (line).c_str ());
  }

  if (bytes.empty ()) {
    std::printf ("  (nothing)\n");
  }
}
}  // namespace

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
  const OsTranscript  t = Transcript (run);

  Section ("The firmware before the OS: COM1 (DabrelPkg's debug library; COM2 must carry the same)");
  PrintTranscript (t.first);
  Section ("The OS's console: COM1 (Linux, console=ttyS0; COM2 unused)");
  for (const std::string &line : t.os) {
    std::printf ("  | %s\n", line.c_str ());
  }

  Section ("The firmware after the OS's reboot: COM1");
  PrintTranscript (t.second);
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
}  // namespace judge
