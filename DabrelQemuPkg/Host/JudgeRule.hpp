/** @file
  A problem found by a rule of a judgement of the QEMU test platform
  (S3Cycle.hpp's kS3Rules, ImageProtection.hpp's kProtectionRules): the
  problem's text ends in the tag of its judgement and rule ("[s3:value]",
  "[protection:wp]"), which qemu-tools-test's slip cases look for.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <string>

namespace dabrel {
/**
  @param[in] Judgement  The judgement's tag ("s3", "protection").
  @param[in] Text       A problem.
  @param[in] Rule       The tag of the rule that found it, one of the
                        judgement's rules.

  @return Text with the tag of the judgement and rule.
**/
inline std::string
RuleProblem (
  const char         *Judgement,
  const std::string  &Text,
  const char         *Rule
  )
{
  return Text + " [" + Judgement + ":" + Rule + "]";
}
}  // namespace dabrel
