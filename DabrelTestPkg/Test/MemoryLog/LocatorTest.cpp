/** @file
  The locator variable that names the DXE memory log for an OS: set once
  per boot, volatile, with the log's address; when the variable service is
  not up yet, by one event once it can write, never by a message; never
  again from inside the variable driver's own messages.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "MemoryLogTest.hpp"

extern "C" {
#include <Protocol/VariableWrite.h>
}

namespace {

const std::u16string  kLocator = u"DabrelMemoryLog";

} // namespace

class MemoryLogLocatorTest : public MemoryLogFixture {
protected:
  size_t LocatorCalls () const
  {
    size_t  Count = 0;

    for (const auto &C : Platform.Runtime.SetCalls ()) {
      Count += (C.Name == kLocator) ? 1 : 0;
    }

    return Count;
  }

  /// The variable service installs its Variable Write Architectural
  /// protocol, as the DXE core's boot services do it.
  void InstallVariableWrite ()
  {
    EFI_HANDLE  Handle = nullptr;

    ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiVariableWriteArchProtocolGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  }
};

TEST_F (MemoryLogLocatorTest, ConstructorNamesTheLogInAVolatileVariable) {
  Start (Quiet ());

  const void  *Log = Platform.System.Find (gDabrelMemoryLogGuid);
  UINT32      Attributes = 0;
  const auto  *Data      = Platform.Runtime.Find (kLocator, gDabrelMemoryLogGuid, &Attributes);

  ASSERT_NE (Log, nullptr);
  ASSERT_NE (Data, nullptr) << "no locator variable";
  EXPECT_EQ (Attributes, (UINT32)(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) << "not volatile, or not for the OS";
  ASSERT_EQ (Data->size (), 8u);

  uint64_t  Address = 0;

  for (unsigned Index = 0; Index < 8; Index++) {
    Address |= (uint64_t)(*Data)[Index] << (8 * Index);
  }

  EXPECT_EQ (Address, (uint64_t)(UINTN)Log);
  DebugPrint (kInfo, "later\n");
  EXPECT_EQ (LocatorCalls (), 1u) << "set again once it was set";
  EXPECT_EQ (Platform.Pool.Find (Log)->Size % 4096, 0u) << "the log is not whole pages";
}

//
// Before the variable service the constructor's attempt answers at once;
// no message tries again (that would put a SetVariable inside whichever
// message comes first). One event of the image names the log when the
// variable service installs its Variable Write Architectural protocol.
//
TEST_F (MemoryLogLocatorTest, BeforeTheVariableServiceOneEventSetsItWhenVariablesCanBeWritten) {
  Platform.Runtime.SetVariableStatus = EFI_NOT_AVAILABLE_YET;
  Start (Quiet ());
  EXPECT_EQ (LocatorCalls (), 1u);
  ASSERT_EQ (Platform.Protocols.NotifyEvents (gEfiVariableWriteArchProtocolGuid).size (), 1u) << "no event waits for the variable service";

  DebugPrint (kInfo, "still early\n");
  Platform.Events.Raise (TPL_CALLBACK);
  DebugPrint (kInfo, "at TPL_CALLBACK\n");
  Platform.Events.Restore (TPL_APPLICATION);
  EXPECT_EQ (LocatorCalls (), 1u) << "a message tried to set the locator";

  Platform.Runtime.SetVariableStatus.reset ();
  InstallVariableWrite ();
  EXPECT_EQ (LocatorCalls (), 2u);
  EXPECT_NE (Platform.Runtime.Find (kLocator, gDabrelMemoryLogGuid), nullptr);
  DebugPrint (kInfo, "after\n");
  EXPECT_EQ (LocatorCalls (), 2u);
  EXPECT_EQ (Bench::LogTexts (Log ()).size (), 3u);
}

//
// The variable driver prints while it sets the variable (a platform-wide
// build gives it this library): that message is logged like any other and
// does not set the locator again.
//
TEST_F (MemoryLogLocatorTest, MessageFromInsideTheVariableDriverDoesNotSetItAgain) {
  Platform.Runtime.SetVariableStatus = EFI_NOT_AVAILABLE_YET;
  Start (Quiet ());
  Platform.Runtime.SetVariableStatus.reset ();
  Platform.Runtime.OnSet = [] { DebugPrint (kInfo, "variable driver\n"); };
  InstallVariableWrite ();
  Platform.Runtime.OnSet = nullptr;
  EXPECT_EQ (LocatorCalls (), 2u) << "the nested message set it again";
  EXPECT_EQ (Bench::LogTexts (Log ()), std::vector<std::string>({ "variable driver\r\n" }));
  EXPECT_NE (Platform.Runtime.Find (kLocator, gDabrelMemoryLogGuid), nullptr);
}
