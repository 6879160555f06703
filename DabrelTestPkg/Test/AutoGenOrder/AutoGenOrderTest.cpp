/** @file
  The start-up lists of the firmware image DabrelDxe, as the build generated
  them: its AutoGen.c (path in DABREL_DXE_AUTOGEN; tools/test.sh builds
  DabrelPkg DEBUG and sets it).

  The order is not written anywhere by hand: BaseTools derives it from the
  library classes each library instance declares. This test reads what the
  build made of those declarations, so a change of an INF that reorders the
  constructors, changes the kind of one, or adds an unload handler fails
  here. The checker is also run over deliberately broken copies of the same
  file, to show that it rejects each kind of change.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Kind {
  Dxe,      ///< (ImageHandle, SystemTable) -> EFI_STATUS, ASSERT_EFI_ERROR
  Base      ///< () -> RETURN_STATUS, ASSERT_RETURN_ERROR
};

struct Call {
  std::string    Function;
  Kind           CallKind;
  bool operator== (const Call &Other) const { return Function == Other.Function && CallKind == Other.CallKind; }
};

std::ostream &
operator<< (std::ostream &Os, const Call &C)
{
  return Os << C.Function << (C.CallKind == Kind::Dxe ? " (DXE)" : " (base)");
}

const std::vector<Call>  ExpectedConstructors = {
  { "DebugHookConstructor",                Kind::Dxe  },
  { "DebugMaskConstructor",                Kind::Dxe  },
  { "DebugUartConstructor",                Kind::Base },
  { "DebugOutputConstructor",              Kind::Dxe  },
  { "UefiBootServicesTableLibConstructor", Kind::Dxe  },
  { "DabrelLibConstructor",                Kind::Base },
};

const std::vector<Call>  ExpectedDestructors = {
  { "DebugMaskDestructor", Kind::Dxe },
};

/// The body of the function Name defined in Text, or "" when absent.
std::string
Body (const std::string &Text, const std::string &Name)
{
  std::regex   Head ("\\n" + Name + "\\s*\\(([^)]*)\\)\\s*\\{");
  std::smatch  M;

  if (!std::regex_search (Text, M, Head)) {
    return "";
  }

  size_t  Start = (size_t)(M.position (0) + M.length (0));
  int     Depth = 1;

  for (size_t Index = Start; Index < Text.size (); Index++) {
    Depth += Text[Index] == '{' ? 1 : Text[Index] == '}' ? -1 : 0;
    if (Depth == 0) {
      return Text.substr (Start, Index - Start);
    }
  }

  return "";
}

/// The declared kind of Function (its prototype in Text).
bool
DeclaredKind (const std::string &Text, const std::string &Function, Kind &Out)
{
  std::regex   Proto ("(EFI_STATUS|RETURN_STATUS)\\s+EFIAPI\\s+" + Function + "\\s*\\(([^)]*)\\)\\s*;");
  std::smatch  M;

  if (!std::regex_search (Text, M, Proto)) {
    return false;
  }

  bool  Dxe = M[1] == "EFI_STATUS" && std::regex_search (M[2].str (), std::regex ("EFI_HANDLE[^,]*,\\s*IN\\s+EFI_SYSTEM_TABLE"));
  bool  Base = M[1] == "RETURN_STATUS" && std::regex_match (M[2].str (), std::regex ("\\s*VOID\\s*"));

  if (!Dxe && !Base) {
    return false;
  }

  Out = Dxe ? Kind::Dxe : Kind::Base;
  return true;
}

///
/// The calls of a generated constructor or destructor list. Each must be
/// "Status = F (ImageHandle, SystemTable); ASSERT_EFI_ERROR (Status);" or
/// "Status = F (); ASSERT_RETURN_ERROR (Status);", with nothing else in the
/// list but the declaration of Status.
///
std::vector<Call>
ListCalls (const std::string &ListBody, std::vector<std::string> &Problems, const std::string &ListName)
{
  static const std::regex  Statement (
                             "Status\\s*=\\s*(\\w+)\\s*\\(([^)]*)\\)\\s*;\\s*(ASSERT_EFI_ERROR|ASSERT_RETURN_ERROR)\\s*\\(\\s*Status\\s*\\)\\s*;"
                             );
  std::vector<Call>        Calls;
  std::string              Rest = std::regex_replace (ListBody, std::regex ("EFI_STATUS\\s+Status\\s*;"), "");

  for (std::sregex_iterator It (ListBody.begin (), ListBody.end (), Statement), End; It != End; ++It) {
    const std::smatch  &M   = *It;
    bool               Dxe  = std::regex_match (M[2].str (), std::regex ("\\s*ImageHandle\\s*,\\s*SystemTable\\s*"));
    bool               Base = std::regex_match (M[2].str (), std::regex ("\\s*"));

    if (!Dxe && !Base) {
      Problems.push_back (ListName + ": " + M[1].str () + " is called with (" + M[2].str () + ")");
    } else if ((M[3] == "ASSERT_EFI_ERROR") != Dxe) {
      Problems.push_back (ListName + ": " + M[1].str () + " is called as one kind and tested as the other");
    }

    Calls.push_back ({ M[1].str (), Dxe ? Kind::Dxe : Kind::Base });
  }

  Rest = std::regex_replace (Rest, Statement, "");
  if (Rest.find_first_not_of (" \t\r\n") != std::string::npos) {
    Problems.push_back (ListName + " holds more than the list's calls: " + Rest);
  }

  return Calls;
}

template <typename T>
std::string
Show (const std::vector<T> &Items)
{
  std::ostringstream  Os;

  for (const T &Item : Items) {
    Os << "\n    " << Item;
  }

  return Os.str ();
}

/// Every way Text differs from the start-up lists DabrelDxe must have.
std::vector<std::string>
Check (const std::string &Text)
{
  std::vector<std::string>  Problems;

  std::vector<Call>  Constructors = ListCalls (Body (Text, "ProcessLibraryConstructorList"), Problems, "constructor list");
  std::vector<Call>  Destructors  = ListCalls (Body (Text, "ProcessLibraryDestructorList"), Problems, "destructor list");

  if (Constructors != ExpectedConstructors) {
    Problems.push_back ("constructor list is" + Show (Constructors) + "\n  expected" + Show (ExpectedConstructors));
  }

  if (Destructors != ExpectedDestructors) {
    Problems.push_back ("destructor list is" + Show (Destructors) + "\n  expected" + Show (ExpectedDestructors));
  }

  for (const std::vector<Call> *List : { &Constructors, &Destructors }) {
    for (const Call &C : *List) {
      Kind  Declared;

      if (!DeclaredKind (Text, C.Function, Declared)) {
        Problems.push_back (C.Function + " has no prototype of either kind");
      } else if (Declared != C.CallKind) {
        Problems.push_back (C.Function + " is declared as one kind and called as the other");
      }
    }
  }

  std::string  Entry = Body (Text, "ProcessModuleEntryPointList");

  if (!std::regex_match (Entry, std::regex ("\\s*return\\s+DabrelDxeEntryPoint\\s*\\(\\s*ImageHandle\\s*,\\s*SystemTable\\s*\\)\\s*;\\s*"))) {
    Problems.push_back ("entry list is not exactly DabrelDxeEntryPoint: " + Entry);
  }

  struct {
    const char    *Name;
    const char    *Type;
  } Settings[] = {
    { "_gUefiDriverRevision",     "UINT32" },
    { "_gDriverUnloadImageCount", "UINT8"  },
  };

  for (auto &S : Settings) {
    std::smatch  M;
    std::regex   Definition (std::string ("const\\s+") + S.Type + "\\s+" + S.Name + "\\s*=\\s*(0x[0-9A-Fa-f]+|[0-9]+)U?\\s*;");

    if (!std::regex_search (Text, M, Definition)) {
      Problems.push_back (std::string (S.Name) + " is not defined");
    } else if (std::stoull (M[1].str (), nullptr, 0) != 0) {
      Problems.push_back (std::string (S.Name) + " is " + M[1].str () + ", not 0");
    }
  }

  return Problems;
}

std::string
GeneratedText ()
{
  const char  *Path = std::getenv ("DABREL_DXE_AUTOGEN");

  if ((Path == nullptr) || (*Path == 0)) {
    ADD_FAILURE () << "DABREL_DXE_AUTOGEN does not name the AutoGen.c of a DabrelDxe build (tools/test.sh sets it)";
    return "";
  }

  std::ifstream  In (Path);
  std::ostringstream  Text;

  if (!In) {
    ADD_FAILURE () << "cannot read " << Path;
    return "";
  }

  Text << In.rdbuf ();
  return Text.str ();
}

} // namespace

TEST (AutoGenOrder, GeneratedListsAreThoseOfTheImage) {
  std::string  Text = GeneratedText ();

  ASSERT_FALSE (Text.empty ());
  std::vector<std::string>  Problems = Check (Text);

  EXPECT_TRUE (Problems.empty ()) << Show (Problems);
}

TEST (AutoGenOrder, CheckerRejectsEveryKindOfChange) {
  std::string  Text = GeneratedText ();

  ASSERT_FALSE (Text.empty ());

  //
  // Each change must be reported by the check that looks for it: Problem is
  // a piece of that check's text. The swap keeps both calls with their own
  // assertion kind, so that only the order check can see it.
  //
  const std::string  Hook = "Status = DebugHookConstructor (ImageHandle, SystemTable);";
  const std::string  Mask = "Status = DebugMaskConstructor (ImageHandle, SystemTable);";

  struct {
    const char    *Change;
    std::string   From;
    std::string   To;
    const char    *Problem;
  } Cases[] = {
    { "two constructors swapped",             Hook, Mask, "constructor list is" },
    { "last constructor first",
      "  Status = DebugHookConstructor (ImageHandle, SystemTable);",
      "  Status = DabrelLibConstructor ();\n  ASSERT_RETURN_ERROR (Status);\n  Status = DebugHookConstructor (ImageHandle, SystemTable);",
      "constructor list is" },
    { "a constructor tested as the other kind",
      "Status = DabrelLibConstructor ();\n  ASSERT_RETURN_ERROR (Status);",
      "Status = DabrelLibConstructor ();\n  ASSERT_EFI_ERROR (Status);",
      "DabrelLibConstructor is called as one kind and tested as the other" },
    { "a constructor missing",
      "  Status = UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);\n  ASSERT_EFI_ERROR (Status);\n",
      "",
      "constructor list is" },
    { "a second destructor",
      "  Status = DebugMaskDestructor (ImageHandle, SystemTable);\n  ASSERT_EFI_ERROR (Status);\n",
      "  Status = DebugMaskDestructor (ImageHandle, SystemTable);\n  ASSERT_EFI_ERROR (Status);\n  Status = DebugHookConstructor (ImageHandle, SystemTable);\n  ASSERT_EFI_ERROR (Status);\n",
      "destructor list is" },
    { "another entry point",
      "return DabrelDxeEntryPoint (ImageHandle, SystemTable);",
      "return OtherEntryPoint (ImageHandle, SystemTable);",
      "entry list is not exactly DabrelDxeEntryPoint" },
    { "a required UEFI revision",
      "_gUefiDriverRevision = 0x00000000U;",
      "_gUefiDriverRevision = 0x00020046U;",
      "_gUefiDriverRevision is" },
    { "an unload handler",
      "_gDriverUnloadImageCount = 0U;",
      "_gDriverUnloadImageCount = 1U;",
      "_gDriverUnloadImageCount is" },
  };

  for (auto &C : Cases) {
    std::string  Broken = Text;
    size_t       At     = Broken.find (C.From);

    ASSERT_NE (At, std::string::npos) << C.Change << ": the generated file no longer has the text this case changes";
    Broken.replace (At, C.From.size (), C.To);
    if (C.From == Hook) {
      //
      // The swap: the second call becomes the first one's.
      //
      At = Broken.find (Mask, At + C.To.size ());
      ASSERT_NE (At, std::string::npos) << C.Change;
      Broken.replace (At, Mask.size (), Hook);
    }

    std::vector<std::string>  Problems = Check (Broken);
    bool                      Named    = false;

    for (const std::string &P : Problems) {
      Named = Named || (P.find (C.Problem) != std::string::npos);
    }

    EXPECT_TRUE (Named) << C.Change << " was not reported as '" << C.Problem << "'; reported:" << Show (Problems);
  }
}

int
main (int argc, char *argv[])
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
