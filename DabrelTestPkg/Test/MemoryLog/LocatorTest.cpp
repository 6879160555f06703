/** @file
  The locator variable that names the DXE memory log for an OS: set once
  per boot, volatile, with the log's address; retried while the variable
  service is not up, only where UEFI allows SetVariable; never again from
  inside the variable driver's own messages.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "MemoryLogTest.hpp"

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

TEST_F (MemoryLogLocatorTest, BeforeTheVariableServiceItIsRetriedWhereUefiAllows) {
  Platform.Runtime.SetVariableStatus = EFI_NOT_AVAILABLE_YET;
  Start (Quiet ());
  EXPECT_EQ (LocatorCalls (), 1u);
  DebugPrint (kInfo, "still early\n");
  EXPECT_EQ (LocatorCalls (), 2u) << "a message at TPL_APPLICATION did not try again";

  Platform.Runtime.SetVariableStatus.reset ();
  Platform.Events.Raise (TPL_NOTIFY);
  DebugPrint (kInfo, "from a notification\n");
  Platform.Events.Restore (TPL_APPLICATION);
  EXPECT_EQ (LocatorCalls (), 2u) << "SetVariable above TPL_CALLBACK";

  Platform.Events.Raise (TPL_CALLBACK);
  DebugPrint (kInfo, "at TPL_CALLBACK\n");
  Platform.Events.Restore (TPL_APPLICATION);
  EXPECT_EQ (LocatorCalls (), 3u);
  EXPECT_NE (Platform.Runtime.Find (kLocator, gDabrelMemoryLogGuid), nullptr);
  DebugPrint (kInfo, "after\n");
  EXPECT_EQ (LocatorCalls (), 3u);
  EXPECT_EQ (Bench::LogTexts (Log ()).size (), 4u);
}

TEST_F (MemoryLogLocatorTest, MessageFromInsideTheVariableDriverDoesNotSetItAgain) {
  Platform.Runtime.SetVariableStatus = EFI_NOT_AVAILABLE_YET;
  Start (Quiet ());
  Platform.Runtime.SetVariableStatus.reset ();

  //
  // The variable driver prints while it sets the variable (a platform-wide
  // build gives it this library).
  //
  Platform.Runtime.OnSet = [] { DebugPrint (kInfo, "variable driver\n"); };
  DebugPrint (kInfo, "outer\n");
  Platform.Runtime.OnSet = nullptr;
  EXPECT_EQ (LocatorCalls (), 2u) << "the nested message set it again";
  EXPECT_EQ (Bench::LogTexts (Log ()), std::vector<std::string>({ "variable driver\r\n", "outer\r\n" }));
  EXPECT_NE (Platform.Runtime.Find (kLocator, gDabrelMemoryLogGuid), nullptr);
}
