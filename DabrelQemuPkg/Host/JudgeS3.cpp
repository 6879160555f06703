/** @file
  qemu-judge: the S3 cycle of a boot (S3Cycle.hpp), as a scenario's row
  asks for it, of a boot of the recipe test's firmware, and as tools/run.sh
  shows it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdio>
#include <sstream>

#include "Judge.hpp"
#include "S3Cycle.hpp"

namespace judge {
// After resume the registers hold what End of DXE left, the two fields of
// one register in table order (the firmware replayed DabrelDxe's records);
// on the control build (PcdRecordS3BootScript FALSE) they come back at
// their reset values; in cycle 2 the entry rejected at End of DXE (its
// assertion is judged with every boot's checks) is not replayed.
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
  const Judged  &j,
  Problems      *p
  )
{
  S3CycleChecks (j.run, j.s.s3, std::string (j.s.variant) != "s3-off", p);
}

// The S3 cycle of a boot of another firmware than the QEMU platform's,
// which carries the demo producer and the S3 demo but not the checker: the
// registers at each moment, then S3Cycle.hpp's verdict on cycle 1 with the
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
  return Verdict (problems, "PASS: s3-cycle", "FAIL: s3-cycle\n    S3 cycle 1, writes recorded in the boot script, run in " + dir);
}

void
ShowS3 (
  const Run          &run,
  unsigned           cycle,
  const std::string  &variant,
  Problems           *p
  )
{
  const bool  recorded = variant != "s3-off";

  Section (
           "S3 cycle " + std::to_string (cycle) + " (" + variant + " build, " +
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

  S3CycleChecks (run, cycle, recorded, p);
}
}  // namespace judge
