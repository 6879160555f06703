/** @file
  dabrel-memlog: print DabrelPkg's boot log from Linux.

  The firmware names the log's physical address in the volatile variable
  "DabrelMemoryLog" (and the copy of the previous boot's log, when the
  board keeps one, in "DabrelMemoryLogPrevious"), under the log's GUID; the
  log is runtime-services data, which the kernel reports as reserved memory
  and lets /dev/mem read. The command reads the variable through efivarfs,
  the log's header and then its Size bytes through /dev/mem, and trusts
  nothing of it: MemoryLogReader.hpp (shared with the host tools) checks
  the header and every record's size against what was read, and a log cut
  short is listed up to its last whole record.

  Usage:
    dabrel-memlog [--previous] [-l MASK] [-p PHASE] [-m MODULE] [--raw]
                  [--efivars DIR] [--mem FILE]
      --previous     the log the boot before left (PcdMemoryLogAddress)
      -l MASK        only records whose level shares a bit with MASK
      -p PHASE       only records of PHASE (1 PEI before memory, 2 PEI, 3 DXE)
      -m MODULE      only records of MODULE
      --raw          one line per record for tools: phase, level and time
                     stamp in decimal, module, text (a line end shown as \n,
                     a backslash as \\, other bytes outside printable ASCII
                     as \xHH, carriage returns left out), and no summary
      --efivars DIR  where efivarfs is (/sys/firmware/efi/efivars)
      --mem FILE     the physical memory (/dev/mem)
    Numbers are decimal or 0x hex. Without --raw a record's line is phase,
    level, time (microseconds since reset when the log gives the time-stamp
    counter's frequency or, when it does not, the kernel's boot messages
    do; else ticks), module and text; a line marks where a
    full log wrote over records, and a summary ends the listing.
  Exit status: 0, 1 when there is no log of this layout (or its records
  end before the header says), 2 for a bad command line.

  Built statically (tools/linux-guest.sh), so that it runs on a busybox
  userland; the host tools build it too, for their tests.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "MemoryLogReader.hpp"

namespace {
constexpr const char  *kGuidText = "f3416b8f-0d14-473f-85cb-bcd5db1d52eb";

/// A log larger than this is not read: no board keeps one so big, and a
/// header of random memory must not make the command read gigabytes.
constexpr uint32_t  kMaxLogSize = 64u << 20;

struct Options {
  bool           previous = false;
  bool           raw      = false;
  uint32_t       level    = 0xFFFFFFFF;
  unsigned       phase    = 0;
  bool           byModule = false;
  std::string    module;
  std::string    efivars = "/sys/firmware/efi/efivars";
  std::string    mem     = "/dev/mem";
};

// A number as DabrelLog reads one: decimal without leading zeros, or hex
// after 0x; at most MAX.
bool
ReadNumber (
  const std::string  &text,
  uint64_t           max,
  uint64_t           *value
  )
{
  const bool  hex = (text.size () > 2) && (text[0] == '0') && ((text[1] == 'x') || (text[1] == 'X'));

  if (text.empty () || (!hex && (text[0] == '0') && (text.size () > 1))) {
    return false;
  }

  const std::string  digits = hex ? text.substr (2) : text;

  if (digits.empty () || (digits.size () > 16) || (digits.find_first_not_of (hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)) {
    return false;
  }

  errno = 0;

  const unsigned long long  v = std::strtoull (digits.c_str (), nullptr, hex ? 16 : 10);

  if ((errno != 0) || (v > max)) {
    return false;
  }

  *value = v;
  return true;
}

bool
Parse (
  const std::vector<std::string>  &args,
  Options                         *o
  )
{
  for (size_t i = 0; i < args.size (); i++) {
    const std::string  &a = args[i];
    uint64_t           v  = 0;

    if ((a == "--previous") || (a == "--raw")) {
      (a == "--raw" ? o->raw : o->previous) = true;
      continue;
    }

    if (i + 1 >= args.size ()) {
      std::fprintf (stderr, "dabrel-memlog: %s: %s\n", a.c_str (), (a[0] == '-') ? "wants a value" : "not an option");
      return false;
    }

    const std::string  &value = args[++i];

    if (a == "-m") {
      o->module   = value;
      o->byModule = true;
    } else if (a == "--efivars") {
      o->efivars = value;
    } else if (a == "--mem") {
      o->mem = value;
    } else if ((a == "-l") && ReadNumber (value, 0xFFFFFFFF, &v)) {
      o->level = (uint32_t)v;
    } else if ((a == "-p") && ReadNumber (value, 3, &v) && (v >= 1)) {
      o->phase = (unsigned)v;
    } else {
      std::fprintf (stderr, "dabrel-memlog: %s %s: not an option, or a bad value\n", a.c_str (), value.c_str ());
      return false;
    }
  }

  return true;
}

// The address a locator variable holds; false, with the reason, when it
// is not there or not 4 attribute bytes and 8 data bytes.
bool
Locate (
  const Options  &o,
  uint64_t       *address,
  std::string    *fault
  )
{
  const std::string  name = std::string (o.previous ? "DabrelMemoryLogPrevious" : "DabrelMemoryLog") + "-" + kGuidText;
  std::ifstream      in (o.efivars + "/" + name, std::ios::binary);

  if (!in) {
    *fault = o.previous ? "no previous boot's log (no " + name + " in " + o.efivars + ")" : "no memory log (no " + name + " in " + o.efivars + ")";
    return false;
  }

  const std::string  bytes ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  if (bytes.size () != 12) {
    *fault = name + " holds " + std::to_string (bytes.size ()) + " bytes, not 4 attribute bytes and an 8-byte address";
    return false;
  }

  *address = MemoryLog::Le (bytes, 4, 8);
  return true;
}

// LENGTH bytes of physical memory at ADDRESS, or fewer where the read ends.
std::string
ReadMemory (
  const std::string  &mem,
  uint64_t           address,
  size_t             length,
  std::string        *fault
  )
{
  std::string  bytes (length, '\0');
  const int    fd = open (mem.c_str (), O_RDONLY);
  size_t       got = 0;

  if (fd < 0) {
    *fault = "cannot open " + mem + ": " + std::strerror (errno);
    return std::string ();
  }

  while (got < length) {
    const ssize_t  n = pread (fd, &bytes[got], length - got, (off_t)(address + got));

    if (n <= 0) {
      if (n < 0) {
        *fault = "reading " + mem + " at " + std::to_string (address + got) + ": " + std::strerror (errno);
      }

      break;
    }

    got += (size_t)n;
  }

  close (fd);
  bytes.resize (got);
  return bytes;
}

// A record's text as --raw shows it.
std::string
Escaped (
  const std::string  &text
  )
{
  std::string  out;
  char         hex[8];

  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      continue;
    } else if (c == '\\') {
      out += "\\\\";
    } else if ((c < 32) || (c > 126)) {
      std::snprintf (hex, sizeof (hex), "\\x%02x", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }

  return out;
}

// The kernel's TSC frequency, from its boot messages ("tsc: Refined TSC
// clocksource calibration: 2399.999 MHz", else "tsc: Detected 2400.000 MHz
// processor") in /dev/kmsg; 0 when it gave none.
uint64_t
KernelTscFrequency (
  )
{
  const int    fd = open ("/dev/kmsg", O_RDONLY | O_NONBLOCK);
  uint64_t     detected = 0, refined = 0;
  char         record[2048];

  if (fd < 0) {
    return 0;
  }

  for (ssize_t n; (n = read (fd, record, sizeof (record) - 1)) > 0;) {
    record[n] = '\0';

    const std::string  line (record);
    size_t             at;
    const char         *keys[] = { "Refined TSC clocksource calibration: ", "tsc: Detected " };

    for (unsigned k = 0; k < 2; k++) {
      if ((at = line.find (keys[k])) != std::string::npos) {
        const double  mhz = std::strtod (line.c_str () + at + std::strlen (keys[k]), nullptr);

        (k == 0 ? refined : detected) = (mhz > 0) ? (uint64_t)(mhz * 1e6) : 0;
      }
    }
  }

  close (fd);
  return (refined != 0) ? refined : detected;
}

// A record's line without --raw.
std::string
Listed (
  const MemoryLog::Log     &log,
  const MemoryLog::Record  &r
  )
{
  char  head[80];

  std::snprintf (head, sizeof (head), "%-5s 0x%08x %16llu ", MemoryLog::PhaseName (r.Phase), r.Level, (unsigned long long)MemoryLog::Microseconds (r.TimeStamp, log.TscFrequency));

  std::string  text = r.Text;

  for (size_t at; (at = text.find ('\r')) != std::string::npos;) {
    text.erase (at, 1);
  }

  if (text.empty () || (text.back () != '\n')) {
    text += '\n';
  }

  return head + r.Module + ": " + text;
}
}  // namespace

int
main (
  int   argc,
  char  **argv
  )
{
  Options      o;
  uint64_t     address = 0;
  std::string  fault;

  if (!Parse (std::vector<std::string>(argv + 1, argv + argc), &o)) {
    std::fprintf (stderr, "usage: dabrel-memlog [--previous] [-l MASK] [-p PHASE] [-m MODULE] [--raw] [--efivars DIR] [--mem FILE]\n");
    return 2;
  }

  if (!Locate (o, &address, &fault)) {
    std::fprintf (stderr, "dabrel-memlog: %s\n", fault.c_str ());
    return 1;
  }

  //
  // The header first, for the size; then the whole log, at most what the
  // memory gives (a log cut short is read up to its last whole record).
  //
  std::string  bytes = ReadMemory (o.mem, address, MemoryLog::kHeaderSize, &fault);

  if (bytes.size () == MemoryLog::kHeaderSize) {
    const uint32_t  size = (uint32_t)MemoryLog::Le (bytes, 20, 4);

    if (size > kMaxLogSize) {
      std::fprintf (stderr, "dabrel-memlog: the log at 0x%llx says it is %u bytes, more than a log is; not read\n", (unsigned long long)address, size);
      return 1;
    }

    if (size > bytes.size ()) {
      bytes = ReadMemory (o.mem, address, size, &fault);
    }
  }

  MemoryLog::Log  log;

  if (!MemoryLog::ReadLog (bytes, 0, &log, &fault)) {
    std::fprintf (stderr, "dabrel-memlog: at 0x%llx: %s\n", (unsigned long long)address, fault.c_str ());
    return 1;
  }

  //
  // A log whose header has no frequency is shown in microseconds with the
  // kernel's, when it has one: the counter is the same processor's.
  //
  const uint64_t  logged = log.TscFrequency;

  if (!o.raw && (log.TscFrequency == 0)) {
    log.TscFrequency = KernelTscFrequency ();
  }

  size_t  shown = 0;

  for (size_t i = 0; i < log.Records.size (); i++) {
    const MemoryLog::Record  &r = log.Records[i];

    if (!o.raw && (i == log.GapAt)) {
      std::fputs (MemoryLog::GapLine (log).c_str (), stdout);
    }

    if (((r.Level & o.level) == 0) || ((o.phase != 0) && (r.Phase != o.phase)) || (o.byModule && (r.Module != o.module))) {
      continue;
    }

    shown++;
    if (o.raw) {
      std::printf ("%u %u %llu %s: %s\n", r.Phase, r.Level, (unsigned long long)r.TimeStamp, r.Module.c_str (), Escaped (r.Text).c_str ());
    } else {
      std::fputs (Listed (log, r).c_str (), stdout);
    }
  }

  if (!o.raw) {
    std::printf (
      "(%zu of %zu records shown, %zu bytes of %u used, %u lost; time-stamp counter %llu Hz%s, %s)\n",
      shown,
      log.Records.size (),
      log.Bytes (),
      log.Size,
      log.Lost,
      (unsigned long long)log.TscFrequency,
      ((logged == 0) && (log.TscFrequency != 0)) ? " (the kernel's)" : "",
      (log.TscFrequency != 0) ? "times in microseconds since reset" : "unknown: times in ticks"
      );
  }

  if (!log.Cut.empty ()) {
    std::fprintf (stderr, "dabrel-memlog: %s\n", log.Cut.c_str ());
    return 1;
  }

  return 0;
}
