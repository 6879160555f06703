/** @file
  qemu-judge: a run's files (Run) and the text helpers of the problems.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "Judge.hpp"

namespace judge {
namespace {
// Undo the checker's escapes: \r, \n, \\ and \xNN.
std::string
Unescape (
  const std::string  &text,
  bool               *ok
  )
{
  // Clears *ok on a bad escape and leaves it alone otherwise, so the caller's initial value stands
  // for well-formed text.
  std::string  bytes;

  for (size_t at = 0; at < text.size (); at++) {
    if (text[at] != '\\') {
      bytes += text[at];
      continue;
    }

    // A backslash that ends the text gets '\0' here, which matches no escape, so it is handled as
    // a bad one without reading past the end.
    const char  next = at + 1 < text.size () ? text[at + 1] : '\0';
    if ((next == 'r') || (next == 'n') || (next == '\\')) {
      bytes += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
      at++;
    } else if ((next == 'x') && (at + 3 < text.size ()) && std::isxdigit (static_cast<unsigned char>(text[at + 2])) &&
               std::isxdigit (static_cast<unsigned char>(text[at + 3])))
    {
      // For "\x0D" the two digits at at + 2 give the byte 13; adding 3, and then the loop's own
      // step, passes all four characters.
      bytes += static_cast<char>(std::stoul (text.substr (at + 2, 2), nullptr, 16));
      at    += 3;
    } else {
      *ok    = false;
      // A bad escape keeps its backslash and consumes nothing more: "\q" stays "\q", with *ok
      // false.
      bytes += '\\';
    }
  }

  return bytes;
}
}  // namespace

// A file that can't be opened reads as an empty string; only FOUND, which may be null, tells it
// from an empty file. Binary mode keeps carriage returns and raw UART bytes as they are.
std::string
ReadFile (
  const std::string  &path,
  bool               *found
  )
{
  std::ifstream  in (path, std::ios::binary);

  if (found != nullptr) {
    *found = static_cast<bool>(in);
  }

  return std::string (std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the log from disk and drops one trailing carriage return from each line, so that patterns
// anchored with $ match. A missing debug.log leaves no lines.
Run::Run (
  std::string  dir
  ) : mDir (std::move (dir))
{
  std::istringstream  log (ReadFile (mDir + "/debug.log"));

  for (std::string line; std::getline (log, line);) {
    if (!line.empty () && (line.back () == '\r')) {
      line.pop_back ();
    }

    mLines.push_back (line);
  }

  Parse ();
}

// A run over lines already in hand, such as a single boot's share of a log. A file not in FILES is
// still read from DIR, so that boot sees the whole run's files.
Run::Run (
  std::string                         dir,
  std::vector<std::string>            lines,
  std::map<std::string, std::string>  files
  ) : mDir (std::move (dir)), mLines (std::move (lines)), mFiles (std::move (files))
{
  Parse ();
}

bool
Run::Layout (
  dabrel::BoardLayout  *layout,
  std::string          *why
  ) const
{
  bool               found = false;
  const std::string  text  = File ("layout.dsc.inc", &found);

  if (!found) {
    *why = "the run has no board layout (" + mDir + "/layout.dsc.inc, which tools/qemu-boot.sh copies in)";
    return false;
  }

  // The parser's own reason is read on the right-hand side before *why is overwritten, so the
  // message keeps it after the path.
  if (!dabrel::ParseBoardLayout (text, layout, why)) {
    *why = "the run's board layout " + mDir + "/layout.dsc.inc: " + *why;
    return false;
  }

  return true;
}

// Each call on a run whose layout is missing or unreadable adds the problem to P, so callers only
// need to test the result.
std::optional<dabrel::BoardLayout>
RunLayout (
  const Run  &run,
  Problems   *p
  )
{
  dabrel::BoardLayout  layout;
  std::string          why;

  if (!run.Layout (&layout, &why)) {
    p->push_back (why);
    return std::nullopt;
  }

  return layout;
}

// INDEX counts from 0 and the port names from 1: index 0 is COM1, and its file com1.log.
std::string
PortName (
  size_t  index
  )
{
  return "COM" + std::to_string (index + 1);
}

std::string
PortFile (
  size_t  index
  )
{
  return "com" + std::to_string (index + 1) + ".log";
}

// Needs mLines filled, so both constructors call it last. Lines with neither prefix are left to
// the searches over mLines.
void
Run::Parse (
  )
{
  for (const std::string &line : mLines) {
    if (line.rfind ("DABREL-MSG ", 0) == 0) {
      ParseProducer (line);
    } else if (line.rfind ("DABREL-HOOK ", 0) == 0) {
      ParseHook (line);
    }
  }
}

// "DABREL-MSG <level> <phase> <text>": two fields, one blank after each,
// and the text is the rest of the line, so that its own blanks stay as
// they are.
void
Run::ParseProducer (
  const std::string  &line
  )
{
  Message  m;
  char     level[9] = { };
  int      text     = -1;

  // The prefix is 11 characters long. %n stores how far the scan got and isn't counted in the
  // result, hence 2. In "DABREL-MSG 80000000 1 hi" it stores 10, so line[21] must be the blank and
  // the text starts at 22. An empty text is accepted, a missing blank is not.
  if ((std::sscanf (line.c_str () + 11, "%8[0-9a-fA-F] %u%n", level, &m.phase, &text) != 2) ||
      (text < 0) || (m.phase > 2) || (line.size () <= 11u + text) || (line[11 + text] != ' '))
  {
    mMalformed.push_back (line);
    return;
  }

  m.level = static_cast<uint32_t>(std::stoul (level, nullptr, 16));
  m.text  = Unescape (line.substr (11 + text + 1), &m.escape_ok);
  mProducer.push_back (m);
}

// "DABREL-HOOK <length> <text>".
void
Run::ParseHook (
  const std::string  &line
  )
{
  Message       m;
  const size_t  blank = line.find (' ', 12);

  // The search starts after the 12-character prefix. The length is kept as reported and isn't
  // compared with the text here.
  if ((blank == std::string::npos) || (std::sscanf (line.c_str () + 12, "%u", &m.length) != 1)) {
    mMalformed.push_back (line);
    return;
  }

  m.text = Unescape (line.substr (blank + 1), &m.escape_ok);
  mHook.push_back (m);
}

// Files handed to the constructor take precedence over those of the same name in the run's
// directory.
std::string
Run::File (
  const std::string  &name,
  bool               *found
  ) const
{
  const auto  given = mFiles.find (name);

  if (given != mFiles.end ()) {
    if (found != nullptr) {
      *found = true;
    }

    return given->second;
  }

  return ReadFile (mDir + "/" + name, found);
}

// Returns the first match. A missing key or settings file gives "?", which differs from a key set
// to nothing; the "=" keeps a key from matching a longer one that starts with it.
std::string
Run::Setting (
  const std::string  &key
  ) const
{
  std::istringstream  settings (File ("settings"));

  for (std::string line; std::getline (settings, line);) {
    if (line.rfind (key + "=", 0) == 0) {
      return line.substr (key.size () + 1);
    }
  }

  return "?";
}

std::string
Run::Word (
  const std::string  &name
  ) const
{
  return WithoutLineEnd (File (name));
}

// The first matching line wins. The result is the first capture group if PATTERN has one,
// otherwise the whole match.
std::optional<std::string>
Run::Find (
  const std::string  &pattern
  ) const
{
  const std::regex  re (pattern);
  std::smatch       match;

  for (const std::string &line : mLines) {
    if (std::regex_search (line, match, re)) {
      return match.size () > 1 ? match[1].str () : match[0].str ();
    }
  }

  return std::nullopt;
}

// Returns a line number counted from 1, so that 0 can mean the module was never loaded. The blank
// before the name keeps "Dxe" from matching "DabrelDxe.efi".
size_t
Run::LoadLine (
  const std::string  &module
  ) const
{
  for (size_t i = 0; i < mLines.size (); i++) {
    if ((mLines[i].rfind ("Loading driver at ", 0) == 0) &&
        (mLines[i].size () >= module.size () + 5) && (mLines[i].find (" " + module + ".efi") != std::string::npos))
    {
      return i + 1;
    }
  }

  return 0;
}

// "PASS", "FAIL", or empty when the check was not reported. NAME goes into a regular expression,
// so special characters in it act as such.
std::string
Run::Check (
  const std::string  &name
  ) const
{
  return Find ("^DABREL-CHECK: (PASS|FAIL) " + name + ": ").value_or ("");
}

namespace {
// TEXT (a capture of Run::Find) as a hex number, or nullopt.
std::optional<uint64_t>
HexOf (
  const std::optional<std::string>  &text
  )
{
  if (!text) {
    return std::nullopt;
  }

  // Base 16 accepts the "0x" that the patterns capture along with the digits.
  return std::stoull (*text, nullptr, 16);
}
}  // namespace

std::optional<uint64_t>
Run::Reported (
  const std::string  &image
  ) const
{
  return HexOf (Find ("^DABREL-MASK: instance [0-9]+, " + image + ": reports (0x[0-9A-Fa-f]+) "));
}

// Requires exactly eight digits up to the end of the line, so a cut or garbled line counts as no
// report.
std::optional<uint64_t>
Run::PhaseMask (
  unsigned  phase
  ) const
{
  return HexOf (Find ("^DABREL-PHASE: " + std::to_string (phase) + " mask (0x[0-9A-Fa-f]{8})$"));
}

std::string
Run::Source (
  const std::string  &name
  ) const
{
  return Find ("^DABREL-SOURCE: " + name + " ([^ ]+)").value_or ("");
}

// Eight digits is a minimum: 0x1F gives 0x0000001f, and a value above 32 bits prints more.
std::string
Hex32 (
  uint64_t  value
  )
{
  char  text[16];

  std::snprintf (text, sizeof (text), "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}


// Every text of TEXTS occurs in HAYSTACK, each after the one before it.
// Returns the first one missing, or nullopt.
std::optional<std::string>
MissingInOrder (
  const std::string               &haystack,
  const std::vector<std::string>  &texts
  )
{
  size_t  at = 0;

  for (const std::string &text : texts) {
    if (text.empty ()) {
      continue;
    }

    const size_t  found = haystack.find (text, at);
    if (found == std::string::npos) {
      return text;
    }

    // Continuing after the match keeps one occurrence from serving twice: "ab" then "b" is not
    // satisfied by "ab" alone.
    at = found + text.size ();
  }

  return std::nullopt;
}

std::string
Printable (
  const std::string  &bytes
  )
{
  std::string  text;

  // Unsigned, so that byte 0x80 prints as \x80 rather than as a sign-extended int.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if ((c < 0x20) || (c > 0x7E)) {
      char  e[8];
      std::snprintf (e, sizeof (e), "\\x%02x", c);
      text += e;
    } else {
      text += static_cast<char>(c);
    }
  }

  return text;
}

// Where two byte strings first differ, for a message.
std::string
FirstDifference (
  const std::string  &want,
  const std::string  &got
  )
{
  size_t  at = 0;

  // Stops at the shorter string's end if it is a prefix of the other: "abc" against "ab" gives
  // byte 2, expected 'c', found ''. substr accepts a start equal to the size.
  while (at < want.size () && at < got.size () && want[at] == got[at]) {
    at++;
  }

  return "first difference at byte " + std::to_string (at) + " of " + std::to_string (want.size ()) + " expected, " +
         std::to_string (got.size ()) + " on the port (expected '" + Printable (want.substr (at, 40)) + "', found '" +
         Printable (got.substr (at, 40)) + "')";
}

std::string
WithoutLineEnd (
  std::string  line
  )
{
  // Strips every trailing line end, not just one; those inside the text stay.
  while (!line.empty () && (line.back () == '\n' || line.back () == '\r')) {
    line.pop_back ();
  }

  return line;
}

// TEXT (a transcript, or a file the Shell wrote) without carriage returns.
std::string
WithoutCarriageReturns (
  std::string  text
  )
{
  text.erase (std::remove (text.begin (), text.end (), '\r'), text.end ());
  return text;
}


// Prints FAIL's text and then each problem indented. The result, 0 for a pass and 1 otherwise,
// follows the convention of exit statuses.
int
Verdict (
  const Problems     &problems,
  const std::string  &pass,
  const std::string  &fail
  )
{
  if (problems.empty ()) {
    std::printf ("%s\n", pass.c_str ());
    return 0;
  }

  std::printf ("%s\n", fail.c_str ());
  for (const std::string &problem : problems) {
    std::printf ("    %s\n", problem.c_str ());
  }

  return 1;
}

// BOOT counts from 0 and is printed from 1, so problems of the boot after the reboot read "boot 2:
// ".
void
AddBootProblems (
  size_t          boot,
  const Problems  &own,
  Problems        *p
  )
{
  for (const std::string &problem : own) {
    p->push_back ("boot " + std::to_string (boot + 1) + ": " + problem);
  }
}
}  // namespace judge
