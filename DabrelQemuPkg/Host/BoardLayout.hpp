/** @file
  BoardLayout: the board layout of a QEMU build, read from its layout file,
  the one place that holds it (DabrelQemuPkg/Layout/<name>.dsc.inc). The
  QEMU descriptions include that file in their [PcdsFixedAtBuild] section,
  so the firmware is built with exactly these values; tools/qemu-build.sh
  keeps a copy beside the flash images, tools/qemu-boot.sh puts the boot's
  devices and CMOS bytes where it says and copies it into the run, and the
  judge, qemu-iocount and the scripts (through "qemu-judge layout") read
  it with this parser and no other.

  A layout file holds PCD lines of DabrelPkg's debug token space, one a
  line, "gDabrelDebugTokenSpaceGuid.<Name>|<Value>" with optional further
  fields, and comment lines ("#"). The values are numbers (decimal without
  leading zeros or 0x hex, HostNumber.hpp) or, for the lists, "{...}" of
  such numbers, each bare (one byte) or as UINT16(n). The names it reads:
    PcdDebugUartRegisterBases   {UINT16(b), ...} the UARTs, COM1 first
    PcdDebugSioUartInterrupts   {irq, ...}       one per UART
    PcdDebugSioUartDevices      {dev, ...}       one per UART
    PcdDebugSioIndexPort, PcdDebugSioDataPort    the SuperIO ports
    PcdDebugMaskCmosOffset      the first of the four mask bytes
    PcdDebugUartBaudCmosOffset  the line-rate selector byte
    PcdDebugAssertPostCodePort, PcdDebugAssertPostCode
  Every one must be there once; a layout the harness cannot boot (no UART
  or more than 8, lists of other lengths, a base of 0 or two UARTs' eight
  registers overlapping, mask bytes outside 0x0E..0x7F, the selector
  outside it or on a mask byte) is refused with its reason.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostNumber.hpp"

namespace dabrel {
struct BoardLayout {
  std::vector<uint16_t>    uartBases;      // COM1, COM2, ... in that order
  std::vector<uint8_t>     uartIrqs;
  std::vector<uint8_t>     uartDevices;
  uint16_t                 sioIndexPort    = 0;
  uint16_t                 sioDataPort     = 0;
  uint8_t                  maskCmos        = 0;  // bytes maskCmos..maskCmos+3, least significant first
  uint8_t                  selectorCmos    = 0;
  uint16_t                 postCodePort    = 0;
  uint8_t                  postCode        = 0;
};

namespace layout_detail {
inline std::string
Trim (
  const std::string  &text
  )
{
  const size_t  first = text.find_first_not_of (" \t\r");

  if (first == std::string::npos) {
    return "";
  }

  return text.substr (first, text.find_last_not_of (" \t\r") - first + 1);
}

// "{UINT16(0x3F8), UINT16(0x2F8)}" or "{0x04, 0x03}": each element at most
// MAX (0xFFFF for UINT16(n), 0xFF for a bare byte, which is how BaseTools
// reads one).
inline bool
ParseList (
  const std::string      &text,
  bool                   wide,
  std::vector<uint64_t>  *values,
  std::string            *why
  )
{
  if ((text.size () < 2) || (text.front () != '{') || (text.back () != '}')) {
    *why = "'" + text + "' is not a {...} list";
    return false;
  }

  std::stringstream  in (text.substr (1, text.size () - 2));
  std::string        item;

  while (std::getline (in, item, ',')) {
    item = Trim (item);
    const bool  u16 = (item.size () > 8) && (item.compare (0, 7, "UINT16(") == 0) && (item.back () == ')');
    uint64_t    value;

    if (u16 != wide) {
      *why = "element '" + item + "' of '" + text + "' must be " + (wide ? "UINT16(n)" : "a bare byte");
      return false;
    }

    if (!ParseNumber (u16 ? Trim (item.substr (7, item.size () - 8)) : item, wide ? 0xFFFF : 0xFF, &value)) {
      *why = "element '" + item + "' of '" + text + "' is not a number of its width " + kNumberGrammar;
      return false;
    }

    values->push_back (value);
  }

  if (values->empty ()) {
    *why = "'" + text + "' is an empty list";
    return false;
  }

  return true;
}
}  // namespace layout_detail

/**
  Read a layout from the text of its file.

  @param[in]  text    The file's contents.
  @param[out] layout  The layout, when the text is a good one.
  @param[out] why     Otherwise the reason, for a message.

  @retval true   A layout the harness can boot.
  @retval false  Not; layout is unusable.
**/
inline bool
ParseBoardLayout (
  const std::string  &text,
  BoardLayout        *layout,
  std::string        *why
  )
{
  using namespace layout_detail;
  const std::string                   space = "gDabrelDebugTokenSpaceGuid.";
  std::map<std::string, std::string>  values;
  std::stringstream                   in (text);
  std::string                         line;
  unsigned                            number = 0;

  while (std::getline (in, line)) {
    number++;
    line = Trim (line);
    if (line.empty () || (line[0] == '#')) {
      continue;
    }

    const size_t  bar = line.find ('|');
    if ((line.compare (0, space.size (), space) != 0) || (bar == std::string::npos)) {
      *why = "line " + std::to_string (number) + " is no " + space + "<Name>|<Value> line: '" + line + "'";
      return false;
    }

    const std::string  name = line.substr (space.size (), bar - space.size ());
    std::string        value = line.substr (bar + 1);
    // A list holds no bar; a further field (type, size) follows the value.
    const size_t       end = value.find ('|', value.empty () || (value[0] != '{') ? 0 : value.find ('}'));
    value = Trim (value.substr (0, end));
    if (!values.emplace (name, value).second) {
      *why = name + " is set twice";
      return false;
    }
  }

  auto  need = [&](const char *name, std::string *value) {
                 const auto  found = values.find (name);
                 if (found == values.end ()) {
                   *why = std::string ("no ") + name;
                   return false;
                 }

                 *value = found->second;
                 return true;
               };
  auto  number_of = [&](const char *name, uint64_t max, uint64_t *out) {
                      std::string  value;
                      if (!need (name, &value)) {
                        return false;
                      }

                      if (!ParseNumber (value, max, out)) {
                        *why = std::string (name) + " '" + value + "' is not a number up to " + std::to_string (max) + " " + kNumberGrammar;
                        return false;
                      }

                      return true;
                    };
  auto  list_of = [&](const char *name, bool wide, std::vector<uint64_t> *out) {
                    std::string  value;
                    if (!need (name, &value)) {
                      return false;
                    }

                    if (!ParseList (value, wide, out, why)) {
                      *why = std::string (name) + ": " + *why;
                      return false;
                    }

                    return true;
                  };
  std::vector<uint64_t>  bases, irqs, devices;
  uint64_t               index, data, mask, selector, port, code;

  if (!list_of ("PcdDebugUartRegisterBases", true, &bases) || !list_of ("PcdDebugSioUartInterrupts", false, &irqs) ||
      !list_of ("PcdDebugSioUartDevices", false, &devices) || !number_of ("PcdDebugSioIndexPort", 0xFFFF, &index) ||
      !number_of ("PcdDebugSioDataPort", 0xFFFF, &data) || !number_of ("PcdDebugMaskCmosOffset", 0xFF, &mask) ||
      !number_of ("PcdDebugUartBaudCmosOffset", 0xFF, &selector) || !number_of ("PcdDebugAssertPostCodePort", 0xFFFF, &port) ||
      !number_of ("PcdDebugAssertPostCode", 0xFF, &code))
  {
    return false;
  }

  if (bases.size () > 8) {
    *why = std::to_string (bases.size ()) + " UARTs, more than 8";
    return false;
  }

  if ((irqs.size () != bases.size ()) || (devices.size () != bases.size ())) {
    *why = std::to_string (bases.size ()) + " UART bases but " + std::to_string (irqs.size ()) + " interrupts and " +
           std::to_string (devices.size ()) + " SuperIO devices";
    return false;
  }

  for (size_t i = 0; i < bases.size (); i++) {
    if (bases[i] == 0) {
      *why = "UART " + std::to_string (i + 1) + " has base 0";
      return false;
    }

    for (size_t k = 0; k < i; k++) {
      if ((bases[i] < bases[k] + 8) && (bases[k] < bases[i] + 8)) {
        *why = "the registers of UARTs " + std::to_string (k + 1) + " and " + std::to_string (i + 1) + " overlap";
        return false;
      }
    }
  }

  if ((mask < 0x0E) || (mask + 3 > 0x7F)) {
    *why = "the mask bytes " + std::to_string (mask) + "..+3 are not all within CMOS bytes 14..127";
    return false;
  }

  if ((selector < 0x0E) || (selector > 0x7F) || ((selector >= mask) && (selector <= mask + 3))) {
    *why = "the selector byte " + std::to_string (selector) + " is outside CMOS bytes 14..127 or one of the mask bytes";
    return false;
  }

  layout->uartBases.assign (bases.begin (), bases.end ());
  layout->uartIrqs.assign (irqs.begin (), irqs.end ());
  layout->uartDevices.assign (devices.begin (), devices.end ());
  layout->sioIndexPort = static_cast<uint16_t>(index);
  layout->sioDataPort  = static_cast<uint16_t>(data);
  layout->maskCmos     = static_cast<uint8_t>(mask);
  layout->selectorCmos = static_cast<uint8_t>(selector);
  layout->postCodePort = static_cast<uint16_t>(port);
  layout->postCode     = static_cast<uint8_t>(code);
  return true;
}

// The same from a file; WHY names the file.
inline bool
ReadBoardLayout (
  const std::string  &path,
  BoardLayout        *layout,
  std::string        *why
  )
{
  std::ifstream  in (path, std::ios::binary);

  if (!in) {
    *why = "cannot read the layout file " + path;
    return false;
  }

  const std::string  text ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  if (!ParseBoardLayout (text, layout, why)) {
    *why = path + ": " + *why;
    return false;
  }

  return true;
}
}  // namespace dabrel
