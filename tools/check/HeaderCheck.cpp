/** @file
  Checks the EDK II comment blocks of firmware sources.

  Every file starts with its file header, opened by a doc-comment "@file"
  line in C sources and headers and by "## @file" in INF, DEC, DSC and FDF
  files and their include fragments, and holding a description, a Copyright line and the line
  "SPDX-License-Identifier: BSD-2-Clause-Patent".

  In C sources and headers every function definition and prototype, and
  every function-pointer typedef, has a comment block right above it (above
  its return type lines). The block has one @param line for each parameter
  (with or without [in]/[out]), names no parameter the function lacks, and
  has a @retval or @return line unless the function returns VOID.

  Functions are found the way EDK II lays them out: the return type on lines
  of its own at column 0, the name at column 0 followed by " (" at the end
  of the line, one parameter per line, and the closing parenthesis on a line
  of its own.

  Usage: HeaderCheck FILE...
  Prints "FILE:LINE: problem" for each problem; exit status 1 when there is
  one, 2 when a file cannot be read.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Problem {
  std::string    File;
  size_t         Line;
  std::string    Text;
};

std::vector<Problem>  gProblems;

void
Report (const std::string &File, size_t Line, const std::string &Text)
{
  gProblems.push_back ({ File, Line, Text });
}

std::string
Trim (const std::string &Text)
{
  size_t  First = Text.find_first_not_of (" \t\r");
  size_t  Last  = Text.find_last_not_of (" \t\r");

  return First == std::string::npos ? std::string () : Text.substr (First, Last - First + 1);
}

bool
EndsWith (const std::string &Text, const std::string &Suffix)
{
  return Text.size () >= Suffix.size () && Text.compare (Text.size () - Suffix.size (), Suffix.size (), Suffix) == 0;
}

bool
IsCSource (const std::string &File)
{
  return EndsWith (File, ".c") || EndsWith (File, ".h");
}

///
/// The file header: its opening line, then description, Copyright and
/// SPDX lines before the closing line.
///
void
CheckFileHeader (const std::string &File, const std::vector<std::string> &Lines)
{
  bool         C       = IsCSource (File);
  std::string  Opening = C ? "/** @file" : "## @file";
  std::string  Closing = C ? "**/" : "##";

  if (Lines.empty () || (Trim (Lines[0]) != Opening)) {
    Report (File, 1, "the file does not start with \"" + Opening + "\"");
    return;
  }

  bool    Description = false;
  bool    Copyright   = false;
  bool    Spdx        = false;
  size_t  Index;

  for (Index = 1; Index < Lines.size (); Index++) {
    std::string  Line = Trim (Lines[Index]);
    if (Line == Closing) {
      break;
    }

    if (!C) {
      if (Line.empty () || (Line[0] != '#')) {
        Report (File, Index + 1, "the file header ends without \"##\"");
        return;
      }

      Line = Trim (Line.substr (1));
    }

    if (Line.rfind ("Copyright (c) ", 0) == 0) {
      Copyright = true;
    } else if (Line == "SPDX-License-Identifier: BSD-2-Clause-Patent") {
      Spdx = true;
    } else if (!Line.empty () && !Copyright && !Spdx) {
      Description = true;
    }
  }

  if (Index == Lines.size ()) {
    Report (File, 1, "the file header has no closing \"" + Closing + "\"");
    return;
  }

  if (!Description) {
    Report (File, 1, "the file header has no description");
  }

  if (!Copyright) {
    Report (File, 1, "the file header has no Copyright line");
  }

  if (!Spdx) {
    Report (File, 1, "the file header has no \"SPDX-License-Identifier: BSD-2-Clause-Patent\" line");
  }
}

///
/// The parameter names of the lines between an opening "NAME (" line and
/// the closing parenthesis. Sets End to the index of the closing line.
///
std::vector<std::string>
ParameterNames (const std::vector<std::string> &Lines, size_t First, size_t &End)
{
  static const std::regex   Name ("([A-Za-z_][A-Za-z0-9_]*|\\.\\.\\.)\\s*(\\[[^\\]]*\\])*\\s*,?\\s*$");
  std::vector<std::string>  Names;

  for (End = First; End < Lines.size (); End++) {
    std::string  Line = Trim (Lines[End]);
    if ((Line == ")") || (Line == ");") || (Line.rfind (")", 0) == 0)) {
      break;
    }

    size_t  Comment = Line.find ("//");
    if (Comment != std::string::npos) {
      Line = Trim (Line.substr (0, Comment));
    }

    if (Line.empty () || (Line == "VOID")) {
      continue;
    }

    std::smatch  Match;
    if (std::regex_search (Line, Match, Name)) {
      Names.push_back (Match[1]);
    }
  }

  return Names;
}

///
/// Checks the comment block that ends on line BlockEnd (the "**/" line)
/// against the parameters and return type of one function.
///
void
CheckFunctionBlock (
  const std::string               &File,
  const std::vector<std::string>  &Lines,
  size_t                          NameLine,
  const std::string               &Function,
  size_t                          BlockEnd,
  const std::vector<std::string>  &Parameters,
  bool                            ReturnsVoid
  )
{
  size_t  BlockStart = BlockEnd;

  while (BlockStart > 0 && Trim (Lines[BlockStart]).rfind ("/**", 0) != 0) {
    BlockStart--;
  }

  if (Trim (Lines[BlockStart]).rfind ("/**", 0) != 0) {
    Report (File, NameLine + 1, Function + ": the comment block has no \"/**\" opening");
    return;
  }

  static const std::regex  ParamLine ("@param(\\[[A-Za-z, ]*\\])?\\s+([A-Za-z_][A-Za-z0-9_]*|\\.\\.\\.)");
  std::set<std::string>    Documented;
  bool                     Returns     = false;
  bool                     Description = false;

  for (size_t Index = BlockStart; Index <= BlockEnd; Index++) {
    std::string  Line = Trim (Lines[Index]);
    std::smatch  Match;
    if (std::regex_search (Line, Match, ParamLine)) {
      Documented.insert (Match[2]);
    }

    if ((Line.find ("@retval") != std::string::npos) || (Line.find ("@return") != std::string::npos)) {
      Returns = true;
    }

    std::string  Text = Trim (Line == "/**" ? std::string () : (Line.rfind ("/**", 0) == 0 ? Line.substr (3) : Line));
    if (!Text.empty () && (Text != "**/") && (Text[0] != '@')) {
      Description = true;
    }
  }

  for (const std::string &Parameter : Parameters) {
    if (Documented.count (Parameter) == 0) {
      Report (File, NameLine + 1, Function + ": no @param line for " + Parameter);
    }
  }

  for (const std::string &Name : Documented) {
    bool  Known = false;
    for (const std::string &Parameter : Parameters) {
      Known = Known || (Parameter == Name);
    }

    if (!Known) {
      Report (File, NameLine + 1, Function + ": @param " + Name + " names no parameter");
    }
  }

  if (!ReturnsVoid && !Returns) {
    Report (File, NameLine + 1, Function + ": no @retval or @return line for its result");
  }

  if (!Description && Parameters.empty () && ReturnsVoid) {
    Report (File, NameLine + 1, Function + ": the comment block says nothing");
  }
}

///
/// Functions and function-pointer typedefs of one C source or header.
///
void
CheckFunctions (const std::string &File, const std::vector<std::string> &Lines)
{
  static const std::regex  FunctionName ("^([A-Za-z_][A-Za-z0-9_]*) \\($");
  static const std::regex  TypedefName ("^\\((?:EFIAPI )?\\*([A-Za-z_][A-Za-z0-9_]*)\\)\\($");
  static const std::regex  ReturnTypeLine ("^[A-Za-z_][A-Za-z0-9_ *]*$");
  bool                     InMacro = false;

  for (size_t Index = 0; Index < Lines.size (); Index++) {
    std::string  Raw = Lines[Index];
    if (!Raw.empty () && (Raw.back () == '\r')) {
      Raw.pop_back ();
    }

    bool  MacroLine = InMacro || (Trim (Raw).rfind ("#", 0) == 0);
    InMacro = MacroLine && !Raw.empty () && (Raw.back () == '\\');
    if (MacroLine) {
      continue;
    }

    std::smatch  Match;
    bool         Typedef = false;
    std::string  Function;

    if (std::regex_match (Raw, Match, FunctionName)) {
      Function = Match[1];
    } else if (std::regex_match (Raw, Match, TypedefName)) {
      Function = Match[1];
      Typedef  = true;
    } else {
      continue;
    }

    //
    // The return type: the lines at column 0 right above the name (and,
    // for a typedef, the "typedef" line above them).
    //
    size_t       Above = Index;
    std::string  ReturnType;
    while (Above > 0) {
      std::string  Line = Lines[Above - 1];
      if (!Line.empty () && (Line.back () == '\r')) {
        Line.pop_back ();
      }

      if (!std::regex_match (Line, ReturnTypeLine) || (Trim (Line) == "**/")) {
        break;
      }

      Above--;
      if ((Line != "STATIC") && (Line != "EFIAPI") && (Line != "typedef")) {
        ReturnType += (ReturnType.empty () ? "" : " ") + Trim (Line);
      }
    }

    if (ReturnType.empty ()) {
      continue; // A macro call such as STATIC_ASSERT ( at column 0.
    }

    size_t                    End;
    std::vector<std::string>  Parameters = ParameterNames (Lines, Index + 1, End);
    (void)Typedef;

    if ((Above == 0) || (Trim (Lines[Above - 1]) != "**/")) {
      Report (File, Index + 1, Function + ": no comment block above its return type");
      continue;
    }

    CheckFunctionBlock (File, Lines, Index, Function, Above - 1, Parameters, ReturnType == "VOID");
    Index = End;
  }
}

} // namespace

int
main (int Argc, char **Argv)
{
  if (Argc < 2) {
    std::cerr << "usage: HeaderCheck FILE...\n";
    return 2;
  }

  for (int Arg = 1; Arg < Argc; Arg++) {
    std::ifstream             In (Argv[Arg], std::ios::binary);
    std::vector<std::string>  Lines;
    std::string               Line;

    if (!In) {
      std::cerr << "HeaderCheck: cannot read " << Argv[Arg] << "\n";
      return 2;
    }

    while (std::getline (In, Line)) {
      Lines.push_back (Line);
    }

    CheckFileHeader (Argv[Arg], Lines);
    if (IsCSource (Argv[Arg])) {
      CheckFunctions (Argv[Arg], Lines);
    }
  }

  for (const Problem &P : gProblems) {
    std::cout << P.File << ":" << P.Line << ": " << P.Text << "\n";
  }

  return gProblems.empty () ? 0 : 1;
}
