/** @file
  Compares a C source with uncrustify's output for it and reports the lines
  that differ, leaving out the differences that Debian's uncrustify 0.72
  makes on EDK II's own files.

  EDK II formats with its own uncrustify build, which has three options
  that 0.72 lacks: indent_func_call_edk2_style, align_edk2_style and
  cmt_align_doxygen_javadoc_tags. Without the first two, 0.72 indents the
  continuation lines of a multi-line argument or parameter list (call
  arguments, function-pointer typedefs) by its own rule, and does the same to
  MdePkg and OvmfPkg sources that EDK II's CI accepts. So a line that starts
  inside an open parenthesis of the original is compared without its
  leading blanks (and without the blanks before a trailing // comment,
  whose column moves with the indentation); every other line, and the rest of every line, must be
  exactly what uncrustify produced. The head of a typedef that starts with
  a bare "typedef" line (the return type of a function-pointer typedef, or
  the struct and name of a typedef), which 0.72 indents, is compared the
  same way. Line endings are not compared: the configuration asks for
  CRLF, and this repository keeps LF. 0.72 also splits EDK II's "DEBUG ((" and
  "));" into two lines each; those halves are joined before the comparison.
  Any other change in the number of lines is a difference.

  Usage: FormatCompare ORIGINAL FORMATTED
  Exit status 0 when only tolerated differences remain, 1 when a line
  differs, 2 on a usage or file error. Differences go to stdout as
  "FILE:LINE: " followed by the expected line.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string>
ReadLines (const char *Path, bool &Ok)
{
  std::ifstream             In (Path, std::ios::binary);
  std::vector<std::string>  Lines;
  std::string               Line;

  Ok = static_cast<bool>(In);
  while (std::getline (In, Line)) {
    if (!Line.empty () && (Line.back () == '\r')) {
      Line.pop_back ();
    }

    Lines.push_back (Line);
  }

  return Lines;
}

///
/// For each line, whether it starts inside an open parenthesis. Comments,
/// string and character literals do not count.
///
std::vector<bool>
StartsInsideParentheses (const std::vector<std::string> &Lines)
{
  std::vector<bool>  Inside;
  int                Depth        = 0;
  bool               BlockComment = false;

  for (const std::string &Line : Lines) {
    Inside.push_back (Depth > 0);
    for (size_t Index = 0; Index < Line.size (); Index++) {
      char  C = Line[Index];
      if (BlockComment) {
        if ((C == '*') && (Index + 1 < Line.size ()) && (Line[Index + 1] == '/')) {
          BlockComment = false;
          Index++;
        }

        continue;
      }

      if ((C == '/') && (Index + 1 < Line.size ())) {
        if (Line[Index + 1] == '/') {
          break;
        }

        if (Line[Index + 1] == '*') {
          BlockComment = true;
          Index++;
          continue;
        }
      }

      if ((C == '"') || (C == '\'')) {
        for (Index++; Index < Line.size () && Line[Index] != C; Index++) {
          if (Line[Index] == '\\') {
            Index++;
          }
        }

        continue;
      }

      if (C == '(') {
        Depth++;
      } else if ((C == ')') && (Depth > 0)) {
        Depth--;
      }
    }
  }

  return Inside;
}

std::string
WithoutLeadingBlanks (const std::string &Line)
{
  size_t  First = Line.find_first_not_of (" \t");

  return First == std::string::npos ? std::string () : Line.substr (First);
}

///
/// A continuation line as 0.72's re-indentation leaves it comparable: no
/// leading blanks, and no blanks before a trailing // comment (the comment
/// column moves with the indentation).
///
std::string
ContinuationText (const std::string &Line)
{
  std::string  Text    = WithoutLeadingBlanks (Line);
  size_t       Comment = Text.find ("//");

  if (Comment == std::string::npos) {
    return Text;
  }

  size_t  CodeEnd = Text.find_last_not_of (" \t", Comment == 0 ? 0 : Comment - 1);
  if ((Comment == 0) || (CodeEnd == std::string::npos)) {
    return Text;
  }

  return Text.substr (0, CodeEnd + 1) + " " + Text.substr (Comment);
}

///
/// Undoes the one line split 0.72 makes on EDK II's DEBUG calls: without
/// indent_func_call_edk2_style it breaks "DEBUG ((" after the first
/// parenthesis and "));" after the first closing one. Where the original
/// has the unbroken line, the two halves of the output are joined again,
/// so that the lines line up; the joined line is then an ordinary
/// continuation line. Output and original are walked in step.
///
std::vector<std::string>
JoinSplitDoubleParentheses (
  const std::vector<std::string>  &Original,
  const std::vector<std::string>  &Lines
  )
{
  std::vector<std::string>  Joined;
  size_t                    Source = 0;

  for (size_t Index = 0; Index < Lines.size (); Index++, Source++) {
    const std::string  &Line = Lines[Index];
    std::string        Was   = Source < Original.size () ? WithoutLeadingBlanks (Original[Source]) : std::string ();
    if (Index + 1 < Lines.size ()) {
      std::string  Next = WithoutLeadingBlanks (Lines[Index + 1]);
      if (!Line.empty () && (Line.back () == '(') && (Next == "(") &&
          (Was.size () >= 2) && (Was.compare (Was.size () - 2, 2, "((") == 0))
      {
        Joined.push_back (Line + "(");
        Index++;
        continue;
      }

      if ((WithoutLeadingBlanks (Line) == ")") && !Next.empty () && (Next[0] == ')') && (Was.rfind ("))", 0) == 0)) {
        Joined.push_back (Line + Next);
        Index++;
        continue;
      }
    }

    Joined.push_back (Line);
  }

  return Joined;
}

} // namespace

int
main (int Argc, char **Argv)
{
  if (Argc != 3) {
    std::cerr << "usage: FormatCompare ORIGINAL FORMATTED\n";
    return 2;
  }

  bool                      OkOriginal;
  bool                      OkFormatted;
  std::vector<std::string>  Original  = ReadLines (Argv[1], OkOriginal);
  std::vector<std::string>  Formatted = JoinSplitDoubleParentheses (Original, ReadLines (Argv[2], OkFormatted));

  if (!OkOriginal || !OkFormatted) {
    std::cerr << "FormatCompare: cannot read " << (OkOriginal ? Argv[2] : Argv[1]) << "\n";
    return 2;
  }

  if (Original.size () != Formatted.size ()) {
    std::cout << Argv[1] << ": uncrustify makes " << Formatted.size () << " lines of its "
              << Original.size () << " (lines joined or split)\n";
    return 1;
  }

  std::vector<bool>  Inside      = StartsInsideParentheses (Original);
  size_t             Faults      = 0;
  size_t             Tolerated   = 0;
  bool               TypedefHead = false;

  for (size_t Index = 0; Index < Original.size (); Index++) {
    //
    // The head of a typedef written as a bare "typedef" line: the lines
    // after it up to the one that opens the parameter list or ends the
    // declaration (a function-pointer typedef's return type, or the type
    // and name of a typedef of a struct declared elsewhere), which 0.72
    // indents.
    //
    bool  InTypedefHead = TypedefHead;
    if (WithoutLeadingBlanks (Original[Index]) == "typedef") {
      TypedefHead = true;
    } else if (TypedefHead && (Original[Index].find_first_of ("(;{") != std::string::npos)) {
      TypedefHead = false;
    }

    if (Original[Index] == Formatted[Index]) {
      continue;
    }

    bool  Continuation = Inside[Index] || InTypedefHead;
    if (Continuation && (ContinuationText (Original[Index]) == ContinuationText (Formatted[Index]))) {
      Tolerated++;
      continue;
    }

    std::cout << Argv[1] << ":" << Index + 1 << ": expected: " << Formatted[Index] << "\n";
    Faults++;
  }

  if (Tolerated != 0) {
    std::cerr << Argv[1] << ": " << Tolerated << " continuation line(s) indented differently by this uncrustify (tolerated)\n";
  }

  return Faults == 0 ? 0 : 1;
}
