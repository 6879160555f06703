/** @file
  Self-tests of the SMM core stand-in: SmmRegisterProtocolNotify as PI
  defines it, its unregister form included; the boot steps passed on to
  SMM as the SMM core's protocols; an unloaded image's SMM notification
  never called.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/Bench.hpp>
#include <Sim/SmmCore.hpp>

#include <string>
#include <vector>

using namespace Sim;

namespace {

const EFI_GUID  mProtocol = { 0x5A11C0DE, 0x0001, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };
const EFI_GUID  mOther    = { 0x5A11C0DE, 0x0002, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };

struct Call {
  std::string    Who;
  EFI_GUID       Protocol;
  VOID           *Interface;
  EFI_HANDLE     Handle;
};

std::vector<Call>  mCalls;

template <char Name>
EFI_STATUS EFIAPI
Notify (CONST EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle)
{
  mCalls.push_back ({ std::string (1, Name), *Protocol, Interface, Handle });
  return (Name == 'F') ? EFI_SUCCESS : EFI_ABORTED;
}

std::vector<std::string>
Who ()
{
  std::vector<std::string>  Out;

  for (const Call &C : mCalls) {
    Out.push_back (C.Who);
  }

  return Out;
}

} // namespace

class SmmCoreTest : public Bench::BenchTest {
protected:
  void SetUp () override
  {
    mCalls.clear ();
    ASSERT_EQ (Smm.Install (Platform), EFI_SUCCESS);
  }

  EFI_SMM_SYSTEM_TABLE2 *Smst ()
  {
    VOID                   *Base2 = nullptr;
    EFI_SMM_SYSTEM_TABLE2  *Table = nullptr;

    //
    // As an SMM driver reaches it: SMM Base 2 from the boot services.
    //
    EXPECT_EQ (Platform.Boot.Table ()->LocateProtocol (const_cast<EFI_GUID *>(&SmmBase2ProtocolGuid), nullptr, &Base2), EFI_SUCCESS);
    EXPECT_EQ (static_cast<EFI_SMM_BASE2_PROTOCOL *>(Base2)->GetSmstLocation (static_cast<EFI_SMM_BASE2_PROTOCOL *>(Base2), &Table), EFI_SUCCESS);
    EXPECT_EQ (Table, Smm.Smst ());
    return Table;
  }

  /// Install an interface of Protocol in SMM through the system table.
  EFI_HANDLE InstallSmm (const EFI_GUID &Protocol, VOID *Interface)
  {
    EFI_HANDLE  Handle = nullptr;

    EXPECT_EQ (Smm.Smst ()->SmmInstallProtocolInterface (&Handle, const_cast<EFI_GUID *>(&Protocol), EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }

  SmmCore    Smm;
};

TEST_F (SmmCoreTest, RegisterProtocolNotifyAsPiDefinesIt) {
  EFI_SMM_SYSTEM_TABLE2  *St = Smst ();
  VOID                   *F  = nullptr, *Again = nullptr, *G = nullptr, *OtherF = nullptr;
  UINT64                 Interface;

  ASSERT_NE (St, nullptr);
  InstallSmm (mProtocol, nullptr);   // Before any registration: called for nothing.

  ASSERT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, Notify<'F'>, &F), EFI_SUCCESS);
  ASSERT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, Notify<'F'>, &Again), EFI_SUCCESS);
  EXPECT_EQ (Again, F) << "the same function registered again is the same registration";
  ASSERT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, Notify<'G'>, &G), EFI_SUCCESS);
  ASSERT_EQ (St->SmmRegisterProtocolNotify (&mOther, Notify<'F'>, &OtherF), EFI_SUCCESS);
  EXPECT_NE (G, F);
  EXPECT_NE (OtherF, F);
  EXPECT_EQ (Smm.Notifications ().size (), 3u);
  EXPECT_TRUE (mCalls.empty ());

  EFI_HANDLE  Handle = InstallSmm (mProtocol, &Interface);

  ASSERT_EQ (Who (), (std::vector<std::string>{ "F", "G" }));
  EXPECT_TRUE (SameGuid (mCalls[0].Protocol, mProtocol));
  EXPECT_EQ (mCalls[0].Interface, &Interface);
  EXPECT_EQ (mCalls[0].Handle, Handle);
  EXPECT_EQ (Smm.LiveNotifications (mProtocol)[1]->LastStatus, EFI_ABORTED);

  //
  // The unregister form: only an existing registration of that protocol.
  //
  VOID  *Unknown = &Interface;

  EXPECT_EQ (St->SmmRegisterProtocolNotify (&mOther, nullptr, &F), EFI_NOT_FOUND) << "a registration of another protocol";
  EXPECT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, nullptr, &Unknown), EFI_NOT_FOUND);
  EXPECT_EQ (St->SmmRegisterProtocolNotify (nullptr, nullptr, &F), EFI_INVALID_PARAMETER);
  EXPECT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, Notify<'F'>, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, nullptr, &F), EFI_SUCCESS);
  EXPECT_EQ (St->SmmRegisterProtocolNotify (&mProtocol, nullptr, &F), EFI_NOT_FOUND) << "unhooked twice";

  mCalls.clear ();
  InstallSmm (mProtocol, nullptr);
  EXPECT_EQ (Who (), (std::vector<std::string>{ "G" }));
  ASSERT_EQ (Smm.LiveNotifications (mProtocol).size (), 1u);
  EXPECT_EQ (Smm.LiveNotifications (mOther).size (), 1u);
  EXPECT_EQ (Smm.RegisterCalls, 11u);

  VOID  *Found = nullptr;

  EXPECT_EQ (St->SmmLocateProtocol (const_cast<EFI_GUID *>(&mProtocol), nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, nullptr) << "the first interface installed";
  EXPECT_EQ (St->SmmHandleProtocol (Handle, const_cast<EFI_GUID *>(&mProtocol), &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &Interface);
}

//
// End of DXE, ReadyToLock, ReadyToBoot and ExitBootServices reach SMM as
// the SMM core's protocols, in that order, once each.
//
TEST_F (SmmCoreTest, BootStepsInstallTheSmmCoresProtocols) {
  EFI_SMM_SYSTEM_TABLE2  *St = Smst ();
  VOID                   *Reg[4];
  const EFI_GUID         *Steps[] = { &SmmEndOfDxeProtocolGuid, &SmmReadyToLockProtocolGuid, &SmmReadyToBootProtocolGuid, &SmmExitBootServicesProtocolGuid };

  for (unsigned Index = 0; Index < 4; Index++) {
    ASSERT_EQ (St->SmmRegisterProtocolNotify (Steps[Index], Notify<'F'>, &Reg[Index]), EFI_SUCCESS);
  }

  Platform.EndOfDxe ();
  Platform.ReadyToLock ();
  Platform.ReadyToBoot ();
  Platform.Boot.ExitBootServices ();

  ASSERT_EQ (mCalls.size (), 4u);
  for (unsigned Index = 0; Index < 4; Index++) {
    EXPECT_TRUE (SameGuid (mCalls[Index].Protocol, *Steps[Index])) << Index << ": " << GuidName (mCalls[Index].Protocol);
    EXPECT_EQ (mCalls[Index].Interface, nullptr);
    EXPECT_NE (mCalls[Index].Handle, nullptr);
  }
}

//
// An image's SMM notification: called while the image is resident, not
// once it is unloaded (a fault); one it unhooked before is neither.
//
TEST_F (SmmCoreTest, UnloadedImagesNotificationIsAFaultAndNotCalled) {
  EFI_SMM_SYSTEM_TABLE2  *St = Smst ();
  VOID                   *Resident = nullptr, *Left = nullptr, *Unhooked = nullptr;

  Platform.Images.Load ("ResidentSmm");
  ASSERT_EQ (St->SmmRegisterProtocolNotify (&SmmExitBootServicesProtocolGuid, Notify<'R'>, &Resident), EFI_SUCCESS);
  Platform.Images.StayResident ();

  Platform.Images.Load ("FailedSmm");
  ASSERT_EQ (St->SmmRegisterProtocolNotify (&SmmExitBootServicesProtocolGuid, Notify<'L'>, &Left), EFI_SUCCESS);
  ASSERT_EQ (St->SmmRegisterProtocolNotify (&SmmExitBootServicesProtocolGuid, Notify<'U'>, &Unhooked), EFI_SUCCESS);
  ASSERT_EQ (St->SmmRegisterProtocolNotify (&SmmExitBootServicesProtocolGuid, nullptr, &Unhooked), EFI_SUCCESS);
  Platform.Images.Unload ();

  Platform.Boot.ExitBootServices ();

  EXPECT_EQ (Who (), (std::vector<std::string>{ "R" }));

  const std::vector<std::string>  Faults = Platform.Images.TakeFaults ();

  ASSERT_EQ (Faults.size (), 1u);
  EXPECT_EQ (Faults[0], "SMM notification of SMM ExitBootServices protocol, called, of unloaded image FailedSmm");
}
