/** @file
  HostNumber: the one number grammar of the QEMU platform's host tools and
  scripts (tools/run.sh and tools/qemu-boot.sh ask qemu-judge, which uses
  this header, as do qemu-cmos and qemu-varstore).

  A number is either decimal without leading zeros ("0", "8", "4096"; not
  "010", which C and bash would read as octal) or "0x"/"0X" followed by one
  or more hex digits. Its range is checked digit by digit before the digit
  is taken in, so no value wraps, however long the text.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstdint>
#include <string>

namespace dabrel {
/**
  Parse a number in the grammar above.

  @param[in]  text   The text, nothing before or after the number.
  @param[in]  max    The largest value accepted.
  @param[out] value  The value, set only when the text is a number of at
                     most max.

  @retval true   The text is such a number.
  @retval false  It is not; value is unchanged.
**/
inline bool
ParseNumber (
  const std::string  &text,
  uint64_t           max,
  uint64_t           *value
  )
{
  unsigned  base = 10;
  size_t    at   = 0;

  if ((text.size () > 2) && (text[0] == '0') && ((text[1] == 'x') || (text[1] == 'X'))) {
    base = 16;
    at   = 2;
  } else if (text.empty () || ((text[0] == '0') && (text.size () > 1))) {
    return false;
  }

  uint64_t  result = 0;

  for ( ; at < text.size (); at++) {
    const char  c = text[at];
    unsigned    digit;
    if ((c >= '0') && (c <= '9')) {
      digit = static_cast<unsigned>(c - '0');
    } else if ((base == 16) && (c >= 'a') && (c <= 'f')) {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if ((base == 16) && (c >= 'A') && (c <= 'F')) {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }

    if (result > (max - digit) / base) {
      return false;
    }

    result = result * base + digit;
  }

  *value = result;
  return true;
}

// What the grammar accepts, for messages: "a 32-bit number" and the like
// followed by this.
constexpr const char  *kNumberGrammar = "(decimal without leading zeros, or 0x hex)";
}  // namespace dabrel
