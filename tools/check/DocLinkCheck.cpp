/** @file
  Checks the links of the repository's Markdown pages, as a reader follows
  them.

  Every link of a page, [text](target) or ![text](target) outside code
  (fenced blocks and `spans`), and every src="..." or href="..." of HTML
  in it, that has no scheme (http:, https:, mailto:) must name a file or
  folder that exists, relative to the page; a #fragment must name a heading
  of the page it leads to (the heading's anchor as GitHub makes it: lower
  case, punctuation dropped, blanks as hyphens, -1, -2, ... on repeats) or
  an id="..." there. With --front PAGE, every other page given must be
  linked from PAGE itself, so that a reader of the front page reaches each.

  Usage: DocLinkCheck [--front PAGE.md] PAGE.md...
  A page given as PAGE.md=COPY is read from the file COPY and checked as
  if it stood at PAGE.md (for a changed copy of a page, without writing
  into the repository). Prints one line per problem, "PAGE:LINE: ...";
  exit status 1 when there is one, 2 on bad usage or a page that cannot
  be read.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Link {
  size_t         Line;
  std::string    Target;
};

struct Page {
  std::string              Path;
  std::vector<Link>        Links;
  std::set<std::string>    Anchors;
};

std::string
Directory (
  const std::string  &Path
  )
{
  const size_t  Slash = Path.rfind ('/');

  return (Slash == std::string::npos) ? "." : Path.substr (0, Slash);
}

/// Path with "." and "name/.." steps taken out, for comparing page names.
std::string
Normal (
  const std::string  &Path
  )
{
  std::vector<std::string>  Parts;
  size_t                    At = 0;

  while (At <= Path.size ()) {
    const size_t       Slash = Path.find ('/', At);
    const std::string  Part  = Path.substr (At, (Slash == std::string::npos) ? std::string::npos : Slash - At);

    if ((Part == "..") && !Parts.empty () && (Parts.back () != "..")) {
      Parts.pop_back ();
    } else if (!Part.empty () && (Part != ".")) {
      Parts.push_back (Part);
    }

    if (Slash == std::string::npos) {
      break;
    }

    At = Slash + 1;
  }

  std::string  Out;

  for (const std::string &P : Parts) {
    Out += (Out.empty () ? "" : "/") + P;
  }

  return Out;
}

/// The anchor GitHub gives a heading's text.
std::string
Slug (
  const std::string  &Heading
  )
{
  std::string  Out;

  for (unsigned char C : Heading) {
    if (std::isalnum (C) || (C == '-') || (C == '_') || (C >= 0x80)) {
      Out += static_cast<char>(std::tolower (C));
    } else if (C == ' ') {
      Out += '-';
    }
  }

  return Out;
}

/// Inline code spans blanked out, so that a link inside one is not read.
std::string
WithoutCode (
  const std::string  &Line
  )
{
  std::string  Out  = Line;
  size_t       Open = 0;

  while ((Open = Out.find ('`', Open)) != std::string::npos) {
    size_t  Run = Out.find_first_not_of ('`', Open) - Open;

    if (Out.find_first_not_of ('`', Open) == std::string::npos) {
      break;
    }

    const size_t  Close = Out.find (std::string (Run, '`'), Open + Run);

    if (Close == std::string::npos) {
      break;
    }

    for (size_t I = Open; I < Close + Run; I++) {
      Out[I] = ' ';
    }

    Open = Close + Run;
  }

  return Out;
}

bool
ReadPage (
  const std::string  &Given,
  Page               &P
  )
{
  const size_t                   Equal = Given.find ('=');
  const std::string              Path  = Given.substr (0, Equal);
  std::ifstream                  In ((Equal == std::string::npos) ? Given : Given.substr (Equal + 1), std::ios::binary);
  std::string                    Line;
  size_t                         Number = 0;
  bool                           Fenced = false;
  std::map<std::string, int>     Seen;
  static const std::regex        MdLink ("!?\\[[^\\]]*\\]\\(\\s*<?([^)\\s>]*)>?(\\s+\"[^\"]*\")?\\s*\\)");
  static const std::regex        HtmlLink ("\\b(?:src|href)=\"([^\"]*)\"");
  static const std::regex        HtmlId ("\\b(?:id|name)=\"([^\"]*)\"");

  if (!In) {
    return false;
  }

  P.Path = Path;
  while (std::getline (In, Line)) {
    Number++;
    if (!Line.empty () && (Line.back () == '\r')) {
      Line.pop_back ();
    }

    const size_t  Start = Line.find_first_not_of (" \t");

    if ((Start != std::string::npos) && ((Line.compare (Start, 3, "```") == 0) || (Line.compare (Start, 3, "~~~") == 0))) {
      Fenced = !Fenced;
      continue;
    }

    if (Fenced) {
      continue;
    }

    if ((Start == 0) && (Line[0] == '#')) {
      size_t       Hashes = Line.find_first_not_of ('#');
      std::string  Text   = (Hashes == std::string::npos) ? "" : Line.substr (Hashes);

      Text = Text.substr (Text.find_first_not_of (' ') == std::string::npos ? Text.size () : Text.find_first_not_of (' '));
      while (!Text.empty () && ((Text.back () == '#') || (Text.back () == ' '))) {
        Text.pop_back ();
      }

      std::string  Anchor = Slug (Text);
      const int    Count  = Seen[Anchor]++;

      if (Count > 0) {
        Anchor += "-" + std::to_string (Count);
      }

      P.Anchors.insert (Anchor);
    }

    const std::string  Text = WithoutCode (Line);

    for (std::sregex_iterator It (Text.begin (), Text.end (), MdLink), End; It != End; ++It) {
      P.Links.push_back ({ Number, (*It)[1].str () });
    }

    for (std::sregex_iterator It (Text.begin (), Text.end (), HtmlLink), End; It != End; ++It) {
      P.Links.push_back ({ Number, (*It)[1].str () });
    }

    for (std::sregex_iterator It (Text.begin (), Text.end (), HtmlId), End; It != End; ++It) {
      P.Anchors.insert ((*It)[1].str ());
    }
  }

  return true;
}

}  // namespace

int
main (
  int   Argc,
  char  *Argv[]
  )
{
  std::string               Front;
  std::vector<std::string>  Paths;

  for (int I = 1; I < Argc; I++) {
    if ((std::string (Argv[I]) == "--front") && (I + 1 < Argc)) {
      Front = Argv[++I];
    } else {
      Paths.push_back (Argv[I]);
    }
  }

  if (Paths.empty ()) {
    std::fprintf (stderr, "usage: DocLinkCheck [--front PAGE.md] PAGE.md...\n");
    return 2;
  }

  if (!Front.empty ()) {
    Paths.push_back (Front);
    Front = Front.substr (0, Front.find ('='));
  }

  std::map<std::string, Page>  Pages;      // by normal path
  std::map<std::string, Page>  Targets;    // pages read only for their anchors

  for (const std::string &Path : Paths) {
    Page  P;

    if (!ReadPage (Path, P)) {
      std::fprintf (stderr, "DocLinkCheck: cannot read %s\n", Path.c_str ());
      return 2;
    }

    Pages[Normal (P.Path)] = P;
  }

  int                    Problems = 0;
  std::set<std::string>  FromFront;

  for (const auto &Entry : Pages) {
    const Page  &P = Entry.second;

    for (const Link &L : P.Links) {
      const std::string  &T = L.Target;

      if (T.empty () || std::regex_search (T, std::regex ("^[A-Za-z][A-Za-z0-9+.-]*:"))) {
        continue;
      }

      const size_t       Hash     = T.find ('#');
      const std::string  File     = T.substr (0, Hash);
      const std::string  Fragment = (Hash == std::string::npos) ? "" : T.substr (Hash + 1);
      const std::string  Resolved = File.empty () ? Entry.first : Normal (Directory (P.Path) + "/" + File);
      struct stat        Info;

      if ((Pages.count (Resolved) == 0) && (stat (Resolved.c_str (), &Info) != 0)) {
        std::printf ("%s:%zu: link to %s: no such file or folder (%s)\n", P.Path.c_str (), L.Line, T.c_str (), Resolved.c_str ());
        Problems++;
        continue;
      }

      if (!Front.empty () && (Entry.first == Normal (Front))) {
        FromFront.insert (Resolved);
      }

      if (Fragment.empty ()) {
        continue;
      }

      const Page  *Target = nullptr;

      if (Pages.count (Resolved) != 0) {
        Target = &Pages[Resolved];
      } else if ((Resolved.size () > 3) && (Resolved.compare (Resolved.size () - 3, 3, ".md") == 0)) {
        if ((Targets.count (Resolved) == 0) && !ReadPage (Resolved, Targets[Resolved])) {
          std::printf ("%s:%zu: link to %s: cannot read %s\n", P.Path.c_str (), L.Line, T.c_str (), Resolved.c_str ());
          Problems++;
          continue;
        }

        Target = &Targets[Resolved];
      } else {
        std::printf ("%s:%zu: link to %s: a fragment of a file that is no Markdown page\n", P.Path.c_str (), L.Line, T.c_str ());
        Problems++;
        continue;
      }

      if (Target->Anchors.count (Fragment) == 0) {
        std::printf ("%s:%zu: link to %s: %s has no heading with the anchor #%s\n", P.Path.c_str (), L.Line, T.c_str (), Resolved.c_str (), Fragment.c_str ());
        Problems++;
      }
    }
  }

  if (!Front.empty ()) {
    for (const auto &Entry : Pages) {
      if ((Entry.first != Normal (Front)) && (FromFront.count (Entry.first) == 0)) {
        std::printf ("%s: not linked from %s\n", Entry.second.Path.c_str (), Front.c_str ());
        Problems++;
      }
    }
  }

  return (Problems == 0) ? 0 : 1;
}
