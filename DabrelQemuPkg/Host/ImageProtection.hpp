/** @file
  Judges from one boot of the QEMU test platform whether the DXE core ran
  DabrelDxe with its image protected: its code pages read-only and its data
  pages non-executable, as the processor's page tables mapped them when the
  checker reported.

  The checker prints, on the debug console port (debug.log):
    DABREL-IMAGE: DabrelDxe base <address> size <bytes>
    DABREL-PAGING: levels <4|5> wp <0|1> nxe <0|1>
    DABREL-PAGE: <address> <rw|ro|absent> <x|nx>     (one per 4 KiB page)
  The section layout comes from the built DabrelDxe.efi: each page that
  holds bytes of an executable section must be read-only (with CR0.WP set,
  so that the bit binds the firmware too); each page that holds bytes of any
  other section must be non-executable (with EFER.NXE set, so that the bit
  exists at all). A page holding both kinds cannot meet both, and fails.

  The judge (JudgeProtection.cpp) calls JudgeImageProtection for every
  boot. The judgement rejects a boot by the rules of kProtectionRules, each
  problem ending in its rule's tag ("[protection:<rule>]"); qemu-tools-test
  holds one slip case for each rule, which that rule alone rejects.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "JudgeRule.hpp"

namespace dabrel {
constexpr uint64_t  kPageSize             = 0x1000;
constexpr uint32_t  kSectionMemoryExecute = 0x20000000;
constexpr size_t    kCoffHeaderSize       = 20;
constexpr size_t    kSectionHeaderSize    = 40;
constexpr size_t    kOptionalSizeOfImage  = 56;
constexpr uint16_t  kPe32PlusMagic        = 0x20B;

struct Section {
  std::string    Name;
  uint32_t       VirtualAddress;
  uint32_t       VirtualSize;
  bool           Execute;
};

struct PageState {
  std::string    Access;   ///< "rw", "ro" or "absent".
  bool           NoExec;
};

///
/// The rules of the protection judgement, by tag.
///
const char  *const  kProtectionRules[] = {
  "pe-image",        ///< the built image cannot be read as PE32+
  "image-line",      ///< no report of DabrelDxe's range
  "paging-line",     ///< no report of the paging controls
  "wp",              ///< CR0.WP clear
  "nxe",             ///< EFER.NXE clear
  "aligned",         ///< DabrelDxe not loaded on a page boundary
  "same-image",      ///< the loaded image is not the built one
  "page-reported",   ///< a page of the image missing from the report
  "page-mapped",     ///< a page of the image not mapped
  "page-mixed",      ///< a page holding both code and data
  "code-read-only",  ///< a code page writable
  "data-no-exec",    ///< a data page executable
  "has-code",        ///< no code page in the image at all
};

/**
  @param[in] Value  A number.

  @return Value in 0x hex.
**/
inline std::string
ProtectionHex (
  uint64_t  Value
  )
{
  char  Text[24];

  std::snprintf (Text, sizeof (Text), "0x%" PRIx64, Value);
  return Text;
}

/**
  Read the sections and SizeOfImage of a PE32+ image.

  @param[in]  Path         The image file.
  @param[out] Sections     Receives its sections.
  @param[out] SizeOfImage  Receives its SizeOfImage.

  @retval true   The file is a PE32+ image.
  @retval false  It is not.
**/
inline bool
ReadSections (
  const char            *Path,
  std::vector<Section>  &Sections,
  uint32_t              &SizeOfImage
  )
{
  std::ifstream         In (Path, std::ios::binary);
  std::vector<uint8_t>  Bytes ((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  auto                  Has = [&](size_t Offset, size_t Size) {
                                return Offset <= Bytes.size () && Size <= Bytes.size () - Offset;
                              };
  auto  U16 = [&](size_t Offset) {
                return (uint32_t)(Bytes[Offset] | (Bytes[Offset + 1] << 8));
              };
  auto  U32 = [&](size_t Offset) {
                return U16 (Offset) | (U16 (Offset + 2) << 16);
              };

  if (!Has (0, 64) || (U16 (0) != 0x5A4D)) {
    return false;
  }

  size_t  Coff = (size_t)U32 (0x3C) + 4;

  if (!Has (Coff - 4, 4 + kCoffHeaderSize) || (U32 (Coff - 4) != 0x00004550)) {
    return false;
  }

  size_t  Count        = U16 (Coff + 2);
  size_t  OptionalSize = U16 (Coff + 16);
  size_t  Optional     = Coff + kCoffHeaderSize;
  size_t  Table        = Optional + OptionalSize;

  if ((OptionalSize < kOptionalSizeOfImage + 4) || !Has (Optional, OptionalSize) ||
      (U16 (Optional) != kPe32PlusMagic) || !Has (Table, Count * kSectionHeaderSize))
  {
    return false;
  }

  SizeOfImage = U32 (Optional + kOptionalSizeOfImage);
  for (size_t Index = 0; Index < Count; Index++) {
    size_t   Header = Table + Index * kSectionHeaderSize;
    Section  One;
    for (size_t Char = 0; Char < 8 && Bytes[Header + Char] != 0; Char++) {
      One.Name += (char)Bytes[Header + Char];
    }

    One.VirtualSize    = U32 (Header + 8);
    One.VirtualAddress = U32 (Header + 12);
    One.Execute        = (U32 (Header + 36) & kSectionMemoryExecute) != 0;
    Sections.push_back (One);
  }

  return true;
}

///
/// The checker's page report: DabrelDxe's range, the paging controls, and
/// how each page of the range is mapped.
///
struct PageReport {
  bool                             HaveImage  = false;
  bool                             HavePaging = false;
  uint64_t                         Base       = 0;
  uint64_t                         Size       = 0;
  unsigned                         Wp         = 0;
  unsigned                         Nxe        = 0;
  std::map<uint64_t, PageState>    Pages;
};

/**
  @param[in] LogLines  The lines of the run's debug.log, without line ends.

  @return The checker's page report in them.
**/
inline PageReport
ReadPageReport (
  const std::vector<std::string>  &LogLines
  )
{
  PageReport  Report;

  for (const std::string &Line : LogLines) {
    std::istringstream  Fields (Line);
    std::string         Tag, Word, Access, Exec;
    Fields >> Tag;
    if (Tag == "DABREL-IMAGE:") {
      std::string  Name, BaseWord, SizeKey, SizeWord;
      if ((Fields >> Name >> BaseWord >> Word >> SizeKey >> SizeWord) && (Name == "DabrelDxe") && (BaseWord == "base") &&
          (SizeKey == "size"))
      {
        Report.Base      = std::stoull (Word, nullptr, 0);
        Report.Size      = std::stoull (SizeWord, nullptr, 0);
        Report.HaveImage = true;
      }
    } else if (Tag == "DABREL-PAGING:") {
      std::string  L, W, N;
      unsigned     Levels;
      Report.HavePaging = (bool)(Fields >> L >> Levels >> W >> Report.Wp >> N >> Report.Nxe);
    } else if (Tag == "DABREL-PAGE:") {
      if (Fields >> Word >> Access >> Exec) {
        Report.Pages[std::stoull (Word, nullptr, 0)] = PageState { Access, Exec == "nx" };
      }
    }
  }

  return Report;
}

/**
  The paging controls, DabrelDxe's base and its size against the built
  image's.

  @param[in]  Report       The checker's page report.
  @param[in]  SizeOfImage  The built image's SizeOfImage.
  @param[in]  ImagePath    The built image.
  @param[out] Problems     Receives one text per problem.
**/
inline void
ImageChecks (
  const PageReport          &Report,
  uint32_t                  SizeOfImage,
  const std::string         &ImagePath,
  std::vector<std::string>  &Problems
  )
{
  if (!Report.HavePaging) {
    Problems.push_back (RuleProblem ("protection", "the checker did not report the paging controls (no DABREL-PAGING line)", "paging-line"));
  } else {
    if (Report.Wp != 1) {
      Problems.push_back (RuleProblem ("protection", "CR0.WP is clear: read-only pages do not stop the firmware's own writes", "wp"));
    }

    if (Report.Nxe != 1) {
      Problems.push_back (RuleProblem ("protection", "EFER.NXE is clear: no page can be non-executable", "nxe"));
    }
  }

  if ((Report.Base % kPageSize) != 0) {
    Problems.push_back (RuleProblem ("protection", "DabrelDxe is loaded at " + ProtectionHex (Report.Base) + ", not on a 4 KiB page", "aligned"));
  }

  if (Report.Size != SizeOfImage) {
    Problems.push_back (
                        RuleProblem (
                          "protection",
                          "the loaded DabrelDxe is " + ProtectionHex (Report.Size) + " bytes, the built " + ImagePath + " " +
                          ProtectionHex (SizeOfImage) + ": not the same image",
                          "same-image"
                          )
                        );
  }
}

/**
  @param[in] Sections  The built image's sections.

  @return Which kinds of section bytes each page of the image holds: page
          number, then the names of its code sections and of its data
          sections.
**/
inline std::map<uint64_t, std::pair<std::string, std::string> >
SectionKinds (
  const std::vector<Section>  &Sections
  )
{
  std::map<uint64_t, std::pair<std::string, std::string> >  Kinds;

  for (const Section &One : Sections) {
    if (One.VirtualSize == 0) {
      continue;
    }

    uint64_t  First = One.VirtualAddress / kPageSize;
    uint64_t  Last  = ((uint64_t)One.VirtualAddress + One.VirtualSize - 1) / kPageSize;
    for (uint64_t Page = First; Page <= Last; Page++) {
      std::string  &Names = One.Execute ? Kinds[Page].first : Kinds[Page].second;
      Names += (Names.empty () ? "" : ",") + One.Name;
    }
  }

  return Kinds;
}

/**
  Every page of the image as the report maps it: reported, mapped, code
  read-only, data non-executable, never both kinds on one page.

  @param[in]  Report    The checker's page report.
  @param[in]  Sections  The built image's sections.
  @param[out] Problems  Receives one text per problem.
  @param[out] Code      Receives the number of code pages.
  @param[out] Data      Receives the number of data pages.
**/
inline void
PageChecks (
  const PageReport            &Report,
  const std::vector<Section>  &Sections,
  std::vector<std::string>    &Problems,
  unsigned                    &Code,
  unsigned                    &Data
  )
{
  for (const auto &Kind : SectionKinds (Sections)) {
    uint64_t     Address = Report.Base + Kind.first * kPageSize;
    std::string  Where   = "page " + ProtectionHex (Address) + " (";
    Where += Kind.second.first + (Kind.second.first.empty () || Kind.second.second.empty () ? "" : ",")
             + Kind.second.second + ")";
    auto  Found = Report.Pages.find (Address);
    if (Found == Report.Pages.end ()) {
      Problems.push_back (RuleProblem ("protection", Where + " was not reported by the checker", "page-reported"));
      continue;
    }

    if (Found->second.Access == "absent") {
      Problems.push_back (RuleProblem ("protection", Where + " is not mapped", "page-mapped"));
      continue;
    }

    if (!Kind.second.first.empty () && !Kind.second.second.empty ()) {
      Problems.push_back (RuleProblem ("protection", Where + " holds both code and data, so it cannot be both read-only and non-executable", "page-mixed"));
      continue;
    }

    if (!Kind.second.first.empty ()) {
      Code++;
      if (Found->second.Access != "ro") {
        Problems.push_back (RuleProblem ("protection", Where + " holds code and is writable", "code-read-only"));
      }
    } else {
      Data++;
      if (!Found->second.NoExec) {
        Problems.push_back (RuleProblem ("protection", Where + " holds data and is executable", "data-no-exec"));
      }
    }
  }
}

/**
  Judge DabrelDxe's image protection from the checker's page report.

  @param[in]  LogLines   The lines of the run's debug.log, without line ends.
  @param[in]  ImagePath  The DabrelDxe.efi built into the firmware.
  @param[out] Problems   Receives one text per problem.
  @param[out] Summary    What was found, when it passes.

  @retval true   Every code page read-only, every data page non-executable.
  @retval false  Problems says why not.
**/
inline bool
JudgeImageProtection (
  const std::vector<std::string>  &LogLines,
  const std::string               &ImagePath,
  std::vector<std::string>        &Problems,
  std::string                     &Summary
  )
{
  std::vector<Section>  Sections;
  uint32_t              SizeOfImage = 0;

  if (!ReadSections (ImagePath.c_str (), Sections, SizeOfImage)) {
    Problems.push_back (RuleProblem ("protection", ImagePath + " cannot be read as a PE32+ image", "pe-image"));
    return false;
  }

  const PageReport  Report = ReadPageReport (LogLines);

  if (!Report.HaveImage) {
    Problems.push_back (RuleProblem ("protection", "the checker did not report DabrelDxe's image range (no \"DABREL-IMAGE: DabrelDxe base\" line)", "image-line"));
    return false;
  }

  const size_t  Before = Problems.size ();
  unsigned      Code   = 0;
  unsigned      Data   = 0;

  ImageChecks (Report, SizeOfImage, ImagePath, Problems);
  PageChecks (Report, Sections, Problems, Code, Data);
  if (Code == 0) {
    Problems.push_back (RuleProblem ("protection", std::string ("no code page found in ") + ImagePath, "has-code"));
  }

  for (size_t Index = Before; Index < Problems.size (); Index++) {
    Problems[Index] = "DabrelDxe at " + ProtectionHex (Report.Base) + ": " + Problems[Index];
  }

  Summary = "DabrelDxe at " + ProtectionHex (Report.Base) + ": " + std::to_string (Code) + " code page(s) read-only, " +
            std::to_string (Data) + " data page(s) non-executable";
  return Problems.size () == Before;
}
} // namespace dabrel
