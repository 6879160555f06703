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
  (kProducerRegisters, kDivisorBySelector, S3Cycle.hpp's registers), works out
  from the row's phase masks which producer messages belong on the UARTs,
  and compares what the host alone can see with them: COM1 and COM2 byte
  for byte, the post codes, the DXE core's log, and the page tables the
  checker walked against the built image's sections (ImageProtection.hpp).
  A scenario's masks are literal values in its row below, never worked out
  again from the mask rules; tools/run.sh's boot, which no row describes,
  takes the checker's phase masks in their place (Show).

  This file holds the scenario table and the command line; each subject's
  judgement is in a Judge*.cpp file beside it (see Judge.hpp).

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
                                 rules of S3Cycle.hpp; "PASS: s3-cycle" or
                                 "FAIL: s3-cycle" and indented details, the
                                 registers at each moment; exit 0 or 1
    qemu-judge recipe-boot DIR x64|smm
                                 judge the recipe test's boot DIR that
                                 ends at ReadyToBoot (smm: of the SMM
                                 build): every marker's line on COM1, none
                                 on OVMF's debug console, every UART of
                                 the run's board layout equal to COM1 and
                                 nothing on a watched port, no assertion,
                                 and the drivers whose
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
    qemu-judge recipe-os DIR microvm
                                 judge Linux on the recipe test's Microvm
                                 build (no SMM, no S3): COM1 the firmware's
                                 bytes, the OS's lines, the second boot's;
                                 the other UARTs of the run's board layout
                                 (none on Microvm) and its watched ports
                                 as recipe-boot holds them; what the OS
                                 said; each boot by recipe-boot's
    qemu-judge layout FILE       read the board layout FILE (BoardLayout.hpp)
                                 and print it as shell assignments for the
                                 scripts: uart_bases, uart_irqs (lists of
                                 0x hex and decimal words, COM1 first),
                                 mask_cmos, selector_cmos, post_port,
                                 post_code, sio_index, sio_data; exit 2
                                 with the reason if it is no good layout
    qemu-judge number KIND OPTION VALUE
                                 check VALUE of a script's OPTION (KIND u32,
                                 byte or seconds; see HostNumber.hpp) and print
                                 it in decimal; exit 2 with a message if bad


  Adding a scenario: one row of kScenarios (its boot and the literal masks
  the checker must report for the producer's three phases) and, when it
  needs conditions of its own, a function of them named in the row, in the
  file of their subject.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdio>

#include "BoardLayout.hpp"
#include "HostNumber.hpp"
#include "Judge.hpp"

namespace judge {
namespace {
const Scenario  kScenarios[] = {
  // name                 variant       CMOS        sel.  EFIDebug    HOB         SetDebugMask  phase masks (entry, later, after SetDebugMask)
  { "uart-transcript",    "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, Com1NotEmpty },
  { "mask-zero",          "component", 0x00000000, 0x00, { },        { },        { },        { 0x00000000, 0x00000000, 0x00000000 }, MaskZero },
  { "baud-9600",          "component", 0x80000000, 0x06, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, Com1NotEmpty },
  { "hob-over-cmos",      "component", 0x80000000, 0x00, 0x80000002, 0x80000040, { },        { 0x80000040, 0x80000040, 0x80000040 }, HobOverCmos },
  { "hob-zero",           "component", 0x80000000, 0x00, 0x80000002, 0x00000000, { },        { 0x00000000, 0x00000000, 0x00000000 }, HobZero },
  { "efidebug-later",     "component", 0x80000000, 0x00, 0x80000042, { },        { },        { 0x80000000, 0x80000042, 0x80000042 }, EfidebugLater },
  { "efidebug-dabreldxe", "component", 0x00000000, 0x00, 0x80000000, { },        { },        { 0x00000000, 0x80000000, 0x80000000 }, EfidebugDabrelDxe },
  { "set-debug-mask",     "component", 0x80000000, 0x00, { },        { },        0x80400002, { 0x80000000, 0x80000000, 0x80400002 }, SetDebugMask },
  // The UARTs with their FIFOs off (build setting), and with no UART at 0x3F8.
  { "fifo-off",           "fifo-off",  0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, FifoOff },
  { "com1-dead",          "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, DeadCom1, 0, false, false, true },
  { "wide-error",         "wide",      0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, Com1NotEmpty },
  { "wide-info",          "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, WideInfo },
  { "wide-efidebug",      "wide",      0x80000000, 0x00, 0x80000040, { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, WideEfidebug, 0, false, true },
  { "wide-com2-stuck",    "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, WideCom2Stuck, 0, true },
  { "wide-mask-zero",     "wide",      0x00000000, 0x00, { },        { },        { },        { 0x00000000, 0x00000000, 0x00000000 }, SilentPorts },
  // S3 cycles (the last column): replayed, not recorded (the control), with a rejected entry.
  { "s3-replay",          "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     1 },
  { "s3-replay-off",      "s3-off",    0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     1 },
  { "s3-rejected",        "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     2 },
  { "wide-s3-replay",     "wide",      0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     1 },
  { "wide-s3-rejected",   "wide",      0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, S3Cycle,     2 },
  // Linux on top (the first boot's masks; the boot after the OS's reboot
  // has the OS's, kOsMask, in CMOS and EFIDebug): S3 from Linux replayed,
  // the same on the control build, and the platform-wide build.
  { "os-component",       "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, OsScenario,  3, false, false, false, true, true },
  { "os-s3-off",          "s3-off",    0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, OsScenario,  3, false, false, false, true },
  { "os-wide",            "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, OsScenario,  3, false, false, false, true },
  // The memory log handed over at End of DXE, against COM1 (the platform-wide build: PEI and DXE).
  { "memory-log-wide",    "wide",      0x80000040, 0x00, { },        { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, MemoryLogWide, 0, false, false, false, false, true },
  // The memory log as DabrelLog lists it in OVMF's UEFI Shell, and its masks listed and one set.
  { "shell-log",          "component", 0x80000000, 0x00, { },        { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, ShellLog, 0, false, false, false, false, false, true },
  // Other board layouts (DabrelQemuPkg/Layout/): the mask bytes and the
  // selector moved and a third UART, with other values at the Default
  // layout's bytes (the last two columns) that the firmware must ignore;
  // and COM1 alone.
  { "layout-moved",       "layout-moved", 0x80000040, 0x06, { },     { },        { },        { 0x80000040, 0x80000040, 0x80000040 }, LayoutMoved, 0, false, false, false, false, false, false, 3, 0x00000000, 0x00 },
  { "layout-moved-decoy", "layout-moved", 0x00000000, 0x00, { },     { },        { },        { 0x00000000, 0x00000000, 0x00000000 }, LayoutMovedDecoy, 0, false, false, false, false, false, false, 3, 0x80000040, 0x06 },
  { "layout-one-uart",    "layout-one-uart", 0x80000000, 0x00, { },  { },        { },        { 0x80000000, 0x80000000, 0x80000000 }, LayoutOneUart, 0, false, false, false, false, false, false, 1 },
};

// One option of a scenario's boot: its tools/qemu-boot.sh option, its
// words in the verdict (none for an option the verdict does not name), and
// its value (none for a switch).
struct BootOption {
  const char     *flag;
  const char     *words;
  std::string    value;
};

// The options of S's boot beyond the CMOS bytes.
std::vector<BootOption>
BootOptions (
  const Scenario  &s
  )
{
  std::vector<BootOption>  options;

  if (s.efidebug) {
    options.push_back ({ "--efidebug", "EFIDebug", Hex32 (*s.efidebug) });
  }

  if (s.hob) {
    options.push_back ({ "--hob-mask", "HOB", Hex32 (*s.hob) });
  }

  if (s.set) {
    options.push_back ({ "--set-mask", "SetDebugMask", Hex32 (*s.set) });
  }

  if (s.s3 != 0) {
    options.push_back ({ "--s3-cycle", "S3 cycle", std::to_string (s.s3) });
  }

  if (s.decoy_mask) {
    options.push_back ({ "--decoy-mask", "decoy mask", Hex32 (*s.decoy_mask) });
  }

  if (s.decoy_selector) {
    char  decoy[8];

    std::snprintf (decoy, sizeof (decoy), "0x%02x", *s.decoy_selector);
    options.push_back ({ "--decoy-selector", "decoy selector", decoy });
  }

  const struct {
    bool          on;
    const char    *flag;
    const char    *words;
  } switches[] = {
    { s.com2_stuck, "--com2-stuck", "COM2 wedged"                 },
    { s.com1_dead,  "--com1-dead",  "COM1 dead"                   },
    { s.os,         "--os",         "Linux on top"                },
    { s.memory_log, "--memory-log", nullptr                       },
    { s.shell,      "--shell",      "DabrelLog in the UEFI Shell" },
  };

  for (const auto &option : switches) {
    if (option.on) {
      options.push_back ({ option.flag, option.words, "" });
    }
  }

  return options;
}

std::string
Selector (
  const Scenario  &s
  )
{
  char  selector[8];

  std::snprintf (selector, sizeof (selector), "0x%02x", s.selector);
  return selector;
}

// What the scenario gives its boot, in a verdict's words.
std::string
Given (
  const Scenario  &s
  )
{
  std::string  text = std::string (s.variant) + " build, mask " + Hex32 (s.cmos) + ", selector " + Selector (s);

  for (const BootOption &option : BootOptions (s)) {
    if (option.words != nullptr) {
      text += std::string (", ") + option.words + (option.value.empty () ? "" : " " + option.value);
    }
  }

  return text;
}

// One line per scenario: NAME VARIANT and the tools/qemu-boot.sh options.
int
ListScenarios (
  )
{
  for (const Scenario &s : kScenarios) {
    std::string  line = std::string (s.name) + " " + s.variant + " --debug-mask " + Hex32 (s.cmos) + " --baud-selector " + Selector (s);

    for (const BootOption &option : BootOptions (s)) {
      line += std::string (" ") + option.flag + (option.value.empty () ? "" : " " + option.value);
    }

    std::printf ("%s\n", line.c_str ());
  }

  return 0;
}
}  // namespace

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

  LayoutChecks (s, run, &problems);
  s.own ({ s, run, runs }, &problems);
  const std::string  transcript = s.com1_dead ? "com2.log" : "com1.log";
  const int          verdict    = Verdict (
                                           problems,
                                           std::string ("PASS: qemu/") + s.name + "\n    " + Given (s) + ": " + run.Word ("seconds") + " s (" +
                                           run.Setting ("accel") + "), " + (s.com1_dead ? "COM2 " : "COM1 ") +
                                           std::to_string (run.File (transcript).size ()) + " bytes",
                                           std::string ("FAIL: qemu/") + s.name + "\n    " + Given (s) + ", run in " + run.dir ()
                                           );

  if (!memory) {
    return verdict;
  }

  const int  own = OsMemoryVerdict (s, run);

  return verdict != 0 ? verdict : own;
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

namespace {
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

// The board layout FILE as shell assignments (every value a number the
// parser checked, so the scripts may evaluate the lines).
int
Layout (
  const std::string  &file
  )
{
  dabrel::BoardLayout  layout;
  std::string          why;

  if (!dabrel::ReadBoardLayout (file, &layout, &why)) {
    std::fprintf (stderr, "%s\n", why.c_str ());
    return 2;
  }

  std::string  bases, irqs;

  for (size_t i = 0; i < layout.uartBases.size (); i++) {
    char  base[8];

    std::snprintf (base, sizeof (base), "0x%x", layout.uartBases[i]);
    bases += (i == 0 ? "" : " ") + std::string (base);
    irqs  += (i == 0 ? "" : " ") + std::to_string (layout.uartIrqs[i]);
  }

  std::printf (
               "uart_bases='%s'\nuart_irqs='%s'\nmask_cmos=0x%02x\nselector_cmos=0x%02x\npost_port=0x%x\npost_code=0x%02x\nsio_index=0x%x\nsio_data=0x%x\n",
               bases.c_str (),
               irqs.c_str (),
               layout.maskCmos,
               layout.selectorCmos,
               layout.postCodePort,
               layout.postCode,
               layout.sioIndexPort,
               layout.sioDataPort
               );
  return 0;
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
                "       qemu-judge recipe-os DIR [microvm]\n"
                "       qemu-judge layout FILE\n"
                "       qemu-judge number u32|byte|seconds OPTION VALUE\n"
                );
  return 2;
}
}  // namespace
}  // namespace judge

int
main (
  int   argc,
  char  **argv
  )
{
  using namespace judge;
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

  if ((args.size () == 3) && (args[0] == "recipe-os") && (args[2] == "microvm")) {
    return RecipeOsMicrovm (args[1]);
  }

  if ((args.size () == 2) && (args[0] == "layout")) {
    return Layout (args[1]);
  }

  if ((args.size () == 4) && (args[0] == "number")) {
    return Number (args[1], args[2], args[3]);
  }

  return Usage ();
}
