/** @file
  qemu-judge: the recipe test's boots, on OVMF's own descriptions with the
  README's recipe and the test's modules: the boot that ends at ReadyToBoot
  (recipe-boot) and Linux on the SMM build and on Microvm (recipe-os).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdio>
#include <iterator>

#include "Judge.hpp"

namespace judge {
namespace {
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

// No failed assertion's post code (the board layout's byte) in a run.
void
NoAssertionPostCode (
  const Run  &run,
  Problems   *p
  )
{
  const std::string  codes  = run.File ("postcodes.bin");
  const auto         layout = RunLayout (run, p);

  if (layout && (codes.find (static_cast<char>(layout->postCode)) != std::string::npos)) {
    char  what[64];

    std::snprintf (what, sizeof (what), "post code 0x%02X (a failed assertion) on port 0x%X", layout->postCode, layout->postCodePort);
    p->push_back (what);
  }
}
}  // namespace

// The recipe build's boot that ends at ReadyToBoot (the DXE marker ends
// QEMU there): RecipeBootChecks on the whole run, every UART of the run's
// board layout the same bytes as COM1, no assertion post code. SMM: the
// build is the SMM one.
int
RecipeBoot (
  const std::string  &dir,
  bool               smm
  )
{
  const Run          run (dir);
  Problems           problems;
  const std::string  com1 = UartPairChecks (run, Expectation (), &problems).value_or ("");

  RecipeBootChecks (run.lines (), com1, smm, &problems);
  NoAssertionPostCode (run, &problems);
  return Verdict (problems, "PASS: recipe-boot", "FAIL: recipe-boot\n    run in " + dir);
}

namespace {
// Each boot of the recipe's Linux run, ended by the recipe marker's list of
// the loaded images: RecipeBootChecks, and the OS's variable looked for at
// the first, found at the second.
void
RecipeOsBoots (
  const Run           &run,
  const std::string   &first,
  const OsTranscript  &t,
  Problems            *p
  )
{
  const auto  boots = BootsOfLog (run.lines (), "DABREL-LOADED: ");

  if (boots.size () != 2) {
    p->push_back (
                  "the recipe marker listed the loaded images " + std::to_string (boots.size ()) +
                  " times; expected 2 boots, the OS's and the one after its reboot"
                  );
  }

  for (size_t boot = 0; boot < boots.size () && boot < 2; boot++) {
    Problems  own;

    RecipeBootChecks (boots[boot], boot == 0 ? first : t.second, true, &own);
    OsVariableChecks (Run (run.dir (), boots[boot], { }), boot, "marker", &own);
    AddBootProblems (boot, own, p);
  }

  OsRegisters (t, "after-resume", true, "replayed from the boot script in SMM's lock box: End of DXE's values", p);
  OsReplayOutsideRam (t, boots.empty () ? std::vector<std::string>() : boots[0], p);
}
}  // namespace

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

    RecipeOsBoots (run, first, *t, &problems);
  }

  NoAssertionPostCode (run, &problems);
  return Verdict (problems, "PASS: recipe-os", "FAIL: recipe-os\n    run in " + dir);
}

// Linux on the recipe test's Microvm build: no SMM, no S3, no producer.
// COM1 is the first boot's bytes, then only the OS's whole lines, then the
// second boot's (SplitOsTranscript); the other UARTs of the run's board
// layout and its watched ports as recipe-boot holds them (UartPairChecks:
// Microvm's layout has COM1 alone, and the port watched at COM2's base,
// which that board lacks, received nothing, from the firmware or the OS);
// the OS reached userland, its burst of variable calls was answered
// (Microvm keeps its variables in memory, which the reboot keeps), it
// wrote the debug mask and rebooted; each boot passes RecipeBootChecks, the
// first looked for the OS's variable and the second found it and ended
// QEMU.
int
RecipeOsMicrovm (
  const std::string  &dir
  )
{
  const Run   run (dir);
  Problems    problems;
  const auto  com1   = UartPairChecks (run, Expectation (), &problems);
  const auto  layout = RunLayout (run, &problems);

  if (layout && (layout->uartBases.size () != 1)) {
    problems.push_back (
                        "the run's board layout has " + std::to_string (layout->uartBases.size ()) +
                        " UARTs; Linux on Microvm is judged on its one-UART layout, COM1 the OS's console"
                        );
  }

  if (com1) {
    if (run.Setting ("os") != "1") {
      problems.push_back ("the boot was not asked for the OS (settings: os '" + run.Setting ("os") + "')");
    }

    const OsTranscript  t = SplitOsTranscript (*com1, &problems);

    OsSaidChecks (run, t, 0, &problems);
    if (run.Word ("result") != "pass") {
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

      RecipeBootChecks (boots[boot], boot == 0 ? t.first : t.second, false, &own);
      OsVariableChecks (Run (run.dir (), boots[boot], { }), boot, "marker", &own);
      AddBootProblems (boot, own, &problems);
    }
  }

  NoAssertionPostCode (run, &problems);
  return Verdict (problems, "PASS: recipe-os", "FAIL: recipe-os\n    run in " + dir);
}
}  // namespace judge
