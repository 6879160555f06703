/** @file
  qemu-judge: the drivers whose entry points fail by design
  (DabrelQemuPkg/Driver/DemoUnsupported). The platform-wide variant
  carries the three DXE ones, the recipe test's builds those and, with SMM,
  the SMM one.

  Each driver ran and failed, and the boot went on past it, in one boot's
  debug.log and firmware bytes on COM1:
    - the DXE or SMM core loaded it ("Loading [SMM ]driver at 0xB ...
      NAME.efi") and then said that its start failed with Unsupported, for
      the image at B (the core unloads such an image);
    - when the image's debug mask takes DEBUG_ERROR, its one line is on
      COM1 once, naming the range B..B+S it was loaded at;
    - where the build puts the next image of the same type right behind it
      (the recipe test's markers): an image of the list the firmware made
      later (DABREL-LOADED lines, the recipe marker's at ReadyToBoot) lies
      in those pages and was loaded after the failure, or the core
      installed an interface there after it (its
      "[Smm]InstallProtocolInterface: GUID ADDRESS" lines: pool it handed
      out again, such as a later image's Loaded Image protocol), so
      whatever the failed image left registered leads into another image's
      code or data, not into its own intact copy. Elsewhere the pages may
      go to pool or to an image that is unloaded again (on the
      platform-wide variant, the UEFI driver's in some boots), and nothing
      is required.
  The rest of the boot's checks see that the boot went on normally.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstdio>
#include <regex>

#include "Judge.hpp"

namespace judge {
const char  *const  kUnsupportedDxe[3] = { "DemoUnsupportedDxe", "DemoUnsupportedRuntimeDxe", "DemoUnsupportedUefiDriver" };
const char  *const  kUnsupportedSmm    = "DemoUnsupportedSmm";

namespace {
// An image the core loaded: the line of debug.log, its base, its name.
struct Load {
  size_t         at;
  uint64_t       base;
  std::string    name;
};

// What one boot's debug.log says of its images.
struct ImageEvents {
  std::vector<Load>                            loads;
  std::vector<std::pair<size_t, std::string> > failures;   // line, "BASE STATUS"
  std::vector<std::pair<uint64_t, uint64_t> >  images;     // the list: base, size
  std::vector<std::pair<size_t, uint64_t> >    interfaces; // line, address
  size_t                                       listAt = 0;
};

// One failed driver as the core and its own line place it.
struct Failed {
  const Load     *load;
  size_t         failedAt;
  uint64_t       size;
  char           base[32];
};

ImageEvents
ReadImageEvents (
  const std::vector<std::string>  &lines
  )
{
  static const std::regex  loading ("^Loading (SMM )?driver at 0x([0-9A-Fa-f]+) EntryPoint=0x[0-9A-Fa-f]+ ([^ ]+)\\.efi *$");
  static const std::regex  failed ("^Error: (SMM )?[Ii]mage at ([0-9A-Fa-f]+) start failed: (.*)$");
  static const std::regex  listed ("^DABREL-LOADED 0x([0-9A-Fa-f]+) 0x([0-9A-Fa-f]+)$");
  static const std::regex  installed ("^(Smm)?InstallProtocolInterface: [0-9A-Fa-f-]+ ([0-9A-Fa-f]+)$");
  ImageEvents              events;

  for (size_t i = 0; i < lines.size (); i++) {
    std::smatch  m;
    if (std::regex_match (lines[i], m, loading)) {
      events.loads.push_back ({ i, std::stoull (m[2].str (), nullptr, 16), m[3].str () });
    } else if (std::regex_match (lines[i], m, failed)) {
      events.failures.emplace_back (i, m[2].str () + " " + m[3].str ());
    } else if (std::regex_match (lines[i], m, installed)) {
      events.interfaces.emplace_back (i, std::stoull (m[2].str (), nullptr, 16));
    } else if (std::regex_match (lines[i], m, listed)) {
      events.images.emplace_back (std::stoull (m[1].str (), nullptr, 16), std::stoull (m[2].str (), nullptr, 16));
      events.listAt = i;
    }
  }

  return events;
}

// The core's line for the failure of the image at LOAD's base, after it
// was loaded ("%11p" there: the same digits without the 0x): its line
// (0 when there is none) and STATUS.
size_t
FailureOf (
  const ImageEvents  &events,
  const Load         &load,
  std::string        *status
  )
{
  for (const auto &f : events.failures) {
    const size_t  blank = f.second.find (' ');
    if ((f.first > load.at) && (std::stoull (f.second.substr (0, blank), nullptr, 16) == load.base)) {
      *status = f.second.substr (blank + 1);
      return f.first;
    }
  }

  return 0;
}

// The driver's one line on COM1 (BYTES) names the range the core loaded it
// at; F's size receives the range's size. False, with the problem, when not.
bool
OwnLineChecks (
  const std::string  &bytes,
  const std::string  &name,
  Failed             *f,
  Problems           *p
  )
{
  const std::regex          own ("(^|\n)" + name + ": no device, the entry point returns Unsupported \\(image at 0x([0-9A-Fa-f]+), 0x([0-9A-Fa-f]+) bytes(, in SMRAM)?\\)\r?\n");
  std::vector<std::smatch>  found;

  for (auto it = std::sregex_iterator (bytes.begin (), bytes.end (), own); it != std::sregex_iterator (); ++it) {
    found.push_back (*it);
  }

  if (found.size () != 1) {
    p->push_back (
                  name + "'s line ('" + name + ": no device, ...') is on COM1 " + std::to_string (found.size ()) +
                  " times, not once: it did not print through the library before its entry point failed"
                  );
    return false;
  }

  const uint64_t  lineBase = std::stoull (found[0][2].str (), nullptr, 16);

  f->size = std::stoull (found[0][3].str (), nullptr, 16);
  if (lineBase != f->load->base) {
    p->push_back (name + "'s line names its image at 0x" + found[0][2].str () + ", the core loaded it at " + f->base);
    return false;
  }

  return true;
}

// Something was put into the failed driver's pages after it failed: an
// image of the list loaded after the failure, or an interface the core
// installed there; and the driver itself is no longer listed.
void
ReuseChecks (
  const ImageEvents  &events,
  const std::string  &name,
  const Failed       &f,
  Problems           *p
  )
{
  const Load  &load = *f.load;

  if (events.images.empty () || (events.listAt < f.failedAt)) {
    p->push_back ("no list of the loaded images (DABREL-LOADED lines) after " + name + " failed, to find what took its pages");
    return;
  }

  // The images listed over the failed one's pages, each named by the
  // latest load at its base before the list.
  std::vector<std::string>  over;
  bool                      itself = false;

  for (const auto &image : events.images) {
    if ((image.first >= load.base + f.size) || (image.first + image.second <= load.base)) {
      continue;
    }

    std::string  who;
    size_t       when = 0;
    for (const Load &l : events.loads) {
      if ((l.base == image.first) && (l.at < events.listAt)) {
        who  = l.name;
        when = l.at;
      }
    }

    if (who == name) {
      itself = true;
    } else if (when > f.failedAt) {
      over.push_back (who);
    }
  }

  const bool  data = std::any_of (events.interfaces.begin (), events.interfaces.end (), [&](const std::pair<size_t, uint64_t> &i) {
                       return (i.first > f.failedAt) && (i.second >= load.base) && (i.second < load.base + f.size);
                     });
  char        range[64];

  std::snprintf (range, sizeof (range), "%s, 0x%llX bytes", f.base, static_cast<unsigned long long>(f.size));
  if (itself) {
    p->push_back (name + " is still loaded after its entry point failed (listed at " + range + ")");
  } else if (over.empty () && !data) {
    p->push_back (
                  "nothing was put into " + name + "'s pages (" + range +
                  ") after it failed, no image and no interface the core installed: a pointer left in it would still find its intact code"
                  );
  }
}

// The checks of one driver NAME (see UnsupportedDriverChecks).
void
DriverChecks (
  const ImageEvents  &events,
  const std::string  &bytes,
  const std::string  &name,
  bool               lineWanted,
  bool               reused,
  Problems           *p
  )
{
  auto  load = std::find_if (events.loads.begin (), events.loads.end (), [&](const Load &l) {
                 return l.name == name;
               });

  if (load == events.loads.end ()) {
    p->push_back (name + " was not loaded: no line of the core 'Loading driver at ... " + name + ".efi' in debug.log");
    return;
  }

  std::string  status;
  Failed       f = { &*load, FailureOf (events, *load, &status), 0, { } };

  std::snprintf (f.base, sizeof (f.base), "0x%llX", static_cast<unsigned long long>(load->base));
  if (f.failedAt == 0) {
    p->push_back (name + "'s entry point did not fail: the core never said 'start failed' for its image at " + f.base);
    return;
  }

  if (status != "Unsupported") {
    p->push_back (name + "'s start failed with '" + status + "', not Unsupported");
  }

  if (lineWanted && OwnLineChecks (bytes, name, &f, p) && reused) {
    ReuseChecks (events, name, f, p);
  }
}
}  // namespace

// Each driver of DRIVERS, in one boot's debug.log (LINES) and firmware
// bytes on COM1 (BYTES); its line when its debug mask takes DEBUG_ERROR
// (LINE_WANTED), its pages taken by another image or interface with REUSED.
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
  const ImageEvents  events = ReadImageEvents (lines);

  for (const std::string &name : drivers) {
    DriverChecks (events, bytes, name, lineWanted, reused, p);
  }
}
}  // namespace judge
