## @file
#  stuart settings for running EDK II's own package checks over the three
#  packages of this repository.
#
#  The workspace is a scratch git repository that tools/edk2-ci.sh makes:
#  its first commit holds EDK II's .pytool (the plugins), the second the
#  packages, so that every file of a package is new against origin/master,
#  as it is for a platform team that takes the package in. The EDK II tree
#  the packages build on is the packages path.
#
#  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
#  SPDX-License-Identifier: BSD-2-Clause-Patent
##
import os

from edk2toolext.environment import shell_environment
from edk2toolext.invocables.edk2_ci_build import CiBuildSettingsManager

PACKAGES = ("DabrelPkg", "DabrelQemuPkg", "DabrelTestPkg")


class Settings(CiBuildSettingsManager):
    def __init__(self):
        self.ActualPackages = []
        self.ActualTargets = []
        self.ActualArchitectures = []
        self.ActualScopes = None

    def GetPackagesSupported(self):
        return PACKAGES

    def GetArchitecturesSupported(self):
        return ("IA32", "X64")

    def GetTargetsSupported(self):
        return ("DEBUG", "RELEASE", "NO-TARGET", "NOOPT")

    def SetPackages(self, requested):
        unknown = set(requested) - set(PACKAGES)
        if unknown:
            raise Exception("Unsupported Package Requested: " + " ".join(sorted(unknown)))
        self.ActualPackages = requested

    def SetArchitectures(self, requested):
        unknown = set(requested) - set(self.GetArchitecturesSupported())
        if unknown:
            raise Exception("Unsupported Architecture Requested: " + " ".join(sorted(unknown)))
        self.ActualArchitectures = requested

    def SetTargets(self, requested):
        unknown = set(requested) - set(self.GetTargetsSupported())
        if unknown:
            raise Exception("Unsupported Targets Requested: " + " ".join(sorted(unknown)))
        self.ActualTargets = requested

    def GetActiveScopes(self):
        if self.ActualScopes is None:
            self.ActualScopes = ("cibuild", "edk2-build", "host-based-test")
        return self.ActualScopes

    def GetName(self):
        return "Dabrel"

    def GetDependencies(self):
        return []

    def GetPackagesPath(self):
        # The EDK II tree, given by tools/edk2-ci.sh.
        return (os.environ["DABREL_CI_EDK2"],)

    def GetWorkspaceRoot(self):
        return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
