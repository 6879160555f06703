/** @file
  What the pieces of qemu-judge share: a run's files as the checker and
  tools/qemu-boot.sh leave them (Run), the scenario row (Scenario) and what
  a boot must show beyond every boot's checks (Expectation), the text
  helpers of the problems, and each piece's entry points. One file per
  judgement:
    QemuJudge.cpp         the scenario table and the command line
    JudgeRun.cpp          a run's files, the text helpers
    JudgeBoot.cpp         what every boot must show (the checker's result,
                          the post codes, the producer's registers)
    JudgeMasks.cpp        the debug-mask sources, phases and instances, and
                          the mask scenarios' own conditions
    JudgeUart.cpp         the UARTs and their transcripts, and the UART and
                          platform-wide scenarios' own conditions
    JudgeProtection.cpp   DabrelDxe's image protection (ImageProtection.hpp)
    JudgeS3.cpp           the S3 cycle (S3Cycle.hpp)
    JudgeFailedDrivers.cpp  the drivers whose entry points fail
    JudgeMemoryLog.cpp    the memory log, handed over, read by the OS, and
                          listed by DabrelLog in the Shell
    JudgeOs.cpp           Linux on top: the OS scenarios
    JudgeRecipe.cpp       the recipe test's boots
    JudgeShow.cpp         what tools/run.sh prints about one boot

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BoardLayout.hpp"

namespace judge {
// ------------------------------------------------------------ a run's files

// One message of the checker's listing: the producer's (level, phase) or
// the hook's (length).
struct Message {
  uint32_t       level     = 0;
  unsigned       phase     = 0;
  unsigned       length    = 0;
  std::string    text;             // the bytes, escapes undone
  bool           escape_ok = true; // every escape was one the checker writes
};

// The files of one run (tools/qemu-boot.sh's run directory), with the
// checker's lines of debug.log read and the board layout of the boot
// (layout.dsc.inc, the firmware's layout file as tools/qemu-boot.sh booted it).
class Run {
public:
  explicit Run (std::string dir);
  // One boot of a run that holds several (an OS scenario's): its lines of
  // debug.log, and FILES in place of the run's files of those names.
  Run (std::string dir, std::vector<std::string> lines, std::map<std::string, std::string> files);

  const std::string &dir () const { return mDir; }
  const std::vector<std::string> &lines () const { return mLines; }
  const std::vector<Message> &producer () const { return mProducer; }
  const std::vector<Message> &hook () const { return mHook; }
  const std::vector<std::string> &malformed () const { return mMalformed; }

  std::string File (const std::string &name, bool *found = nullptr) const;
  // KEY=VALUE of the run's settings file, or "?".
  std::string Setting (const std::string &key) const;
  // The file NAME without its line ends.
  std::string Word (const std::string &name) const;
  // The first capture of PATTERN on a line of debug.log, or nullopt.
  std::optional<std::string> Find (const std::string &pattern) const;
  // 1-based line of debug.log on which the DXE core loaded MODULE.efi, 0 if none.
  size_t LoadLine (const std::string &module) const;
  // What the checker reported for check NAME: "PASS", "FAIL" or "".
  std::string Check (const std::string &name) const;
  // The mask the Debug Mask instance of IMAGE reported, or nullopt.
  std::optional<uint64_t> Reported (const std::string &image) const;
  // The mask the checker says the producer printed under in PHASE.
  std::optional<uint64_t> PhaseMask (unsigned phase) const;
  // The value the checker found for source NAME: a number, "none" or "".
  std::string Source (const std::string &name) const;
  // The boot's board layout; false, with the reason in WHY, when the run
  // has none or one the parser refuses.
  bool Layout (dabrel::BoardLayout *layout, std::string *why) const;

private:
  void Parse ();
  void ParseProducer (const std::string &line);
  void ParseHook (const std::string &line);

  std::string mDir;
  std::vector<std::string> mLines;
  std::map<std::string, std::string> mFiles;
  std::vector<Message> mProducer;
  std::vector<Message> mHook;
  std::vector<std::string> mMalformed;
};

using Problems = std::vector<std::string>;

std::string ReadFile (const std::string &path, bool *found = nullptr);
std::string Hex32 (uint64_t value);
// BYTES with line ends and bytes outside printable ASCII escaped.
std::string Printable (const std::string &bytes);
// Where two byte strings first differ, for a message.
std::string FirstDifference (const std::string &want, const std::string &got);
// The first text of TEXTS not found in HAYSTACK after the one before it.
std::optional<std::string> MissingInOrder (const std::string &haystack, const std::vector<std::string> &texts);
std::string WithoutLineEnd (std::string line);
std::string WithoutCarriageReturns (std::string text);
// The board layout of RUN, or nullopt with a problem saying why.
std::optional<dabrel::BoardLayout> RunLayout (const Run &run, Problems *p);
// "COM<n>" of the UART at index I of a layout (COM1 first), and the name of
// its transcript, "com<n>.log".
std::string PortName (size_t index);
std::string PortFile (size_t index);
// PASS (the line PASS) when PROBLEMS is empty, else the line FAIL and one
// indented line per problem: 0 or 1.
int Verdict (const Problems &problems, const std::string &pass, const std::string &fail);
// "boot N: " before each of OWN, into P.
void AddBootProblems (size_t boot, const Problems &own, Problems *p);

// ------------------------------------------------------------ the scenarios

// The masks the producer printed under, one per phase of its messages
// (entry point, once the variable service is up, after SetDebugMask).
using PhaseMasks = std::array<uint32_t, 3>;

struct Scenario;
// What a scenario's own conditions are judged on: its row, its run, and
// where the other scenarios' runs are (for conditions that compare with one).
struct Judged {
  const Scenario       &s;
  const Run            &run;
  const std::string    &runs;
};
using OwnChecks = void (*)(const Judged &, Problems *);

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
  // The number of UARTs the board layout of the variant has (the run's
  // layout.dsc.inc must have as many, each judged).
  unsigned                   uarts = 2;
  // Values written at the Default layout's mask bytes and selector byte in
  // a boot of a layout that has them elsewhere (tools/qemu-boot.sh
  // --decoy-mask, --decoy-selector): the firmware must not follow them.
  std::optional<uint32_t>    decoy_mask     = std::nullopt;
  std::optional<uint8_t>     decoy_selector = std::nullopt;
};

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

Expectation ExpectationOf (const Scenario &s);
const Scenario *FindScenario (const std::string &name);
// The verdict on scenario S of the boot in DIR.
int JudgeDir (const Scenario &s, const std::string &dir, const std::string &runs, const std::string &image);

// ------------------------------------------------------------ the pieces

// JudgeBoot.cpp
void CommonChecks (const Run &run, const Expectation &e, const std::string &image, Problems *p);
void CheckerPassed (const Run &run, const std::string &check, const std::string &why, Problems *p);
// The producer's registers in the checker's register lines, and their count.
size_t ProducerRegisterCount ();
uint32_t ProducerRegisterApplied (size_t index);

// JudgeMasks.cpp
// Whether the hook announced MASK as its level mask; ANNOUNCED receives
// what it announced ("nothing" when it said nothing).
bool HookAnnounced (const Run &run, uint32_t mask, std::string *announced);
void MaskChecks (const Run &run, const Expectation &e, Problems *p);
void ScenarioSources (const Scenario &s, const Run &run, Problems *p);
void MaskZero (const Judged &j, Problems *p);
void HobOverCmos (const Judged &j, Problems *p);
void HobZero (const Judged &j, Problems *p);
void EfidebugLater (const Judged &j, Problems *p);
void EfidebugDabrelDxe (const Judged &j, Problems *p);
void SetDebugMask (const Judged &j, Problems *p);

// JudgeUart.cpp
extern const char  kMaskPeimLine[];
std::vector<std::string> UartTexts (const Run &run, const PhaseMasks &masks);
// Take DabrelDxe's End-of-DXE lines out of BYTES: how many there were, and
// the rejected count of the last.
size_t TakeEndOfDxeLines (std::string *bytes, unsigned *rejected = nullptr);
void UartChecks (const Run &run, const Expectation &e, Problems *p);
// COM1 and COM2 alike (UartPairChecks), which returns the transcript the
// boot is judged by; COM1 against the producer's messages (Com1Checks).
std::optional<std::string> UartPairChecks (const Run &run, const Expectation &e, Problems *p);
void Com1Checks (const Run &run, const Expectation &e, const std::string &com1, unsigned asserts, bool pass, Problems *p);
void PortSilent (const Run &run, const char *port, const std::string &why, Problems *p);
void ComHas (const Run &run, const std::string &text, bool want, const std::string &why, Problems *p);
void Com1NotEmpty (const Judged &j, Problems *p);
void FifoOff (const Judged &j, Problems *p);
void DeadCom1 (const Judged &j, Problems *p);
void WideInfo (const Judged &j, Problems *p);
void WideEfidebug (const Judged &j, Problems *p);
void WideCom2Stuck (const Judged &j, Problems *p);
void SilentPorts (const Judged &j, Problems *p);
void LayoutChecks (const Scenario &s, const Run &run, Problems *p);
void LayoutMoved (const Judged &j, Problems *p);
void LayoutMovedDecoy (const Judged &j, Problems *p);
void LayoutOneUart (const Judged &j, Problems *p);

// JudgeProtection.cpp
void ProtectionChecks (const Run &run, const std::string &image, Problems *p);
int ProtectionSeesFault (const std::string &dir, const std::string &image);

// JudgeS3.cpp
void S3CycleChecks (const Run &run, unsigned cycle, bool recorded, Problems *p);
void S3Cycle (const Judged &j, Problems *p);
int S3CycleOnly (const std::string &dir);
// tools/run.sh's section on the cycle of its boot.
void ShowS3 (const Run &run, unsigned cycle, const std::string &variant, Problems *p);

// JudgeFailedDrivers.cpp
extern const char  *const  kUnsupportedDxe[3];
extern const char  *const  kUnsupportedSmm;
void UnsupportedDriverChecks (const std::vector<std::string> &lines, const std::string &bytes, const std::vector<std::string> &drivers, bool lineWanted, bool reused, Problems *p);

// JudgeMemoryLog.cpp
struct OsTranscript;
void MemoryLogWide (const Judged &j, Problems *p);
void ShellLog (const Judged &j, Problems *p);
void OsMemoryLog (const OsTranscript &t, uint32_t mask, Problems *p);
int MemoryLogCommand (const std::string &memlog, const std::string &com1, const std::string &mask);

// JudgeOs.cpp
extern const char      kOsPrefix[];
extern const uint32_t  kOsMask;
extern const unsigned  kOsBurst;
// COM1 of an OS scenario taken apart (SplitOsTranscript).
struct OsTranscript {
  std::string                  first;    // the first boot's firmware bytes, last line included
  std::string                  resume;   // the firmware's lines on the S3 resume path
  std::string                  second;   // the boot after the OS's reboot
  std::vector<std::string>     os;       // the OS's console lines, without line ends
};
OsTranscript SplitOsTranscript (const std::string &com1, Problems *p);
std::vector<std::vector<std::string> > BootsOfLog (const std::vector<std::string> &lines, const char *last = "DABREL-CHECK: RESULT ");
std::optional<OsTranscript> OsConsoleChecks (const Run &run, unsigned s3, std::string *firstBytes, Problems *p);
void OsSaidChecks (const Run &run, const OsTranscript &t, unsigned s3, Problems *p);
void OsRegisters (const OsTranscript &t, const std::string &when, bool applied, const std::string &why, Problems *p);
void OsReplayOutsideRam (const OsTranscript &t, const std::vector<std::string> &firstBoot, Problems *p);
// Whether the checker (or the recipe marker, WHO) of BOOT looked for the
// OS's variable at the first boot and found it at the second.
void OsVariableChecks (const Run &boot, size_t index, const std::string &who, Problems *own);
void OsChecks (const Scenario &s, const Run &run, const std::string &image, Problems *p);
int OsMemoryVerdict (const Scenario &s, const Run &run);
void OsScenario (const Judged &j, Problems *p);
int ShowOs (const std::string &dir, const std::string &name, const std::string &image);

// JudgeRecipe.cpp
int RecipeBoot (const std::string &dir, bool smm);
int RecipeOsMicrovm (const std::string &dir);
int RecipeOs (const std::string &dir);

// JudgeShow.cpp
void Section (const std::string &title);
int Show (const std::string &dir, const std::string &variant, const std::string &image);
}  // namespace judge
