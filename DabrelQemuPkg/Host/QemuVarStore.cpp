/** @file
  QemuVarStore: read and add variables in a copy of OVMF's variable flash
  image (the VARS half of the split flash), before QEMU boots it.

  The image is the firmware volume that OVMF's variable driver keeps its
  non-volatile variables in: an EFI_FIRMWARE_VOLUME_HEADER of the system
  NV-data file system, then a VARIABLE_STORE_HEADER, then the variable
  records one after the other, each on a 4-byte boundary, up to the first
  byte that is still erased flash (0xFF). The fault-tolerant-write areas
  follow the store inside the same volume and are not touched here. Every
  layout detail comes from the EDK II tree the firmware is built from
  (MdeModulePkg/Include/Guid/VariableFormat.h and MdePkg's firmware-volume
  header), so the records written are the ones the variable driver itself
  would write.

  A record is added the way flash is written: only by appending after the
  last record and by clearing bits. A record of the same name and vendor
  GUID that is still valid is first marked deleted (its State byte ANDed
  with VAR_DELETED), as the variable driver does before it adds the new
  copy. Free space is never compacted: a store whose free area is not
  erased, or that has no room left, is refused.

  Usage: qemu-varstore IMAGE list
         qemu-varstore IMAGE efidebug MASK
  "efidebug" stores the debug mask MASK (32 bits, decimal or 0x hex; see
  HostNumber.hpp) as the
  4-byte little-endian variable "EFIDebug" under the debug-mask GUID, with
  the attributes non-volatile, boot-service and runtime access, then lists
  the store. "list" prints one line per record: offset, state, attributes,
  vendor GUID, name and data bytes.
  Exit status: 0 on success, 1 on a malformed or full store or a bad
  argument (the image is then left unchanged).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <Uefi.h>
#include <Pi/PiFirmwareVolume.h>
#include <Guid/SystemNvDataGuid.h>
#include <Guid/VariableFormat.h>
#include <Guid/DebugMask.h>

#include "HostNumber.hpp"

namespace {
const EFI_GUID  kSystemNvDataFvGuid             = EFI_SYSTEM_NV_DATA_FV_GUID;
const EFI_GUID  kVariableStoreGuid              = VARIABLE_STORE_SIGNATURE;
const EFI_GUID  kAuthenticatedVariableStoreGuid = AUTHENTICATED_VARIABLE_STORE_SIGNATURE;
const EFI_GUID  kDebugMaskGuid                  = EFI_GENERIC_VARIABLE_GUID;

bool
SameGuid (
  const EFI_GUID  &a,
  const EFI_GUID  &b
  )
{
  return std::memcmp (&a, &b, sizeof (EFI_GUID)) == 0;
}

std::string
GuidText (
  const EFI_GUID  &guid
  )
{
  char  text[40];

  std::snprintf (
                 text,
                 sizeof (text),
                 "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                 static_cast<unsigned>(guid.Data1),
                 guid.Data2,
                 guid.Data3,
                 guid.Data4[0],
                 guid.Data4[1],
                 guid.Data4[2],
                 guid.Data4[3],
                 guid.Data4[4],
                 guid.Data4[5],
                 guid.Data4[6],
                 guid.Data4[7]
                 );
  return text;
}

size_t
HeaderAlign (
  size_t  offset
  )
{
  return (offset + HEADER_ALIGNMENT - 1) & ~static_cast<size_t>(HEADER_ALIGNMENT - 1);
}

// What every record of the store shares, whichever of the two header
// layouts the store uses.
struct Record {
  size_t      offset;   // of the header, from the start of the image
  size_t      header_size;
  uint8_t     state;
  uint32_t    attributes;
  uint32_t    name_size;
  uint32_t    data_size;
  EFI_GUID    vendor;
  size_t      next;     // where the next record may start
};

class VarStore {
public:
  explicit VarStore(
                    std::vector<uint8_t>  image
                    ) : mImage (std::move (image))
  {
  }

  // Checks the volume and store headers and walks the records. On failure
  // error() says why.
  bool
  Parse (
    )
  {
    if (mImage.size () < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) {
      return Fail ("image smaller than a volume header");
    }

    EFI_FIRMWARE_VOLUME_HEADER  volume;

    std::memcpy (&volume, mImage.data (), sizeof (volume));
    if (volume.Signature != EFI_FVH_SIGNATURE) {
      return Fail ("no firmware volume signature at offset 0");
    }

    if (!SameGuid (volume.FileSystemGuid, kSystemNvDataFvGuid)) {
      return Fail ("the volume's file system is not the NV-data one (" + GuidText (volume.FileSystemGuid) + ")");
    }

    if (volume.FvLength > mImage.size ()) {
      return Fail ("the volume is longer than the image");
    }

    // The header's 16-bit words sum to 0. OVMF's variable driver finds a
    // store with a wrong sum invalid and formats it anew, losing what was
    // written here, so such an image is refused.
    if ((volume.HeaderLength < sizeof (volume)) || (volume.HeaderLength > volume.FvLength) || (volume.HeaderLength % 2 != 0)) {
      return Fail ("the volume header length is not that of a header inside the volume");
    }

    uint16_t  sum = 0;

    for (size_t at = 0; at < volume.HeaderLength; at += 2) {
      sum = static_cast<uint16_t>(sum + (mImage[at] | (mImage[at + 1] << 8)));
    }

    if (sum != 0) {
      char  detail[80];
      std::snprintf (detail, sizeof (detail), "the volume header checksum is wrong (its words sum to 0x%04x, not 0)", sum);
      return Fail (detail);
    }

    mStore = volume.HeaderLength;
    if (mStore + sizeof (VARIABLE_STORE_HEADER) > volume.FvLength) {
      return Fail ("no room for the store header");
    }

    VARIABLE_STORE_HEADER  store;

    std::memcpy (&store, mImage.data () + mStore, sizeof (store));
    if (SameGuid (store.Signature, kAuthenticatedVariableStoreGuid)) {
      mAuthenticated = true;
    } else if (!SameGuid (store.Signature, kVariableStoreGuid)) {
      return Fail ("no variable store signature after the volume header");
    }

    if ((store.Format != VARIABLE_STORE_FORMATTED) || (store.State != VARIABLE_STORE_HEALTHY)) {
      char  detail[80];
      std::snprintf (
                     detail,
                     sizeof (detail),
                     "store not formatted and healthy (format 0x%02x, state 0x%02x)",
                     store.Format,
                     store.State
                     );
      return Fail (detail);
    }

    mEnd = mStore + store.Size;
    if ((store.Size < sizeof (store)) || (mEnd > volume.FvLength)) {
      return Fail ("store size outside the volume");
    }

    mRecords.clear ();
    size_t  offset = HeaderAlign (mStore + sizeof (VARIABLE_STORE_HEADER));

    for ( ; ;) {
      Record  record{ };
      record.offset      = offset;
      record.header_size = mAuthenticated ? sizeof (AUTHENTICATED_VARIABLE_HEADER) : sizeof (VARIABLE_HEADER);
      if (offset + record.header_size > mEnd) {
        break;
      }

      uint16_t  start_id;
      std::memcpy (&start_id, mImage.data () + offset, sizeof (start_id));
      if (start_id != VARIABLE_DATA) {
        break;
      }

      if (mAuthenticated) {
        ReadHeader<AUTHENTICATED_VARIABLE_HEADER>(offset, &record);
      } else {
        ReadHeader<VARIABLE_HEADER>(offset, &record);
      }

      uint64_t  body = static_cast<uint64_t>(record.name_size) + GET_PAD_SIZE (record.name_size) +
                       record.data_size + GET_PAD_SIZE (record.data_size);
      if (offset + record.header_size + body > mEnd) {
        char  detail[80];
        std::snprintf (detail, sizeof (detail), "record at 0x%zx runs past the end of the store", offset);
        return Fail (detail);
      }

      record.next = HeaderAlign (offset + record.header_size + static_cast<size_t>(body));
      mRecords.push_back (record);
      offset = record.next;
    }

    mFree = offset;
    return true;
  }

  // Valid records: added, or added and in transition to deletion (the
  // variable driver still reads those when no newer copy exists).
  static bool
  IsValid (
    const Record  &record
    )
  {
    return record.state == VAR_ADDED || record.state == (VAR_ADDED & VAR_IN_DELETED_TRANSITION);
  }

  std::u16string
  Name (
    const Record  &record
    ) const
  {
    std::u16string  name;
    const uint8_t   *p = mImage.data () + record.offset + record.header_size;

    for (uint32_t i = 0; i + 1 < record.name_size; i += 2) {
      char16_t  c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
      if (c == 0) {
        break;
      }

      name.push_back (c);
    }

    return name;
  }

  const uint8_t *
  Data (
    const Record  &record
    ) const
  {
    return mImage.data () + record.offset + record.header_size + record.name_size + GET_PAD_SIZE (record.name_size);
  }

  void
  List (
    std::FILE  *out
    ) const
  {
    std::fprintf (
                  out,
                  "%s variable store at 0x%zx, %zu bytes, %zu in use, %zu records\n",
                  mAuthenticated ? "authenticated" : "plain",
                  mStore,
                  mEnd - mStore,
                  mFree - mStore,
                  mRecords.size ()
                  );
    for (const Record &record : mRecords) {
      std::string  name;
      for (char16_t c : Name (record)) {
        name.push_back ((c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?');
      }

      std::fprintf (
                    out,
                    "0x%05zx state 0x%02x%s attributes 0x%08x %s %s:",
                    record.offset,
                    record.state,
                    IsValid (record) ? " (valid)  " : " (deleted)",
                    record.attributes,
                    GuidText (record.vendor).c_str (),
                    name.c_str ()
                    );
      const uint8_t  *data = Data (record);
      for (uint32_t i = 0; i < record.data_size && i < 32; i++) {
        std::fprintf (out, " %02x", data[i]);
      }

      if (record.data_size > 32) {
        std::fprintf (out, " ... (%u bytes)", record.data_size);
      }

      std::fprintf (out, "\n");
    }
  }

  // Append a record, after marking an older valid copy deleted.
  bool
  Add (
    const std::u16string        &name,
    const EFI_GUID              &vendor,
    uint32_t                    attributes,
    const std::vector<uint8_t>  &data
    )
  {
    for (size_t i = mFree; i < mEnd; i++) {
      if (mImage[i] != 0xFF) {
        char  detail[100];
        std::snprintf (detail, sizeof (detail), "free area not erased at 0x%zx: the store needs a reclaim first", i);
        return Fail (detail);
      }
    }

    const uint32_t  name_size   = static_cast<uint32_t>((name.size () + 1) * sizeof (CHAR16));
    const uint32_t  data_size   = static_cast<uint32_t>(data.size ());
    const size_t    header_size = mAuthenticated ? sizeof (AUTHENTICATED_VARIABLE_HEADER) : sizeof (VARIABLE_HEADER);
    const size_t    total       = header_size + name_size + GET_PAD_SIZE (name_size) + data_size + GET_PAD_SIZE (data_size);

    if (mFree + total > mEnd) {
      return Fail ("no room left in the store");
    }

    for (const Record &record : mRecords) {
      if (IsValid (record) && SameGuid (record.vendor, vendor) && (Name (record) == name)) {
        mImage[record.offset + offsetof (VARIABLE_HEADER, State)] &= VAR_DELETED;
      }
    }

    std::vector<uint8_t>  bytes (total, 0);
    // The two record layouts name the same fields at different offsets (the
    // authenticated one has its counter, time stamp and key index between
    // Attributes and NameSize); every field not set here stays zero.
    auto  put_header = [&](auto header) {
                         std::memset (&header, 0, sizeof (header));
                         header.StartId    = VARIABLE_DATA;
                         header.State      = VAR_ADDED;
                         header.Attributes = attributes;
                         header.NameSize   = name_size;
                         header.DataSize   = data_size;
                         header.VendorGuid = vendor;
                         std::memcpy (bytes.data (), &header, sizeof (header));
                       };

    if (mAuthenticated) {
      put_header (AUTHENTICATED_VARIABLE_HEADER{ });
    } else {
      put_header (VARIABLE_HEADER{ });
    }

    uint8_t  *p = bytes.data () + header_size;

    for (char16_t c : name) {
        *p++ = static_cast<uint8_t>(c & 0xFF);
        *p++ = static_cast<uint8_t>(c >> 8);
    }

    p += 2 + GET_PAD_SIZE (name_size);  // the terminating NUL, already zero
    std::memcpy (p, data.data (), data.size ());
    std::memcpy (mImage.data () + mFree, bytes.data (), bytes.size ());
    return Parse ();
  }

  const std::vector<uint8_t> &
  image (
    ) const
  {
    return mImage;
  }

  const std::string &
  error (
    ) const
  {
    return mError;
  }

private:
  bool
  Fail (
    const std::string  &why
    )
  {
    mError = why;
    return false;
  }

  // The fields of the record header at OFFSET, of the store's header type
  // HEADER (authenticated or not), into RECORD.
  template <typename Header>
  void
  ReadHeader (
    size_t  offset,
    Record  *record
    ) const
  {
    Header  header;

    std::memcpy (&header, mImage.data () + offset, sizeof (header));
    record->state      = header.State;
    record->attributes = header.Attributes;
    record->name_size  = header.NameSize;
    record->data_size  = header.DataSize;
    record->vendor     = header.VendorGuid;
  }

  std::vector<uint8_t> mImage;
  bool mAuthenticated = false;
  size_t mStore       = 0; // offset of the VARIABLE_STORE_HEADER
  size_t mEnd         = 0; // end of the store
  size_t mFree        = 0; // first offset after the last record
  std::vector<Record> mRecords;
  std::string mError;
};

// Only a regular file is read: a directory opens as a stream on Linux and
// then fails on the first read.
bool
ReadFile (
  const char            *path,
  std::vector<uint8_t>  *bytes
  )
{
  struct stat  info;

  if (stat (path, &info) != 0) {
    return false;
  }

  if (!S_ISREG (info.st_mode)) {
    errno = EISDIR;
    if (!S_ISDIR (info.st_mode)) {
      errno = EINVAL;
    }

    return false;
  }

  std::ifstream  in (path, std::ios::binary);

  if (!in) {
    return false;
  }

  bytes->assign (std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad ();
}

// Written beside the image and renamed over it, so a failed write never
// leaves half a store behind.
bool
WriteFile (
  const char                  *path,
  const std::vector<uint8_t>  &bytes
  )
{
  std::string  temporary = std::string (path) + ".tmp";

  {
    std::ofstream  out (temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      return false;
    }

    out.write (reinterpret_cast<const char *>(bytes.data ()), static_cast<std::streamsize>(bytes.size ()));
    if (!out) {
      return false;
    }
  }
  return std::rename (temporary.c_str (), path) == 0;
}

bool
ParseMask (
  const char  *text,
  uint32_t    *mask
  )
{
  uint64_t  value;

  if (!dabrel::ParseNumber (text, 0xFFFFFFFFu, &value)) {
    return false;
  }

  *mask = static_cast<uint32_t>(value);
  return true;
}

int
Usage (
  )
{
  std::fprintf (stderr, "usage: qemu-varstore IMAGE list\n       qemu-varstore IMAGE efidebug MASK\n");
  return 1;
}
}  // namespace

int
main (
  int   argc,
  char  **argv
  )
{
  if (argc < 3) {
    return Usage ();
  }

  const char            *path   = argv[1];
  const std::string     command = argv[2];
  std::vector<uint8_t>  bytes;

  if (!ReadFile (path, &bytes)) {
    std::fprintf (stderr, "qemu-varstore: cannot read %s: %s\n", path, std::strerror (errno));
    return 1;
  }

  VarStore  store (std::move (bytes));

  if (!store.Parse ()) {
    std::fprintf (stderr, "qemu-varstore: %s: %s\n", path, store.error ().c_str ());
    return 1;
  }

  if ((command == "list") && (argc == 3)) {
    store.List (stdout);
    return 0;
  }

  if ((command == "efidebug") && (argc == 4)) {
    uint32_t  mask;
    if (!ParseMask (argv[3], &mask)) {
      std::fprintf (stderr, "qemu-varstore: the debug mask must be a 32-bit number %s, got '%s'\n", dabrel::kNumberGrammar, argv[3]);
      return 1;
    }

    std::vector<uint8_t>  data = { static_cast<uint8_t>(mask),      static_cast<uint8_t>(mask >> 8),
                                   static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24) };
    std::u16string        name;
    for (const wchar_t *c = DEBUG_MASK_VARIABLE_NAME; *c != 0; c++) {
      name.push_back (static_cast<char16_t>(*c));
    }

    if (!store.Add (
                    name,
                    kDebugMaskGuid,
                    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                    data
                    ))
    {
      std::fprintf (stderr, "qemu-varstore: %s: %s\n", path, store.error ().c_str ());
      return 1;
    }

    if (!WriteFile (path, store.image ())) {
      std::fprintf (stderr, "qemu-varstore: cannot write %s: %s\n", path, std::strerror (errno));
      return 1;
    }

    store.List (stdout);
    return 0;
  }

  return Usage ();
}
