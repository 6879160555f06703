/** @file
  Judges the S3 cycle of one boot of the QEMU test platform: whether the
  registers the table programmed at End of DXE came back after a suspend and
  resume (the firmware replayed the S3 boot script), or came back at their
  reset values when the firmware was built not to record them.

  The demo S3 driver (DemoS3Dxe) and its waking vector print, on the debug
  console port (debug.log):
    DABREL-S3: END-OF-DXE <address>=<value>    after DabrelDxe applied the table
    DABREL-S3: SUSPEND <address>=<value>       right before the suspend
    DABREL-S3: SUSPENDING
    DABREL-S3: waking vector reached in real mode
    DABREL-S3: RESUME <address>=<value>        read by the waking vector
    DABREL-S3: END
  and "DABREL-S3: FAIL <why>" when the cycle cannot be entered. The values
  each register must hold are the judge's own: QEMU resets the HPET when it
  wakes a guest, to all-ones in every comparator, and the demo's writes turn
  that into the values of kS3Registers.

  The judgement rejects a cycle by the rules of kS3Rules, each problem
  ending in its rule's tag ("[s3:<rule>]"); qemu-tools-test holds one slip
  case for each rule, which that rule alone rejects.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "JudgeRule.hpp"

namespace dabrel {
///
/// A register of the cycle and what End of DXE leaves in it.
///
struct S3Register {
  uint32_t      Address;
  uint32_t      Applied;
  const char    *Why;
};

///
/// Every HPET comparator after QEMU's reset of the device.
///
constexpr uint32_t  kS3ResetValue = 0xFFFFFFFF;

///
/// The comparators of HPET timers 0 to 2, from the reset value through the
/// S3 demo's writes in table order; then those of timers 3 to 7, the demo
/// producer's registers (queued in every boot), through its writes.
///
const S3Register  kS3Registers[] = {
  { 0xFED00108, 0xFFFFFAB2, "bits 0..7 = 0x12, then bits 4..11 = 0xAB (0xFFFFFA12 in the other order)"      },
  { 0xFED00128, 0x13572468, "bits 0..31 = 0x13572468"                                                       },
  { 0xFED00148, 0xFFFFFFFF, "untouched (cycle 2: an entry DabrelDxe rejects; replayed it gives 0xFFFFF0FF)" },
  { 0xFED00168, 0x3FFFFFA5, "producer: bits 0..3 = 0x5, bits 4..7 = 0xA, bits 28..31 = 0x3"                 },
  { 0xFED00188, 0xCAFEF00D, "producer: bits 0..31 = 0xCAFEF00D"                                             },
  { 0xFED001A8, 0x7FFF00FF, "producer: bits 8..15 = 0, bit 31 = 0, bits 0..7 = 0xFF"                        },
  { 0xFED001C8, 0xFF81FFFF, "producer: bits 16..23 = 0x7E, then 0x81 (the later write wins)"                },
  { 0xFED001E8, 0xFFFFFFFF, "producer: untouched"                                                           },
};

///
/// The rules of the S3 judgement, by tag.
///
const char  *const  kS3Rules[] = {
  "fail-line",      ///< the demo could not enter the cycle
  "suspended",      ///< the guest was never suspended
  "woken",          ///< the waking vector did not run after the suspend
  "finished",       ///< the waking vector did not finish its report
  "breakpoints",    ///< not exactly the breakpoints of the cycle's assertions
  "reported-once",  ///< a register reported twice at one moment
  "reported",       ///< a register not reported at a moment
  "value",          ///< a register not holding its value at a moment
  "asked",          ///< the boot was not asked for this cycle
  "monitor",        ///< the monitor never saw the guest suspended
};

/**
  @param[in] Value  A register's contents or address.

  @return Value as eight upper-case hex digits after 0x, as the demo prints.
**/
inline std::string
S3Hex (
  uint32_t  Value
  )
{
  char  Text[16];

  std::snprintf (Text, sizeof (Text), "0x%08X", Value);
  return Text;
}

///
/// What the demo reported at each moment (END-OF-DXE, SUSPEND, RESUME):
/// moment, then register address, then value. A register reported twice at
/// one moment is kept in Twice.
///
struct S3Report {
  std::map<std::string, std::map<uint32_t, uint32_t> >    Values;
  std::vector<std::string>                                Twice;
};

/**
  @param[in] Lines  The lines of debug.log.

  @return The register values of every DABREL-S3 moment line.
**/
inline S3Report
S3Reported (
  const std::vector<std::string>  &Lines
  )
{
  S3Report  Report;

  for (const std::string &Line : Lines) {
    char          Moment[16] = { };
    unsigned int  Address    = 0;
    unsigned int  Value      = 0;

    if (std::sscanf (Line.c_str (), "DABREL-S3: %15[A-Z-] 0x%8X=0x%8X", Moment, &Address, &Value) != 3) {
      continue;
    }

    auto  &Values = Report.Values[Moment];

    if (Values.count (Address) != 0) {
      Report.Twice.push_back (Line);
    }

    Values[Address] = Value;
  }

  return Report;
}

/**
  The cycle's course: no FAIL line of the demo, the suspend, the waking
  vector run after it and finished.

  @param[in]  Lines        The lines of debug.log.
  @param[out] Problems     Receives one text per problem.
  @param[out] Breakpoints  Receives the breakpoints the demo took.
**/
inline void
S3CourseChecks (
  const std::vector<std::string>  &Lines,
  std::vector<std::string>        &Problems,
  unsigned                        &Breakpoints
  )
{
  size_t  Suspending = 0;
  size_t  Woken      = 0;
  size_t  End        = 0;

  for (size_t Index = 0; Index < Lines.size (); Index++) {
    const std::string  &Line = Lines[Index];

    if (Line.rfind ("DABREL-S3: FAIL", 0) == 0) {
      Problems.push_back (RuleProblem ("s3", Line, "fail-line"));
    } else if (Line == "DABREL-S3: SUSPENDING") {
      Suspending = Index + 1;
    } else if (Line == "DABREL-S3: waking vector reached in real mode") {
      Woken = Index + 1;
    } else if (Line == "DABREL-S3: END") {
      End = Index + 1;
    } else if ((Line.rfind ("DABREL-S3: breakpoint ", 0) == 0) && (Line.size () > 22) && std::isdigit ((unsigned char)Line[22])) {
      // "DABREL-S3: breakpoint <n> at <address>, resumed"
      Breakpoints++;
    }
  }

  if (Suspending == 0) {
    Problems.push_back (RuleProblem ("s3", "the demo never suspended the guest (no DABREL-S3: SUSPENDING line)", "suspended"));
  } else if ((Woken == 0) || (Woken < Suspending)) {
    Problems.push_back (RuleProblem ("s3", "the waking vector did not run after the suspend: the firmware's resume path never reached it", "woken"));
  } else if ((End == 0) || (End < Woken)) {
    Problems.push_back (RuleProblem ("s3", "the waking vector did not finish its report", "finished"));
  }
}

/**
  Every register once at each moment (End of DXE, before the suspend,
  after resume) at its value: End of DXE's, or after resume without the
  writes recorded the reset value.

  @param[in]  Lines     The lines of debug.log.
  @param[in]  Recorded  Whether the firmware records the table's writes.
  @param[out] Problems  Receives one text per problem.
**/
inline void
S3RegisterChecks (
  const std::vector<std::string>  &Lines,
  bool                            Recorded,
  std::vector<std::string>        &Problems
  )
{
  const S3Report  Report = S3Reported (Lines);

  for (const std::string &Line : Report.Twice) {
    Problems.push_back (RuleProblem ("s3", "a register reported twice at one moment: " + Line, "reported-once"));
  }

  const struct {
    const char    *Moment;
    bool          Applied;
    const char    *What;
  } Moments[] = {
    { "END-OF-DXE", true,     "at End of DXE"                                                                                            },
    { "SUSPEND",    true,     "before the suspend"                                                                                       },
    { "RESUME",     Recorded, Recorded ? "after resume (replayed from the boot script)" : "after resume (not recorded: the reset value)" },
  };

  for (const auto &M : Moments) {
    auto  Found = Report.Values.find (M.Moment);

    for (const S3Register &R : kS3Registers) {
      const uint32_t  Want = M.Applied ? R.Applied : kS3ResetValue;

      if ((Found == Report.Values.end ()) || (Found->second.count (R.Address) == 0)) {
        Problems.push_back (RuleProblem ("s3", "no " + std::string (M.Moment) + " value of register " + S3Hex (R.Address), "reported"));
      } else if (Found->second.at (R.Address) != Want) {
        Problems.push_back (
                            RuleProblem (
                              "s3",
                              "register " + S3Hex (R.Address) + " " + M.What + " holds " + S3Hex (Found->second.at (R.Address)) +
                              ", expected " + S3Hex (Want) + (M.Applied ? std::string (": ") + R.Why : std::string ()),
                              "value"
                              )
                            );
      }
    }
  }
}

/**
  Judge the S3 cycle of a boot.

  @param[in] Lines     The lines of debug.log.
  @param[in] Cycle     The cycle the scenario asks for: 1, or 2 with the
                       rejected entry.
  @param[in] Recorded  Whether the firmware records the table's writes in
                       the boot script (false for the build with
                       PcdRecordS3BootScript FALSE).
  @param[in] Asked     The cycle the boot's settings say it asked for.
  @param[in] Monitor   The monitor client's log of the boot (cmos.log).

  @return One text per problem; none when the cycle went as it must.
**/
inline std::vector<std::string>
JudgeS3Cycle (
  const std::vector<std::string>  &Lines,
  unsigned                        Cycle,
  bool                            Recorded,
  const std::string               &Asked,
  const std::string               &Monitor
  )
{
  std::vector<std::string>  Problems;
  unsigned                  Breakpoints = 0;

  S3CourseChecks (Lines, Problems, Breakpoints);

  //
  // Cycle 2's rejected entry fails one assertion at End of DXE, whose
  // breakpoint the demo's handler takes; cycle 1 has none.
  //
  const unsigned  WantBreakpoints = (Cycle == 2) ? 1 : 0;

  if (Breakpoints != WantBreakpoints) {
    Problems.push_back (
                        RuleProblem (
                          "s3",
                          "the demo took " + std::to_string (Breakpoints) + " breakpoints, expected " + std::to_string (WantBreakpoints) +
                          ((Cycle == 2) ? " (the rejected entry's assertion)" : ""),
                          "breakpoints"
                          )
                        );
  }

  S3RegisterChecks (Lines, Recorded, Problems);
  if (Asked != std::to_string (Cycle)) {
    Problems.push_back (RuleProblem ("s3", "the boot was not asked for S3 cycle " + std::to_string (Cycle) + " (settings: '" + Asked + "')", "asked"));
  }

  if (Monitor.find ("guest suspended") == std::string::npos) {
    Problems.push_back (RuleProblem ("s3", "the monitor never saw the guest suspended (cmos.log)", "monitor"));
  }

  return Problems;
}

/**
  Print the registers at each moment, one row each, for tools/run.sh.

  @param[in] Lines  The lines of debug.log.

  @return The number of registers shown.
**/
inline size_t
ShowS3Cycle (
  const std::vector<std::string>  &Lines
  )
{
  const S3Report  Report = S3Reported (Lines);
  auto            Value = [&](const char *Moment, uint32_t Address) {
                            auto  Found = Report.Values.find (Moment);

                            if ((Found == Report.Values.end ()) || (Found->second.count (Address) == 0)) {
                              return std::string ("(none)");
                            }

                            return S3Hex (Found->second.at (Address));
                          };

  std::printf ("  %-12s %-12s %-16s %-12s\n", "register", "End of DXE", "before suspend", "after resume");
  for (const S3Register &R : kS3Registers) {
    std::printf (
                 "  %-12s %-12s %-16s %-12s\n",
                 S3Hex (R.Address).c_str (),
                 Value ("END-OF-DXE", R.Address).c_str (),
                 Value ("SUSPEND", R.Address).c_str (),
                 Value ("RESUME", R.Address).c_str ()
                 );
  }

  return sizeof (kS3Registers) / sizeof (kS3Registers[0]);
}
} // namespace dabrel
