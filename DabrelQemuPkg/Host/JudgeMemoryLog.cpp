/** @file
  qemu-judge: the memory log. As the checker hands it over (memlog.bin)
  against COM1, as the OS's recipe reads it (Os/init) against the first
  boot's firmware bytes, and as DabrelLog lists it in OVMF's UEFI Shell.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>

#include "HostNumber.hpp"
#include "Judge.hpp"
#include "MemoryLogReader.hpp"

namespace judge {
namespace {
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


// The records of a log, taken one by one: the texts of those whose level
// shares a bit with the debug mask, whether there are others, the time
// stamp of the last.
struct Taken {
  std::string    text;
  bool           other = false;
  uint64_t       last  = 0;
};

void
Take (
  uint32_t           level,
  const std::string  &text,
  uint32_t           mask,
  Taken              *taken
  )
{
  if ((level & mask) != 0) {
    taken->text += text;
  } else {
    taken->other = true;
  }
}

// Record I (of MODULE, at TIME) taken, after the one before it in time;
// false, with the problem, when it is earlier.
bool
TakeInOrder (
  size_t             i,
  const std::string  &module,
  uint64_t           time,
  uint32_t           level,
  const std::string  &text,
  uint32_t           mask,
  Taken              *taken,
  Problems           *p
  )
{
  if (time < taken->last) {
    p->push_back ("record " + std::to_string (i) + " (" + module + ") has an earlier time stamp than the one before it");
    return false;
  }

  taken->last = time;
  Take (level, text, mask, taken);
  return true;
}

// The log kept records of a level outside the debug mask MASK.
void
OwnMaskChecks (
  const Taken  &taken,
  uint32_t     mask,
  Problems     *p
  )
{
  if (!taken.other) {
    p->push_back ("the memory log holds no record of a level outside the debug mask " + Hex32 (mask) + ": it is not kept under its own mask");
  }
}

// The one log of the checker's memlog.bin, read at the layout's byte
// offsets by MemoryLogReader.hpp; nullptr, with the problem, when there is
// none or it breaks its layout.
bool
ReadOneLog (
  const std::string  &memlog,
  MemoryLog::Log     *log,
  Problems           *p
  )
{
  std::vector<MemoryLog::Log>  logs;
  std::string                  fault;

  if (memlog.empty ()) {
    p->push_back ("no memory log: the checker handed over nothing (memlog.bin is empty or missing)");
    return false;
  }

  if (!MemoryLog::ReadLogs (memlog, &logs, &fault)) {
    p->push_back ("the memory log breaks its layout: " + fault);
    return false;
  }

  if (logs.size () != 1) {
    p->push_back ("memlog.bin holds " + std::to_string (logs.size ()) + " logs, not the one of this boot");
    return false;
  }

  *log = logs[0];
  return true;
}

// A boot's memory log against its COM1 transcript. The log keeps every
// level; the UARTs take those of the debug mask, the same for every image
// of the boot (MASK). So the texts of the records whose level shares a bit
// with MASK, in log order, are COM1's lines up to the checker's report,
// where the log was handed over, line for line. Besides: the log is whole
// (nothing lost), holds records of PEI before and after memory and of DXE,
// each with its module, in time-stamp order, and records of levels the
// UARTs did not take (it is kept under its own mask).
void
MemoryLogAgainstCom1 (
  const std::string  &memlog,
  const std::string  &com1,
  uint32_t           mask,
  Problems           *p
  )
{
  MemoryLog::Log  log;
  bool            phases[4] = { false, false, false, false };
  Taken           taken;

  if (!ReadOneLog (memlog, &log, p)) {
    return;
  }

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

    if (!TakeInOrder (i, r.Module, r.TimeStamp, r.Level, r.Text, mask, &taken, p)) {
      return;
    }
  }

  if (!phases[1] || !phases[2] || !phases[3]) {
    p->push_back (std::string ("the memory log has no records of") + (phases[1] ? "" : " PEI before memory") + (phases[2] ? "" : " PEI in memory") + (phases[3] ? "" : " DXE"));
  }

  OwnMaskChecks (taken, mask, p);
  LinesAgainstCom1 (taken.text, com1, "the memory log", p);
}

// The text of a record as the OS's recipe printed it: a line end is \n, a
// backslash \\ and any other byte outside printable ASCII \xHH.
std::string
OsRecordText (
  const std::string  &line,
  size_t             at
  )
{
  std::string  text;

  for (size_t i = at; i < line.size (); i++) {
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
      i    += 3;
    } else {
      text += line[i];
    }
  }

  return text;
}

// One "dabrel-os: memlog PHASE LEVEL TIME MODULE: TEXT" line (PREFIX, the
// line's start, is there): its LEVEL and TEXT; false when it is not of
// that shape.
bool
ReadOsRecord (
  const std::string  &line,
  const std::string  &prefix,
  uint64_t           *level,
  std::string        *text
  )
{
  std::istringstream  fields (line.substr (prefix.size ()));
  unsigned            phase = 0;
  uint64_t            time  = 0;
  std::string         module;

  if (!(fields >> phase >> *level >> time >> module) || (module.size () < 2) || (module.back () != ':') ||
      (phase < 1) || (phase > 3) || (*level > 0xFFFFFFFF))
  {
    return false;
  }

  const size_t  at = line.find (": ", prefix.size ());

  *text = (at != std::string::npos) ? OsRecordText (line, at + 2) : std::string ();
  return true;
}
}  // namespace

// The QEMU platforms measure the time-stamp counter against the ACPI PM
// timer (PcdMemoryLogPmTimerPort), since TCG reports no frequency: the
// header must give one, and the last record's time, converted, must be a
// boot's length to End of DXE (a tenth of a second to ten minutes; a wrong
// frequency by a factor of a thousand falls outside).
void
PlausibleBootLength (
  const std::string  &memlog,
  Problems           *p
  )
{
  std::vector<MemoryLog::Log>  logs;
  std::string                  fault;

  if (!MemoryLog::ReadLogs (memlog, &logs, &fault) || logs.empty () || logs[0].Records.empty ()) {
    return;   // MemoryLogAgainstCom1 says why
  }

  const MemoryLog::Log  &log = logs[0];

  if (log.TscFrequency == 0) {
    p->push_back ("the memory log gives no time-stamp counter frequency: it was not measured against the PM timer");
    return;
  }

  const double  seconds = (double)log.Records.back ().TimeStamp / (double)log.TscFrequency;

  if ((seconds < 0.1) || (seconds > 600)) {
    p->push_back ("the last record's time stamp is " + std::to_string (seconds) + " s after reset at the logged " + std::to_string (log.TscFrequency) +
                  " Hz: not a boot's length to End of DXE");
  }
}

void
MemoryLogWide (
  const Judged  &j,
  Problems      *p
  )
{
  MemoryLogAgainstCom1 (j.run.File ("memlog.bin"), j.run.File ("com1.log"), j.s.cmos, p);
  PlausibleBootLength (j.run.File ("memlog.bin"), p);
}

// The memory log as the OS's dabrel-memlog --raw printed it (Os/init,
// docs/memory-log.md: the locator variable, /dev/mem, one "dabrel-os: memlog
// PHASE LEVEL TIME MODULE: TEXT" line per record) against the first boot's firmware bytes
// on COM1: the records of the levels of MASK are those bytes line for line
// (carriage returns set aside, which the recipe drops), and the log holds
// records of other levels too.
void
OsMemoryLog (
  const OsTranscript  &t,
  uint32_t            mask,
  Problems            *p
  )
{
  const std::string  prefix = "dabrel-os: memlog ";
  Taken              taken;
  size_t             records = 0;

  for (const std::string &line : t.os) {
    if ((line.compare (0, prefix.size (), prefix) != 0) || (line.compare (prefix.size (), 4, "end ") == 0)) {
      continue;
    }

    uint64_t     level = 0;
    std::string  text;

    if (!ReadOsRecord (line, prefix, &level, &text)) {
      p->push_back ("the OS's memory log line \"" + line + "\" is not PHASE LEVEL TIME MODULE: TEXT");
      return;
    }

    records++;
    Take (static_cast<uint32_t>(level), text, mask, &taken);
  }

  if (records == 0) {
    p->push_back ("the OS printed no memory log: dabrel-memlog found no locator variable or read nothing through /dev/mem");
    return;
  }

  //
  // The OS runs in the first boot of a fresh QEMU: no boot before it left
  // a log, and dabrel-memlog --previous must say so.
  //
  const std::string  previous = "dabrel-os: memlog-previous: ";
  const auto         said     = std::find_if (t.os.begin (), t.os.end (), [&](const std::string &line) {
                                               return line.compare (0, previous.size (), previous) == 0;
                                             });

  if (said == t.os.end ()) {
    p->push_back ("the OS did not ask dabrel-memlog --previous for the previous boot's log");
  } else if (said->find ("no previous boot's log") == std::string::npos) {
    p->push_back ("after a cold start the OS read a previous boot's log: \"" + *said + "\"");
  }

  if (!taken.other) {
    p->push_back ("the OS's memory log holds no record of a level outside the debug mask " + Hex32 (mask));
  }

  const std::string  firmware = WithoutCarriageReturns (t.first);

  if (taken.text != firmware) {
    std::istringstream  want (taken.text), got (firmware);
    std::string         w, g;
    size_t              line = 1;

    while (std::getline (want, w) && std::getline (got, g) && (w == g)) {
      line++;
    }

    p->push_back ("the OS's memory log and the firmware's COM1 lines differ at line " + std::to_string (line) + ": \"" + w + "\" against \"" + g + "\"");
  }
}

// ------------------------------------------------- DabrelLog in the Shell

namespace {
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
  unsigned long               overwritten = 0;          // the gap line's count
  size_t                      gapAt       = SIZE_MAX;   // the record behind the gap line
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
  static const std::regex  gap ("^--- ([0-9]+) records written over here ---$");
  static const std::regex  summary ("^\\(([0-9]+) of ([0-9]+) records shown, [0-9]+ bytes of [0-9]+ used, ([0-9]+) lost; .*\\)$");
  std::istringstream       lines (WithoutCarriageReturns (file));
  std::string              line;
  std::smatch              m;

  while (std::getline (lines, line)) {
    if (listing->summary) {
      *fault = "a line after the summary: \"" + line + "\"";
      return false;
    }

    if (std::regex_match (line, m, gap)) {
      listing->overwritten = std::stoul (m[1]);
      listing->gapAt       = listing->records.size ();
    } else if (std::regex_match (line, m, record)) {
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

// log.txt, the whole log, taken last: every record has a phase, a level,
// a time stamp no earlier than the one before and a module; nothing is
// lost; the texts of the records of the debug mask's levels are COM1,
// line for line; other levels are kept too. False when it cannot be read.
bool
ShellWholeLog (
  const Judged  &j,
  ShellListing  *log,
  Problems      *p
  )
{
  bool               found = false;
  std::string        fault;
  const std::string  logText = j.run.File ("shell/log.txt", &found);
  Taken              taken;

  if (!found) {
    p->push_back ("the Shell wrote no shell/log.txt: its script did not run DabrelLog (see " + j.run.dir () + "/debug.log)");
    return false;
  }

  if (!ReadShellListing (logText, log, &fault)) {
    p->push_back ("DabrelLog's listing (log.txt) cannot be read: " + fault);
    return false;
  }

  if (log->shown != log->total) {
    p->push_back ("DabrelLog without filters showed " + std::to_string (log->shown) + " of " + std::to_string (log->total) + " records");
  }

  if (log->lost != 0) {
    p->push_back ("the memory log lost " + std::to_string (log->lost) + " records");
  }

  for (size_t i = 0; i < log->records.size (); i++) {
    const ShellRecord  &r = log->records[i];

    if (!TakeInOrder (i, r.module, r.time, r.level, r.text, j.s.cmos, &taken, p)) {
      return false;
    }
  }

  OwnMaskChecks (taken, j.s.cmos, p);
  LinesAgainstCom1 (taken.text, WithoutCarriageReturns (j.run.File ("com1.log")), "DabrelLog's listing", p);
  return true;
}

// filtered.txt (-l 0x40 -p 3 -m DabrelDxe): exactly the records of the
// log, up to the count it saw, that the filters let through, at least
// DabrelDxe's End-of-DXE line.
void
ShellFiltered (
  const Judged        &j,
  const ShellListing  &log,
  Problems            *p
  )
{
  ShellListing  filtered;
  bool          found = false;
  std::string   fault;

  if (!ReadShellListing (j.run.File ("shell/filtered.txt", &found), &filtered, &fault)) {
    p->push_back ("DabrelLog -l 0x40 -p 3 -m DabrelDxe (filtered.txt): " + (found ? fault : std::string ("not written")));
    return;
  }

  if (filtered.total > log.records.size ()) {
    p->push_back ("the filtered listing saw " + std::to_string (filtered.total) + " records, more than the whole log made after it");
    return;
  }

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

// masks.txt (-masks): DabrelDxe and the producer, each with the mask the
// checker's report gives for its instance (BEFORE receives the list).
// False when it is no list.
bool
ShellMasksBefore (
  const Judged            &j,
  std::vector<ShellMask>  *before,
  Problems                *p
  )
{
  if (!ReadShellMasks (j.run.File ("shell/masks.txt"), before)) {
    p->push_back ("DabrelLog -masks (masks.txt) is not a list of N NAME 0xMASK lines");
    return false;
  }

  const struct {
    const char    *shell;    // the image's name in the Shell's list
    const char    *report;   // its instance in the checker's report
  } images[] = {
    { "DabrelDxe", "DabrelDxe" }, { "DemoProducerDxe", "the producer" }
  };

  for (const auto &image : images) {
    const auto  reported = j.run.Reported (image.report);
    const auto  listed   = std::find_if (before->begin (), before->end (), [&](const ShellMask &m) {
                                           return m.name == image.shell;
                                         });

    if (listed == before->end ()) {
      p->push_back (std::string ("DabrelLog -masks does not list ") + image.shell);
    } else if (!reported || (listed->mask != *reported)) {
      p->push_back (
                    std::string ("DabrelLog -masks lists ") + image.shell + " with " + Hex32 (listed->mask) + ", the checker's report " +
                    (reported ? Hex32 ((uint32_t)*reported) : std::string ("none"))
                    );
    }
  }

  return true;
}

// set.txt (-set 0 0x80400042) and masks-after.txt: instance 0 reports the
// new mask, the others the mask they had (BEFORE).
void
ShellMasksSet (
  const Judged                  &j,
  const std::vector<ShellMask>  &before,
  Problems                      *p
  )
{
  std::vector<ShellMask>  set, after;

  if (!ReadShellMasks (j.run.File ("shell/set.txt"), &set) || (set.size () != 1) || (set[0].instance != 0) ||
      (set[0].mask != kShellSetMask) || (set[0].name != before[0].name))
  {
    p->push_back ("DabrelLog -set 0 " + Hex32 (kShellSetMask) + " (set.txt) does not list instance 0, " + before[0].name + ", with the new mask");
  }

  if (!ReadShellMasks (j.run.File ("shell/masks-after.txt"), &after) || (after.size () != before.size ())) {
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

// previous.txt after a cold start: no previous boot's log (the pages at the
// log's address held none).
void
ShellNoPrevious (
  const Judged  &j,
  Problems      *p
  )
{
  bool               found = false;
  const std::string  text  = WithoutCarriageReturns (j.run.File ("shell/previous.txt", &found));

  if (!found) {
    p->push_back ("the Shell wrote no shell/previous.txt (DabrelLog -previous)");
  } else if (text != "DabrelLog: no previous boot's log\n") {
    p->push_back ("after a cold start DabrelLog -previous says \"" + text.substr (0, text.find ('\n')) + "\", not that there is no previous boot's log");
  }
}
}  // namespace

// previous-log: in the first boot DabrelDxe asserted at End of DXE (the
// demo S3 driver's rejected entry, cycle 4) and hung on the breakpoint, the
// monitor reset the machine, and the second boot's Shell listed the first
// boot's log (previous.txt). It holds the first boot's records whole: their
// texts of the debug mask's levels are COM1's lines of the first boot, up
// to its assertion line, which is the last record; nothing is lost. The
// second boot did not assert: its demo found the log the first one left.
void
PreviousLog (
  const Judged  &j,
  Problems      *p
  )
{
  const std::string  assertion = "ASSERT [DabrelDxe] ";
  const std::string  com1      = WithoutCarriageReturns (j.run.File ("com1.log"));
  const size_t       at        = com1.find (assertion);
  ShellListing       previous;
  std::string        fault;
  bool               found = false;

  if (j.run.File ("cmos.log").find ("system_reset sent") == std::string::npos) {
    p->push_back ("the monitor sent no system_reset (cmos.log): the first boot did not assert");
    return;
  }

  if ((at == std::string::npos) || (com1.find ('\n', at) == std::string::npos)) {
    p->push_back ("COM1 has no whole assertion line of DabrelDxe");
    return;
  }

  const std::string  first = com1.substr (0, com1.find ('\n', at) + 1);

  if (com1.find (assertion, first.size ()) != std::string::npos) {
    p->push_back ("the boot after the reset asserted too: it did not find the first boot's log");
  }

  if (j.run.Word ("result") != "pass") {
    p->push_back ("the boot after the reset did not pass (result " + j.run.Word ("result") + ")");
  }

  if (!ReadShellListing (j.run.File ("shell/previous.txt", &found), &previous, &fault)) {
    p->push_back ("DabrelLog -previous (previous.txt): " + (found ? fault : std::string ("not written")));
    return;
  }

  if (previous.records.empty () || (previous.records.back ().text.compare (0, assertion.size (), assertion) != 0)) {
    p->push_back ("the previous boot's last record is not its assertion line: \"" +
                  (previous.records.empty () ? std::string () : previous.records.back ().text) + "\"");
  }

  if ((previous.lost != 0) || (previous.shown != previous.total)) {
    p->push_back ("the previous boot's log lost " + std::to_string (previous.lost) + " records, or the listing left some out");
  }

  Taken  taken;

  for (size_t i = 0; i < previous.records.size (); i++) {
    const ShellRecord  &r = previous.records[i];

    if (!TakeInOrder (i, r.module, r.time, r.level, r.text, j.s.cmos, &taken, p)) {
      return;
    }
  }

  LinesAgainstCom1 (taken.text, first, "the previous boot's log", p);
  if (j.run.File ("debug.log").find ("cycle 4: the boot before left its memory log") == std::string::npos) {
    p->push_back ("the second boot's demo did not say it found the first boot's log (debug.log)");
  }
}

// shell-log: DabrelLog, run by OVMF's UEFI Shell from its startup script
// (the files it wrote to the FAT disk, the run's shell/), against the
// boot's COM1 and the checker's report: the whole log, the filtered
// listing, the masks listed, one set and the masks after it.
void
ShellLog (
  const Judged  &j,
  Problems      *p
  )
{
  ShellListing            log;
  std::vector<ShellMask>  before;

  if (!ShellWholeLog (j, &log, p)) {
    return;
  }

  ShellFiltered (j, log, p);
  ShellNoPrevious (j, p);
  if (ShellMasksBefore (j, &before, p)) {
    ShellMasksSet (j, before, p);
  }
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
}  // namespace judge
