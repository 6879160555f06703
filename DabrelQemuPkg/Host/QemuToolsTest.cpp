/** @file
  QemuToolsTest: the QEMU platform's scripts and host tools given bad
  arguments and bad images, as a new user would give them, without building
  firmware or booting: every case is one "PASS: tools/<case>" or
  "FAIL: tools/<case>" line, with what went wrong under a failure.

  Usage: qemu-tools-test REPO VARSTORE   (VARSTORE: the qemu-varstore built
         against the same EDK II tree as this program)

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ImageProtection.hpp"
#include "S3Cycle.hpp"

#include <Uefi.h>
#include <Pi/PiFirmwareVolume.h>
#include <Guid/SystemNvDataGuid.h>
#include <Guid/VariableFormat.h>

namespace {
// Runs the platform's scripts and host tools as shell commands and holds each one's exit status
// and output against a fixed expectation. The helpers build complete sets of input files in memory
// (a variable store, a memory log, a PE image, the files of a boot), and main writes them under
// one scratch directory, changes one detail per case and asks the judge for its verdict. Run
// starts the commands, Expect and ExpectRule turn an outcome into a PASS or FAIL line. These two
// counters are shared by the cases, and main's exit status comes from the second.
int  gPassed = 0;
int  gFailed = 0;

// What one shell command left behind. The status starts at -1, which no case expects, so a command
// whose pipe could not be opened counts as a failed case instead of matching by accident.
struct Outcome {
  int            status = -1; // exit status, or 128 + signal
  std::string    output;      // stdout and stderr together
};

// Run COMMAND (a shell command line, stdin from /dev/null).
Outcome
Run (
  const std::string  &command
  )
{
  Outcome  outcome;
  // The redirections are appended to the command's text, so in a compound line they belong to its
  // last command: in "rm -rf A && mv B A" they apply to the mv. With stdin at /dev/null a tool
  // that reads its input sees the end at once instead of waiting for a terminal, and stderr joins
  // the pipe so that error messages can be searched like normal output.
  FILE     *pipe = popen ((command + " </dev/null 2>&1").c_str (), "r");

  // No shell was started, so there is nothing to read or to close; the caller gets status -1 and
  // an empty output.
  if (pipe == nullptr) {
    return outcome;
  }

  char    buffer[4096];
  size_t  got;

  // Reads until the writers have closed the pipe, and must finish before pclose: closing the read
  // end earlier would lose output and could end a tool that still writes. The explicit length
  // keeps zero bytes in the output; fread's 0 means the end of the data or a read error, and both
  // end the loop.
  while ((got = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0) {
    outcome.output.append (buffer, got);
  }

  // pclose waits for the shell and returns a wait status, not an exit code, so the value has to be
  // taken apart before it can be compared.
  const int  status = pclose (pipe);

  // A normal exit gives its code, so a refusal with exit 2 is 2 here. A shell ended by signal 9
  // gives 128 + 9 = 137, the same number a shell reports for a child that died that way, so a
  // crash cannot look like one of the expected codes 0, 1 or 2.
  outcome.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
  return outcome;
}

// Makes one shell word of any text by wrapping it in single quotes, inside which the shell expands
// nothing. A single quote in the text closes the quoting, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'. An empty text becomes '', which is still an argument; the number
// cases need that to pass an empty value.
std::string
Quote (
  const std::string  &text
  )
{
  std::string  quoted = "'";

  for (char c : text) {
    quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
  }

  return quoted + "'";
}

// One case: COMMAND must exit with STATUS and print TEXT (when not empty).
void
Expect (
  const std::string  &name,
  const std::string  &command,
  int                status,
  const std::string  &text
  )
{
  // The command runs exactly once, and its outcome decides both the verdict and what is printed
  // under a failure, so a command that changes files, as the variable store tool does, is not run
  // twice.
  const Outcome  got = Run (command);

  // The text may stand anywhere in the joined output, so a case gives just the part of a message
  // that identifies the rule it tests. Status and text must both fit: the right exit code with
  // another reason is a failure. With an empty text the status alone decides.
  if ((got.status == status) && (text.empty () || (got.output.find (text) != std::string::npos))) {
    std::printf ("PASS: tools/%s\n", name.c_str ());
    gPassed++;
    return;
  }

  std::printf (
               "FAIL: tools/%s\n    %s\n    exit status %d (expected %d); expected the text '%s'; output:\n",
               name.c_str (),
               command.c_str (),
               got.status,
               status,
               text.c_str ()
               );
  // The output is cut after 600 bytes so that one bad case does not bury the rest of the report; a
  // shorter output is printed whole, as substr stops at the end of the text.
  std::printf ("    | %s\n", got.output.substr (0, 600).c_str ());
  gFailed++;
}

// One slip case of a judgement's rule: COMMAND must reject the run with
// that rule's TAG and with no other problem, so that the case fails when
// the judge stops applying the rule and no other rule stands in for it.
// A verdict's first indented line says what the boot was; each further one
// is a problem.
void
ExpectRule (
  const std::string  &name,
  const std::string  &command,
  const std::string  &tag
  )
{
  // Stricter than Expect: the right tag is not enough, because a second problem in the same
  // verdict would let the case pass on after the tagged rule had weakened into one of several that
  // reject the run.
  const Outcome  got      = Run (command);
  size_t         problems = 0;

  // The searched text starts with the line break, so an indented line counts once however many
  // spaces follow, and the first line of the output does not count. The next search starts one
  // character further on, which finds directly following lines too.
  for (size_t at = got.output.find ("\n    "); at != std::string::npos; at = got.output.find ("\n    ", at + 1)) {
    problems++;
  }

  // Two indented lines are the wanted number: one that describes the boot and one problem. A
  // verdict with two problems gives three and fails the case, even when the tag is among them.
  if ((got.status == 1) && (got.output.find (tag) != std::string::npos) && (problems == 2)) {
    std::printf ("PASS: tools/%s\n", name.c_str ());
    gPassed++;
    return;
  }

  std::printf (
               "FAIL: tools/%s\n    %s\n    exit status %d (expected 1), %zu problems (expected 1, tagged '%s'); output:\n",
               name.c_str (),
               command.c_str (),
               got.status,
               problems > 0 ? problems - 1 : 0,
               tag.c_str ()
               );
  std::printf ("    | %s\n", got.output.substr (0, 900).c_str ());
  gFailed++;
}

// Every rule of RULES has exactly one slip case among CASES (their rules'
// tags), and every case names a rule of RULES.
template <size_t N>
void
ExpectEveryRuleHeld (
  const std::string               &name,
  const char *const               (&rules)[N],
  const std::vector<std::string>  &cases
  )
{
  // Collects what is wrong in both directions as one text; an empty text at the end is the verdict
  // that rules and cases match one to one.
  std::string  wrong;

  // Looks from the rules to the cases. A rule added to the judge's table without a slip case is
  // listed with 0 cases, and a case that was copied but kept its old rule name shows up as 2
  // cases.
  for (const char *rule : rules) {
    const auto  count = std::count (cases.begin (), cases.end (), std::string (rule));
    if (count != 1) {
      wrong += std::string (" ") + rule + " (" + std::to_string (count) + " cases)";
    }
  }

  // Looks from the cases to the rules, which the first loop cannot do: a case left over after its
  // rule was renamed or removed does not change any rule's count, and would go unnoticed without
  // this loop.
  for (const std::string &rule : cases) {
    if (std::find (std::begin (rules), std::end (rules), rule) == std::end (rules)) {
      wrong += " " + rule + " (no such rule)";
    }
  }

  // The joined message is a temporary string that lives until the end of this statement, so its
  // c_str () stays valid for the call. The statement after it picks one of the two counters with a
  // conditional, which gives the variable itself and so can be incremented.
  std::printf ("%s: tools/%s%s\n", wrong.empty () ? "PASS" : "FAIL", name.c_str (), wrong.empty () ? "" : ("\n    not one slip case each:" + wrong).c_str ());
  (wrong.empty () ? gPassed : gFailed)++;
}

// A variable store as OVMF's VARS image starts: the NV-data firmware volume
// header with a correct checksum, an empty authenticated variable store
// after it, the rest erased.
std::vector<uint8_t>
EmptyStore (
  )
{
  // 64 KiB, filled with 0xFF as erased flash reads. What the two headers below do not cover
  // therefore counts as free space, and the store holds no variable yet.
  const size_t          size = 0x10000;
  std::vector<uint8_t>  image (size, 0xFF);

  // The header type has room for one block map entry; the second member directly behind it is the
  // entry of zeros that ends the map. Keeping both in one struct lets sizeof give the full header
  // length.
  struct {
    EFI_FIRMWARE_VOLUME_HEADER    header;
    EFI_FV_BLOCK_MAP_ENTRY        end;
  } volume;
  // Zeroing comes first and does two jobs: it makes the closing block map entry, which is not set
  // again, and it leaves the Checksum field at 0, which the sum further down relies on.
  std::memset (&volume, 0, sizeof (volume));
  volume.header.FileSystemGuid        = EFI_SYSTEM_NV_DATA_FV_GUID;
  volume.header.FvLength              = size;
  volume.header.Signature             = EFI_FVH_SIGNATURE;
  volume.header.Attributes            = 0x4FEFF;
  // The length covers the header with its closing block map entry, and it is also the place where
  // the variable store begins, so it has to agree with the copy of the store header below.
  volume.header.HeaderLength          = sizeof (volume);
  volume.header.Revision              = EFI_FVH_REVISION;
  // Blocks times block length must give FvLength: 0x10000 / 0x1000 = 16 blocks of 0x1000 bytes.
  // Changing the image size alone keeps this right as long as the size stays a multiple of 0x1000.
  volume.header.BlockMap[0].NumBlocks = size / 0x1000;
  volume.header.BlockMap[0].Length    = 0x1000;
  std::memcpy (image.data (), &volume, sizeof (volume));
  // Adds the header up as little-endian 16-bit words, with the cast keeping the sum to 16 bits. It
  // reads the copy in the image, whose Checksum field is still 0, so the sum is that of the other
  // fields alone.
  uint16_t  sum = 0;

  for (size_t at = 0; at < sizeof (volume); at += 2) {
    sum = static_cast<uint16_t>(sum + (image[at] | (image[at + 1] << 8)));
  }

  // The value that brings the sum of the header's words to zero modulo 0x10000: for a sum of
  // 0x1234 it is 0xEDCC. A sum of 0 gives 0x10000, which the cast turns into 0, also correct.
  const uint16_t  checksum = static_cast<uint16_t>(0x10000 - sum);

  std::memcpy (image.data () + offsetof (EFI_FIRMWARE_VOLUME_HEADER, Checksum), &checksum, sizeof (checksum));

  VARIABLE_STORE_HEADER  store;

  std::memset (&store, 0, sizeof (store));
  store.Signature = EFI_AUTHENTICATED_VARIABLE_GUID;
  // The store's size counts its own header and stays well inside the 64 KiB volume, so the store
  // ends before the image does.
  store.Size      = 0x8000;
  store.Format    = VARIABLE_STORE_FORMATTED;
  store.State     = VARIABLE_STORE_HEALTHY;
  // The store header goes directly behind the volume header, at the offset HeaderLength names;
  // that is where a reader of the volume looks for it. The bytes after it stay 0xFF, which makes
  // the store an empty one.
  std::memcpy (image.data () + sizeof (volume), &store, sizeof (store));
  return image;
}

// Replaces the file at the path with the given bytes, cutting off an older and longer content. An
// empty vector still creates the file with length 0, which the judge cases need: an empty record
// of a port and no record at all are different things to them. The result is false when the file
// could not be opened or written.
bool
Write (
  const std::string           &path,
  const std::vector<uint8_t>  &bytes
  )
{
  std::ofstream  out (path, std::ios::binary);

  out.write (reinterpret_cast<const char *>(bytes.data ()), static_cast<std::streamsize>(bytes.size ()));
  return static_cast<bool>(out);
}
///
/// A memory log as the firmware lays it out (DabrelPkg's
/// Include/Guid/DabrelMemoryLog.h), written here byte by byte: a 48-byte
/// header, then per record its size, phase, module length, level, time
/// stamp, text length, reserved word, module, text and zero padding.
///
struct LogRecordBytes {
  // 1 for PEI before memory, 2 for PEI after it, 3 for DXE; the log's readers name the phases by
  // these numbers.
  uint8_t        Phase;
  uint32_t       Level;
  uint64_t       Time;
  // Its length is stored in a single byte, so a name of more than 255 characters would make the
  // record's length field disagree with its content.
  std::string    Module;
  // The text as the firmware printed it, with its line end. Its length is stored in two bytes, and
  // no terminating zero follows it in the log.
  std::string    Text;
};

// Stores the low bytes of the value, least significant first, over bytes that exist already: PutLe
// (&out, 18, 48, 2) writes 0x30 and then 0x00. It does not extend the vector, so the caller must
// have sized it to at least at + bytes. Higher bits of a value too large for the field are
// dropped.
void
PutLe (
  std::vector<uint8_t>  *out,
  size_t                at,
  uint64_t              value,
  unsigned              bytes
  )
{
  for (unsigned i = 0; i < bytes; i++) {
    (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Builds the log front to back: a header of 48 zero bytes, then each record appended at the
// current end, and last the header fields that depend on the finished length. Header fields that
// are not put here stay 0, among them the counter's frequency, so a reader treats the times as
// plain ticks. A lost count above 0 describes a ring that wrote over records, though the given
// records themselves are all there.
std::vector<uint8_t>
MemoryLogBytes (
  const std::vector<LogRecordBytes>  &records,
  uint32_t                           lost = 0
  )
{
  static const uint8_t  guid[16] = { 0x8F, 0x6B, 0x41, 0xF3, 0x14, 0x0D, 0x3F, 0x47, 0x85, 0xCB, 0xBC, 0xD5, 0xDB, 0x1D, 0x52, 0xEB };
  std::vector<uint8_t>  out (48, 0);

  std::memcpy (out.data (), guid, 16);
  PutLe (&out, 16, 1, 2);
  // The header gives its own length, and the records start right after it, at byte 48.
  PutLe (&out, 18, 48, 2);
  PutLe (&out, 28, lost, 4);
  for (const LogRecordBytes &r : records) {
    const size_t  at   = out.size ();
    // 20 bytes of fixed fields, the name and the text, rounded up to a multiple of 8. For the
    // record of PlatformPei below that is 20 + 11 + 22 = 53, so 56 with three bytes of padding.
    // The record carries the rounded size, so a reader that adds it to the record's offset lands
    // on the next one.
    const size_t  size = (20 + r.Module.size () + r.Text.size () + 7) & ~static_cast<size_t>(7);

    // Grows the log before anything of the record is written, because PutLe and memcpy need the
    // bytes to exist. The new bytes are 0, which makes the padding and the reserved word right
    // without writing them. The offset was taken before, while the old end was still known.
    out.resize (at + size, 0);
    PutLe (&out, at, size, 2);
    out[at + 2] = r.Phase;
    out[at + 3] = static_cast<uint8_t>(r.Module.size ());
    PutLe (&out, at + 4, r.Level, 4);
    PutLe (&out, at + 8, r.Time, 8);
    PutLe (&out, at + 16, r.Text.size (), 2);
    std::memcpy (out.data () + at + 20, r.Module.data (), r.Module.size ());
    // The text follows the name without a gap, so its place is found from the name's length;
    // neither of the two has an end mark of its own.
    std::memcpy (out.data () + at + 20 + r.Module.size (), r.Text.data (), r.Text.size ());
  }

  PutLe (&out, 20, 0x20000, 4);
  // Counts the bytes of the records alone, header excluded, and can be written only now that the
  // last record is in. Without records it is 0. The capacity above it, 0x20000, is 131072 bytes,
  // far more than these few records use.
  PutLe (&out, 24, out.size () - 48, 4);
  return out;
}

///
/// The files of one boot of scenario uart-transcript as a good boot leaves
/// them, small enough to read: the checker's listing, both transcripts, the
/// result. Each judge case below changes one thing.
///
struct FakeRun {
  std::string    DebugLog;
  std::string    Com1;
  std::string    Com2;
  // The raw bytes written to the post code port, one byte per write and in their order. A good
  // boot of the transcript scenario leaves it empty; the byte 0xD2 stands for one failed
  // assertion.
  std::string    PostCodes;
};

// The listing and the two transcripts have to agree with each other: a DABREL-MSG line gives
// level, phase and escaped text, and the text is on the ports when its level shares a bit with the
// mask of that phase. The slip cases find the spot they change by its exact wording, so rewording
// a line here means following it through the cases: a replacement that finds nothing leaves a good
// run, and the case that expected a rejection fails.
FakeRun
GoodRun (
  )
{
  FakeRun  Run;

  // Parts of this listing depend on values elsewhere. The five register lines use the values
  // S3Lines repeats, and the image's base and size with its three page lines describe what
  // SmallImage builds: headers read-only without execution at 0x1EC9F000, code one page later,
  // writable data two pages later. The message at level 00400000 shares no bit with the mask
  // 0x80000000, so it is in the listing and not on the ports.
  Run.DebugLog =
    "DABREL-CHECK: End of DXE; CMOS debug mask 0x80000000, baud selector 0x00\n"
    "DABREL-SOURCE: cmos 0x80000000\n"
    "DABREL-SOURCE: hob none\n"
    "DABREL-SOURCE: variable none (Not Found)\n"
    "DABREL-SOURCE: set none\n"
    "DABREL-PHASE: 0 mask 0x80000000\n"
    "DABREL-PHASE: 1 mask 0x80000000\n"
    "DABREL-PHASE: 2 mask 0x80000000\n"
    "DABREL-MSG 80000000 0 DemoProducer: one\\r\\n\n"
    "DABREL-MSG 00400000 0 DemoProducer: not on the UARTs\\r\\n\n"
    "DABREL-MSG 80000000 1  a leading blank and a \\\\ \\x7f\\r\\n\n"
    "DABREL-CHECK: PASS producer: 12 of 12 requests answered as expected; 5 of 5 registers in the record\n"
    "DABREL-REG: 0 0xFED00168 queued 0xFFFFFFFF read 0x3FFFFFA5\n"
    "DABREL-REG: 1 0xFED00188 queued 0xFFFFFFFF read 0xCAFEF00D\n"
    "DABREL-REG: 2 0xFED001A8 queued 0xFFFFFFFF read 0x7FFF00FF\n"
    "DABREL-REG: 3 0xFED001C8 queued 0xFFFFFFFF read 0xFF81FFFF\n"
    "DABREL-REG: 4 0xFED001E8 queued 0xFFFFFFFF read 0xFFFFFFFF\n"
    "DABREL-UART: COM1 divisor 1 lcr 0x03\n"
    "DABREL-UART: COM2 divisor 1 lcr 0x03\n"
    "DABREL-MASK: instance 0, DabrelDxe: reports 0x80000000 (Success)\n"
    "DABREL-MASK: instance 1, the producer: reports 0x80000000 (Success)\n"
    "DABREL-CLIENT: instance 0, DabrelDxe: read 0x80000000 (Success)\n"
    "DABREL-CLIENT: instance 1, the producer: read 0x80000000 (Success)\n"
    "DABREL-CLIENT: set none, changed no image\n"
    "DABREL-IMAGE: DabrelDxe base 0x1EC9F000 size 0x3000\n"
    "DABREL-PAGING: levels 4 wp 1 nxe 1\n"
    "DABREL-PAGE: 0x1EC9F000 ro nx\n"
    "DABREL-PAGE: 0x1ECA0000 ro x\n"
    "DABREL-PAGE: 0x1ECA1000 rw nx\n"
    "DABREL-CHECK: RESULT PASS (0 failed)\n";
  // The two messages the mask lets through, with the listing's escapes undone: a doubled backslash
  // is one backslash here and \x7f is the single byte 0x7F. The second begins with a blank, so a
  // judge that trims its lines would no longer find the two equal.
  Run.Com1 = std::string ("DemoProducer: one\r\n a leading blank and a \\ \x7f\r\n");
  Run.Com2 = Run.Com1;
  return Run;
}

// Writes a text's bytes as they are, without changing line ends or stopping at a zero byte, so it
// serves for the binary post code file as well as for the logs.
bool
WriteText (
  const std::string  &Path,
  const std::string  &Text
  )
{
  return Write (Path, std::vector<uint8_t>(Text.begin (), Text.end ()));
}

/// The Default board layout's file (DabrelQemuPkg/Layout/Default.dsc.inc),
/// which tools/qemu-boot.sh copies into every run of the Default layout.
std::string  gDefaultLayout;

/// Write RUN as the files of DIR/NAME (default uart-transcript); an S3
/// cycle's boot also has its cycle in the settings and the monitor's log.
void
PutRun (
  const std::string  &Dir,
  const FakeRun      &Run,
  const std::string  &Name = "uart-transcript",
  unsigned           S3Cycle = 0
  )
{
  const std::string  At = Dir + "/" + Name;

  // The directory often exists from an earlier case, so the result is not looked at. Just the last
  // part of the path is made; the runs directory above it must be there. Files with other names
  // from an earlier case stay in the directory, and a case that must not see them removes the
  // directory first.
  mkdir (At.c_str (), 0755);
  WriteText (At + "/debug.log", Run.DebugLog);
  WriteText (At + "/com1.log", Run.Com1);
  WriteText (At + "/com2.log", Run.Com2);
  WriteText (At + "/postcodes.bin", Run.PostCodes);
  WriteText (At + "/layout.dsc.inc", gDefaultLayout);
  WriteText (At + "/result", "pass\n");
  WriteText (At + "/seconds", "1\n");
  // The settings say what the boot was asked for and the monitor's log below says what happened.
  // The S3 judgement looks at each on its own, so a good cycle needs its line in both; two of the
  // slip cases take away one of them.
  WriteText (At + "/settings", S3Cycle == 0 ? "accel=tcg\n" : "accel=tcg\ns3_cycle=" + std::to_string (S3Cycle) + "\n");
  WriteText (At + "/cmos.log", S3Cycle == 0 ? "CPU started\n" : "CPU started\nguest suspended 1.50 s after cont\nsystem_wakeup sent\n");
}

///
/// The debug-port lines of a good S3 cycle: the registers as End of DXE
/// leaves them, then after resume the values RESUME gives (T0 T1 T2), and
/// the producer's registers (timers 3 to 7) replayed or, with Producer
/// false, at the reset value.
///
std::string
S3Lines (
  const char  *Resume0,
  const char  *Resume1,
  const char  *Resume2,
  bool        Producer = true
  )
{
  // The two tables belong together by index: the value at the end of DXE for each of the
  // producer's registers, the same ones the DABREL-REG lines of the good run read back.
  static const char  *const  Registers[] = { "0xFED00168", "0xFED00188", "0xFED001A8", "0xFED001C8", "0xFED001E8" };
  static const char  *const  Applied[]   = { "0x3FFFFFA5", "0xCAFEF00D", "0x7FFF00FF", "0xFF81FFFF", "0xFFFFFFFF" };
  // The eight lines of one moment, each with the moment's tag: first the three registers whose
  // values the caller gives, then the five of the producer, at their applied values or at the
  // reset value 0xFFFFFFFF. The addresses step by 0x20, from 0xFED00108 to 0xFED001E8.
  auto                       Moment      = [] (const std::string &Tag, const char *T0, const char *T1, const char *T2, bool Replayed) {
                                             std::string  Text = "DABREL-S3: " + Tag + " 0xFED00108=" + T0 + "\n" +
                                                                 "DABREL-S3: " + Tag + " 0xFED00128=" + T1 + "\n" +
                                                                 "DABREL-S3: " + Tag + " 0xFED00148=" + T2 + "\n";

                                             for (size_t Index = 0; Index < 5; Index++) {
                                               Text += "DABREL-S3: " + Tag + " " + Registers[Index] + "=" + (Replayed ? Applied[Index] : "0xFFFFFFFF") + "\n";
                                             }

                                             return Text;
                                           };

  // The order is that of the cycle: values at End of DXE, values before suspend, the suspend
  // itself, the waking vector, values after resume, the end mark. The first two moments have the
  // applied values whatever the arguments say, since a replay that fails shows after resume and
  // nowhere earlier.
  return Moment ("END-OF-DXE", "0xFFFFFAB2", "0x13572468", "0xFFFFFFFF", true) +
         Moment ("SUSPEND", "0xFFFFFAB2", "0x13572468", "0xFFFFFFFF", true) +
         "DABREL-S3: SUSPENDING\n"
         "DABREL-S3: waking vector reached in real mode\n" +
         Moment ("RESUME", Resume0, Resume1, Resume2, Producer) +
         "DABREL-S3: END\n";
}

///
/// The section layouts SmallImage makes.
///
enum class Layout {
  Good,      ///< .text on page 1, .data on page 2
  Mixed,     ///< .text runs into page 2, where .data starts
  NoCode,    ///< .text not marked executable: no code at all
};

///
/// A PE32+ image as the protection judgement reads it: 3 pages, the
/// headers, one code section (.text at 0x1000) and one data section (.data
/// at 0x2000), or the same sections laid out as LAYOUT says.
///
std::vector<uint8_t>
SmallImage (
  Layout  Kind = Layout::Good
  )
{
  // 0x400 zero bytes, enough for the headers, and then just the fields written below. There is no
  // code or data behind the headers; the sections exist as table entries whose addresses and flags
  // are what these cases are about.
  std::vector<uint8_t>  Image (0x400, 0);
  // Both helpers write little-endian at a byte offset into the image and expect the bytes to be
  // there; the 32-bit one writes the low half first.
  auto                  Put16 = [&](size_t At, uint32_t Value) {
                                  Image[At] = (uint8_t)Value;
                                  Image[At + 1] = (uint8_t)(Value >> 8);
                                };
  auto                  Put32 = [&](size_t At, uint32_t Value) {
                                  Put16 (At, Value & 0xFFFF);
                                  Put16 (At + 2, Value >> 16);
                                };
  // The offsets follow from the signature at 0x40: its four bytes put the COFF header at 0x44,
  // whose 20 bytes put the optional header at 0x58, whose 0xF0 bytes put the section table at
  // 0x148. Two entries of 40 bytes end at 0x198, inside the 0x400 bytes.
  const size_t          Coff     = 0x44;
  const size_t          Optional = Coff + 20;
  const size_t          Table    = Optional + 0xF0;

  Put16 (0, 0x5A4D);
  // The DOS header's pointer to the PE signature, which is written at that same offset on the next
  // line.
  Put32 (0x3C, 0x40);
  Put32 (0x40, 0x00004550);
  Put16 (Coff, 0x8664);
  Put16 (Coff + 2, 2);
  // The optional header's size is how a reader finds the section table, so it must be the 0xF0
  // used for Table above.
  Put16 (Coff + 16, 0xF0);
  Put16 (Optional, 0x20B);
  // The size of the loaded image, three pages. It has to equal the size in the good run's
  // DABREL-IMAGE line; a slip case changes that line to 0x4000 to show that the judge compares the
  // two.
  Put32 (Optional + 56, 0x3000);
  std::memcpy (&Image[Table], ".text", 5);
  // In the mixed layout .text ends at 0x1000 + 0x1100 = 0x2100 and .data starts at 0x2200, so both
  // lie in the page at 0x2000 and no single protection suits it. In the good layout .text ends at
  // 0x1800, inside its own page.
  Put32 (Table + 8, Kind == Layout::Mixed ? 0x1100 : 0x800);
  Put32 (Table + 12, 0x1000);
  // The flags give code that can be read and executed, or, for the layout without code,
  // initialised data that can only be read. The section keeps its name .text in both, so a judge
  // that went by names instead of flags would be caught.
  Put32 (Table + 36, Kind == Layout::NoCode ? 0x40000040 : 0x60000020);
  std::memcpy (&Image[Table + 40], ".data", 5);
  Put32 (Table + 40 + 8, 0x100);
  Put32 (Table + 40 + 12, Kind == Layout::Mixed ? 0x2200 : 0x2000);
  Put32 (Table + 40 + 36, 0xC0000040);
  return Image;
}

/// TEXT with its first FROM replaced by TO.
std::string
Replaced (
  std::string        Text,
  const std::string  &From,
  const std::string  &To
  )
{
  // A text that does not occur leaves the input unchanged, without a message. For the slip cases
  // that shows up by itself: the run stays good and the expected rejection does not come. Where
  // the text occurs more than once the first place is taken, so the callers add enough of the
  // surrounding line to hit the right one.
  const size_t  At = Text.find (From);

  if (At != std::string::npos) {
    Text.replace (At, From.size (), To);
  }

  return Text;
}

/// TEXT with every FROM replaced by TO.
std::string
AllReplaced (
  std::string        Text,
  const std::string  &From,
  const std::string  &To
  )
{
  // Goes on behind the inserted text, so a replacement that contains the searched text is not
  // replaced again and the loop ends. The searched text must not be empty, since an empty text is
  // found at every position.
  for (size_t At = Text.find (From); At != std::string::npos; At = Text.find (From, At + To.size ())) {
    Text.replace (At, From.size (), To);
  }

  return Text;
}

///
/// The files of a good run of an OS scenario: the first boot (GoodRun's
/// listing at the row's masks, then the checker looking for the OS's
/// variable), Linux's console on COM1, the boot after its reboot with the
/// OS's mask 0x80000040 in CMOS and EFIDebug.
///
struct FakeOsRun {
  // Both boots one after the other, with the line of QemuKernelLoaderFsDxe between them; cases
  // that want a run with a single boot cut the text there.
  std::string    DebugLog;
  // The first port carries the firmware's lines, the operating system's console and the second
  // boot's lines. The second port below has the firmware's lines alone, and that difference is
  // what lets the judge tell firmware output from the console.
  std::string    Com1;
  std::string    Com2;
  std::string    Settings;
  // Becomes the file cmos.log, in which the suspend and the wakeup are reported from outside the
  // guest.
  std::string    Monitor;
};

///
/// The memory log as the OS's recipe prints it (Os/init) for the first
/// boot's firmware lines of GoodOsRun, with one record of a level the
/// UARTs did not take.
///
std::string
OsMemoryLogLines (
  )
{
  // Each line is phase, level, time, module and text, with the level in decimal: 2147483648 is
  // 0x80000000 and 64 is 0x40. Texts end in \n without \r, as the guest's script drops carriage
  // returns when it prints a record. The closing line's count has to match the number of records
  // above it.
  return "dabrel-os: memlog 3 2147483648 100 DemoProducerDxe: DemoProducer: one\\n\r\n"
         "dabrel-os: memlog 3 64 110 DemoProducerDxe: DemoProducer: not on the UARTs\\n\r\n"
         "dabrel-os: memlog 3 2147483648 120 DemoProducerDxe:  a leading blank and a \\\\ \\x7f\\n\r\n"
         "dabrel-os: memlog 3 2147483648 130 DemoProducerDxe: DemoProducer: ReadyToBoot, the operating system is next\\n\r\n"
         "dabrel-os: memlog end 4 records\r\n";
}

///
/// The table's registers (the comparators of HPET timers 0 to 7) as Os/init
/// prints them in phase WHEN: End of DXE's values, or the reset values.
///
std::string
OsRegisterLines (
  const std::string  &When,
  bool               Applied
  )
{
  std::string  Lines;

  // Walks the table the judge itself uses, so a register added there appears here with the right
  // address, value and spelling. The copies in S3Lines are written out by hand and would have to
  // be changed separately.
  for (const dabrel::S3Register &R : dabrel::kS3Registers) {
    Lines += "dabrel-os: register " + When + " " + dabrel::S3Hex (R.Address) + " " + dabrel::S3Hex (Applied ? R.Applied : dabrel::kS3ResetValue) + "\r\n";
  }

  return Lines;
}

///
/// What the DXE core says about a driver whose entry point fails, loaded at
/// BASE, and about the image loaded there after it (NEXT), as debug.log
/// has it; and the driver's own line on COM1.
///
std::string
UnsupportedLoadLines (
  const std::string  &Name,
  const std::string  &Base,
  const std::string  &Next,
  bool               Smm = false
  )
{
  const std::string  Driver = Smm ? "Loading SMM driver at 0x000" : "Loading driver at 0x000";
  const std::string  Error  = Smm ? "Error: SMM image at 000" : "Error: Image at 000";

  // Three lines in the order that counts: the driver is loaded at a base, its start fails, and
  // another image is loaded at the same base. The third line is the evidence that the failed
  // driver's pages were given back and used again; at a different base, or before the error, it
  // would show nothing of the kind.
  return Driver + Base + " EntryPoint=0x000" + Base.substr (0, 5) + "2EE0 " + Name + ".efi\n" +
         Error + Base + " start failed: Unsupported\n" +
         Driver + Base + " EntryPoint=0x000" + Base.substr (0, 5) + "2E00 " + Next + ".efi\n";
}

// The line such a driver prints itself. Base and size are given as hexadecimal digits without the
// 0x, and the base has to be the one used in the core's lines, since the judge compares the two.
// The slip cases call this again with the same arguments to find the exact line they remove or
// repeat.
std::string
UnsupportedLine (
  const std::string  &Name,
  const std::string  &Base,
  const std::string  &Size,
  bool               Smm = false
  )
{
  return Name + ": no device, the entry point returns Unsupported (image at 0x" + Base + ", 0x" + Size + " bytes" + (Smm ? ", in SMRAM" : "") + ")\r\n";
}

///
/// The platform-wide variant's drivers whose entry points fail: the core's
/// lines, and the checker's list of the images at End of DXE, one loaded
/// over each; their lines on COM1.
///
const std::string  kWideUnsupportedLog =
  UnsupportedLoadLines ("DemoUnsupportedDxe", "1EC12000", "DpcDxe") +
  UnsupportedLoadLines ("DemoUnsupportedRuntimeDxe", "1F6C5000", "EmuVariableFvbRuntimeDxe") +
  UnsupportedLoadLines ("DemoUnsupportedUefiDriver", "1EA44000", "DiskIoDxe");
// One entry per failed driver, at the base that driver had, so each of the three has an image in
// its old pages at End of DXE. The bases repeat those in the core's lines above and must change
// together with them.
const std::string  kWideLoaded =
  "DABREL-LOADED 0x1EC12000 0x3B40\nDABREL-LOADED 0x1F6C5000 0x8000\nDABREL-LOADED 0x1EA44000 0x5D40\nDABREL-LOADED: 3 images\n";
const std::string  kWideUnsupportedCom1 =
  UnsupportedLine ("DemoUnsupportedDxe", "1EC12000", "3480") +
  UnsupportedLine ("DemoUnsupportedRuntimeDxe", "1F6C5000", "6000") +
  UnsupportedLine ("DemoUnsupportedUefiDriver", "1EA44000", "3480");

// Builds the first boot's listing from GoodRun, copies it into the second boot before the two
// begin to differ, then gives each its own sources and variable lines, and last joins the
// transcripts. S3 adds a suspend cycle to the OS's console, Replayed says whether the registers
// come back after it, and Wide makes the platform-wide build with its extra instance, failed
// drivers and PEI lines. The order of the replacements matters, as each one looks for the text an
// earlier one left.
FakeOsRun
GoodOsRun (
  bool  S3,
  bool  Replayed,
  bool  Wide
  )
{
  const FakeRun      Boot      = GoodRun ();
  // A message that names a register-table entry. Its level 00400000 shares no bit with either mask
  // used here, so it needs no counterpart on the ports. Its address lies outside the OS's memory;
  // one slip case moves it inside.
  const char         *Entry    = "DABREL-MSG 00400000 0 DemoProducer: write 0: [0xFED00150] start 0 width 4 value 0x5: Success\\r\\n\n";
  std::string        First     = Replaced (Boot.DebugLog, "DABREL-REG:", std::string (Entry) + "DABREL-REG:");
  std::string        Os;
  FakeOsRun          Run;

  //
  // On the platform-wide build every other DXE driver has a Debug Mask
  // instance too.
  //
  if (Wide) {
    // A third instance needs a line in both lists, the one reported at End of DXE and the one the
    // mask client read, and with the mask the other instances have at this point, so that the
    // replacements below catch it too.
    First = Replaced (First, "DABREL-CLIENT: instance 0", "DABREL-MASK: instance 2, PlatformDxe: reports 0x80000000 (Success)\nDABREL-CLIENT: instance 0");
    First = Replaced (First, "DABREL-CLIENT: set", "DABREL-CLIENT: instance 2, PlatformDxe: read 0x80000000 (Success)\nDABREL-CLIENT: set");
  }

  // The second boot runs under the mask the OS wrote, so phases, instances and the client's
  // readings all go to 0x80000040. It is copied here, while the first boot still has its old CMOS
  // line and no line about the OS; otherwise the second boot would take over text that belongs to
  // the first.
  std::string  Second = AllReplaced (AllReplaced (AllReplaced (First, "mask 0x80000000", "mask 0x80000040"), "reports 0x80000000", "reports 0x80000040"), "read 0x80000000", "read 0x80000040");

  // The platform-wide build has the mask 0x80000040 in its first boot already. This comes after
  // the second boot was copied, whose CMOS line still reads 0x80000000 and is replaced on its own
  // further down.
  if (Wide) {
    First = AllReplaced (AllReplaced (AllReplaced (First, "mask 0x80000000", "mask 0x80000040"), "reports 0x80000000", "reports 0x80000040"), "read 0x80000000", "read 0x80000040");
    First = Replaced (First, "cmos 0x80000000", "cmos 0x80000040");
  }

  if (Wide) {
    First  = kWideUnsupportedLog + Replaced (First, "DABREL-CHECK: RESULT", kWideLoaded + "DABREL-CHECK: RESULT");
    Second = kWideUnsupportedLog + Replaced (Second, "DABREL-CHECK: RESULT", kWideLoaded + "DABREL-CHECK: RESULT");
  }

  // The first boot looks for the OS's variable before there was an OS to write it, so Not Found is
  // the good answer here. The second boot gets the opposite line, with the value 32.
  First  = Replaced (First, "DABREL-CHECK: RESULT", "DABREL-OS: no variable from the operating system (Not Found): it boots next\nDABREL-S3: queued 0xFED00108 bits 0+8 = 0x12: Success\nDABREL-CHECK: RESULT");
  Second = Replaced (Second, "cmos 0x80000000", "cmos 0x80000040");
  Second = Replaced (Second, "variable none (Not Found)", "variable 0x80000040 (4 bytes, attributes 0x7)");
  // On the platform-wide build a PEIM turns EFIDebug into the HOB, so the second boot finds three
  // sources that agree; the component build has no such PEIM and its HOB source stays none.
  if (Wide) {
    Second = Replaced (Second, "hob none", "hob 0x80000040");
  }

  Second = Replaced (
             Second,
             "DABREL-CHECK: RESULT",
             "DABREL-OS: the operating system's variable holds 32 (4 bytes, attributes 0x7)\nDABREL-CHECK: RESULT"
             );
  // The kernel loader's line separates the boots. The driver line in front makes the log begin as
  // a real one does, with text that is not the checker's.
  Run.DebugLog = "Loading driver at 0x1000 BdsDxe.efi\n" + First + "QemuKernelLoaderFsDxe: kernel\n" + Second;
  Os           = "[    0.000000] Linux version 6.1.0\r\n[    0.191861] rcu: \tRCU restricting CPUs\r\n"
                 "dabrel-os: userland reached\r\n"
                 "dabrel-os: burst 33 SetVariable and 65 GetVariable calls answered\r\n"
                 + OsMemoryLogLines ();
  //
  // On the platform-wide build the PEIMs print through the library on the
  // S3 resume path too, between the OS's suspend line and its next one.
  //
  const std::string  Resume = Wide ? "DemoMaskHobPei: a PEIM's DEBUG_INFO line\r\n" : "";

  if (S3) {
    // The memory range the OS owns is what the table's addresses are held against: 0xFED00150 is
    // outside 00100000-1f4ecfff, while the 0x1EC87000 of a slip case is inside and must be
    // rejected. The register lines before and after the suspend frame the cycle, and the resume
    // path's firmware line comes between the OS's suspend and resumed lines.
    Os += "dabrel-os: ram 00100000-1f4ecfff\r\n" + OsRegisterLines ("before-suspend", true) +
          "dabrel-os: suspend s2idle [deep]\r\n" + Resume + "dabrel-os: resumed\r\n" + OsRegisterLines ("after-resume", Replayed);
  }

  // The variable's bytes are four of attributes (7) and the mask 0x80000040 with its low byte
  // first; the CMOS bytes hold the same mask. The second boot's listing has to report these
  // numbers for both sources.
  Os += "dabrel-os: EFIDebug 07 00 00 00 40 00 00 80\r\ndabrel-os: CMOS 0x7A 40 00 00 80\r\n"
        "dabrel-os: reboot\r\n[    4.921990] reboot: Restarting system\r\n";
  const std::string  Last  = "DemoProducer: ReadyToBoot, the operating system is next\r\n";
  const std::string  Peim  = Wide ? "DabrelDebugMaskPei: debug mask 0x80000040 from EFIDebug\r\n" : "";

  //
  // The second boot's DabrelDxe has the OS's mask, DEBUG_INFO included: its
  // End-of-DXE line is on the UARTs.
  //
  const std::string  Dxe   = "DabrelDxe: End of DXE: 12 register writes applied, 0 rejected, 12 recorded for S3 resume\r\n";

  const std::string  Bytes = (Wide ? kWideUnsupportedCom1 : "") + Boot.Com1;

  // The firmware's part appears twice, around the console: the first boot ends with the producer's
  // ReadyToBoot line, and everything from there to the second boot's first line belongs to the OS.
  Run.Com1     = Bytes + Last + Os + Peim + Bytes + Dxe;
  // The same firmware text without the console. The resume line is kept here, because the firmware
  // prints it on both ports; a case that removes it from this port alone must fail.
  Run.Com2     = Bytes + Last + (S3 ? Resume : "") + Peim + Bytes + Dxe;
  Run.Settings = std::string ("accel=tcg\nos=1\n") + (S3 ? "s3_cycle=3\n" : "");
  Run.Monitor  = S3 ? "CPU started\nguest suspended 11.47 s after cont\nsystem_wakeup sent\n" : "CPU started\n";
  return Run;
}

// The counterpart of PutRun for the runs with an OS: settings and monitor log come from the run
// instead of being derived from a cycle number. It writes the Default layout, an empty post code
// file and the result pass, so a case that needs something else overwrites the file afterwards.
// Files with other names in the directory are left alone.
void
PutOsRun (
  const std::string  &Dir,
  const std::string  &Name,
  const FakeOsRun    &Run
  )
{
  const std::string  At = Dir + "/" + Name;

  mkdir (At.c_str (), 0755);
  WriteText (At + "/debug.log", Run.DebugLog);
  WriteText (At + "/com1.log", Run.Com1);
  WriteText (At + "/com2.log", Run.Com2);
  WriteText (At + "/postcodes.bin", "");
  WriteText (At + "/layout.dsc.inc", gDefaultLayout);
  WriteText (At + "/result", "pass\n");
  WriteText (At + "/seconds", "14\n");
  WriteText (At + "/settings", Run.Settings);
  WriteText (At + "/cmos.log", Run.Monitor);
}

///
/// One boot of the recipe test's build that reaches ReadyToBoot: the
/// markers' lines and those of the drivers whose entry points fail on COM1,
/// the cores' lines about those drivers, each followed by the marker of its
/// type loaded into its pages, and the DXE marker's list of the images at
/// ReadyToBoot. SMM: the SMM build, with the SMM driver and marker.
///
FakeRun
GoodRecipeBoot (
  bool  Smm
  )
{
  FakeRun  Run;

  // For each failed driver the core's lines are followed by the marker of the same type at the
  // same base, and that base is in the list of loaded images at the end. The runs without SMM
  // leave out the driver's lines, the marker and the list entry together; leaving out just one of
  // them would be a slip.
  Run.DebugLog = UnsupportedLoadLines ("DemoUnsupportedDxe", "1DC53000", "RecipeMarkerDxe") +
                 UnsupportedLoadLines ("DemoUnsupportedRuntimeDxe", "1E6CA000", "RecipeMarkerRuntimeDxe") +
                 (Smm ? UnsupportedLoadLines ("DemoUnsupportedSmm", "1FAA8000", "RecipeMarkerSmm", true) : "") +
                 UnsupportedLoadLines ("DemoUnsupportedUefiDriver", "1D7D0000", "RecipeMarkerUefiDriver") +
                 "DABREL-LOADED 0x1DC53000 0x3000\nDABREL-LOADED 0x1E6CA000 0x6000\n" +
                 (Smm ? "DABREL-LOADED 0x1FAA8000 0x4000\n" : "") +
                 "DABREL-LOADED 0x1D7D0000 0x3000\nDABREL-LOADED: 4 images\n";
  // The order is that of a boot: the PEIM's marker, then per driver type the failed driver's own
  // line and the marker that took its place, then the line at ReadyToBoot. The sizes can differ
  // from those in the image list, since that list describes the later image.
  Run.Com1 = "DABREL-RECIPE: PEIM (RecipeMarkerPei)\r\n" +
             UnsupportedLine ("DemoUnsupportedDxe", "1DC53000", "3240") + "DABREL-RECIPE: DXE_DRIVER (RecipeMarkerDxe)\r\n" +
             UnsupportedLine ("DemoUnsupportedRuntimeDxe", "1E6CA000", "6000") + "DABREL-RECIPE: DXE_RUNTIME_DRIVER (RecipeMarkerRuntimeDxe)\r\n" +
             (Smm ? UnsupportedLine ("DemoUnsupportedSmm", "1FAA8000", "4000", true) + "DABREL-RECIPE: DXE_SMM_DRIVER (RecipeMarkerSmm)\r\n" : "") +
             UnsupportedLine ("DemoUnsupportedUefiDriver", "1D7D0000", "3280") + "DABREL-RECIPE: UEFI_DRIVER (RecipeMarkerUefiDriver)\r\n" +
             "DABREL-RECIPE: ready to boot\r\n";
  Run.Com2 = Run.Com1;
  return Run;
}

///
/// Linux on the recipe test's SMM build: two boots of GoodRecipeBoot, the
/// first with the marker looking for the OS's variable and the producer's
/// last line, the OS's console with its S3 cycle between them, the second
/// finding the variable.
///
FakeOsRun
GoodRecipeOsRun (
  )
{
  const FakeRun      Boot = GoodRecipeBoot (true);
  const FakeOsRun    Os   = GoodOsRun (true, true, false);
  const std::string  Last = "DemoProducer: ReadyToBoot, the operating system is next\r\n";
  // Cuts the OS's part out of the other run's first port: from behind the producer's ReadyToBoot
  // line up to the kernel's restart line, which is then put back at the end. The second argument
  // of substr is a length, hence the two subtractions. Both lines must occur in that transcript
  // word for word, or the positions computed here make no sense.
  const std::string  Console = Os.Com1.substr (Os.Com1.find (Last) + Last.size (), Os.Com1.find ("[    4.921990] reboot: Restarting system\r\n") - Os.Com1.find (Last) - Last.size ()) +
                               "[    4.921990] reboot: Restarting system\r\n";
  const std::string  Write = "DemoProducer: write 0: [0xFED00168] start 0 width 4 value 0x5: Success\r\n";
  FakeOsRun          Run;

  // The marker's lines about the variable go in front of the image list, which ends each boot's
  // report: the first boot finds none, the second finds the value 32. The queued entry at
  // 0xFED00108 is the one a slip case moves into the OS's memory.
  Run.DebugLog = Replaced (Boot.DebugLog, "DABREL-LOADED 0x1DC53000", "DABREL-OS: no variable from the operating system (Not Found): it boots next\nDABREL-S3: queued 0xFED00108 bits 0+8 = 0x12: Success\nDABREL-LOADED 0x1DC53000") +
                 "QemuKernelLoaderFsDxe: kernel\n" +
                 Replaced (Boot.DebugLog, "DABREL-LOADED 0x1DC53000", "DABREL-OS: the operating system's variable holds 32 (4 bytes, attributes 0x7)\nDABREL-LOADED 0x1DC53000");
  Run.Com1     = Write + Boot.Com1 + Last + Console + Boot.Com1;
  // Both firmware parts without the console between them, so the second port equals the first once
  // the OS's lines are taken out.
  Run.Com2     = Write + Boot.Com1 + Last + Boot.Com1;
  Run.Settings = "accel=tcg\nos=1\ns3_cycle=3\nsmm=1\n";
  Run.Monitor  = Os.Monitor;
  return Run;
}

///
/// Linux on the recipe test's Microvm build: two boots of GoodRecipeBoot
/// without SMM, the first with the marker looking for the OS's variable,
/// the OS's console (no S3) between them, the second finding the variable;
/// COM1 alone carries them (the OneUart layout), and Com2 here is what the
/// port watched at 0x2F8 recorded: nothing.
///
FakeOsRun
GoodRecipeOsMicrovmRun (
  )
{
  const FakeRun      Boot    = GoodRecipeBoot (false);
  const FakeOsRun    Os      = GoodOsRun (false, false, false);
  const std::string  Last    = "DemoProducer: ReadyToBoot, the operating system is next\r\n";
  const std::string  End     = "[    4.921990] reboot: Restarting system\r\n";
  // The same cut as for the SMM run, here from a console without a suspend cycle. The producer's
  // line is just a cutting mark: it is not put back, and this run's first port goes straight from
  // ReadyToBoot to the console.
  const std::string  Console = Os.Com1.substr (Os.Com1.find (Last) + Last.size (), Os.Com1.find (End) - Os.Com1.find (Last) - Last.size ()) + End;
  FakeOsRun          Run;

  Run.DebugLog = Replaced (Boot.DebugLog, "DABREL-LOADED 0x1DC53000", "DABREL-OS: no variable from the operating system (Not Found): it boots next\nDABREL-LOADED 0x1DC53000") +
                 "QemuKernelLoaderFsDxe: kernel\n" +
                 Replaced (Boot.DebugLog, "DABREL-LOADED 0x1DC53000", "DABREL-OS: the operating system's variable holds 32 (4 bytes, attributes 0x7)\nDABREL-LOADED 0x1DC53000");
  Run.Com1     = Boot.Com1 + Console + Boot.Com1;
  // An empty text is the good result: it is later written as the record of port 0x2F8, and an
  // empty record says that the port was watched and nobody wrote to it.
  Run.Com2     = "";
  Run.Settings = "accel=tcg\nwatched=0x2f8\nos=1\nsmm=0\npcie=on\n";
  Run.Monitor  = "CPU started\n";
  return Run;
}

} // namespace

// Runs the groups of cases one after the other; a failed case is counted and the rest still run.
// The tools must have been built under REPO/Build/host-tools beforehand. The groups share one
// scratch directory and reuse scenario directories in it, so each case lays out the files it
// judges before it calls the judge, and a group that needs other files absent removes them. The
// exit status is 2 for a wrong call, 1 when a case failed or the scratch directory could not be
// made, else 0.
int
main (
  int   argc,
  char  **argv
  )
{
  if (argc != 3) {
    std::fprintf (stderr, "usage: qemu-tools-test REPO VARSTORE\n");
    return 2;
  }

  // Kept unquoted because it is joined with paths that this program opens itself. The names below
  // are already quoted for the shell, path joined first, so they fit into command lines and not
  // into file calls.
  const std::string  repo     = argv[1];
  const std::string  varstore = Quote (argv[2]);
  const std::string  judge    = Quote (repo + "/Build/host-tools/qemu-judge");
  const std::string  run      = Quote (repo + "/tools/run.sh");
  const std::string  boot     = Quote (repo + "/tools/qemu-boot.sh");
  const std::string  cmos     = Quote (repo + "/Build/host-tools/qemu-cmos");
  const std::string  recipes  = Quote (repo + "/tools/recipe-test.sh");

  {
    std::ifstream  in (repo + "/DabrelQemuPkg/Layout/Default.dsc.inc", std::ios::binary);

    // Must be read before the first run is laid out, because PutRun and PutOsRun write it into
    // each run. If the file cannot be read the text is empty, and the cases that expect a usable
    // layout fail.
    gDefaultLayout.assign (std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The number grammar: decimal without leading zeros, or 0x hex; the range
  // is checked before the value is taken, so nothing wraps.
  const struct {
    // The kind picks the range: u32 ends at 4294967295 and byte at 255, both from 0, while seconds
    // starts at 1. Each limit is tried on both sides, 4294967295 against 4294967296 and 255
    // against 256. The spellings with a leading zero are refused although C and bash would read
    // them, 010 as 8 and not 10.
    const char    *kind;
    const char    *text;
    const char    *value; // nullptr: refused
  } numbers[] = {
    { "u32",     "0",                    "0"          },
    { "u32",     "8",                    "8"          },
    { "u32",     "4294967295",           "4294967295" },
    { "u32",     "0xFFFFFFFF",           "4294967295" },
    { "u32",     "0x00000010",           "16"         },
    { "u32",     "0X1f",                 "31"         },
    { "u32",     "010",                  nullptr      }, // octal to C and bash
    { "u32",     "08",                   nullptr      },
    { "u32",     "00",                   nullptr      },
    { "u32",     "4294967296",           nullptr      },
    { "u32",     "18446744073709551616", nullptr      }, // 2^64: would wrap to 0
    { "u32",     "0x100000000",          nullptr      },
    { "u32",     "0x",                   nullptr      },
    { "u32",     "0x1g",                 nullptr      },
    { "u32",     "-1",                   nullptr      },
    { "u32",     "+1",                   nullptr      },
    { "u32",     " 1",                   nullptr      },
    { "u32",     "",                     nullptr      },
    { "byte",    "255",                  "255"        },
    { "byte",    "0x06",                 "6"          },
    { "byte",    "256",                  nullptr      },
    { "byte",    "09",                   nullptr      },
    { "seconds", "1",                    "1"          },
    { "seconds", "0",                    nullptr      },
    { "seconds", "012",                  nullptr      },
  };

  for (const auto &n : numbers) {
    const std::string  name    = std::string ("number/") + n.kind + "/'" + n.text + "'";
    // The quoting carries the odd values through the shell unchanged: without it the empty text
    // would vanish as an argument and " 1" would lose its blank, and the refusal would be for
    // another reason.
    const std::string  command = judge + " number " + n.kind + " --opt " + Quote (n.text);
    if (n.value != nullptr) {
      // The line break is part of the expected text, so a longer number that merely begins with
      // the right digits does not match.
      Expect (name, command, 0, std::string (n.value) + "\n");
    } else {
      Expect (name, command, 2, "--opt must be");
    }
  }

  // The scripts refuse a bad value, or a missing one, with exit 2 and their
  // own message, before they build or boot anything.
  const struct {
    // Options that exclude each other are given in both orders where the script might check only
    // as it meets the second one. Some texts include the script's name, which shows that the
    // script itself refused and not a tool it had already started. The paths under /nonexistent
    // are there so that a check that fails to stop the script leaves no run directory behind.
    const char     *name;
    std::string    command;
    const char     *text;
  } scripts[] = {
    { "run.sh/baud-selector-08",       run + " --baud-selector 08",               "tools/run.sh: --baud-selector must be a byte" },
    { "run.sh/baud-selector-09",       run + " --baud-selector 09",               "--baud-selector must be a byte"       },
    { "run.sh/debug-mask-010",         run + " --debug-mask 010",                 "tools/run.sh: --debug-mask must be a 32-bit number" },
    { "run.sh/hob-mask-2^64",          run + " --hob-mask 18446744073709551616",  "--hob-mask must be a 32-bit number"   },
    { "run.sh/efidebug-010",           run + " --efidebug 010",                   "--efidebug must be a 32-bit number"   },
    { "run.sh/timeout-0",              run + " --timeout 0",                      "tools/run.sh: --timeout must be"      },
    { "run.sh/debug-mask-missing",     run + " --debug-mask",                     "--debug-mask needs a value"           },
    { "run.sh/out-missing",            run + " --out",                            "--out needs a value"                  },
    { "run.sh/unknown",                run + " --bogus",                          "unknown argument '--bogus'"           },
    { "run.sh/wide-record-off",        run + " --platform-wide --s3-record-off",  "--platform-wide and --s3-record-off cannot be combined" },
    { "run.sh/record-off-wide",        run + " --s3-record-off --platform-wide",  "--platform-wide and --s3-record-off cannot be combined" },
    { "run.sh/s3-and-s3-rejected",     run + " --s3 --s3-rejected",               "--s3 and --s3-rejected are alternatives" },
    { "run.sh/s3-rejected-and-off",    run + " --s3-rejected --s3-record-off",    "--s3-rejected and --s3-record-off are alternatives" },
    { "run.sh/debug-mask-twice",       run + " --debug-mask 1 --debug-mask 2",    "--debug-mask is given twice"          },
    { "run.sh/os-s3",                  run + " --os --s3",                        "cannot be combined with --s3"         },
    { "run.sh/os-s3-rejected",         run + " --os --s3-rejected",               "cannot be combined with --s3-rejected" },
    { "run.sh/os-debug-mask",          run + " --os --debug-mask 0x80000040",     "cannot be combined with --debug-mask" },
    { "run.sh/os-efidebug",            run + " --platform-wide --os --efidebug 0x40", "cannot be combined with --efidebug" },
    { "run.sh/layout-other",           run + " --layout Foo",                     "--layout must be Default, Moved or OneUart" },
    { "run.sh/layout-missing",         run + " --layout",                         "--layout needs a value"               },
    { "run.sh/layout-wide",            run + " --layout Moved --platform-wide",   "--layout builds the component platform" },
    { "run.sh/layout-os",              run + " --os --layout OneUart",            "--layout builds the component platform" },
    { "qemu-boot.sh/decoy-mask-010",   boot + " --decoy-mask 010",                "--decoy-mask must be a 32-bit number" },
    { "qemu-boot.sh/decoy-selector-256", boot + " --decoy-selector 256",          "--decoy-selector must be a byte"      },
    // A CODE and a VARS file that exist (never booted: the layout is refused first).
    { "qemu-boot.sh/layout-missing",   boot + " --fd /etc/hostname --vars /etc/passwd --out /nonexistent/dabrel-run --layout /nonexistent/layout.dsc.inc", "no usable board layout" },
    { "qemu-boot.sh/decoy-on-own-bytes", boot + " --fd /etc/hostname --vars /etc/passwd --out /nonexistent/dabrel-run --layout " + Quote (repo + "/DabrelQemuPkg/Layout/Default.dsc.inc") + " --decoy-mask 1", "the Default layout's mask bytes are this layout's own CMOS bytes" },
    { "qemu-boot.sh/decoy-selector-on-own-byte", boot + " --fd /etc/hostname --vars /etc/passwd --out /nonexistent/dabrel-run --layout " + Quote (repo + "/DabrelQemuPkg/Layout/OneUart.dsc.inc") + " --decoy-selector 6", "the Default layout's selector byte is one of this layout's own CMOS bytes" },
    { "qemu-boot.sh/com2-stuck-one-uart", boot + " --fd /etc/hostname --vars /etc/passwd --out /nonexistent/dabrel-run --layout " + Quote (repo + "/DabrelQemuPkg/Layout/OneUart.dsc.inc") + " --com2-stuck", "--com2-stuck needs a layout with a COM2" },
    { "qemu-boot.sh/debug-mask-010",   boot + " --debug-mask 010",                "--debug-mask must be a 32-bit number" },
    { "qemu-boot.sh/set-mask-2^64",    boot + " --set-mask 18446744073709551616", "--set-mask must be a 32-bit number"   },
    { "qemu-boot.sh/baud-selector-08", boot + " --baud-selector 08",              "--baud-selector must be a byte"       },
    { "qemu-boot.sh/fd-missing",       boot + " --fd",                            "--fd needs a value"                   },
    { "qemu-boot.sh/timeout-missing",  boot + " --timeout",                       "--timeout needs a value"              },
    { "qemu-boot.sh/os-com2-stuck",    boot + " --os --com2-stuck",               "--os and --com2-stuck cannot be combined" },
    { "qemu-boot.sh/os-s3-cycle-1",    boot + " --os --s3-cycle 1",               "--os takes --s3-cycle 3 only"         },
    { "qemu-boot.sh/s3-cycle-3-no-os", boot + " --s3-cycle 3",                    "it needs --os"                        },
    { "recipe-test.sh/platform-none",  recipes + " --platform",                   "--platform needs a value"             },
    { "recipe-test.sh/platform-other", recipes + " --platform OvmfPkgX86",        "unknown platform 'OvmfPkgX86'"        },
    { "recipe-test.sh/unknown",        recipes + " --bogus",                      "unknown argument: --bogus"            },
  };

  for (const auto &s : scripts) {
    Expect (s.name, s.command, 2, s.text);
  }

  // qemu-cmos takes its bytes in the same grammar, before it connects.
  Expect ("qemu-cmos/value-08", cmos + " /nonexistent/monitor 0x6f=08", 1, "expected INDEX=VALUE");
  Expect ("qemu-cmos/value-256", cmos + " /nonexistent/monitor 0x6f=256", 1, "expected INDEX=VALUE");

  // qemu-varstore: a good store takes the record; a bad mask, a volume
  // header whose checksum is wrong (OVMF would format the store anew) and a
  // directory are refused with a message, the image left as it was.
  char  scratch[] = "/tmp/dabrel-tools-test.XXXXXX";

  // mkdtemp replaces the X's in the array itself, which is why it is a writable array and not a
  // constant. Without the directory none of the later cases can run, so the program stops here
  // with 1 instead of counting each of them as failed.
  if (mkdtemp (scratch) == nullptr) {
    std::printf ("FAIL: tools/qemu-varstore/scratch\n    cannot make a scratch directory\n");
    return 1;
  }

  const std::string     good = std::string (scratch) + "/good.fd", bad = std::string (scratch) + "/bad-checksum.fd";
  std::vector<uint8_t>  image = EmptyStore ();

  Write (good, image);
  // Flips the lowest bit of the stored checksum after the good image is on disk. The header's
  // words then add up to 1 more or 1 less than zero, and nothing else about the image changes, so
  // the checksum is the one thing the tool can refuse.
  image[offsetof (EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 0x01;
  Write (bad, image);
  // An empty expected text, because a store without variables need not print anything; reading it
  // without an error is the whole case. It runs before the first record is written.
  Expect ("qemu-varstore/list", varstore + " " + Quote (good) + " list", 0, "");
  Expect ("qemu-varstore/efidebug-010", varstore + " " + Quote (good) + " efidebug 010", 1, "must be a 32-bit number");
  Expect (
          "qemu-varstore/efidebug-2^64",
          varstore + " " + Quote (good) + " efidebug 18446744073709551616",
          1,
          "must be a 32-bit number"
          );
  // Comes after the two refused values on the same file, so it also shows that the store was still
  // usable. The number 8 is shown as four bytes with the low one first.
  Expect ("qemu-varstore/efidebug-8", varstore + " " + Quote (good) + " efidebug 8", 0, "EFIDebug: 08 00 00 00");
  Expect ("qemu-varstore/bad-checksum", varstore + " " + Quote (bad) + " efidebug 8", 1, "checksum is wrong");
  Expect ("qemu-varstore/directory", varstore + " " + Quote (scratch) + " list", 1, "cannot read");
  //
  // The judge: a good run passes, and each slip of one kind fails the
  // scenario with the judge's own words for it.
  //
  const std::string  runs = std::string (scratch) + "/runs";

  // PutRun and PutOsRun make the scenario's directory but not its parent, so this has to come
  // before the first of them.
  mkdir (runs.c_str (), 0755);
  const FakeRun      fake  = GoodRun ();
  const std::string  dxe   = std::string (scratch) + "/DabrelDxe.efi";

  // The image the judge compares with the listing's DABREL-IMAGE and DABREL-PAGE lines; most of
  // the cases below pass it along unchanged.
  Write (dxe, SmallImage ());

  PutRun (runs, fake);
  Expect ("qemu-judge/good-run", judge + " judge uart-transcript " + Quote (runs) + " " + Quote (dxe), 0, "PASS: qemu/uart-transcript");

  //
  // DabrelDxe's End-of-DXE line: on COM1 exactly when its reported mask
  // takes DEBUG_INFO, once, wherever among the producer's messages. The
  // good run of hob-over-cmos (every phase at 0x80000040 from the HOB over
  // EFIDebug and CMOS) carries it; uart-transcript's (0x80000000) not.
  //
  const std::string  dxeLine = "DabrelDxe: End of DXE: 9 register writes applied, 0 rejected, 9 recorded for S3 resume\r\n";
  std::string        dxeInfo = fake.DebugLog;

  dxeInfo = Replaced (dxeInfo, "DABREL-SOURCE: hob none", "DABREL-SOURCE: hob 0x80000040");
  // The variable gets a value of its own, 0x80000002, and CMOS keeps 0x80000000, so the three
  // sources differ and the phases at 0x80000040 can have come from the HOB alone.
  dxeInfo = Replaced (dxeInfo, "variable none (Not Found)", "variable 0x80000002 (4 bytes, attributes 0x7)");
  // A message in phase 1 whose level is the one bit the new mask adds. It has to be on the ports
  // now, and the transcript below gets it at the matching place.
  dxeInfo = Replaced (dxeInfo, "DABREL-MSG 80000000 1 ", "DABREL-MSG 00000040 1 DemoProducer: a DEBUG_INFO line\\r\\n\nDABREL-MSG 80000000 1 ");
  for (const char *Line : { "0 mask 0x80000000", "1 mask 0x80000000", "2 mask 0x80000000" }) {
    // The first seven characters are the part up to the mask, for example "0 mask ", to which the
    // new mask is joined. Each line is changed by itself, which leaves the CMOS mask in the
    // listing's first line as it was.
    dxeInfo = Replaced (dxeInfo, Line, std::string (Line, 7) + "0x80000040");
  }

  for (const char *Line : { "DabrelDxe: reports 0x80000000", "the producer: reports 0x80000000", "DabrelDxe: read 0x80000000", "the producer: read 0x80000000" }) {
    dxeInfo = Replaced (dxeInfo, Line, Replaced (Line, "0x80000000", "0x80000040"));
  }

  // DabrelDxe's line goes between two of the producer's messages and has no DABREL-MSG line of its
  // own in the listing, so the judge has to recognise it and set it aside before it compares the
  // rest.
  const std::string  dxeCom1 = Replaced (fake.Com1, " a leading", dxeLine + "DemoProducer: a DEBUG_INFO line\r\n a leading");

  // Both ports get the same text, as the judge also holds them against each other.
  PutRun (runs, { dxeInfo, dxeCom1, dxeCom1, "" }, "hob-over-cmos");
  Expect ("qemu-judge/dabreldxe-line", judge + " judge hob-over-cmos " + Quote (runs) + " " + Quote (dxe), 0, "PASS: qemu/hob-over-cmos");

  //
  // The board layout (DabrelQemuPkg/Layout/): the parser refuses a layout
  // the boots could not put devices for, each with its reason, and reads
  // the real ones as they are.
  //
  const auto  layoutFile = [&](const char *name) {
                             std::ifstream  in (repo + "/DabrelQemuPkg/Layout/" + name, std::ios::binary);
                             return std::string (std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                           };
  const std::string  moved   = layoutFile ("Moved.dsc.inc");
  const std::string  oneUart = layoutFile ("OneUart.dsc.inc");
  // The pieces below are the Default layout's lines exactly as that file spells them, down to the
  // blanks. Respelling a line in the file without changing it here makes the replacements find
  // nothing, and the cases that expect a refusal then fail.
  const std::string  pcd     = "  gDabrelDebugTokenSpaceGuid.";
  const std::string  bases   = "PcdDebugUartRegisterBases|{UINT16(0x3F8), UINT16(0x2F8)}";
  const std::string  irqs    = "PcdDebugSioUartInterrupts|{0x04, 0x03}";
  const std::string  devs    = "PcdDebugSioUartDevices|{0x03, 0x02}";
  const std::string  layoutAt = std::string (scratch) + "/layout.dsc.inc";
  const struct {
    // The limits are tried from both sides. A UART takes eight ports, so the first one ends at
    // 0x3FF: a second at 0x3FF overlaps and one at 0x400 does not. The four mask bytes must lie
    // within CMOS bytes 14 to 127: from 0x7C they end at 127 and fit, from 0x7D they would end at
    // 128. A selector at 0x7D falls on the last byte of a mask at 0x7A, one at 0x79 is just in
    // front of it.
    const char     *Name;
    std::string    Text;
    const char     *Said;   // nullptr: accepted
  } layouts[] = {
    { "default",             gDefaultLayout,                                                                            nullptr                         },
    { "no-bases",            Replaced (gDefaultLayout, pcd + bases + "\n", ""),                                          "no PcdDebugUartRegisterBases" },
    { "nine-uarts",          Replaced (Replaced (Replaced (gDefaultLayout, bases, "PcdDebugUartRegisterBases|{UINT16(0x100), UINT16(0x108), UINT16(0x110), UINT16(0x118), UINT16(0x120), UINT16(0x128), UINT16(0x130), UINT16(0x138), UINT16(0x140)}"), irqs, "PcdDebugSioUartInterrupts|{4, 4, 4, 4, 4, 4, 4, 4, 4}"), devs, "PcdDebugSioUartDevices|{1, 1, 1, 1, 1, 1, 1, 1, 1}"), "9 UARTs, more than 8" },
    { "irqs-short",          Replaced (gDefaultLayout, irqs, "PcdDebugSioUartInterrupts|{0x04}"),                        "2 UART bases but 1 interrupts" },
    { "devices-long",        Replaced (gDefaultLayout, devs, "PcdDebugSioUartDevices|{0x03, 0x02, 0x04}"),               "and 3 SuperIO devices"         },
    { "base-zero",           Replaced (gDefaultLayout, "UINT16(0x2F8)", "UINT16(0)"),                                    "UART 2 has base 0"             },
    { "bases-overlap",       Replaced (gDefaultLayout, "UINT16(0x2F8)", "UINT16(0x3FF)"),                                "UARTs 1 and 2 overlap"         },
    { "bases-apart-by-8",    Replaced (gDefaultLayout, "UINT16(0x2F8)", "UINT16(0x400)"),                                nullptr                         },
    { "base-not-uint16",     Replaced (gDefaultLayout, "UINT16(0x2F8)", "0xF8"),                                         "must be UINT16(n)"             },
    { "base-too-wide",       Replaced (gDefaultLayout, "UINT16(0x2F8)", "UINT16(0x10000)"),                              "not a number of its width"     },
    { "irq-not-a-byte",      Replaced (gDefaultLayout, "{0x04, 0x03}", "{0x04, 0x103}"),                                 "not a number of its width"     },
    { "mask-past-0x7f",      Replaced (gDefaultLayout, "MaskCmosOffset|0x7A", "MaskCmosOffset|0x7D"),                    "mask bytes 125..+3"            },
    { "mask-last-fits",      Replaced (gDefaultLayout, "MaskCmosOffset|0x7A", "MaskCmosOffset|0x7C"),                    nullptr                         },
    { "mask-in-rtc",         Replaced (gDefaultLayout, "MaskCmosOffset|0x7A", "MaskCmosOffset|0x0D"),                    "mask bytes 13..+3"             },
    { "selector-on-mask",    Replaced (gDefaultLayout, "BaudCmosOffset|0x6F", "BaudCmosOffset|0x7D"),                    "one of the mask bytes"         },
    { "selector-before-mask", Replaced (gDefaultLayout, "BaudCmosOffset|0x6F", "BaudCmosOffset|0x79"),                   nullptr                         },
    { "selector-past-0x7f",  Replaced (gDefaultLayout, "BaudCmosOffset|0x6F", "BaudCmosOffset|0x80"),                    "outside CMOS bytes 14..127"    },
    { "post-code-octal",     Replaced (gDefaultLayout, "AssertPostCode|0xD2", "AssertPostCode|0322"),                    "is not a number"               },
    { "set-twice",           gDefaultLayout + pcd + "PcdDebugMaskCmosOffset|0x40\n",                                     "PcdDebugMaskCmosOffset is set twice" },
    { "other-line",          gDefaultLayout + "[PcdsFixedAtBuild]\n",                                                    "is no gDabrelDebugTokenSpaceGuid" },
    { "missing-file",        "\x01",                                                                                    "cannot read the layout file"   },
  };

  for (const auto &c : layouts) {
    // The file of the previous case goes first, so the case for a missing file, which writes none,
    // really finds none.
    Run ("rm -f " + Quote (layoutAt));
    if (c.Text != "\x01") {
      WriteText (layoutAt, c.Text);
    }

    // An accepted layout prints its values with exit 0, a refused one exits with 2, the status for
    // bad arguments, and not with the 1 of a failed judgement.
    Expect (std::string ("qemu-judge/layout-") + c.Name, judge + " layout " + Quote (layoutAt), c.Said == nullptr ? 0 : 2, c.Said == nullptr ? "uart_bases=" : c.Said);
  }

  //
  // The Default layout is the package's own: its values are DabrelPkg.dec's
  // defaults, so the boots of the Default layout run the firmware as the
  // package declares it (a default changed in one place and not the other
  // fails here).
  //
  {
    std::ifstream      in (repo + "/DabrelPkg/DabrelPkg.dec", std::ios::binary);
    std::string        declared;
    const std::string  space = "gDabrelDebugTokenSpaceGuid.";

    for (std::string line; std::getline (in, line);) {
      const size_t  at = line.find_first_not_of (" \t");
      // The names keep their closing bar so that a longer name does not match: without it
      // PcdDebugAssertPostCode would also take the line of PcdDebugAssertPostCodePort.
      for (const char *name : { "PcdDebugUartRegisterBases|", "PcdDebugSioUartDevices|", "PcdDebugSioUartInterrupts|", "PcdDebugSioIndexPort|", "PcdDebugSioDataPort|",
                                "PcdDebugMaskCmosOffset|", "PcdDebugUartBaudCmosOffset|", "PcdDebugAssertPostCodePort|", "PcdDebugAssertPostCode|" })
      {
        // An empty or blank line has no first character and gives npos, which must be ruled out
        // before compare, as that throws for a position past the end. Comparing at the first
        // character that is not blank also leaves out comment lines that mention a name.
        if ((at != std::string::npos) && (line.compare (at, space.size () + std::strlen (name), space + name) == 0)) {
          declared += line + "\n";
        }
      }
    }

    WriteText (layoutAt, declared);
    const Outcome  package = Run (judge + " layout " + Quote (layoutAt));

    WriteText (layoutAt, gDefaultLayout);
    const Outcome  qemu = Run (judge + " layout " + Quote (layoutAt));
    // Both must also have been accepted: two refusals with the same message would be equal too.
    // The two texts are read through the same path, so a difference comes from the values and not
    // from a file name.
    const bool     same = (package.status == 0) && (qemu.status == 0) && (package.output == qemu.output);

    std::printf ("%s: tools/qemu-judge/layout-default-is-the-package-defaults\n", same ? "PASS" : "FAIL");
    if (!same) {
      std::printf ("    DabrelPkg.dec:\n%s    Layout/Default.dsc.inc:\n%s", package.output.c_str (), qemu.output.c_str ());
    }

    (same ? gPassed : gFailed)++;
  }

  WriteText (layoutAt, moved);
  // Reads the file with three UARTs and checks the values as shell assignments in a fixed order,
  // numbers in lower-case hexadecimal and the interrupts in decimal. The following case does the
  // same for the single UART.
  Expect ("qemu-judge/layout-moved-read", judge + " layout " + Quote (layoutAt), 0, "uart_bases='0x3f8 0x2f8 0x3e8'\nuart_irqs='4 3 4'\nmask_cmos=0x48\nselector_cmos=0x47\n");
  WriteText (layoutAt, oneUart);
  Expect ("qemu-judge/layout-one-uart-read", judge + " layout " + Quote (layoutAt), 0, "uart_bases='0x3f8'\nuart_irqs='4'\nmask_cmos=0x7a\nselector_cmos=0x6f\n");

  //
  // A boot of another layout is judged on every UART of its layout file:
  // good runs of layout-moved (three UARTs, the mask 0x80000040 and 9600
  // bit/s read from the moved bytes, 0 and 0x00 at the Default layout's)
  // and of layout-one-uart (COM1 alone, 0x2F8 watched), and one slip of
  // each kind.
  //
  std::string  movedLog = Replaced (fake.DebugLog, "DABREL-MSG 80000000 1 ", "DABREL-MSG 00000040 1 DemoProducer: a DEBUG_INFO line\\r\\n\nDABREL-MSG 80000000 1 ");

  // Each text names its line closely enough to be changed alone. The mask of the listing's first
  // line is not among them and follows below together with the selector, since the two stand in
  // one line.
  for (const char *Line : { "0 mask 0x80000000", "1 mask 0x80000000", "2 mask 0x80000000", "cmos 0x80000000", "DabrelDxe: reports 0x80000000", "the producer: reports 0x80000000", "DabrelDxe: read 0x80000000", "the producer: read 0x80000000" }) {
    movedLog = Replaced (movedLog, Line, Replaced (Line, "0x80000000", "0x80000040"));
  }

  movedLog = Replaced (movedLog, "CMOS debug mask 0x80000000, baud selector 0x00", "CMOS debug mask 0x80000040, baud selector 0x06");
  // A divisor of 12 is 9600 bit/s, as 115200 / 12 = 9600, where the Default run's divisor 1 is
  // 115200. All three UARTs have to follow the selector byte 0x06 read from its moved place.
  movedLog = Replaced (movedLog, "COM1 divisor 1 lcr", "COM1 divisor 12 lcr");
  movedLog = Replaced (movedLog, "COM2 divisor 1 lcr 0x03\n", "COM2 divisor 12 lcr 0x03\nDABREL-UART: COM3 divisor 12 lcr 0x03\n");

  // The decoys are zeros at the bytes the Default layout would use, so firmware that still reads
  // the old places gets the mask 0 and the selector 0, which differ from the wanted 0x80000040 and
  // 0x06.
  const std::string  movedSettings = "accel=tcg\ndecoy_mask=0x00000000\ndecoy_selector=0x00\nwatched=\n";
  const std::string  oneSettings   = "accel=tcg\ndecoy_mask=\ndecoy_selector=\nwatched=0x2f8\n";
  const std::string  oneLog        = Replaced (fake.DebugLog, "DABREL-UART: COM2 divisor 1 lcr 0x03\n", "");
  // A file's text "\x01": the file is left out.
  const struct {
    const char     *Name;
    const char     *Scenario;
    std::string    Log;
    std::string    Layout;
    std::string    Settings;
    // Files to write over or beside those of PutRun, by name, or to remove. A text of exactly one
    // byte 0x01 means removal; the case that puts two such bytes and a transcript on port 0x2F8 is
    // ordinary content.
    std::map<std::string, std::string> Files;
    const char     *Said;   // nullptr: passes
  } layoutRuns[] = {
    { "moved-good",              "layout-moved",    movedLog,                                                  moved,          movedSettings,                                  { { "com3.log", dxeCom1 } },                                           nullptr },
    { "moved-com3-differs",      "layout-moved",    movedLog,                                                  moved,          movedSettings,                                  { { "com3.log", dxeCom1.substr (1) } },                                "COM1 and COM3 differ" },
    { "moved-com3-missing",      "layout-moved",    movedLog,                                                  moved,          movedSettings,                                  { },                                                                  "the transcript of COM3 is missing" },
    { "moved-com4-exists",       "layout-moved",    movedLog,                                                  moved,          movedSettings,                                  { { "com3.log", dxeCom1 }, { "com4.log", dxeCom1 } },                   "a transcript of COM4 exists" },
    { "moved-com3-not-reported", "layout-moved",    Replaced (movedLog, "DABREL-UART: COM3 divisor 12 lcr 0x03\n", ""), moved, movedSettings,                           { { "com3.log", dxeCom1 } },                                           "the checker reported 2 UART lines for the layout's 3 UARTs" },
    { "moved-com3-old-selector", "layout-moved",    Replaced (movedLog, "COM3 divisor 12", "COM3 divisor 1"),   moved,          movedSettings,                                  { { "com3.log", dxeCom1 } },                                           "COM3's divisor latch reads 1 " },
    { "moved-default-layout",    "layout-moved",    movedLog,                                                  gDefaultLayout, movedSettings,                                  { { "com3.log", dxeCom1 } },                                           "the checker reported COM3, which is not among the layout's 2 UARTs" },
    { "moved-no-layout",         "layout-moved",    movedLog,                                                  "\x01",         movedSettings,                                  { { "com3.log", dxeCom1 } },                                           "the run has no board layout" },
    { "moved-no-decoys",         "layout-moved",    movedLog,                                                  moved,          "accel=tcg\ndecoy_mask=\ndecoy_selector=\n",    { { "com3.log", dxeCom1 } },                                           "the boot's decoys at the Default layout's bytes are mask ''" },
    { "one-good",                "layout-one-uart", oneLog,                                                    oneUart,        oneSettings,                                    { { "com2.log", "\x01" }, { "unused-0x2f8.log", "" } },                 nullptr },
    { "one-bytes-at-0x2f8",      "layout-one-uart", oneLog,                                                    oneUart,        oneSettings,                                    { { "com2.log", "\x01" }, { "unused-0x2f8.log", "\x01\x01" + fake.Com1 } }, "bytes were written to port 0x2f8, where the layout has no UART" },
    { "one-0x2f8-not-recorded",  "layout-one-uart", oneLog,                                                    oneUart,        oneSettings,                                    { { "com2.log", "\x01" } },                                            "the boot did not record port 0x2f8" },
    { "one-nothing-watched",     "layout-one-uart", oneLog,                                                    oneUart,        "accel=tcg\nwatched=\n",                         { { "com2.log", "\x01" } },                                            "the boot watched no port" },
    { "one-com2-exists",         "layout-one-uart", oneLog,                                                    oneUart,        oneSettings,                                    { { "unused-0x2f8.log", "" } },                                        "a COM2 transcript exists although the layout has one UART" },
    { "one-com2-reported",       "layout-one-uart", fake.DebugLog,                                             oneUart,        oneSettings,                                    { { "com2.log", "\x01" }, { "unused-0x2f8.log", "" } },                 "the checker reported COM2, which is not among the layout's 1 UARTs" },
  };

  for (const auto &c : layoutRuns) {
    const std::string  at   = runs + "/" + c.Scenario;
    const std::string  com1 = std::string (c.Scenario) == "layout-moved" ? dxeCom1 : fake.Com1;

    // Needed because PutRun leaves unknown files in place: a com3.log or com4.log from the case
    // before would otherwise decide this one.
    Run ("rm -rf " + Quote (at));
    PutRun (runs, { c.Log, com1, com1, "" }, c.Scenario);
    // The steps build on each other: PutRun lays down a complete run with the Default layout, and
    // then the case's settings, layout and extra files replace parts of it. In the other order
    // PutRun would undo them.
    WriteText (at + "/settings", c.Settings);
    if (c.Layout == "\x01") {
      Run ("rm -f " + Quote (at + "/layout.dsc.inc"));
    } else {
      WriteText (at + "/layout.dsc.inc", c.Layout);
    }

    for (const auto &f : c.Files) {
      if (f.second == "\x01") {
        Run ("rm -f " + Quote (at + "/" + f.first));
      } else {
        WriteText (at + "/" + f.first, f.second);
      }
    }

    Expect (
            std::string ("qemu-judge/layout-run-") + c.Name,
            judge + " judge " + c.Scenario + " " + Quote (runs) + " " + Quote (dxe),
            c.Said == nullptr ? 0 : 1,
            c.Said == nullptr ? std::string ("PASS: qemu/") + c.Scenario : std::string (c.Said)
            );
  }

  //
  // The post code is the layout's: with the code 0xD3 in the layout, one
  // 0xD3 on the port is an assertion and a 0xD2 is not.
  //
  const std::string  d3Layout = Replaced (gDefaultLayout, "AssertPostCode|0xD2", "AssertPostCode|0xD3");

  // The number serves twice, as the expected exit status and as the choice between the two
  // expectations: 1 for the byte that is now the assertion code, 0 for the one that no longer is.
  for (const auto &c : { std::make_pair (std::string ("\xD3"), 1), std::make_pair (std::string ("\xD2"), 0) }) {
    PutRun (runs, { fake.DebugLog, fake.Com1, fake.Com1, c.first }, "uart-transcript");
    // Has to follow PutRun, which writes the Default layout with the code 0xD2.
    WriteText (runs + "/uart-transcript/layout.dsc.inc", d3Layout);
    Expect (
            std::string ("qemu-judge/layout-post-code-") + (c.second ? "d3-counts" : "d2-does-not"),
            judge + " judge uart-transcript " + Quote (runs) + " " + Quote (dxe),
            c.second,
            c.second ? "post code 0xD3 (a failed assertion) 1 times on port 0xCB0, expected 0" : "PASS: qemu/uart-transcript"
            );
  }

  // Puts the good run back in uart-transcript, whose files still have the changed layout and a
  // post code byte from the loop above.
  PutRun (runs, fake);

  const struct {
    const char     *Name;
    const char     *Scenario;
    std::string    Log;
    std::string    Com1;
    const char     *Text;
  } lineSlips[] = {
  };

  for (const auto &j : lineSlips) {
    PutRun (runs, { j.Log, j.Com1, j.Com1, "" }, j.Scenario);
    Expect (std::string ("qemu-judge/") + j.Name, judge + " judge " + j.Scenario + " " + Quote (runs) + " " + Quote (dxe), 1, j.Text);
  }

  // Takes one byte out of the transcript. The case gives it to both ports, so they still agree
  // with each other and the loss can be seen only against the producer's messages in the listing.
  const std::string  dropped = Replaced (fake.Com1, "\x7f", "");
  // A whole, well-formed line that the mask should have kept off the ports: the listing has this
  // message at a level the mask does not take.
  const std::string  extra   = fake.Com1 + "DemoProducer: not on the UARTs\r\n";
  const struct {
    // Each entry changes one fact and leaves the other files good. Replaced takes the first match,
    // and some entries count on it: "read 0xFFFFFFFF" first occurs in register 4, the one whose
    // good value equals the reset value. In message-phase the level 00400000 becomes 80400000,
    // which shares a bit with the mask 0x80000000, so the judge now expects a message that the
    // ports do not have.
    const char     *Name;
    std::string    Log;
    std::string    Com1;
    std::string    Com2;
    std::string    PostCodes;
    const char     *Text;
  } judged[] = {
    { "com1-byte-dropped",   fake.DebugLog,                                                               dropped,   dropped,        "",                    "COM1 is not the producer's messages"  },
    { "com1-extra-message",  fake.DebugLog,                                                               extra,     extra,          "",                    "COM1 is not the producer's messages"  },
    { "com2-differs",        fake.DebugLog,                                                               fake.Com1, fake.Com1 + "x", "",                    "COM1 and COM2 differ"                 },
    { "fail-line",           fake.DebugLog + "DABREL-CHECK: FAIL slot: table slot reads 0x1\n",           fake.Com1, fake.Com2,      "",                    "DABREL-CHECK: FAIL slot"              },
    { "assertion-postcode",  fake.DebugLog,                                                               fake.Com1, fake.Com2,      std::string ("\x01\xd2"), "post code 0xD2"                   },
    { "phase-mask",          Replaced (fake.DebugLog, "1 mask 0x80000000", "1 mask 0x80000042"),          fake.Com1, fake.Com2,      "",                    "mask of phase 1"                      },
    { "source-found",        Replaced (fake.DebugLog, "hob none", "hob 0x00000000"),                      fake.Com1, fake.Com2,      "",                    "the hob source"                       },
    // The facts the checker reports, held to the judge's values: the
    // producer's registers, the divisor latches and line controls, the
    // Debug Mask instances and the mask client's record.
    { "register",            Replaced (fake.DebugLog, "read 0x3FFFFFA5", "read 0x3FFFFFA4"),              fake.Com1, fake.Com2,      "",                    "register 0 at 0xFED00168: expected 0x3FFFFFA5" },
    { "register-untouched",  Replaced (fake.DebugLog, "read 0xFFFFFFFF", "read 0xFFFFFFFE"),              fake.Com1, fake.Com2,      "",                    "register 4 at 0xFED001E8: expected 0xFFFFFFFF" },
    { "register-early",      Replaced (fake.DebugLog, "queued 0xFFFFFFFF read 0xCAFEF00D", "queued 0xCAFEF00D read 0xCAFEF00D"), fake.Com1, fake.Com2, "", "right after queuing: written before End of DXE" },
    { "register-missing",    Replaced (fake.DebugLog, "DABREL-REG: 4 0xFED001E8 queued 0xFFFFFFFF read 0xFFFFFFFF\n", ""), fake.Com1, fake.Com2, "", "reported 4 of the producer's 5 registers" },
    { "register-swapped",    Replaced (fake.DebugLog, "3 0xFED001C8", "3 0xFED001E8"),                    fake.Com1, fake.Com2,      "",                    "a register line out of place"         },
    { "divisor",             Replaced (fake.DebugLog, "COM2 divisor 1 ", "COM2 divisor 12 "),             fake.Com1, fake.Com2,      "",                    "COM2's divisor latch reads 12"        },
    { "line-control",        Replaced (fake.DebugLog, "COM1 divisor 1 lcr 0x03", "COM1 divisor 1 lcr 0x1b"), fake.Com1, fake.Com2,   "",                    "COM1's divisor latch reads 1 and its line control" },
    { "uart-unread",         Replaced (fake.DebugLog, "DABREL-UART: COM2 divisor 1 lcr 0x03\n", ""),     fake.Com1, fake.Com2,      "",                    "no divisor latch of COM2"             },
    { "uart-stand-in",       Replaced (fake.DebugLog, "COM2 divisor 1 lcr 0x03", "COM2 stand-in"),        fake.Com1, fake.Com2,      "",                    "no divisor latch of COM2"             },
    { "dabreldxe-mask",      Replaced (fake.DebugLog, "DabrelDxe: reports 0x80000000", "DabrelDxe: reports 0x80000040"), fake.Com1, fake.Com2, "", "DabrelDxe's Debug Mask instance at End of DXE reports 0x80000040, expected 0x80000000" },
    { "producer-mask",       Replaced (fake.DebugLog, "the producer: reports 0x80000000", "the producer: reports 0x80000002"), fake.Com1, fake.Com2, "", "the producer's Debug Mask instance at End of DXE reports 0x80000002" },
    { "instance-failed",     Replaced (fake.DebugLog, "reports 0x80000000 (Success)", "reports 0x80000000 (Unsupported)"), fake.Com1, fake.Com2, "", "instance at End of DXE answered Unsupported" },
    { "instance-missing",    Replaced (fake.DebugLog, "DABREL-MASK: instance 1, the producer: reports 0x80000000 (Success)\n", ""), fake.Com1, fake.Com2, "", "the producer's 0, others 0; expected one each" },
    { "instance-other",      Replaced (fake.DebugLog, "DABREL-CLIENT: instance 0", "DABREL-MASK: instance 2, PlatformDxe: reports 0x80000000 (Success)\nDABREL-CLIENT: instance 0"), fake.Com1, fake.Com2, "", "no other image links DabrelPkg's debug library on the component build" },
    { "client-mask",         Replaced (fake.DebugLog, "the producer: read 0x80000000", "the producer: read 0x80000002"), fake.Com1, fake.Com2, "", "the producer's Debug Mask instance as the mask client read it reports 0x80000002" },
    { "client-missing",      Replaced (fake.DebugLog, "DABREL-CLIENT: instance 0", "DABREL-CLIENT: none (the mask client did not publish its record)\nDABREL-CLIENT: instance 0"), fake.Com1, fake.Com2, "", "the mask client did not publish its record" },
    { "client-set-unasked",  Replaced (fake.DebugLog, "set none, changed no image", "set none, changed the producer"), fake.Com1, fake.Com2, "", "where the boot asked for no SetDebugMask" },
    // The producer's messages on the UARTs are those whose level the mask
    // of their phase selects, as the judge works it out: a message listed
    // under a phase whose mask takes it, but missing on the ports, fails.
    { "message-phase",       Replaced (fake.DebugLog, "DABREL-MSG 00400000 0 ", "DABREL-MSG 80400000 0 "), fake.Com1, fake.Com2,     "",                    "COM1 is not the producer's messages"  },
    { "result-line-missing", Replaced (fake.DebugLog, "RESULT PASS", "RESULT"),                           fake.Com1, fake.Com2,      "",                    "result line is missing"               },
    { "bad-escape",          Replaced (fake.DebugLog, "\\x7f", "\\q"),                                    fake.Com1, fake.Com2,      "",                    "an escape the checker does not write" },
  };

  for (const auto &j : judged) {
    // The run is written again in full for each case, so the change of one does not carry over to
    // the next.
    PutRun (runs, { j.Log, j.Com1, j.Com2, j.PostCodes });
    Expect (std::string ("qemu-judge/") + j.Name, judge + " judge uart-transcript " + Quote (runs) + " " + Quote (dxe), 1, j.Text);
  }

  //
  // S3 cycles: a good run of each scenario passes, and one slip each fails.
  //
  const std::string  replayed  = S3Lines ("0xFFFFFAB2", "0x13572468", "0xFFFFFFFF");
  const std::string  reset     = S3Lines ("0xFFFFFFFF", "0xFFFFFFFF", "0xFFFFFFFF", false);
  const std::string  breakpoint = "DABREL-S3: breakpoint 1 at 0x1EC9AB5B, resumed\n";
  // Two lines that belong to one event: the assertion, and the driver's note that it rejected the
  // entry. A case that cuts the second one off must fail, so the assertion alone is not enough.
  const std::string  assertion = "ASSERT [DabrelDxe] DabrelLib.c(105): (Entry->BitWidth == 32) || ((Entry->Value >> Entry->BitWidth) == 0)\r\n"
                                 "DabrelDxe: End of DXE: entry 4 rejected: the value does not fit in the field\r\n";
  const struct {
    // The same log can be good in one scenario and bad in another: registers at the reset value
    // are wrong for s3-replay and right for s3-replay-off, where nothing was recorded. The
    // rejected scenario needs four things at once: the breakpoint, both lines on the port, one
    // post code 0xD2 and the values of the valid entries after resume.
    const char     *Name;
    const char     *Scenario;
    unsigned       Cycle;
    std::string    Log;
    std::string    Com1;
    std::string    PostCodes;
    int            Status;
    const char     *Text;
  } s3[] = {
    { "s3-replay",                  "s3-replay",     1, fake.DebugLog + replayed,                                    fake.Com1,             "",     0, "PASS: qemu/s3-replay"          },
    { "s3-replay-at-reset",         "s3-replay",     1, fake.DebugLog + reset,                                       fake.Com1,             "",     1, "after resume (replayed"        },
    { "s3-replay-producer-at-reset", "s3-replay",    1, fake.DebugLog + S3Lines ("0xFFFFFAB2", "0x13572468", "0xFFFFFFFF", false), fake.Com1, "", 1, "register 0xFED00168 after resume" },
    { "s3-replay-off",              "s3-replay-off", 1, fake.DebugLog + reset,                                       fake.Com1,             "",     0, "PASS: qemu/s3-replay-off"      },
    { "s3-replay-off-replayed",     "s3-replay-off", 1, fake.DebugLog + replayed,                                    fake.Com1,             "",     1, "not recorded: the reset value" },
    { "s3-rejected",                "s3-rejected",   2, fake.DebugLog + breakpoint + replayed,                       fake.Com1 + assertion, "\xd2", 0, "PASS: qemu/s3-rejected"        },
    { "s3-rejected-replayed",       "s3-rejected",   2, fake.DebugLog + breakpoint + S3Lines ("0xFFFFFAB2", "0x13572468", "0xFFFFF0FF"), fake.Com1 + assertion, "\xd2", 1, "register 0xFED00148 after resume" },
    { "s3-rejected-no-assertion",   "s3-rejected",   2, fake.DebugLog + breakpoint + replayed,                       fake.Com1,             "\xd2", 1, "not the one assertion"         },
    { "s3-rejected-no-entry-line",  "s3-rejected",   2, fake.DebugLog + breakpoint + replayed,                       fake.Com1 + assertion.substr (0, assertion.find ("DabrelDxe: End")), "\xd2", 1, "not the one assertion" },
    { "s3-rejected-no-breakpoint",  "s3-rejected",   2, fake.DebugLog + replayed,                                    fake.Com1 + assertion, "\xd2", 1, "breakpoints"                   },
    { "s3-rejected-two-postcodes",  "s3-rejected",   2, fake.DebugLog + breakpoint + replayed,                       fake.Com1 + assertion, "\xd2\xd2", 1, "post code 0xD2"               },
  };

  for (const auto &c : s3) {
    PutRun (runs, { c.Log, c.Com1, c.Com1, c.PostCodes }, c.Scenario, c.Cycle);
    Expect (std::string ("qemu-judge/") + c.Name, judge + " judge " + c.Scenario + " " + Quote (runs) + " " + Quote (dxe), c.Status, c.Text);
  }

  //
  // One slip case per rule of the S3 judgement (S3Cycle.hpp), each on a good
  // run of s3-replay, which that rule alone rejects.
  //
  const struct {
    const char     *Rule;
    // The debug-port lines of the cycle with the slip in them. They are kept apart from the
    // checker's listing, because the same text is judged twice, once behind that listing and once
    // alone.
    std::string    S3;
    const char     *Settings;   ///< nullptr: those of a good run
    const char     *Monitor;    ///< nullptr: that of a good run
  } s3Rules[] = {
    { "fail-line",     replayed + "DABREL-S3: FAIL the FACS has no waking vector\n",                    nullptr,       nullptr          },
    { "suspended",     Replaced (replayed, "DABREL-S3: SUSPENDING\n", ""),                              nullptr,       nullptr          },
    { "woken",         Replaced (replayed, "DABREL-S3: waking vector reached in real mode\n", ""),       nullptr,       nullptr          },
    { "finished",      Replaced (replayed, "DABREL-S3: END\n", ""),                                     nullptr,       nullptr          },
    { "breakpoints",   breakpoint + replayed,                                                           nullptr,       nullptr          },
    { "reported-once", replayed + "DABREL-S3: RESUME 0xFED00108=0xFFFFFAB2\n",                          nullptr,       nullptr          },
    { "reported",      Replaced (replayed, "DABREL-S3: RESUME 0xFED001E8=0xFFFFFFFF\n", ""),             nullptr,       nullptr          },
    { "value",         S3Lines ("0xFFFFFA12", "0x13572468", "0xFFFFFFFF"),                              nullptr,       nullptr          },
    { "asked",         replayed,                                                                        "accel=tcg\n", nullptr          },
    { "monitor",       replayed,                                                                        nullptr,       "CPU started\n" },
  };
  std::vector<std::string>  heldS3;
  std::vector<std::string>  heldS3Only;

  for (const auto &c : s3Rules) {
    PutRun (runs, { fake.DebugLog + c.S3, fake.Com1, fake.Com1, "" }, "s3-replay", 1);
    // Settings and monitor log are replaced after PutRun has written good ones. The rules about
    // them leave the debug log untouched, so the case shows that the judge does not take the log's
    // word alone.
    if (c.Settings != nullptr) {
      WriteText (runs + "/s3-replay/settings", c.Settings);
    }

    if (c.Monitor != nullptr) {
      WriteText (runs + "/s3-replay/cmos.log", c.Monitor);
    }

    // The rule's name is both the case's name and the tag the verdict must carry, so a name
    // misspelt here fails the case and also the completeness check after the loop.
    ExpectRule (std::string ("qemu-judge/s3-rule-") + c.Rule, judge + " judge s3-replay " + Quote (runs) + " " + Quote (dxe), std::string ("[s3:") + c.Rule + "]");
    heldS3.push_back (c.Rule);

    //
    // The same slip on the boot of a firmware without the checker (the
    // recipe test's SMM build): its debug log has the S3 demo's lines only.
    //
    WriteText (runs + "/s3-replay/debug.log", c.S3);
    ExpectRule (std::string ("qemu-judge/s3-cycle-rule-") + c.Rule, judge + " s3-cycle " + Quote (runs + "/s3-replay"), std::string ("[s3:") + c.Rule + "]");
    heldS3Only.push_back (c.Rule);
  }

  // The two checks stop a rule from being added to the table without a slip case, separately for
  // the full judgement and for the cycle on its own.
  ExpectEveryRuleHeld ("qemu-judge/s3-rules-one-slip-case-each", dabrel::kS3Rules, heldS3);
  ExpectEveryRuleHeld ("qemu-judge/s3-cycle-rules-one-slip-case-each", dabrel::kS3Rules, heldS3Only);
  // A good cycle without the checker's lines and with empty transcripts: the rejections in the
  // loop would mean little if this command rejected good cycles as well.
  PutRun (runs, { replayed, "", "", "" }, "s3-replay", 1);
  Expect ("qemu-judge/s3-cycle-replayed", judge + " s3-cycle " + Quote (runs + "/s3-replay"), 0, "PASS: s3-cycle");

  //
  // One slip case per rule of the image-protection judgement
  // (ImageProtection.hpp), each on the good run of uart-transcript and the
  // small image (or one laid out otherwise), which that rule alone rejects.
  //
  const std::string  notPe   = std::string (scratch) + "/not-an-image.efi";
  const std::string  mixed   = std::string (scratch) + "/mixed.efi";
  const std::string  noCode  = std::string (scratch) + "/no-code.efi";

  // Starts with the two letters of an executable and ends long before a PE header could follow, so
  // a check of the first two bytes alone would let it through.
  WriteText (notPe, "MZ, and nothing more\n");
  Write (mixed, SmallImage (Layout::Mixed));
  Write (noCode, SmallImage (Layout::NoCode));
  const struct {
    // Each slip is chosen so that one rule sees it. For aligned, all three addresses move by 0x800
    // together, so the pages still fit the base and just the alignment is wrong. For page-mixed
    // the listing stays good and the image changes. For has-code both change: without executable
    // sections the code page has to be reported as not executable, or the rule for data pages
    // would object as well.
    const char     *Rule;
    std::string    Log;
    std::string    Image;
  } protectionRules[] = {
    { "pe-image",       fake.DebugLog,                                                                      notPe  },
    { "image-line",     Replaced (fake.DebugLog, "DABREL-IMAGE: DabrelDxe base 0x1EC9F000 size 0x3000\n", ""), dxe    },
    { "paging-line",    Replaced (fake.DebugLog, "DABREL-PAGING: levels 4 wp 1 nxe 1\n", ""),               dxe    },
    { "wp",             Replaced (fake.DebugLog, " wp 1 ", " wp 0 "),                                        dxe    },
    { "nxe",            Replaced (fake.DebugLog, " nxe 1", " nxe 0"),                                        dxe    },
    { "aligned",        AllReplaced (AllReplaced (AllReplaced (fake.DebugLog, "0x1EC9F000", "0x1EC9F800"), "0x1ECA0000", "0x1ECA0800"), "0x1ECA1000", "0x1ECA1800"), dxe },
    { "same-image",     Replaced (fake.DebugLog, "size 0x3000", "size 0x4000"),                             dxe    },
    { "page-reported",  Replaced (fake.DebugLog, "DABREL-PAGE: 0x1ECA1000 rw nx\n", ""),                    dxe    },
    { "page-mapped",    Replaced (fake.DebugLog, "0x1ECA1000 rw nx", "0x1ECA1000 absent nx"),               dxe    },
    { "page-mixed",     fake.DebugLog,                                                                      mixed  },
    { "code-read-only", Replaced (fake.DebugLog, "0x1ECA0000 ro x", "0x1ECA0000 rw x"),                     dxe    },
    { "data-no-exec",   Replaced (fake.DebugLog, "0x1ECA1000 rw nx", "0x1ECA1000 rw x"),                    dxe    },
    { "has-code",       Replaced (fake.DebugLog, "0x1ECA0000 ro x", "0x1ECA0000 ro nx"),                    noCode },
  };
  std::vector<std::string>  heldProtection;

  for (const auto &c : protectionRules) {
    PutRun (runs, { c.Log, fake.Com1, fake.Com2, "" });
    // The image differs between the cases, unlike in the other groups, so it is taken from the
    // case and not from the common one.
    ExpectRule (std::string ("qemu-judge/protection-rule-") + c.Rule, judge + " judge uart-transcript " + Quote (runs) + " " + Quote (c.Image), std::string ("[protection:") + c.Rule + "]");
    heldProtection.push_back (c.Rule);
  }

  // Reports a rule of the table that has no slip case, or more than one, and a slip case whose
  // rule is no longer in the table.
  ExpectEveryRuleHeld ("qemu-judge/protection-rules-one-slip-case-each", dabrel::kProtectionRules, heldProtection);

  //
  // A data page must be non-executable whether or not it is writable: a
  // read-only data page that can run (.rdata mapped as code, say) is as
  // much a place for injected or reused code as a writable one. The data
  // rule alone rejects it.
  //
  PutRun (runs, { Replaced (fake.DebugLog, "0x1ECA1000 rw nx", "0x1ECA1000 ro x"), fake.Com1, fake.Com2, "" });
  ExpectRule ("qemu-judge/protection-rule-data-no-exec-read-only", judge + " judge uart-transcript " + Quote (runs) + " " + Quote (dxe), "[protection:data-no-exec]");

  //
  // wide-info compares its transcript with wide-error's, which must exist.
  //
  Expect ("qemu-judge/wide-info-without-wide-error", judge + " judge wide-info " + Quote (runs) + " " + Quote (dxe), 1, "no COM1 transcript of wide-error");

  //
  // The PEI scenarios' own conditions, each on the good run's files under
  // the scenario's name: the PEIM line wide-info looks for, the line of
  // DabrelDebugMaskPei that wide-efidebug looks for, and wide-com2-stuck's
  // count of LSR reads against one poll bound (200000).
  //
  const struct {
    // The limits around one bound of 200000 reads: 400000 is two bounds, 399999 is one read short
    // of two and still too many, and 1000 is too few for the wait to have run into its bound. An
    // empty text writes a file with nothing but a line break, which is no count, and nullptr
    // writes no file.
    const char    *Name;
    const char    *Scenario;
    const char    *LsrReads;
    const char    *Text;
  } pei[] = {
    { "wide-info-no-pei-line",         "wide-info",       nullptr,  "is not on COM1: PEI does not print through the library" },
    { "wide-efidebug-no-peim-line",    "wide-efidebug",   nullptr,  "DabrelDebugMaskPei did not build the debug-mask HOB" },
    { "wide-com2-stuck-two-bounds",    "wide-com2-stuck", "400000", "more than one poll bound" },
    { "wide-com2-stuck-almost-two",    "wide-com2-stuck", "399999", "more than one poll bound" },
    { "wide-com2-stuck-never-bounded", "wide-com2-stuck", "1000",   "less than one poll bound" },
    { "wide-com2-stuck-not-counted",   "wide-com2-stuck", "",       "no count of COM2's LSR reads" },
  };

  for (const auto &c : pei) {
    const std::string  at = runs + "/" + c.Scenario;

    PutRun (runs, fake);
    // The target is removed first, because mv would otherwise put the run inside an existing
    // directory instead of in its place. Moving also takes uart-transcript away, which is why the
    // good run is laid out anew in each round.
    Run ("rm -rf " + Quote (at) + " && mv " + Quote (runs + "/uart-transcript") + " " + Quote (at));
    if (c.LsrReads != nullptr) {
      WriteText (at + "/com2-lsr-reads", std::string (c.LsrReads) + "\n");
    }

    Expect (std::string ("qemu-judge/") + c.Name, judge + " judge " + c.Scenario + " " + Quote (runs) + " " + Quote (dxe), 1, c.Text);
  }

  //
  // fifo-off and com1-dead hold their transcript (COM1, or COM2 when COM1
  // is dead) to uart-transcript's COM1. Each slip leaves the run's own
  // listing consistent, so that only the scenario's own rule can see it:
  // the reference carries one more message, a COM1 transcript exists beside
  // a dead COM1, or the checker reports COM1's registers as a UART's.
  //
  const std::string  uarts = Replaced (fake.DebugLog, "DABREL-UART: COM1 divisor 1 lcr 0x03", "DABREL-UART: COM1 stand-in");
  const struct {
    // A row changes the run, the reference or both. The bytes-lost cases lengthen the reference
    // instead of cutting the run, since a shortened run would already disagree with its own
    // listing and be rejected by another rule.
    const char     *Name;
    const char     *Scenario;
    std::string    Log;
    std::string    Reference;   ///< uart-transcript's COM1
    bool           Com1Log;     ///< the run has a com1.log
    int            Status;
    const char     *Text;
  } alone[] = {
    { "fifo-off",                   "fifo-off",  fake.DebugLog, fake.Com1, true,  0, "PASS: qemu/fifo-off" },
    { "fifo-off-bytes-lost",        "fifo-off",  fake.DebugLog, extra,     true,  1, "with the FIFOs off every byte must still go out" },
    { "com1-dead",                  "com1-dead", uarts,         fake.Com1, false, 0, "PASS: qemu/com1-dead" },
    { "com1-dead-com2-incomplete",  "com1-dead", uarts,         extra,     false, 1, "a dead COM1 must not silence COM2" },
    { "com1-dead-com1-transcript",  "com1-dead", uarts,         fake.Com1, true,  1, "a COM1 transcript exists" },
    { "com1-dead-com1-read",        "com1-dead", fake.DebugLog, fake.Com1, false, 1, "COM1 is a stand-in in this boot, but the checker reported 'divisor 1 lcr 0x03'" },
  };

  for (const auto &c : alone) {
    // The reference gets the same text on both ports, so the longer transcript is on each of them,
    // and it is written afresh before every case.
    FakeRun  reference = fake;

    reference.Com1 = c.Reference;
    reference.Com2 = c.Reference;
    PutRun (runs, reference);
    PutRun (runs, { c.Log, fake.Com1, fake.Com2, "" }, c.Scenario);
    if (!c.Com1Log) {
      // PutRun writes com1.log in any case, so a boot with a dead first port has to have it taken
      // away again; an empty file would still count as a transcript.
      Run ("rm -f " + Quote (runs + "/" + c.Scenario + "/com1.log"));
    }

    Expect (std::string ("qemu-judge/") + c.Name, judge + " judge " + c.Scenario + " " + Quote (runs) + " " + Quote (dxe), c.Status, c.Text);
  }

  //
  // The OS scenarios: a good run of each passes, and each slip of one kind
  // fails it with the judge's words for it.
  //
  const FakeOsRun  os      = GoodOsRun (true, true, false);
  const FakeOsRun  control = GoodOsRun (true, false, false);
  const FakeOsRun  wide    = GoodOsRun (true, true, true);
  // These lines must be spelled as in GoodOsRun, because the cases look for them to insert text
  // behind them or to take them out.
  const std::string  resume = "DemoMaskHobPei: a PEIM's DEBUG_INFO line\r\n";
  const std::string  userland = "dabrel-os: userland reached\r\n";
  const std::string  lastLine = "DemoProducer: ReadyToBoot, the operating system is next\r\n";
  const struct {
    // Each run is given as debug log, first port, second port, settings and monitor log. A slip in
    // the firmware's output is made on both ports wherever the case is about something other than
    // their difference; otherwise the comparison of the ports would reject the run first. The text
    // "late" with its line end is the 6 bytes its message counts, and in os-s3-off-replayed the
    // good transcripts become wrong because that boot recorded nothing.
    const char     *Name;
    const char     *Scenario;
    FakeOsRun      Run;
    int            Status;
    const char     *Text;
  } osCases[] = {
    { "os-component",                   "os-component", os,      0, "PASS: qemu/os-component-replay-outside-os-memory" },
    { "os-s3-off",                      "os-s3-off",    control, 0, "PASS: qemu/os-s3-off" },
    { "os-wide",                        "os-wide",      wide,    0, "PASS: qemu/os-wide" },
    // Firmware bytes after ExitBootServices: a line among the OS's on both
    // ports; an OS line split by firmware bytes; bytes on COM2 only.
    { "os-firmware-line-after-ebs",     "os-component", { os.DebugLog, Replaced (os.Com1, userland, userland + "DemoProducer: one\r\n"), Replaced (os.Com2, lastLine, lastLine + "DemoProducer: one\r\n"), os.Settings, os.Monitor }, 1, "no whole line of the OS's while the OS ran" },
    { "os-line-split",                  "os-component", { os.DebugLog, Replaced (os.Com1, "userland reached\r\n", "userland DemoProducer: one\r\nreached\r\n"), Replaced (os.Com2, lastLine, lastLine + "DemoProducer: one\r\n"), os.Settings, os.Monitor }, 1, "no whole line of the OS's while the OS ran" },
    { "os-com2-after-last-line",        "os-component", { os.DebugLog, os.Com1, Replaced (os.Com2, lastLine, lastLine + "late\r\n"), os.Settings, os.Monitor }, 1, "COM2 carries 6 bytes after the firmware's last line" },
    { "os-no-last-line",                "os-component", { os.DebugLog, Replaced (os.Com1, lastLine, ""), Replaced (os.Com2, lastLine, ""), os.Settings, os.Monitor }, 1, "the producer's line at ReadyToBoot" },
    { "os-line-after-second-boot",      "os-component", { os.DebugLog, os.Com1 + userland, os.Com2, os.Settings, os.Monitor }, 1, "an OS console line after the second boot began" },
    { "os-no-userland",                 "os-component", { os.DebugLog, Replaced (os.Com1, userland, ""), os.Com2, os.Settings, os.Monitor }, 1, "did not say 'userland reached'" },
    { "os-burst-failed",                "os-component", { os.DebugLog, Replaced (os.Com1, "burst 33 SetVariable and 65 GetVariable calls answered", "FAIL SetVariable DabrelOsBurst3"), os.Com2, os.Settings, os.Monitor }, 1, "the OS: FAIL SetVariable DabrelOsBurst3" },
    { "os-variable-not-kept",           "os-component", { Replaced (os.DebugLog, "holds 32 (", "holds 31 ("), os.Com1, os.Com2, os.Settings, os.Monitor }, 1, "did not find the OS's variable DabrelOsBurst holding 32" },
    { "os-efidebug-not-followed",       "os-component", { Replaced (os.DebugLog, "variable 0x80000040 (4 bytes, attributes 0x7)", "variable none (Not Found)"), os.Com1, os.Com2, os.Settings, os.Monitor }, 1, "boot 2: the checker found the variable source 'none'" },
    { "os-cmos-not-followed",           "os-component", { Replaced (os.DebugLog, "cmos 0x80000040", "cmos 0x80000000"), os.Com1, os.Com2, os.Settings, os.Monitor }, 1, "boot 2: the checker read the CMOS mask" },
    { "os-dabreldxe-not-followed",      "os-component", { Replaced (os.DebugLog, "DabrelDxe: reports 0x80000040", "DabrelDxe: reports 0x80000000"), os.Com1, os.Com2, os.Settings, os.Monitor }, 1, "boot 2: DabrelDxe's Debug Mask instance at End of DXE reports 0x80000000, expected 0x80000040" },
    { "os-second-boot-fails",           "os-component", { Replaced (os.DebugLog, "QemuKernelLoaderFsDxe: kernel\n", "QemuKernelLoaderFsDxe: kernel\nDABREL-CHECK: FAIL slot: table slot reads 0x1\n"), os.Com1, os.Com2, os.Settings, os.Monitor }, 1, "boot 2: DABREL-CHECK: FAIL slot" },
    { "os-one-boot",                    "os-component", { os.DebugLog.substr (0, os.DebugLog.find ("QemuKernelLoaderFsDxe")), os.Com1, os.Com2, os.Settings, os.Monitor }, 1, "the checker reported 1 times" },
    { "os-not-suspended",               "os-component", { os.DebugLog, os.Com1, os.Com2, os.Settings, "CPU started\n" }, 1, "the monitor never saw the guest suspended" },
    { "os-before-suspend",              "os-component", { os.DebugLog, Replaced (os.Com1, "before-suspend 0xFED00128 0x13572468", "before-suspend 0xFED00128 0xFFFFFFFF"), os.Com2, os.Settings, os.Monitor }, 1, "register 0xFED00128 before-suspend" },
    { "os-resume-at-reset",             "os-component", { os.DebugLog, control.Com1, control.Com2, os.Settings, os.Monitor }, 1, "register 0xFED00108 after-resume as '0xFFFFFFFF'" },
    { "os-producer-not-replayed",       "os-component", { os.DebugLog, Replaced (os.Com1, "after-resume 0xFED001A8 0x7FFF00FF", "after-resume 0xFED001A8 0xFFFFFFFF"), os.Com2, os.Settings, os.Monitor }, 1, "register 0xFED001A8 after-resume as '0xFFFFFFFF'" },
    { "os-s3-off-replayed",             "os-s3-off",    { control.DebugLog, os.Com1, os.Com2, control.Settings, control.Monitor }, 1, "not recorded: the reset values" },
    // The memory log the OS read: a text that differs, none at all, no
    // record beyond the UARTs' levels, a line of another shape.
    { "os-memory-log-differs",          "os-component", { os.DebugLog, Replaced (os.Com1, "100 DemoProducerDxe: DemoProducer: one", "100 DemoProducerDxe: DemoProducer: 0ne"), os.Com2, os.Settings, os.Monitor }, 1, "differ at line 1" },
    { "os-memory-log-missing",          "os-component", { os.DebugLog, Replaced (os.Com1, OsMemoryLogLines (), ""), os.Com2, os.Settings, os.Monitor }, 1, "the OS printed no memory log" },
    { "os-memory-log-uart-levels-only", "os-component", { os.DebugLog, Replaced (os.Com1, "dabrel-os: memlog 3 64 110 DemoProducerDxe: DemoProducer: not on the UARTs\\n\r\n", ""), os.Com2, os.Settings, os.Monitor }, 1, "no record of a level outside the debug mask" },
    { "os-memory-log-shape",            "os-component", { os.DebugLog, Replaced (os.Com1, "memlog 3 64 110", "memlog 3 x 110"), os.Com2, os.Settings, os.Monitor }, 1, "is not PHASE LEVEL TIME MODULE: TEXT" },
    { "os-replay-into-os-memory",       "os-component", { Replaced (os.DebugLog, "[0xFED00150]", "[0x1EC87000]"), os.Com1, os.Com2, os.Settings, os.Monitor }, 1, "a table entry at 0x1EC87000 is replayed on resume into memory the OS owns" },
    // The S3 resume path's firmware lines: on COM1 alone; cut short, so
    // that the OS's next line does not start a line of its own.
    { "os-wide-resume-on-com1-only",    "os-wide",      { wide.DebugLog, wide.Com1, Replaced (wide.Com2, resume, ""), wide.Settings, wide.Monitor }, 1, "COM2 is not COM1 without the OS's console lines" },
    { "os-wide-resume-line-cut",        "os-wide",      { wide.DebugLog, Replaced (wide.Com1, "DEBUG_INFO line\r\n", "DEBUG_INFO "), Replaced (wide.Com2, "DEBUG_INFO line\r\n", "DEBUG_INFO "), wide.Settings, wide.Monitor }, 1, "no whole line of the OS's while the OS ran" },
    { "os-wide-not-replayed",           "os-wide",      { wide.DebugLog, Replaced (wide.Com1, "after-resume 0xFED00128 0x13572468", "after-resume 0xFED00128 0xFFFFFFFF"), wide.Com2, wide.Settings, wide.Monitor }, 1, "register 0xFED00128 after-resume" },
    { "os-wide-no-peim-line",           "os-wide",      { wide.DebugLog, Replaced (wide.Com1, "DabrelDebugMaskPei", "DabrelDebugMask"), Replaced (wide.Com2, "DabrelDebugMaskPei", "DabrelDebugMask"), wide.Settings, wide.Monitor }, 1, "DabrelDebugMaskPei's line for 0x80000040" },
    { "os-not-asked",                   "os-wide",      { wide.DebugLog, wide.Com1, wide.Com2, "accel=tcg\n", wide.Monitor }, 1, "the boot was not asked for the OS" },
  };

  for (const auto &c : osCases) {
    PutOsRun (runs, c.Scenario, c.Run);
    Expect (std::string ("qemu-judge/") + c.Name, judge + " judge " + c.Scenario + " " + Quote (runs) + " " + Quote (dxe), c.Status, c.Text);
  }

  //
  // The platform-wide build's drivers whose entry points fail, judged in
  // each boot of os-wide: a line of one missing in the second boot.
  //
  {
    const std::string  line = UnsupportedLine ("DemoUnsupportedRuntimeDxe", "1F6C5000", "6000");
    // The line occurs once per boot, so the last occurrence is the second boot's. It is removed
    // from both ports, which keeps them equal, and the expected words name boot 2: the judge has
    // to look at each boot by itself and not be content with the first one's line.
    const size_t       second = wide.Com1.rfind (line);
    FakeOsRun          slip   = wide;

    slip.Com1.erase (second, line.size ());
    slip.Com2.erase (slip.Com2.rfind (line), line.size ());
    PutOsRun (runs, "os-wide", slip);
    Expect (
      "qemu-judge/os-wide-unsupported-line-missing",
      judge + " judge os-wide " + Quote (runs) + " " + Quote (dxe),
      1,
      "boot 2: DemoUnsupportedRuntimeDxe's line ('DemoUnsupportedRuntimeDxe: no device, ...') is on COM1 0 times"
      );
  }

  //
  // The recipe test's boot that ends at ReadyToBoot (qemu-judge
  // recipe-boot), on both builds: a good boot passes, and each slip of one
  // rule fails it with the judge's words for it. The drivers whose entry
  // points fail are held to the cores' lines, their own on COM1 and the
  // list of the images loaded afterwards.
  //
  {
    const FakeRun      recipe = GoodRecipeBoot (true);
    const FakeRun      x64    = GoodRecipeBoot (false);
    const std::string  smmLine = UnsupportedLine ("DemoUnsupportedSmm", "1FAA8000", "4000", true);
    const std::string  marker  = "DABREL-RECIPE: UEFI_DRIVER (RecipeMarkerUefiDriver)\r\n";
    const std::string  assert  = "ASSERT [RecipeMarkerDxe] RecipeMarkerDxe.c(90): !(((INTN)(RETURN_STATUS)(Status)) < 0)\r\n";
    const std::string  failed  = "Error: Image at 0001D7D0000 start failed: Unsupported\n";
    const struct {
      // A driver's pages count as used again when something is put there after the failure. The
      // interface at 0x1D7D0440 lies in the pages that start at 0x1D7D0000 and is accepted after
      // the error, but not when it was installed before. An image loaded earlier at 0x1D7CF000
      // with 0x3000 bytes reaches up to 0x1D7D2000 and so covers part of those pages, yet it
      // proves nothing either, because it was there first.
      const char     *Name;
      const char     *Kind;
      FakeRun        Run;
      const char     *Codes;
      int            Status;
      const char     *Text;
    } recipeCases[] = {
      { "recipe-boot-smm",                    "smm", recipe, "", 0, "PASS: recipe-boot" },
      { "recipe-boot-x64",                    "x64", x64,    "", 0, "PASS: recipe-boot" },
      { "recipe-boot-smm-marker-missing",     "smm", x64,    "", 1, "no \"DABREL-RECIPE: DXE_SMM_DRIVER (RecipeMarkerSmm)\" line on COM1" },
      { "recipe-boot-marker-missing",         "smm", { recipe.DebugLog, Replaced (recipe.Com1, marker, ""), Replaced (recipe.Com2, marker, ""), "" }, "", 1, "no \"DABREL-RECIPE: UEFI_DRIVER (RecipeMarkerUefiDriver)\" line on COM1" },
      { "recipe-boot-marker-on-debug-port",   "smm", { recipe.DebugLog + "DABREL-RECIPE: PEIM (RecipeMarkerPei)\n", recipe.Com1, recipe.Com2, "" }, "", 1, "a marker printed through OVMF's DebugLib" },
      { "recipe-boot-com2-differs",           "smm", { recipe.DebugLog, recipe.Com1, Replaced (recipe.Com2, marker, ""), "" }, "", 1, "COM1 and COM2 differ" },
      { "recipe-boot-assertion-on-com1",      "smm", { recipe.DebugLog, recipe.Com1 + assert, recipe.Com2 + assert, "" }, "", 1, "an assertion on COM1: ASSERT [RecipeMarkerDxe]" },
      { "recipe-boot-assertion-in-debug-log", "smm", { recipe.DebugLog + "ASSERT [PcdDxe] Service.c(1): FALSE\n", recipe.Com1, recipe.Com2, "" }, "", 1, "an assertion in debug.log" },
      { "recipe-boot-assertion-post-code",    "smm", recipe, "\xD2", 1, "post code 0xD2" },
      { "recipe-boot-unsupported-not-loaded", "smm", { Replaced (recipe.DebugLog, "DemoUnsupportedUefiDriver.efi", "Other.efi"), recipe.Com1, recipe.Com2, "" }, "", 1, "DemoUnsupportedUefiDriver was not loaded" },
      { "recipe-boot-unsupported-not-failed", "smm", { Replaced (recipe.DebugLog, failed, ""), recipe.Com1, recipe.Com2, "" }, "", 1, "DemoUnsupportedUefiDriver's entry point did not fail" },
      { "recipe-boot-unsupported-other-error", "smm", { Replaced (recipe.DebugLog, "SMM image at 0001FAA8000 start failed: Unsupported", "SMM image at 0001FAA8000 start failed: Out of Resources"), recipe.Com1, recipe.Com2, "" }, "", 1, "DemoUnsupportedSmm's start failed with 'Out of Resources', not Unsupported" },
      { "recipe-boot-unsupported-no-line",    "smm", { recipe.DebugLog, Replaced (recipe.Com1, smmLine, ""), Replaced (recipe.Com2, smmLine, ""), "" }, "", 1, "DemoUnsupportedSmm's line ('DemoUnsupportedSmm: no device, ...') is on COM1 0 times" },
      { "recipe-boot-unsupported-two-lines",  "smm", { recipe.DebugLog, recipe.Com1 + smmLine, recipe.Com2 + smmLine, "" }, "", 1, "is on COM1 2 times" },
      { "recipe-boot-unsupported-other-base", "smm", { recipe.DebugLog, Replaced (recipe.Com1, "image at 0x1DC53000", "image at 0x1DC54000"), Replaced (recipe.Com2, "image at 0x1DC53000", "image at 0x1DC54000"), "" }, "", 1, "DemoUnsupportedDxe's line names its image at 0x1DC54000, the core loaded it at 0x1DC53000" },
      { "recipe-boot-no-image-list",          "smm", { recipe.DebugLog.substr (0, recipe.DebugLog.find ("DABREL-LOADED")), recipe.Com1, recipe.Com2, "" }, "", 1, "no list of the loaded images (DABREL-LOADED lines) after DemoUnsupportedDxe failed" },
      { "recipe-boot-pages-not-reused",       "smm", { Replaced (recipe.DebugLog, "DABREL-LOADED 0x1FAA8000 0x4000", "DABREL-LOADED 0x1FAAC000 0x4000"), recipe.Com1, recipe.Com2, "" }, "", 1, "nothing was put into DemoUnsupportedSmm's pages (0x1FAA8000, 0x4000 bytes) after it failed" },
      { "recipe-boot-pages-taken-before",     "smm", { "Loading driver at 0x0001D7CF000 EntryPoint=0x0001D7CF240 Early.efi\n" + Replaced (Replaced (recipe.DebugLog, "Loading driver at 0x0001D7D0000 EntryPoint=0x0001D7D02E00 RecipeMarkerUefiDriver.efi\n", ""), "DABREL-LOADED 0x1D7D0000 0x3000", "DABREL-LOADED 0x1D7CF000 0x3000"), recipe.Com1, recipe.Com2, "" }, "", 1, "nothing was put into DemoUnsupportedUefiDriver's pages" },
      { "recipe-boot-pages-hold-an-interface", "smm", { Replaced (Replaced (recipe.DebugLog, "DABREL-LOADED 0x1D7D0000 0x3000", "DABREL-LOADED 0x1D7CC000 0x3000"), "DABREL-LOADED: 4", "InstallProtocolInterface: 5B1B31A1-9562-11D2-8E3F-00A0C969723B 1D7D0440\nDABREL-LOADED: 4"), recipe.Com1, recipe.Com2, "" }, "", 0, "PASS: recipe-boot" },
      { "recipe-boot-interface-before-failure", "smm", { Replaced (Replaced (recipe.DebugLog, "DABREL-LOADED 0x1D7D0000 0x3000", "DABREL-LOADED 0x1D7CC000 0x3000"), failed, "InstallProtocolInterface: 5B1B31A1-9562-11D2-8E3F-00A0C969723B 1D7D0440\n" + failed), recipe.Com1, recipe.Com2, "" }, "", 1, "nothing was put into DemoUnsupportedUefiDriver's pages" },
      { "recipe-boot-unsupported-still-loaded", "smm", { Replaced (recipe.DebugLog, "Loading driver at 0x0001D7D0000 EntryPoint=0x0001D7D02E00 RecipeMarkerUefiDriver.efi\n", ""), recipe.Com1, recipe.Com2, "" }, "", 1, "DemoUnsupportedUefiDriver is still loaded after its entry point failed" },
    };

    for (const auto &c : recipeCases) {
      PutRun (runs, c.Run, "recipe");
      // The post codes come from their own field and replace the file PutRun wrote, so a row can
      // take one of the shared good runs and vary just this.
      WriteText (runs + "/recipe/postcodes.bin", c.Codes);
      Expect (std::string ("qemu-judge/") + c.Name, judge + " recipe-boot " + Quote (runs + "/recipe") + " " + c.Kind, c.Status, c.Text);
    }
  }

  //
  // Linux on the recipe test's SMM build (qemu-judge recipe-os): the OS
  // scenarios' rules on a firmware without the checker, whose boots the
  // recipe marker reports. A good run passes; each slip fails with the
  // judge's words for it.
  //
  {
    const FakeOsRun    ros      = GoodRecipeOsRun ();
    const std::string  smmLine  = UnsupportedLine ("DemoUnsupportedSmm", "1FAA8000", "4000", true);
    // The first port up to and including the firmware's last line. Followed by the fault text it
    // makes a boot that died before the kernel wrote anything.
    const std::string  firmware = ros.Com1.substr (0, ros.Com1.find (lastLine) + lastLine.size ());
    const std::string  fault    = "!!!! X64 Exception Type - 0E(#PF - Page-Fault)  CPU Apic ID - 00000000 !!!!\r\nRIP  - 0000000000000000, CS  - 0000000000000038\r\n";
    const struct {
      // The result is part of each row, since a boot that ran into its time limit or ended in an
      // error leaves transcripts that can look complete. The first row is the good run; the others
      // change one file of it, or its result.
      const char     *Name;
      FakeOsRun      Run;
      const char     *Result;
      int            Status;
      const char     *Text;
    } recipeOsCases[] = {
      { "recipe-os",                          ros, "pass", 0, "PASS: recipe-os" },
      { "recipe-os-not-smm",                  { ros.DebugLog, ros.Com1, ros.Com2, "accel=tcg\nos=1\ns3_cycle=3\n", ros.Monitor }, "pass", 1, "the boot was not asked for SMM" },
      { "recipe-os-no-end",                   ros, "error", 1, "the boot after the OS's did not end QEMU at ReadyToBoot" },
      { "recipe-os-one-boot",                 { ros.DebugLog.substr (0, ros.DebugLog.find ("QemuKernelLoaderFsDxe")), ros.Com1, ros.Com2, ros.Settings, ros.Monitor }, "pass", 1, "the recipe marker listed the loaded images 1 times" },
      { "recipe-os-variable-not-kept",        { Replaced (ros.DebugLog, "holds 32 (", "holds 31 ("), ros.Com1, ros.Com2, ros.Settings, ros.Monitor }, "pass", 1, "boot 2: the marker did not find the OS's variable DabrelOsBurst holding 32" },
      { "recipe-os-variable-not-looked-for",  { Replaced (ros.DebugLog, "DABREL-OS: no variable from the operating system (Not Found): it boots next\n", ""), ros.Com1, ros.Com2, ros.Settings, ros.Monitor }, "pass", 1, "boot 1: the marker of the first boot did not look for the OS's variable" },
      { "recipe-os-producer-not-replayed",    { ros.DebugLog, Replaced (ros.Com1, "after-resume 0xFED00188 0xCAFEF00D", "after-resume 0xFED00188 0xFFFFFFFF"), ros.Com2, ros.Settings, ros.Monitor }, "pass", 1, "the OS read register 0xFED00188 after-resume as '0xFFFFFFFF', expected 0xCAFEF00D" },
      { "recipe-os-firmware-line-after-ebs",  { ros.DebugLog, Replaced (ros.Com1, userland, userland + "DemoProducer: one\r\n"), Replaced (ros.Com2, lastLine, lastLine + "DemoProducer: one\r\n"), ros.Settings, ros.Monitor }, "pass", 1, "no whole line of the OS's while the OS ran" },
      { "recipe-os-com2-after-last-line",     { ros.DebugLog, ros.Com1, Replaced (ros.Com2, lastLine, lastLine + "late\r\n"), ros.Settings, ros.Monitor }, "pass", 1, "COM2 carries 6 bytes after the firmware's last line" },
      { "recipe-os-unsupported-second-boot",  { ros.DebugLog, ros.Com1.substr (0, ros.Com1.rfind (smmLine)) + ros.Com1.substr (ros.Com1.rfind (smmLine) + smmLine.size ()), ros.Com2.substr (0, ros.Com2.rfind (smmLine)) + ros.Com2.substr (ros.Com2.rfind (smmLine) + smmLine.size ()), ros.Settings, ros.Monitor }, "pass", 1, "boot 2: DemoUnsupportedSmm's line" },
      { "recipe-os-fault-before-the-kernel",  { ros.DebugLog.substr (0, ros.DebugLog.find ("QemuKernelLoaderFsDxe")), firmware + fault, firmware, ros.Settings, "CPU started\n" }, "timeout", 1, "the OS wrote nothing on COM1" },
      { "recipe-os-replay-into-os-memory",    { Replaced (ros.DebugLog, "queued 0xFED00108", "queued 0x1EC87000"), ros.Com1, ros.Com2, ros.Settings, ros.Monitor }, "pass", 1, "a table entry at 0x1EC87000 is replayed on resume into memory the OS owns" },
    };

    for (const auto &c : recipeOsCases) {
      PutOsRun (runs, "recipe-os", c.Run);
      // Replaces the pass that PutOsRun writes, so it has to come after it.
      WriteText (runs + "/recipe-os/result", std::string (c.Result) + "\n");
      Expect (std::string ("qemu-judge/") + c.Name, judge + " recipe-os " + Quote (runs + "/recipe-os"), c.Status, c.Text);
    }
  }

  //
  // Linux on the recipe test's Microvm build (qemu-judge recipe-os DIR
  // microvm): the same rules for COM1 and what the OS said, without SMM or
  // S3, on the OneUart layout: no COM2 transcript, and nothing on the port
  // watched at 0x2F8. A good run passes; each slip fails with the judge's
  // words for it. Com2 is the watched port's record; Layout the run's
  // layout file (empty: OneUart), Com2File a COM2 transcript ("\x01":
  // none).
  //
  {
    const FakeOsRun    mv       = GoodRecipeOsMicrovmRun ();
    const std::string  reboot   = "dabrel-os: reboot\r\n";
    // Everything on the first port before the userland line. The cases use it as text that has no
    // business on the second port; what it says in detail does not matter to them.
    const std::string  firmware = mv.Com1.substr (0, mv.Com1.find (userland));
    std::ifstream      oneIn (repo + "/DabrelQemuPkg/Layout/OneUart.dsc.inc", std::ios::binary);
    const std::string  oneUart ((std::istreambuf_iterator<char>(oneIn)), std::istreambuf_iterator<char>());
    const struct {
      // The run's second-port text goes to the record of port 0x2F8, while Com2File decides
      // whether a transcript com2.log exists at all: the byte 0x01 means none. So the watched port
      // and a real second UART can be wrong independently of each other.
      const char     *Name;
      FakeOsRun      Run;
      std::string    Layout;
      std::string    Com2File;
      const char     *Result;
      int            Status;
      const char     *Text;
    } microvmCases[] = {
      { "recipe-os-microvm",                   mv, oneUart, "\x01", "pass", 0, "PASS: recipe-os" },
      { "recipe-os-microvm-watched-written",   { mv.DebugLog, mv.Com1, firmware, mv.Settings, mv.Monitor }, oneUart, "\x01", "pass", 1, "bytes were written to port 0x2f8, where the layout has no UART" },
      { "recipe-os-microvm-com2-transcript",   mv, oneUart, firmware, "pass", 1, "a COM2 transcript exists although the layout has one UART" },
      { "recipe-os-microvm-two-uarts",         { mv.DebugLog, mv.Com1, "", "accel=tcg\nwatched=\nos=1\nsmm=0\n", mv.Monitor }, gDefaultLayout, mv.Com1, "pass", 1, "Linux on Microvm is judged on its one-UART layout" },
      { "recipe-os-microvm-not-asked",         { mv.DebugLog, mv.Com1, mv.Com2, "accel=tcg\nwatched=0x2f8\n", mv.Monitor }, oneUart, "\x01", "pass", 1, "the boot was not asked for the OS" },
      { "recipe-os-microvm-no-reboot",         { mv.DebugLog, Replaced (mv.Com1, reboot, ""), mv.Com2, mv.Settings, mv.Monitor }, oneUart, "\x01", "pass", 1, "the OS did not say 'reboot'" },
      { "recipe-os-microvm-no-end",            mv, oneUart, "\x01", "timeout", 1, "the boot after the OS's did not end QEMU at ReadyToBoot" },
      { "recipe-os-microvm-variable-not-kept", { Replaced (mv.DebugLog, "holds 32 (", "holds 31 ("), mv.Com1, mv.Com2, mv.Settings, mv.Monitor }, oneUart, "\x01", "pass", 1, "boot 2: the marker did not find the OS's variable DabrelOsBurst holding 32" },
      { "recipe-os-microvm-firmware-after-ebs", { mv.DebugLog, Replaced (mv.Com1, userland, userland + "DemoProducer: one\r\n"), mv.Com2, mv.Settings, mv.Monitor }, oneUart, "\x01", "pass", 1, "no whole line of the OS's while the OS ran" },
    };

    for (const auto &c : microvmCases) {
      const std::string  at = runs + "/recipe-os";

      // PutOsRun writes the Default layout and a com2.log from the run, both wrong for a board
      // with one UART. The lines after it put the case's layout in place, store that text as the
      // watched port's record instead, and remove or replace com2.log.
      PutOsRun (runs, "recipe-os", c.Run);
      WriteText (at + "/result", std::string (c.Result) + "\n");
      WriteText (at + "/layout.dsc.inc", c.Layout);
      WriteText (at + "/unused-0x2f8.log", c.Run.Com2);
      if (c.Com2File == "\x01") {
        Run ("rm -f " + Quote (at + "/com2.log"));
      } else {
        WriteText (at + "/com2.log", c.Com2File);
      }

      Expect (std::string ("qemu-judge/") + c.Name, judge + " recipe-os " + Quote (at) + " microvm", c.Status, c.Text);
    }

    // PutOsRun does not remove files it does not know, so the record of the watched port would
    // stay in the directory for a run put there later.
    Run ("rm -f " + Quote (runs + "/recipe-os/unused-0x2f8.log"));
  }

  //
  // The memory log against COM1 (scenario memory-log-wide's comparison):
  // a good pair passes, each slip fails with the judge's words for it.
  //
  {
    // Four records that between them meet the judge's conditions: one from PEI before memory, one
    // at a level outside the mask, times that do not go back, and a module name in each. Under the
    // mask 0x80000040 the second one, 0x00400000, shares no bit and is not on the port, so the
    // transcript below has three lines.
    const std::vector<LogRecordBytes>  good = {
      { 1, 0x00000040, 100, "PlatformPei", "Platform PEIM loaded\r\n" },
      { 1, 0x00400000, 110, "PlatformPei", "verbose, not on the UARTs\r\n" },
      { 2, 0x80000000, 200, "DxeIpl",      "Loading DXE core\r\n" },
      { 3, 0x00000040, 300, "DabrelDxe",   "End of DXE: 2 writes\r\n" },
    };
    const std::string  com1 = "Platform PEIM loaded\r\nLoading DXE core\r\nEnd of DXE: 2 writes\r\n";
    const std::string  log  = std::string (scratch) + "/memlog.bin", port = std::string (scratch) + "/com1.log";
    const std::string  cmd  = judge + " memory-log " + Quote (log) + " " + Quote (port) + " 0x80000040";

    // Writes log and transcript together, so that a case cannot be judged against the transcript
    // of the one before.
    auto  with = [&](std::vector<LogRecordBytes> records, const std::string &transcript, uint32_t lost = 0) {
                   Write (log, MemoryLogBytes (records, lost));
                   Write (port, std::vector<uint8_t>(transcript.begin (), transcript.end ()));
                 };
    // Returns a changed copy and leaves the good records as they are, so the rows below do not
    // depend on each other's order.
    auto  changed = [&](size_t index, auto change) {
                      std::vector<LogRecordBytes>  r = good;

                      change (r[index]);
                      return r;
                    };

    with (good, com1);
    Expect ("qemu-judge/memory-log-good", cmd, 0, "PASS: memory log and COM1 agree");

    const struct {
      // The rows keep the rest consistent. To leave the log without a record outside the mask, the
      // second record gets the level 0x80000000 and its text is added to the transcript as well,
      // so the two still agree and the missing level is what remains. A time of 150 behind one of
      // 200 is a step back.
      const char                     *Name;
      std::vector<LogRecordBytes>    Records;
      std::string                    Com1;
      uint32_t                       Lost;
      const char                     *Text;
    } slips[] = {
      { "memory-log-text-differs", changed (2, [](LogRecordBytes &r) { r.Text = "Loading DXE kore\r\n"; }), com1, 0, "line 2: the memory log has" },
      { "memory-log-record-dropped", { good[0], good[1], good[3] }, com1, 0, "line 2: the memory log has" },
      { "memory-log-com1-longer", good, com1 + "late line\r\n", 0, "COM1 goes on past the memory log" },
      { "memory-log-lost", good, com1, 3, "lost 3 records" },
      { "memory-log-no-pei-before-memory", { good[2], good[3] }, "Loading DXE core\r\nEnd of DXE: 2 writes\r\n", 0, "no records of PEI before memory" },
      { "memory-log-only-uart-levels", changed (1, [](LogRecordBytes &r) { r.Level = 0x80000000; }), "Platform PEIM loaded\r\nverbose, not on the UARTs\r\nLoading DXE core\r\nEnd of DXE: 2 writes\r\n", 0, "not kept under its own mask" },
      { "memory-log-time-back", changed (3, [](LogRecordBytes &r) { r.Time = 150; }), com1, 0, "earlier time stamp" },
      { "memory-log-no-module", changed (3, [](LogRecordBytes &r) { r.Module = ""; }), com1, 0, "names no module" },
    };

    for (const auto &c : slips) {
      with (c.Records, c.Com1, c.Lost);
      Expect (std::string ("qemu-judge/") + c.Name, cmd, 1, c.Text);
    }

    std::vector<uint8_t>  padded = MemoryLogBytes (good);

    // The last record has 20 + 9 + 22 = 51 bytes and is rounded up to 56, so the log's final byte
    // is padding and must be 0. The transcript is still the good one, which the last row above
    // wrote, so the layout is the only thing wrong.
    padded.back () = 'x';    // the last record's padding
    Write (log, padded);
    Expect ("qemu-judge/memory-log-padding", cmd, 1, "breaks its layout");
  }

  //
  // shell-log: DabrelLog's files from the Shell against the good run's
  // COM1 and its report. The good listing has a record of two lines, and
  // two records of levels the UARTs did not take. Each slip changes one
  // file and fails with the judge's words for it.
  //
  {
    // Used on its own in the filtered listing too, since it is the one record that the documented
    // filters for level 0x40, phase 3 and DabrelDxe select. Under the good run's mask 0x80000000
    // it is not on the first port.
    const std::string  end  = "DXE   0x00000040              130 DabrelDxe: DabrelDxe: End of DXE: 9 register writes applied, 0 rejected, 9 recorded for S3 resume\r\n";
    const std::string  log  =
      "DXE   0x80000000              100 DemoProducerDxe: DemoProducer: one\r\n"
      "DXE   0x00400000              110 DemoProducerDxe: DemoProducer: not on\r\nthe UARTs\r\n"
      "DXE   0x80000000              120 DemoProducerDxe:  a leading blank and a \\ \x7f\r\n" + end +
      "(4 of 4 records shown, 312 bytes of 131072 used, 0 lost; time-stamp counter 0 Hz, 0: unknown)\r\n";
    // The summary says 1 of 4 records, while the bytes used and lost stay those of the whole log:
    // filters change what is shown, not what is stored.
    const std::string  filtered = end + "(1 of 4 records shown, 312 bytes of 131072 used, 0 lost; time-stamp counter 0 Hz, 0: unknown)\r\n";
    const std::string  masks    = "  0 DabrelDxe                0x80000000\r\n  1 DemoProducerDxe          0x80000000\r\n";
    // What the set command prints: the one instance it changed, with the new mask. The listing
    // taken after it has to show that mask at instance 0 and the old one at instance 1.
    const std::string  set      = "  0 DabrelDxe                0x80400042\r\n";
    const std::string  after    = "  0 DabrelDxe                0x80400042\r\n  1 DemoProducerDxe          0x80000000\r\n";
    const std::string  at       = runs + "/shell-log";

    const struct {
      // Where a slip would upset the count in the summary line, the row corrects the count as
      // well: with one record taken out, "4 of 4" becomes "3 of 3", and the comparison with the
      // first port has to find the gap. The filter that finds nothing is made from the good text
      // without its record, with the digit behind the bracket set to 0.
      const char     *Name;
      const char     *File;      ///< the file the slip changes, or none
      std::string    Text;       ///< its text; nullptr File: the good files
      int            Status;
      const char     *Said;
    } cases[] = {
      { "shell-log",                        nullptr,           "",                                                                                   0, "PASS: qemu/shell-log" },
      { "shell-log-not-run",                "log.txt",         "\x01",                                                                               1, "the Shell wrote no shell/log.txt" },
      { "shell-log-text-differs",           "log.txt",         Replaced (log, "DemoProducer: one", "DemoProducer: 0ne"),                            1, "line 1: DabrelLog's listing has \"DemoProducer: 0ne\"" },
      { "shell-log-record-dropped",         "log.txt",         Replaced (Replaced (log, "DXE   0x80000000              120 DemoProducerDxe:  a leading blank and a \\ \x7f\r\n", ""), "4 of 4", "3 of 3"), 1, "COM1 goes on past DabrelLog's listing" },
      { "shell-log-continuation-on-com1",   "log.txt",         Replaced (log, "0x00400000              110", "0x80000000              110"),    1, "line 2: DabrelLog's listing has \"DemoProducer: not on\"" },
      { "shell-log-uart-levels-only",       "log.txt",         Replaced (Replaced (log, "0x00400000", "0x80000000"), "0x00000040", "0x80000040"),   1, "not kept under its own mask" },
      { "shell-log-lost",                   "log.txt",         Replaced (log, "0 lost", "2 lost"),                                                  1, "the memory log lost 2 records" },
      { "shell-log-filtered-by-the-shell",  "log.txt",         Replaced (log, "4 of 4", "4 of 5"),                                                  1, "without filters showed 4 of 5 records" },
      { "shell-log-time-back",              "log.txt",         Replaced (log, "              120", "               90"),                          1, "record 2 (DemoProducerDxe) has an earlier time stamp" },
      { "shell-log-summary-miscounts",      "log.txt",         Replaced (log, "4 of 4", "3 of 4"),                                                  1, "the summary counts 3 records shown, the listing has 4" },
      { "shell-log-no-summary",             "log.txt",         log.substr (0, log.find ("(4 of 4")),                                                1, "no summary line at its end" },
      { "shell-log-first-line-no-record",   "log.txt",         "DabrelLog: no memory log of this layout\r\n",                                      1, "its first line is not a record" },
      { "shell-log-filter-lets-more-by",    "filtered.txt",    "DXE   0x00400000              110 DemoProducerDxe: DemoProducer: not on\r\nthe UARTs\r\n" + Replaced (filtered, "(1 of", "(2 of"), 1, "is not the log's records of those filters" },
      { "shell-log-filter-finds-nothing",   "filtered.txt",    filtered.substr (end.size ()).replace (1, 1, "0"),                                   1, "is not the log's records of those filters" },
      { "shell-log-masks-differ",           "masks.txt",       Replaced (masks, "DemoProducerDxe          0x80000000", "DemoProducerDxe          0x80000002"), 1, "lists DemoProducerDxe with 0x80000002, the checker's report 0x80000000" },
      { "shell-log-masks-without-producer", "masks.txt",       masks.substr (0, masks.find ("  1 ")),                                               1, "DabrelLog -masks does not list DemoProducerDxe" },
      { "shell-log-set-not-listed",         "set.txt",         Replaced (set, "0x80400042", "0x80000000"),                                          1, "(set.txt) does not list instance 0, DabrelDxe, with the new mask" },
      { "shell-log-set-not-kept",           "masks-after.txt", masks,                                                                               1, "after the set, instance 0 (DabrelDxe) reports 0x80000000, expected DabrelDxe with 0x80400042" },
      { "shell-log-set-on-every-instance",  "masks-after.txt", Replaced (after, "DemoProducerDxe          0x80000000", "DemoProducerDxe          0x80400042"), 1, "after the set, instance 1 (DemoProducerDxe) reports 0x80400042, expected DemoProducerDxe with 0x80000000" },
    };

    for (const auto &c : cases) {
      // All files are written anew for each case, first those of the boot and then the five of the
      // Shell, so the directory holds one slip at a time.
      PutRun (runs, fake, "shell-log");
      mkdir ((at + "/shell").c_str (), 0755);
      WriteText (at + "/shell/log.txt", log);
      WriteText (at + "/shell/filtered.txt", filtered);
      WriteText (at + "/shell/masks.txt", masks);
      WriteText (at + "/shell/set.txt", set);
      WriteText (at + "/shell/masks-after.txt", after);
      // A row without a file name changes nothing and is the good case. With a name, the byte 0x01
      // removes the file, as it would be when the Shell never ran the command.
      if ((c.File != nullptr) && (c.Text == "\x01")) {
        Run ("rm -f " + Quote (at + "/shell/" + c.File));
      } else if (c.File != nullptr) {
        WriteText (at + "/shell/" + c.File, c.Text);
      }

      Expect (std::string ("qemu-judge/") + c.Name, judge + " judge shell-log " + Quote (runs) + " " + Quote (dxe), c.Status, c.Said);
    }
  }

  //
  // The documents' recipes for writing the debug mask (docs/debug-mask.md)
  // and reading the memory log (docs/memory-log.md) from Linux are the ones
  // the OS scenarios run: each line is in those pages and in the guest's
  // init script.
  //
  const std::string  pages = [&]() {
                                std::string  text;

                                for (const char *page : { "/docs/debug-mask.md", "/docs/memory-log.md" }) {
                                  std::ifstream  in (repo + page, std::ios::binary);

                                  text += std::string (std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                                }

                                return text;
                              } ();
  const std::string  init = [&]() {
                              std::ifstream  in (repo + "/DabrelQemuPkg/Os/init", std::ios::binary);
                              return std::string (std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                            } ();
  // Compared character by character, blanks and line breaks included; the doubled backslashes are
  // C's and are single in the files. The numbers tie in with the layouts above: seek=108 is CMOS
  // byte 0x7A = 122 less the 14 clock bytes that the device leaves out, and 48, 24 and the offsets
  // in the awk script are those MemoryLogBytes writes. A change to the log's layout or to the
  // mask's place needs a change here, in the pages and in the init script.
  const char         *recipe[] = {
    "f=/sys/firmware/efi/efivars/EFIDebug-59d1c24f-50f1-401a-b101-f33e0daed443\n",
    "[ -e \"$f\" ] && chattr -i \"$f\"            # efivarfs files are immutable\n",
    "printf '\\x07\\x00\\x00\\x00\\x40\\x00\\x00\\x80' >\"$f\"",
    "printf '\\x40\\x00\\x00\\x80' | dd of=/sys/bus/nvmem/devices/cmos_nvram0/nvmem bs=1 seek=108 conv=notrunc",
    "v=/sys/firmware/efi/efivars/DabrelMemoryLog-f3416b8f-0d14-473f-85cb-bcd5db1d52eb\n",
    "a=$(tail -c 8 \"$v\" | od -An -tu8 | tr -d ' ')         # the log's address, behind 4 attribute bytes\n",
    "n=$(dd if=/dev/mem bs=4096 skip=$((a / 4096)) count=1 2>/dev/null | tail -c +25 | head -c 4 | od -An -tu4 | tr -d ' ')\n",
    "dd if=/dev/mem bs=4096 skip=$((a / 4096)) count=$(((48 + n + 4095) / 4096)) 2>/dev/null >/tmp/memlog.bin\n",
    "od -An -v -tu1 /tmp/memlog.bin | tr -s ' ' '\\n' | awk 'NF { b[n++] = $1 }\n",
    "  function le(at, k,   v) { v = 0; while (k--) v = v * 256 + b[at + k]; return v }\n",
    "  function text(at, k,   s, c) { s = \"\"; while (k-- > 0) { c = b[at++]\n",
    "      s = s (c == 10 ? \"\\\\n\" : c == 13 ? \"\" : c == 92 ? \"\\\\\\\\\" : c < 32 || c > 126 ? sprintf(\"\\\\x%02x\", c) : sprintf(\"%c\", c)) }\n",
    "    return s }\n",
    "  END { for (at = 48; at < 48 + le(24, 4); at += le(at, 2)) { m = b[at + 3]\n",
    "          printf \"%d %.0f %.0f %s: %s\\n\", b[at + 2], le(at + 4, 4), le(at + 8, 8), text(at + 20, m), text(at + 20 + m, le(at + 16, 2)) } }'",
  };

  for (const char *line : recipe) {
    // The line must be in the documentation and in the script that the OS scenarios run. Each line
    // is a case of its own, so the report shows which one went out of step.
    const bool  ok = (pages.find (line) != std::string::npos) && (init.find (line) != std::string::npos);
    std::printf ("%s: tools/docs-recipe-in-os-init: %s\n", ok ? "PASS" : "FAIL", line);
    (ok ? gPassed : gFailed)++;
  }
  //
  // The same for the Shell: docs/memory-log.md's DabrelLog lines, each at
  // the start of a line of its code block, are the ones the shell-log
  // scenario's startup script runs.
  //
  {
    std::ifstream      in (repo + "/DabrelQemuPkg/Shell/startup.nsh", std::ios::binary);
    const std::string  script ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char         *shell[] = {
      "fs0:\n",
      "DabrelLog.efi -masks >a masks.txt\n",
      "DabrelLog.efi -set 0 0x80400042 >a set.txt\n",
      "DabrelLog.efi -l 0x40 -p 3 -m DabrelDxe >a filtered.txt\n",
      "DabrelLog.efi >a log.txt\n",
    };
    std::string        missing;

    for (const char *line : shell) {
      // The line break in front asks for the start of a line, so a command that is only mentioned
      // within a sentence, or commented out in the script, does not count. It also means that a
      // line at the very top of a file would not be found.
      if ((pages.find (std::string ("\n") + line) == std::string::npos) || (script.find (std::string ("\n") + line) == std::string::npos)) {
        missing += std::string (" '") + line + "'";
      }
    }

    // Unlike the lines for Linux, the Shell's commands form a single case, whose failure lists the
    // ones that are not in both places.
    std::printf ("%s: tools/docs-shell-recipe-in-startup-nsh%s\n", missing.empty () ? "PASS" : "FAIL", missing.empty () ? "" : (": not in both:" + missing).c_str ());
    (missing.empty () ? gPassed : gFailed)++;
  }


  // Removes the scratch directory whether or not cases failed; what is needed to look into a
  // failure has been printed with it.
  Run ("rm -rf " + Quote (scratch));

  std::printf ("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}
