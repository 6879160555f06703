/** @file
  Draws docs/message-flow.svg: the way of a message, and of a failed
  assertion, through the sinks of DabrelPkg's DebugLib.

  The facts the picture shows are read from the sources it pictures, so
  that the picture cannot drift from them unnoticed: tools/checks.sh
  (check/message-flow) draws it again and compares it with the file in the
  repository. Read from the repository given:
    - DabrelPkg/Library/DabrelDebugLib/DebugLib.c: the order in which
      RouteDebugMessage calls the four sinks (the picture numbers them in
      that order);
    - DabrelPkg/DabrelPkg.dec: the defaults of the UARTs' bases
      (PcdDebugUartRegisterBases), of the assertion post code and its port
      (PcdDebugAssertPostCode, PcdDebugAssertPostCodePort) and of the
      memory log mask (PcdMemoryLogMask).
  The output is the same for the same sources: whole-pixel coordinates, no
  date, no host name.

  Usage: MessageFlowSvg REPO [OUT.svg]
  Writes the picture to OUT.svg, or to standard output. Exit status 1 when
  a fact cannot be found in its source (named on stderr), 2 on bad usage.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// A fact that could not be read; the picture is not drawn.
struct Missing {
  std::string    What;
};

std::string
ReadFile (
  const std::string  &Path
  )
{
  std::ifstream      In (Path, std::ios::binary);
  std::ostringstream Text;

  if (!In) {
    throw Missing { "cannot read " + Path };
  }

  Text << In.rdbuf ();
  return Text.str ();
}

/// The default of a PCD declared in a DEC file ("Space.Name|Default|Type|Token").
std::string
PcdDefault (
  const std::string  &Dec,
  const std::string  &Name
  )
{
  std::smatch       M;
  const std::regex  Re ("\\." + Name + "\\|([^|\\s]+)\\|");

  if (!std::regex_search (Dec, M, Re)) {
    throw Missing { "no PCD " + Name + " in DabrelPkg/DabrelPkg.dec" };
  }

  return M[1].str ();
}

/// The bases in the default of PcdDebugUartRegisterBases
/// ("{UINT16(0x3F8), UINT16(0x2F8)}"), as written, joined with " and ".
std::string
UartBases (
  const std::string  &Dec
  )
{
  std::smatch       M;
  const std::regex  Re ("\\.PcdDebugUartRegisterBases\\|\\{([^}]*)\\}\\|");
  const std::regex  Base ("UINT16\\((0x[0-9A-Fa-f]+)\\)");
  std::string       Out;

  if (!std::regex_search (Dec, M, Re)) {
    throw Missing { "no PCD PcdDebugUartRegisterBases with a list default in DabrelPkg/DabrelPkg.dec" };
  }

  const std::string  List = M[1].str ();

  for (auto It = std::sregex_iterator (List.begin (), List.end (), Base); It != std::sregex_iterator (); ++It) {
    Out += (Out.empty () ? "" : " and ") + (*It)[1].str ();
  }

  if (Out.empty ()) {
    throw Missing { "no UINT16 base in the default of PcdDebugUartRegisterBases" };
  }

  return Out;
}

/// The body of the C function Name in Text (from its name to the brace that closes it).
std::string
FunctionBody (
  const std::string  &Text,
  const std::string  &Name,
  const std::string  &File
  )
{
  const std::regex  Re ("\\n" + Name + " \\(");
  std::smatch       M;

  if (!std::regex_search (Text, M, Re)) {
    throw Missing { "no function " + Name + " in " + File };
  }

  size_t  At = Text.find ('{', static_cast<size_t>(M.position (0)));
  int     Depth = 0;

  for (size_t I = At; I < Text.size (); I++) {
    if (Text[I] == '{') {
      Depth++;
    } else if ((Text[I] == '}') && (--Depth == 0)) {
      return Text.substr (At, I - At + 1);
    }
  }

  throw Missing { "function " + Name + " of " + File + " does not end" };
}

std::string
Escape (
  const std::string  &Text
  )
{
  std::string  Out;

  for (char C : Text) {
    switch (C) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      default:
        Out += C;
    }
  }

  return Out;
}

/// One of the sinks a message may reach, as the picture describes it.
struct Sink {
  std::string                 Call;     ///< The function RouteDebugMessage calls for it.
  std::string                 Title;
  std::vector<std::string>    Lines;
  size_t                      At;       ///< Where the call stands in RouteDebugMessage.
};

class Svg {
public:
  std::ostringstream    Out;

  void
  Text (
    int                Left,
    int                Baseline,
    const std::string  &Line,
    const char         *Style = nullptr
    )
  {
    Out << "  <text x=\"" << Left << "\" y=\"" << Baseline << "\"";
    if (Style != nullptr) {
      Out << " class=\"" << Style << "\"";
    }

    Out << ">" << Escape (Line) << "</text>\n";
  }

  /// A box with a bold first line and plain lines below it; returns its bottom.
  int
  Box (
    int                              Left,
    int                              Top,
    int                              Width,
    const char                       *Kind,
    const std::string                &Title,
    const std::vector<std::string>   &Lines
    )
  {
    const int  Height = 14 + 18 * static_cast<int>(1 + Lines.size ());

    Out << "  <rect class=\"" << Kind << "\" x=\"" << Left << "\" y=\"" << Top << "\" width=\"" << Width
        << "\" height=\"" << Height << "\" rx=\"6\"/>\n";
    Text (Left + 12, Top + 22, Title, "title");
    for (size_t I = 0; I < Lines.size (); I++) {
      Text (Left + 12, Top + 22 + 18 * static_cast<int>(I + 1), Lines[I]);
    }

    return Top + Height;
  }

  void
  Arrow (
    int  X1,
    int  Y1,
    int  X2,
    int  Y2
    )
  {
    Out << "  <line class=\"flow\" x1=\"" << X1 << "\" y1=\"" << Y1 << "\" x2=\"" << X2 << "\" y2=\"" << Y2
        << "\" marker-end=\"url(#arrow)\"/>\n";
  }

  void
  Line (
    int  X1,
    int  Y1,
    int  X2,
    int  Y2
    )
  {
    Out << "  <line class=\"flow\" x1=\"" << X1 << "\" y1=\"" << Y1 << "\" x2=\"" << X2 << "\" y2=\"" << Y2 << "\"/>\n";
  }
};

std::string
Draw (
  const std::string  &Repo
  )
{
  const std::string  DebugLibFile = "DabrelPkg/Library/DabrelDebugLib/DebugLib.c";
  const std::string  DebugLib     = ReadFile (Repo + "/" + DebugLibFile);
  const std::string  Dec          = ReadFile (Repo + "/DabrelPkg/DabrelPkg.dec");
  const std::string  PostCode     = PcdDefault (Dec, "PcdDebugAssertPostCode");
  const std::string  PostPort     = PcdDefault (Dec, "PcdDebugAssertPostCodePort");
  const std::string  Bases        = UartBases (Dec);
  const std::string  LogMask      = PcdDefault (Dec, "PcdMemoryLogMask");
  const std::string  Route        = FunctionBody (DebugLib, "RouteDebugMessage", DebugLibFile);

  std::vector<Sink>  Sinks = {
    {
      "DabrelDebugHookWrite",
      "Debug hook: DEBUG_HOOK_PROTOCOL's WriteMessage (text, length)",
      { "when the level shares a bit with the hook's level mask",
        "DXE; not for a message printed from inside the hook" },
      0
    },
    {
      "DabrelMemoryLogAppend",
      "Memory log: one record (phase, level, time stamp, module, text)",
      { "when the level shares a bit with PcdMemoryLogMask (default " + LogMask + ")",
        "PEI and DXE, to ExitBootServices; SMM keeps none" },
      0
    },
    {
      "WriteDebugUarts",
      "The UARTs: " + Bases + " by default, the same bytes",
      { "when the level shares a bit with the debug mask (settled here if not yet)",
        "DXE, PEI and SMM; not for a message from inside the UART code" },
      0
    },
    {
      "DabrelDebugUsbWrite",
      "USB-serial adapter: its Serial I/O Write",
      { "under the debug mask, once the system console is up,",
        "with PcdUsbDebugOutputEnable TRUE, at TPL_NOTIFY or below; DXE" },
      0
    },
  };

  for (Sink &S : Sinks) {
    S.At = Route.find (S.Call + " (");
    if (S.At == std::string::npos) {
      throw Missing { "RouteDebugMessage of " + DebugLibFile + " does not call " + S.Call };
    }
  }

  std::stable_sort (Sinks.begin (), Sinks.end (), [](const Sink &A, const Sink &B) { return A.At < B.At; });

  const int  Width  = 1000;
  const int  Height = 700;
  Svg        P;

  P.Out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!-- Drawn by tools/check/MessageFlowSvg.cpp from DabrelPkg's sources (tools/figures.sh);"
        << " tools/checks.sh compares it with a fresh drawing. Do not edit by hand. -->\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Width << "\" height=\"" << Height
        << "\" viewBox=\"0 0 " << Width << " " << Height << "\" xml:space=\"preserve\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"13\">\n"
        << "  <style>\n"
        << "    rect { stroke-width: 1.5; }\n"
        << "    .call { fill: #f2f2f2; stroke: #555555; }\n"
        << "    .test { fill: #fff6d5; stroke: #a07800; }\n"
        << "    .sink { fill: #e7f0fb; stroke: #2f62a0; }\n"
        << "    .assert { fill: #fbe8e8; stroke: #a83232; }\n"
        << "    .flow { stroke: #333333; stroke-width: 1.5; fill: none; }\n"
        << "    .title { font-weight: bold; }\n"
        << "    .head { font-size: 16px; font-weight: bold; }\n"
        << "    .note { fill: #444444; }\n"
        << "    .number { font-weight: bold; fill: #ffffff; text-anchor: middle; }\n"
        << "  </style>\n"
        << "  <defs>\n"
        << "    <marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" markerHeight=\"8\" orient=\"auto\">\n"
        << "      <path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#333333\"/>\n"
        << "    </marker>\n"
        << "  </defs>\n"
        << "  <rect x=\"0\" y=\"0\" width=\"" << Width << "\" height=\"" << Height << "\" fill=\"#ffffff\" stroke=\"none\"/>\n";

  //
  // The message, on the left.
  //
  P.Text (20, 30, "A message (DEBUG)", "head");
  int  Bottom = P.Box (20, 44, 620, "call", "DEBUG ((Level, Format, ...))", { "DebugPrint, DebugVPrint or DebugBPrint of the image's DebugLib instance" });

  P.Arrow (330, Bottom, 330, Bottom + 22);
  Bottom = P.Box (
             20,
             Bottom + 22,
             620,
             "test",
             "The first test, before anything is formatted",
             {
               "\u2022 boot services ended (the image's ExitBootServices notification ran,",
               "   or the system table has no BootServices)? Then nothing is written.",
               "\u2022 the hook's level mask: its GetLevelMask, unless asked from inside it",
               "\u2022 the debug mask, once settled (build default, HOB, EFIDebug, CMOS)",
               "\u2022 the memory log's mask (PcdMemoryLogMask, a build setting)",
               "A level that no mask takes ends here: nothing formatted, no sink called.",
             }
             );

  //
  // From the test down to a line along the sinks, which it reaches in turn.
  //
  const int  Bus  = 40;
  const int  Join = Bottom + 30;
  const int  Step = 14 + 18 * 3 + 12;
  int        Top  = Join + 8;

  P.Line (330, Bottom, 330, Join);
  P.Text (342, Bottom + 20, "formatted once, in the call's own frame", "note");
  P.Line (Bus, Join, 330, Join);
  P.Line (Bus, Join, Bus, Top + 30 + Step * static_cast<int>(Sinks.size () - 1));
  for (size_t I = 0; I < Sinks.size (); I++) {
    const int  Middle = Top + 30;

    P.Box (70, Top, 570, "sink", Sinks[I].Title, Sinks[I].Lines);
    P.Arrow (Bus, Middle, 70, Middle);
    P.Out << "  <circle cx=\"" << Bus << "\" cy=\"" << Middle << "\" r=\"11\" fill=\"#2f62a0\"/>\n";
    P.Text (Bus, Middle + 5, std::to_string (I + 1), "number");
    Top += Step;
  }

  //
  // The failed assertion, on the right.
  //
  P.Text (670, 30, "A failed assertion (ASSERT)", "head");
  Bottom = P.Box (670, 44, 310, "call", "ASSERT (Expression) is FALSE", { "DebugAssert (File, Line, Text)" });
  P.Arrow (825, Bottom, 825, Bottom + 22);
  Bottom = P.Box (
             670,
             Bottom + 22,
             310,
             "assert",
             "1. One line on both UARTs",
             { "whatever the masks hold; not to", "the hook, the memory log or the", "USB-serial adapter" }
             );
  P.Arrow (825, Bottom, 825, Bottom + 22);
  Bottom = P.Box (670, Bottom + 22, 310, "assert", "2. Post code " + PostCode + " on port " + PostPort, { "one byte, for a post-code display" });
  P.Arrow (825, Bottom, 825, Bottom + 22);
  Bottom = P.Box (
             670,
             Bottom + 22,
             310,
             "assert",
             "3. Breakpoint",
             { "with PcdDebugPropertyMask bit 0x10;", "else a dead loop with bit 0x20;", "else DebugAssert returns" }
             );
  P.Text (670, Bottom + 24, "From ExitBootServices on: no line,", "note");
  P.Text (670, Bottom + 42, "no post code; step 3 alone.", "note");

  //
  // What holds for every message.
  //
  const int  Notes = Height - 58;

  P.Text (20, Notes, "The sinks are called in the order numbered, each under its own mask. A message printed from inside a sink", "note");
  P.Text (20, Notes + 18, "(the hook's code, the adapter's driver) goes to the other sinks only. PEI has the memory log and the UARTs;", "note");
  P.Text (20, Notes + 36, "SMM has the UARTs alone. The debug mask does not govern the memory log; the hook's mask governs only the hook.", "note");
  P.Out << "</svg>\n";
  return P.Out.str ();
}

}  // namespace

int
main (
  int   Argc,
  char  *Argv[]
  )
{
  if ((Argc != 2) && (Argc != 3)) {
    std::fprintf (stderr, "usage: MessageFlowSvg REPO [OUT.svg]\n");
    return 2;
  }

  std::string  Picture;

  try {
    Picture = Draw (Argv[1]);
  } catch (const Missing &M) {
    std::fprintf (stderr, "MessageFlowSvg: %s\n", M.What.c_str ());
    return 1;
  }

  if (Argc == 2) {
    std::fputs (Picture.c_str (), stdout);
    return 0;
  }

  std::ofstream  Out (Argv[2], std::ios::binary);

  Out << Picture;
  if (!Out.flush ()) {
    std::fprintf (stderr, "MessageFlowSvg: cannot write %s\n", Argv[2]);
    return 1;
  }

  return 0;
}
