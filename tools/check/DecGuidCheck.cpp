/** @file
  Checks that the GUIDs a package declares are its own.

  A DEC file declares GUIDs by C name under [Guids], [Protocols] and [Ppis]
  (with any architecture or Private modifier), as
    gName = { 0x12345678, 0x1234, 0x1234, { 0x12, ... 8 bytes } }
  and its own PACKAGE_GUID in [Defines] in registry format. A package must
  neither declare again a C name that another package already declares
  (two declarations of one name, which BaseTools takes from whichever DEC a
  module lists) nor reuse a value another package declares under any name
  (two names for one interface, or a GUID copied by mistake), as EDK II's
  CI GuidCheck demands of its own packages.

  Usage: DecGuidCheck PACKAGE.dec... --against TREE.dec...
  Every GUID of the PACKAGE files is compared with every GUID of the TREE
  files and of the other PACKAGE files. Prints one line per repeat,
  "FILE:LINE: ..."; exit status 1 when there is one, 2 on bad usage or a
  file that cannot be read.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Declaration {
  std::string    File;
  size_t         Line;
  std::string    Name;      ///< C name, or "PACKAGE_GUID".
  std::string    Value;     ///< Canonical registry form, upper case.
};

/// The canonical text of a GUID given as its eleven fields.
std::string
Canonical (const std::vector<unsigned long long> &F)
{
  char  Text[40];

  std::snprintf (
    Text,
    sizeof (Text),
    "%08llX-%04llX-%04llX-%02llX%02llX-%02llX%02llX%02llX%02llX%02llX%02llX",
    F[0],
    F[1],
    F[2],
    F[3],
    F[4],
    F[5],
    F[6],
    F[7],
    F[8],
    F[9],
    F[10]
    );
  return Text;
}

/// Parse "{ a, b, c, { d0, ..., d7 } }" into its canonical text, or "".
std::string
StructGuid (const std::string &Text)
{
  static const std::regex              Number ("0[xX]([0-9A-Fa-f]+)");
  static const unsigned long long      Limit[] = { 0xFFFFFFFFull, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
  std::vector<unsigned long long>      Fields;

  for (std::sregex_iterator It (Text.begin (), Text.end (), Number), End; It != End; ++It) {
    if ((*It)[1].length () > 8) {
      return "";
    }

    Fields.push_back (std::stoull ((*It)[1].str (), nullptr, 16));
  }

  if (Fields.size () != 11) {
    return "";
  }

  for (size_t Index = 0; Index < Fields.size (); Index++) {
    if (Fields[Index] > Limit[Index]) {
      return "";
    }
  }

  return Canonical (Fields);
}

/// Parse a registry-format GUID into its canonical text, or "".
std::string
RegistryGuid (const std::string &Text)
{
  static const std::regex  Registry (
                             "([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})-"
                             "([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})"
                             );
  std::smatch              M;

  if (!std::regex_match (Text, M, Registry)) {
    return "";
  }

  std::vector<unsigned long long>  Fields;

  for (size_t Index = 1; Index < M.size (); Index++) {
    Fields.push_back (std::stoull (M[Index].str (), nullptr, 16));
  }

  return Canonical (Fields);
}

/// True when a section header names only GUID-declaring sections.
bool
GuidSection (const std::string &Header)
{
  static const std::regex  Item ("\\s*(Guids|Protocols|Ppis)(\\.[A-Za-z0-9_]+)*\\s*", std::regex::icase);
  size_t                   Start = 0;

  while (true) {
    size_t  Comma = Header.find (',', Start);

    if (!std::regex_match (Header.substr (Start, Comma == std::string::npos ? std::string::npos : Comma - Start), Item)) {
      return false;
    }

    if (Comma == std::string::npos) {
      return true;
    }

    Start = Comma + 1;
  }
}

/// The GUID declarations of one DEC file; false when it cannot be read.
/// An entry whose value cannot be read counts in Unreadable.
bool
ReadDec (const std::string &File, std::vector<Declaration> &Out, size_t &Unreadable, bool Report)
{
  std::ifstream            In (File);
  static const std::regex  SectionLine ("^\\s*\\[([^\\]]*)\\]");
  static const std::regex  GuidLine ("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*(\\{.*\\})\\s*$");
  static const std::regex  PackageGuidLine ("^\\s*PACKAGE_GUID\\s*=\\s*([0-9A-Fa-f-]+)\\s*$");
  std::string              Line;
  std::string              Section;
  size_t                   Number = 0;

  if (!In) {
    return false;
  }

  while (std::getline (In, Line)) {
    Number++;
    size_t  Hash = Line.find ('#');

    if (Hash != std::string::npos) {
      Line.erase (Hash);
    }

    std::smatch  M;

    if (std::regex_search (Line, M, SectionLine)) {
      Section = M[1].str ();
      continue;
    }

    if ((Section == "Defines") && std::regex_match (Line, M, PackageGuidLine)) {
      std::string  Value = RegistryGuid (M[1].str ());

      if (!Value.empty ()) {
        Out.push_back ({ File, Number, "PACKAGE_GUID", Value });
      }

      continue;
    }

    if (GuidSection (Section) && std::regex_match (Line, M, GuidLine)) {
      std::string  Value = StructGuid (M[2].str ());

      if (Value.empty ()) {
        if (Report) {
          std::cout << File << ":" << Number << ": " << M[1].str () << " has no readable GUID value\n";
          Unreadable++;
        }

        continue;
      }

      Out.push_back ({ File, Number, M[1].str (), Value });
    }
  }

  return true;
}

std::string
Where (const Declaration &D)
{
  return D.File + ":" + std::to_string (D.Line);
}

} // namespace

int
main (
  int   Argc,
  char  **Argv
  )
{
  std::vector<std::string>  Package;
  std::vector<std::string>  Tree;
  bool                      Against = false;

  for (int Index = 1; Index < Argc; Index++) {
    std::string  Arg = Argv[Index];

    if (Arg == "--against") {
      Against = true;
    } else {
      (Against ? Tree : Package).push_back (Arg);
    }
  }

  if (Package.empty () || !Against || Tree.empty ()) {
    std::cerr << "usage: DecGuidCheck PACKAGE.dec... --against TREE.dec...\n";
    return 2;
  }

  std::vector<Declaration>  Ours;
  std::vector<Declaration>  Theirs;
  size_t                    Problems = 0;

  //
  // Both lists are complete before any address is taken into the maps below.
  //
  for (const std::string &File : Package) {
    if (!ReadDec (File, Ours, Problems, true)) {
      std::cerr << File << ": cannot be read\n";
      return 2;
    }
  }

  for (const std::string &File : Tree) {
    if (!ReadDec (File, Theirs, Problems, false)) {
      std::cerr << File << ": cannot be read\n";
      return 2;
    }
  }

  //
  // Each of our declarations against the tree's and against the ones of our
  // files that come before it.
  //
  std::multimap<std::string, const Declaration *>  ByName;
  std::multimap<std::string, const Declaration *>  ByValue;

  for (const Declaration &D : Theirs) {
    ByName.insert ({ D.Name, &D });
    ByValue.insert ({ D.Value, &D });
  }

  for (const Declaration &D : Ours) {
    if (D.Name != "PACKAGE_GUID") {
      auto  Range = ByName.equal_range (D.Name);

      for (auto It = Range.first; It != Range.second; ++It) {
        std::cout << Where (D) << ": " << D.Name << " is declared again; " << Where (*It->second) << " declares it\n";
        Problems++;
      }
    }

    auto  Range = ByValue.equal_range (D.Value);

    for (auto It = Range.first; It != Range.second; ++It) {
      if ((It->second->Name == D.Name) && (D.Name != "PACKAGE_GUID")) {
        continue;       // reported above as a repeated name
      }

      std::cout << Where (D) << ": " << D.Name << " {" << D.Value << "} repeats the value of " << It->second->Name << ", "
                << Where (*It->second) << "\n";
      Problems++;
    }

    if (D.Name != "PACKAGE_GUID") {
      ByName.insert ({ D.Name, &D });
    }

    ByValue.insert ({ D.Value, &D });
  }

  return Problems == 0 ? 0 : 1;
}
