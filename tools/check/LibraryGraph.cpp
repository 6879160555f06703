/** @file
  The dependency graph of a package's libraries, from their INF files, and
  the check that a document shows it as the INFs give it.

  Each INF is a library (LIBRARY_CLASS in [Defines]: the class, and the
  module types it serves) or a module. Its edges are the entries of its
  [LibraryClasses] sections (any architecture) that name a class one of
  the given INFs provides: the package's own classes, DebugLib among them
  when the package has an instance of it. The graph is printed one node a
  line, users before what they use (modules, then each class above the
  classes it uses), as
    NAME [PHASES] -> CLASS, CLASS, ...
  where a class whose instances use different classes gets one line per
  set, labelled with the phases (DXE, PEI, SMM) of the instances that have
  it, and a node that uses none of the package's classes ends in
  "-> (none)".

  Usage: LibraryGraph INF...                      print the graph
         LibraryGraph --write DOC.md INF...       put it into DOC.md
         LibraryGraph --check DOC.md INF...       compare DOC.md with it
  DOC.md holds the graph in the first fenced block after a line that
  starts with "<!-- library-graph". --check prints each line that differs
  and exits 1 when one does; exit status 2 on bad usage, a file that cannot
  be read, or a document without the block.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Inf {
  std::string              Path;
  std::string              BaseName;
  std::string              ModuleType;
  std::string              Class;    ///< Empty for a module.
  std::string              Phases;   ///< "DXE", "PEI", "SMM", or "" for every type.
  std::vector<std::string> Uses;     ///< Every [LibraryClasses] entry.
};

std::string
Trim (
  const std::string  &Text
  )
{
  const size_t  First = Text.find_first_not_of (" \t\r");

  if (First == std::string::npos) {
    return "";
  }

  return Text.substr (First, Text.find_last_not_of (" \t\r") - First + 1);
}

bool
ReadLines (
  const std::string         &Path,
  std::vector<std::string>  &Lines
  )
{
  std::ifstream  In (Path, std::ios::binary);
  std::string    Line;

  if (!In) {
    return false;
  }

  while (std::getline (In, Line)) {
    if (!Line.empty () && (Line.back () == '\r')) {
      Line.pop_back ();
    }

    Lines.push_back (Line);
  }

  return true;
}

/// The phase names of the module types a library instance serves.
std::string
PhasesOf (
  const std::string  &Types
  )
{
  std::string  Phases;

  auto  Add = [&](const char *Type, const char *Phase) {
                if ((" " + Types + " ").find (std::string (" ") + Type + " ") != std::string::npos) {
                  Phases += (Phases.empty () ? "" : ", ") + std::string (Phase);
                }
              };

  Add ("DXE_DRIVER", "DXE");
  Add ("PEIM", "PEI");
  Add ("DXE_SMM_DRIVER", "SMM");
  return Phases;
}

bool
ParseInf (
  const std::string  &Path,
  Inf                &Out
  )
{
  std::vector<std::string>  Lines;
  std::string               Section;

  if (!ReadLines (Path, Lines)) {
    return false;
  }

  Out.Path = Path;
  for (const std::string &Raw : Lines) {
    std::string  Line = Trim (Raw.substr (0, Raw.find ('#')));

    if (Line.empty ()) {
      continue;
    }

    if (Line[0] == '[') {
      Section = Line.substr (1, Line.find (']') - 1);
      continue;
    }

    if (Section == "Defines") {
      const size_t  Equal = Line.find ('=');

      if (Equal == std::string::npos) {
        continue;
      }

      const std::string  Key   = Trim (Line.substr (0, Equal));
      const std::string  Value = Trim (Line.substr (Equal + 1));

      if (Key == "BASE_NAME") {
        Out.BaseName = Value;
      } else if (Key == "MODULE_TYPE") {
        Out.ModuleType = Value;
      } else if (Key == "LIBRARY_CLASS") {
        const size_t  Bar = Value.find ('|');

        Out.Class  = Trim (Value.substr (0, Bar));
        Out.Phases = (Bar == std::string::npos) ? "" : PhasesOf (Value.substr (Bar + 1));
      }
    } else if ((Section == "LibraryClasses") || (Section.rfind ("LibraryClasses.", 0) == 0)) {
      Out.Uses.push_back (Trim (Line.substr (0, Line.find_first_of (" \t|"))));
    }
  }

  return true;
}

std::string
Join (
  const std::vector<std::string>  &Items,
  const char                      *Separator
  )
{
  std::string  Text;

  for (const std::string &Item : Items) {
    Text += (Text.empty () ? "" : Separator) + Item;
  }

  return Text;
}

/// The graph, one line a node (or a class's instances of one set of edges).
std::vector<std::string>
Graph (
  const std::vector<Inf>  &Infs
  )
{
  std::set<std::string>                                 Classes;
  std::map<std::string, std::vector<const Inf *> >      Instances;
  std::vector<const Inf *>                              Modules;

  for (const Inf &I : Infs) {
    if (I.Class.empty ()) {
      Modules.push_back (&I);
    } else {
      Classes.insert (I.Class);
      Instances[I.Class].push_back (&I);
    }
  }

  auto  Ours = [&](const Inf &I) {
                 std::set<std::string>  Used;

                 for (const std::string &U : I.Uses) {
                   if (Classes.count (U) != 0) {
                     Used.insert (U);
                   }
                 }

                 return std::vector<std::string>(Used.begin (), Used.end ());
               };

  //
  // A class's height: the longest chain of the package's classes below it.
  // Higher classes are printed first, so that every line names only
  // classes printed after it.
  //
  std::map<std::string, int>                Height;
  std::function<int(const std::string &, int)>  HeightOf = [&](const std::string &Class, int Depth) {
                                                         if (Height.count (Class) != 0) {
                                                           return Height[Class];
                                                         }

                                                         int  H = 0;

                                                         if (Depth <= static_cast<int>(Classes.size ())) {
                                                           for (const Inf *I : Instances[Class]) {
                                                             for (const std::string &U : Ours (*I)) {
                                                               if (U != Class) {
                                                                 H = std::max (H, 1 + HeightOf (U, Depth + 1));
                                                               }
                                                             }
                                                           }
                                                         }

                                                         Height[Class] = H;
                                                         return H;
                                                       };

  std::vector<std::string>  Order (Classes.begin (), Classes.end ());

  for (const std::string &Class : Order) {
    HeightOf (Class, 0);
  }

  std::stable_sort (Order.begin (), Order.end (), [&](const std::string &A, const std::string &B) { return Height[A] > Height[B]; });
  std::sort (Modules.begin (), Modules.end (), [](const Inf *A, const Inf *B) { return A->BaseName < B->BaseName; });

  //
  // The rows: a label and its edges; the label column is as wide as the
  // widest label.
  //
  std::vector<std::pair<std::string, std::string> >  Rows;

  for (const Inf *M : Modules) {
    const std::vector<std::string>  Used = Ours (*M);

    Rows.push_back ({ M->BaseName + " (" + M->ModuleType + ")", Used.empty () ? "(none)" : Join (Used, ", ") });
  }

  for (const std::string &Class : Order) {
    std::vector<std::pair<std::string, std::vector<std::string> > >  Sets;   // edges, phases

    for (const Inf *I : Instances[Class]) {
      const std::string  Edges = Join (Ours (*I), ", ");
      bool               Found = false;

      for (auto &S : Sets) {
        if (S.first == Edges) {
          S.second.push_back (I->Phases.empty () ? "any" : I->Phases);
          Found = true;
        }
      }

      if (!Found) {
        Sets.push_back ({ Edges, { I->Phases.empty () ? "any" : I->Phases } });
      }
    }

    std::sort (Sets.begin (), Sets.end (), [](const auto &A, const auto &B) { return A.second < B.second; });
    for (size_t S = 0; S < Sets.size (); S++) {
      std::string  Label = (S == 0) ? Class : std::string (Class.size (), ' ');

      if (Sets.size () > 1) {
        std::vector<std::string>  Phases = Sets[S].second;

        std::sort (Phases.begin (), Phases.end ());
        Label += " " + Join (Phases, ", ");
      }

      Rows.push_back ({ Label, Sets[S].first.empty () ? "(none)" : Sets[S].first });
    }
  }

  size_t  Width = 0;

  for (const auto &R : Rows) {
    Width = std::max (Width, R.first.size ());
  }

  std::vector<std::string>  Lines;

  for (const auto &R : Rows) {
    Lines.push_back (R.first + std::string (Width - R.first.size (), ' ') + " -> " + R.second);
  }

  return Lines;
}

/// Where the graph's fenced block lies in Doc: [First, Last) of its lines.
bool
FindBlock (
  const std::vector<std::string>  &Doc,
  size_t                          &First,
  size_t                          &Last,
  std::string                     &Indent
  )
{
  bool  Armed = false;

  for (size_t I = 0; I < Doc.size (); I++) {
    const std::string  Line = Trim (Doc[I]);

    if (Line.rfind ("<!-- library-graph", 0) == 0) {
      Armed = true;
    } else if (Armed && (Line.rfind ("```", 0) == 0)) {
      Indent = Doc[I].substr (0, Doc[I].find ('`'));
      First  = I + 1;
      for (Last = First; Last < Doc.size (); Last++) {
        if (Trim (Doc[Last]) == "```") {
          return true;
        }
      }

      return false;
    }
  }

  return false;
}

}  // namespace

int
main (
  int   Argc,
  char  *Argv[]
  )
{
  std::string  Mode;
  std::string  DocPath;
  int          At = 1;

  if ((Argc >= 3) && ((std::string (Argv[1]) == "--check") || (std::string (Argv[1]) == "--write"))) {
    Mode    = Argv[1];
    DocPath = Argv[2];
    At      = 3;
  }

  if (At >= Argc) {
    std::fprintf (stderr, "usage: LibraryGraph [--check DOC.md | --write DOC.md] INF...\n");
    return 2;
  }

  std::vector<Inf>  Infs;

  for (; At < Argc; At++) {
    Inf  I;

    if (!ParseInf (Argv[At], I)) {
      std::fprintf (stderr, "LibraryGraph: cannot read %s\n", Argv[At]);
      return 2;
    }

    Infs.push_back (I);
  }

  const std::vector<std::string>  Lines = Graph (Infs);

  if (Mode.empty ()) {
    for (const std::string &L : Lines) {
      std::printf ("%s\n", L.c_str ());
    }

    return 0;
  }

  std::vector<std::string>  Doc;
  size_t                    First = 0;
  size_t                    Last  = 0;
  std::string               Indent;

  if (!ReadLines (DocPath, Doc)) {
    std::fprintf (stderr, "LibraryGraph: cannot read %s\n", DocPath.c_str ());
    return 2;
  }

  if (!FindBlock (Doc, First, Last, Indent)) {
    std::fprintf (stderr, "LibraryGraph: %s has no fenced block after a \"<!-- library-graph\" line\n", DocPath.c_str ());
    return 2;
  }

  if (Mode == "--write") {
    std::ofstream  Out (DocPath, std::ios::binary);

    for (size_t I = 0; I < First; I++) {
      Out << Doc[I] << "\n";
    }

    for (const std::string &L : Lines) {
      Out << Indent << L << "\n";
    }

    for (size_t I = Last; I < Doc.size (); I++) {
      Out << Doc[I] << "\n";
    }

    return Out.flush () ? 0 : 2;
  }

  int  Differs = 0;

  for (size_t I = 0; I < std::max (Last - First, Lines.size ()); I++) {
    std::string  Shown = (First + I < Last) ? Doc[First + I] : "";

    if (Shown.rfind (Indent, 0) == 0) {
      Shown = Shown.substr (Indent.size ());
    }

    Shown = Shown.substr (0, Shown.find_last_not_of (" \t") + 1);
    const std::string  Given = (I < Lines.size ()) ? Lines[I] : "";

    if ((First + I >= Last) || (I >= Lines.size ()) || (Shown != Given)) {
      std::printf (
        "%s:%zu: the graph shows \"%s\", the INFs give \"%s\"\n",
        DocPath.c_str (),
        First + I + 1,
        (First + I < Last) ? Shown.c_str () : "(nothing)",
        (I < Lines.size ()) ? Given.c_str () : "(nothing)"
        );
      Differs = 1;
    }
  }

  return Differs;
}
