/** @file
  qemu-judge: DabrelDxe's image protection, judged from the page tables
  the checker walked at its report against the sections of the
  DabrelDxe.efi built into the firmware (ImageProtection.hpp), and the
  proof that the judgement sees a fault on real data.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstring>

#include "ImageProtection.hpp"
#include "Judge.hpp"

namespace judge {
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

namespace {
// One change to a passing page report: the first (or, with LAST, the last)
// page line ending in FROM made to end in TO.
struct PageChange {
  const char    *From;
  const char    *To;
  const char    *What;
  bool          Last;
};

// LINES with C made; false when no page line ends in C's FROM.
bool
MakeChange (
  std::vector<std::string>  *lines,
  const PageChange          &c
  )
{
  std::vector<std::string>  &altered = *lines;

  for (size_t n = 0; n < altered.size (); n++) {
    std::string   &line = c.Last ? altered[altered.size () - 1 - n] : altered[n];
    const size_t  at    = line.size () - std::strlen (c.From);
    if ((line.rfind ("DABREL-PAGE: ", 0) == 0) && (line.size () > std::strlen (c.From)) && (line.compare (at, std::string::npos, c.From) == 0)) {
      line.replace (at, std::string::npos, c.To);
      return true;
    }
  }

  return false;
}
}  // namespace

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
  const PageChange          changes[] = {
    { " ro x",  " rw x", "a writable code page",    false },
    { " rw nx", " rw x", "an executable data page", true  },
  };

  if (!dabrel::JudgeImageProtection (run.lines (), image, ignored, summary)) {
    problems.push_back ("no passing page report to alter in " + dir + "/debug.log");
    return Verdict (problems, "", "FAIL: qemu/image-protection-sees-fault");
  }

  for (const auto &c : changes) {
    std::vector<std::string>  altered = run.lines ();
    const bool                made    = MakeChange (&altered, c);

    ignored.clear ();
    if (!made) {
      problems.push_back (std::string ("could not make ") + c.What + " out of the page report");
    } else if (dabrel::JudgeImageProtection (altered, image, ignored, summary)) {
      problems.push_back (std::string (c.What) + " passed the protection check");
    }
  }

  return Verdict (problems, "PASS: qemu/image-protection-sees-fault", "FAIL: qemu/image-protection-sees-fault");
}
}  // namespace judge
