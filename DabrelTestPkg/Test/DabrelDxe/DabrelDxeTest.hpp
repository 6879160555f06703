/** @file
  Fixture of the DabrelDxe host tests.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <Bench/Bench.hpp>
#include <Bench/DabrelDxeImage.hpp>

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/UefiBootServicesTableLib.h>
}

///
/// A bench test whose image is DabrelDxe.
///
class DabrelDxeTest : public Bench::BenchTest {
protected:
  /// Load and start the image on the simulated platform.
  EFI_STATUS StartImage ()
  {
    return Bench::StartDabrelDxeImage (Platform.ImageHandle, Platform.St ());
  }

  /// The platform signals End of DXE.
  void SignalEndOfDxe ()
  {
    Platform.Events.SignalGroup (gEfiEndOfDxeEventGroupGuid);
  }

  /// Assertions of this image, raised in the file named by FileSuffix.
  void ExpectAssertions (const std::string &FileSuffix, const std::vector<std::string> &Fragments) const
  {
    BenchTest::ExpectAssertions ("DabrelDxe", FileSuffix, Fragments);
  }

  void ExpectNoAssertion () const
  {
    BenchTest::ExpectAssertions ("DabrelDxe", "", {});
  }
};
