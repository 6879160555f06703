/** @file
  DabrelLog: a UEFI Shell application that prints the boot's memory log
  and lists and sets the images' debug masks.

    DabrelLog [-previous] [-l MASK] [-p PHASE] [-m MODULE]
        the memory log, one record a line: phase, level, time
        (microseconds since reset when the log gives the time-stamp
        counter's frequency, else ticks), module and text; only records whose level shares a bit with MASK,
        of PHASE (1 PEI before memory, 2 PEI, 3 DXE), of MODULE; where a
        full log wrote over records, a line says how many; with -previous
        the log the boot before left (PcdMemoryLogAddress), checked
        record by record and read up to its last whole record
    DabrelLog -masks
        every image's Debug Mask protocol instance, in handle order: its
        number, the image's name and the mask it reports
    DabrelLog -set N MASK
        SetDebugMask (MASK) on instance N of that list: the mask for the
        rest of this boot, which neither "EFIDebug" nor the CMOS bytes
        change once the image has settled its mask

  The log is the configuration table entry that DabrelPkg's debug library
  publishes (Guid/DabrelMemoryLog.h), and under gDabrelMemoryLogPreviousGuid
  the copy of the previous boot's; it is copied with interrupts off and
  read from the copy, so a message printed meanwhile is not half read. A
  log of another version is refused, saying which.
  Numbers are decimal or 0x hex. Output goes to the console through the
  system table; the exit status is EFI_SUCCESS, or EFI_INVALID_PARAMETER
  for a bad command line, EFI_NOT_FOUND when there is no log or no such
  instance.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/DabrelMemoryLog.h>
#include <Guid/DebugMask.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/PeCoffGetEntryPointLib.h>
#include <Library/PrintLib.h>

#include "DabrelLogInternal.h"

/**
  Print to the console.

  @param[in] SystemTable  The system table.
  @param[in] Format       UnicodeSPrint format.
  @param[in] ...          Its arguments.
**/
STATIC
VOID
EFIAPI
Out (
  IN EFI_SYSTEM_TABLE  *SystemTable,
  IN CONST CHAR16      *Format,
  ...
  )
{
  CHAR16   Line[640];
  VA_LIST  Marker;

  VA_START (Marker, Format);
  UnicodeVSPrint (Line, sizeof (Line), Format, Marker);
  VA_END (Marker);
  if ((SystemTable->ConOut != NULL) && (SystemTable->ConOut->OutputString != NULL)) {
    SystemTable->ConOut->OutputString (SystemTable->ConOut, Line);
  }
}

/**
  Read a number as tools/run.sh reads one: decimal without leading zeros
  (a C reader would take 010 as octal, so it is refused rather than read
  as either), or hex after "0x".

  @param[in]  Text   The argument.
  @param[out] Value  The number.

  @retval TRUE  Text is a number.
**/
STATIC
BOOLEAN
ReadNumber (
  IN  CONST CHAR16  *Text,
  OUT UINTN         *Value
  )
{
  CHAR16         *End;
  RETURN_STATUS  Status;

  End = NULL;
  if ((Text[0] == L'0') && ((Text[1] == L'x') || (Text[1] == L'X'))) {
    if (Text[2] == L'\0') {
      return FALSE;
    }

    Status = StrHexToUintnS (Text, &End, Value);
  } else if ((Text[0] == L'0') && (Text[1] != L'\0')) {
    return FALSE;
  } else {
    Status = StrDecimalToUintnS (Text, &End, Value);
  }

  return (BOOLEAN)(!RETURN_ERROR (Status) && (End != NULL) && (*End == L'\0') && (End != Text));
}

/**
  Refuse a command line, saying what is wrong with it.

  @param[out] Command  The command; its Refused and Why are set.
  @param[in]  Refused  The argument at fault, or NULL.
  @param[in]  Why      What is wrong.

  @retval FALSE  Always.
**/
STATIC
BOOLEAN
Refuse (
  OUT DABREL_LOG_COMMAND  *Command,
  IN  CONST CHAR16        *Refused,
  IN  CONST CHAR16        *Why
  )
{
  Command->Refused = Refused;
  Command->Why     = Why;
  return FALSE;
}

/**
  Parse the command line.

  @param[in]  Argc     Arguments, the program's name first.
  @param[in]  Argv     Their texts.
  @param[out] Command  What to do; for a refused line, what is wrong.

  @retval TRUE  The command line is good.
**/
BOOLEAN
DabrelLogParse (
  IN  UINTN               Argc,
  IN  CHAR16              **Argv,
  OUT DABREL_LOG_COMMAND  *Command
  )
{
  UINTN  Index;
  UINTN  Value;

  ZeroMem (Command, sizeof (*Command));
  Command->Action = DabrelLogPrint;
  Command->Level  = MAX_UINT32;
  if ((Argc >= 2) && (StrCmp (Argv[1], L"-masks") == 0)) {
    Command->Action = DabrelLogListMasks;
    return (Argc == 2) ? TRUE : Refuse (Command, Argv[2], L"-masks takes no argument");
  }

  if ((Argc >= 2) && (StrCmp (Argv[1], L"-set") == 0)) {
    Command->Action = DabrelLogSetMask;
    if (Argc != 4) {
      return Refuse (Command, NULL, L"-set takes an instance number and a mask");
    }

    if (!ReadNumber (Argv[2], &Command->Instance)) {
      return Refuse (Command, Argv[2], L"not an instance number (decimal, or hex after 0x)");
    }

    if (!ReadNumber (Argv[3], &Value) || (Value > MAX_UINT32)) {
      return Refuse (Command, Argv[3], L"not a 32-bit mask (decimal, or hex after 0x)");
    }

    Command->Mask = (UINT32)Value;
    return TRUE;
  }

  for (Index = 1; Index < Argc; Index += 2) {
    if (StrCmp (Argv[Index], L"-previous") == 0) {
      Command->Previous = TRUE;
      Index--;
      continue;
    }

    if ((StrCmp (Argv[Index], L"-m") != 0) && (StrCmp (Argv[Index], L"-l") != 0) && (StrCmp (Argv[Index], L"-p") != 0)) {
      return Refuse (Command, Argv[Index], L"not an option");
    }

    if (Index + 1 >= Argc) {
      return Refuse (Command, Argv[Index], L"wants a value");
    }

    if (StrCmp (Argv[Index], L"-m") == 0) {
      if (StrLen (Argv[Index + 1]) > DABREL_MEMORY_LOG_MAX_MODULE_NAME) {
        return Refuse (Command, Argv[Index + 1], L"longer than a module name the log keeps");
      }

      UnicodeStrToAsciiStrS (Argv[Index + 1], Command->Module, sizeof (Command->Module));
      Command->ByModule = TRUE;
      continue;
    }

    if (!ReadNumber (Argv[Index + 1], &Value)) {
      return Refuse (Command, Argv[Index + 1], L"not a number (decimal without leading zeros, or hex after 0x)");
    }

    if (StrCmp (Argv[Index], L"-l") == 0) {
      if (Value > MAX_UINT32) {
        return Refuse (Command, Argv[Index + 1], L"not a 32-bit level mask");
      }

      Command->Level = (UINT32)Value;
    } else {
      if ((Value < 1) || (Value > 3)) {
        return Refuse (Command, Argv[Index + 1], L"not a phase (1 to 3)");
      }

      Command->Phase = (UINT8)Value;
    }
  }

  return TRUE;
}

/**
  @param[in] Phase  DABREL_MEMORY_LOG_PHASE_*.

  @return Its short name.
**/
STATIC
CONST CHAR16 *
PhaseName (
  IN UINT8  Phase
  )
{
  switch (Phase) {
    case DABREL_MEMORY_LOG_PHASE_PEI_TEMPORARY_RAM:
      return L"PEI-T";
    case DABREL_MEMORY_LOG_PHASE_PEI:
      return L"PEI";
    case DABREL_MEMORY_LOG_PHASE_DXE:
      return L"DXE";
    default:
      return L"?";
  }
}

/**
  Find a configuration table entry.

  @param[in] SystemTable  The system table.
  @param[in] Guid         The entry's GUID.

  @return The entry's table, or NULL.
**/
STATIC
VOID *
FindTable (
  IN EFI_SYSTEM_TABLE  *SystemTable,
  IN CONST EFI_GUID    *Guid
  )
{
  UINTN  Index;

  for (Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, Guid)) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

/**
  The ranges of a log's records in their order, each within the log's
  room: [0, Used) for a log that has not wrapped; the head [0, Head), the
  ring's older pass [Oldest, WrapEnd) and its newer pass [Head, Used) for
  one that has. A header whose offsets break that order gives the head
  alone (or nothing), and says so.

  @param[in]  Log     The log, its header checked and Size bytes readable.
  @param[out] Ranges  The ranges.
  @param[out] Fault   Set when the offsets break the layout.

  @return The number of ranges, 0 to 3.
**/
UINTN
DabrelLogRanges (
  IN  CONST DABREL_MEMORY_LOG  *Log,
  OUT DABREL_LOG_RANGE         Ranges[DABREL_LOG_MAX_RANGES],
  OUT BOOLEAN                  *Fault
  )
{
  UINT32  Room;

  Room   = Log->Size - (UINT32)sizeof (DABREL_MEMORY_LOG);
  *Fault = FALSE;
  if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_WRAPPED) == 0) {
    Ranges[0].Start = 0;
    Ranges[0].End   = MIN (Log->Used, Room);
    *Fault          = (BOOLEAN)(Log->Used > Room);
    return 1;
  }

  if ((Log->Head <= Log->Used) && (Log->Used <= Log->Oldest) && (Log->Oldest <= Log->WrapEnd) && (Log->WrapEnd <= Room)) {
    Ranges[0].Start = 0;
    Ranges[0].End   = Log->Head;
    Ranges[1].Start = Log->Oldest;
    Ranges[1].End   = Log->WrapEnd;
    Ranges[2].Start = Log->Head;
    Ranges[2].End   = Log->Used;
    return 3;
  }

  *Fault = TRUE;
  if (Log->Head > Room) {
    return 0;
  }

  Ranges[0].Start = 0;
  Ranges[0].End   = Log->Head;
  return 1;
}

/**
  Tell whether the record at Offset is whole within its range: its header
  and its Size bytes lie before End, Size is a multiple of 8 and holds the
  module and text.

  @param[in] Records  The log's records.
  @param[in] Offset   The record's offset.
  @param[in] End      The end of its range.

  @retval TRUE  The record may be read.
**/
BOOLEAN
DabrelLogRecordWhole (
  IN CONST UINT8  *Records,
  IN UINT32       Offset,
  IN UINT32       End
  )
{
  CONST DABREL_MEMORY_LOG_RECORD  *Record;

  if ((Offset > End) || (End - Offset < sizeof (*Record))) {
    return FALSE;
  }

  Record = (CONST DABREL_MEMORY_LOG_RECORD *)(Records + Offset);
  return (BOOLEAN)((Record->Size >= sizeof (*Record)) && ((Record->Size % DABREL_MEMORY_LOG_ALIGNMENT) == 0) &&
                   (Record->Size <= End - Offset) &&
                   (sizeof (*Record) + Record->ModuleLength + Record->TextLength <= Record->Size) &&
                   (Record->TextLength <= DABREL_MEMORY_LOG_MAX_TEXT));
}

/**
  A time stamp in microseconds since reset, or in ticks when the
  counter's frequency is unknown.

  @param[in] TimeStamp  The record's time-stamp counter reading.
  @param[in] Frequency  The counter's ticks per second, or 0.

  @return The time to print.
**/
UINT64
DabrelLogTime (
  IN UINT64  TimeStamp,
  IN UINT64  Frequency
  )
{
  UINT64  Seconds;
  UINT64  Remainder;

  if (Frequency == 0) {
    return TimeStamp;
  }

  //
  // Whole seconds first, so that a long uptime does not overflow the
  // product with a million.
  //
  Seconds = DivU64x64Remainder (TimeStamp, Frequency, &Remainder);
  return MultU64x32 (Seconds, 1000000) + DivU64x64Remainder (MultU64x32 (Remainder, 1000000), Frequency, NULL);
}

/**
  Print one record when the filters let it through.

  @param[in] SystemTable  The system table.
  @param[in] Command      The filters.
  @param[in] Record       A whole record.
  @param[in] Frequency    The log's time-stamp counter frequency, or 0.

  @retval TRUE  It was printed.
**/
STATIC
BOOLEAN
PrintRecord (
  IN EFI_SYSTEM_TABLE                *SystemTable,
  IN CONST DABREL_LOG_COMMAND        *Command,
  IN CONST DABREL_MEMORY_LOG_RECORD  *Record,
  IN UINT64                          Frequency
  )
{
  CHAR8  Module[DABREL_MEMORY_LOG_MAX_MODULE_NAME + 1];
  CHAR8  Text[DABREL_MEMORY_LOG_MAX_TEXT + 1];

  CopyMem (Module, Record + 1, Record->ModuleLength);
  Module[Record->ModuleLength] = '\0';
  if (((Record->Level & Command->Level) == 0) ||
      ((Command->Phase != 0) && (Record->Phase != Command->Phase)) ||
      (Command->ByModule && (AsciiStrCmp (Module, Command->Module) != 0)))
  {
    return FALSE;
  }

  CopyMem (Text, (CONST UINT8 *)(Record + 1) + Record->ModuleLength, Record->TextLength);
  Text[Record->TextLength] = '\0';
  Out (
    SystemTable,
    L"%-5s 0x%08x %16lu %a: %a%s",
    PhaseName (Record->Phase),
    Record->Level,
    DabrelLogTime (Record->TimeStamp, Frequency),
    Module,
    Text,
    ((Record->TextLength > 0) && (Text[Record->TextLength - 1] == '\n')) ? L"" : L"\r\n"
    );
  return TRUE;
}

/**
  Check a log's header: this layout and version, and a size that holds the
  header.

  @param[in] SystemTable  The system table, for the message.
  @param[in] Log          The log, or NULL.
  @param[in] Which        L"memory log" or L"previous boot's log".

  @retval TRUE  The header may be read on.
**/
STATIC
BOOLEAN
HeaderReadable (
  IN EFI_SYSTEM_TABLE         *SystemTable,
  IN CONST DABREL_MEMORY_LOG  *Log,
  IN CONST CHAR16             *Which
  )
{
  if ((Log == NULL) || !CompareGuid (&Log->Guid, &gDabrelMemoryLogGuid)) {
    Out (SystemTable, L"DabrelLog: no %s\r\n", Which);
    return FALSE;
  }

  if (Log->Version != DABREL_MEMORY_LOG_VERSION) {
    Out (SystemTable, L"DabrelLog: the %s is version %u; this DabrelLog reads version %u only\r\n", Which, Log->Version, DABREL_MEMORY_LOG_VERSION);
    return FALSE;
  }

  if ((Log->HeaderSize != sizeof (DABREL_MEMORY_LOG)) || (Log->Size < sizeof (DABREL_MEMORY_LOG))) {
    Out (SystemTable, L"DabrelLog: the %s's header breaks the layout\r\n", Which);
    return FALSE;
  }

  return TRUE;
}

/**
  Print the records of the memory log, or of the previous boot's copy,
  that the command's filters let through, in the log's order, with a line
  where a ring wrote over records. The log is copied first with interrupts
  off, so that a message printed meanwhile (a notification) neither tears
  a record being read nor writes over one of a wrapped ring. Every record
  is checked against the bounds of its range before it is read; the
  listing ends at the first that is not whole.

  @param[in] SystemTable  The system table.
  @param[in] Command      The filters, and which log.

  @retval EFI_SUCCESS           The log was printed.
  @retval EFI_NOT_FOUND         There is no log of this layout, or a
                                record breaks it.
  @retval EFI_OUT_OF_RESOURCES  No pool for the copy.
**/
EFI_STATUS
DabrelLogPrintRecords (
  IN EFI_SYSTEM_TABLE          *SystemTable,
  IN CONST DABREL_LOG_COMMAND  *Command
  )
{
  CONST DABREL_MEMORY_LOG  *Live;
  DABREL_MEMORY_LOG        *Log;
  CONST UINT8              *Records;
  CONST CHAR16             *Which;
  DABREL_LOG_RANGE         Ranges[DABREL_LOG_MAX_RANGES];
  UINTN                    Count;
  UINTN                    Index;
  UINT32                   Offset;
  UINTN                    Shown;
  UINTN                    Total;
  UINT32                   Bytes;
  BOOLEAN                  Fault;
  BOOLEAN                  InterruptState;
  EFI_STATUS               Status;

  Which = Command->Previous ? L"previous boot's log" : L"memory log";
  Live  = FindTable (SystemTable, Command->Previous ? &gDabrelMemoryLogPreviousGuid : &gDabrelMemoryLogGuid);
  if (!HeaderReadable (SystemTable, Live, Which)) {
    return EFI_NOT_FOUND;
  }

  Log    = NULL;
  Status = SystemTable->BootServices->AllocatePool (EfiBootServicesData, Live->Size, (VOID **)&Log);
  if (EFI_ERROR (Status) || (Log == NULL)) {
    Out (SystemTable, L"DabrelLog: no pool for a copy of the %s (%u bytes)\r\n", Which, Live->Size);
    return EFI_OUT_OF_RESOURCES;
  }

  InterruptState = SaveAndDisableInterrupts ();
  CopyMem (Log, Live, Live->Size);
  SetInterruptState (InterruptState);

  Records = (CONST UINT8 *)Log + sizeof (DABREL_MEMORY_LOG);
  Count   = DabrelLogRanges (Log, Ranges, &Fault);
  if (Fault) {
    Out (SystemTable, L"DabrelLog: the %s's offsets break the layout; only its whole records before them are read\r\n", Which);
  }

  Shown  = 0;
  Total  = 0;
  Bytes  = 0;
  Status = EFI_SUCCESS;
  for (Index = 0; Index < Count && !EFI_ERROR (Status); Index++) {
    if ((Index == 1) && (Count == 3)) {
      Out (SystemTable, L"--- %u records written over here ---\r\n", Log->Overwritten);
    }

    for (Offset = Ranges[Index].Start; Offset < Ranges[Index].End; Offset += ((CONST DABREL_MEMORY_LOG_RECORD *)(Records + Offset))->Size) {
      if (!DabrelLogRecordWhole (Records, Offset, Ranges[Index].End)) {
        Out (SystemTable, L"DabrelLog: a record at offset %u breaks the layout\r\n", Offset);
        Status = EFI_NOT_FOUND;
        break;
      }

      Total++;
      if (PrintRecord (SystemTable, Command, (CONST DABREL_MEMORY_LOG_RECORD *)(Records + Offset), Log->TscFrequency)) {
        Shown++;
      }
    }

    Bytes += Ranges[Index].End - Ranges[Index].Start;
  }

  if (!EFI_ERROR (Status)) {
    Out (
      SystemTable,
      L"(%u of %u records shown, %u bytes of %u used, %u lost; time-stamp counter %lu Hz, %s)\r\n",
      Shown,
      Total,
      Bytes,
      Log->Size,
      Log->LostRecords,
      Log->TscFrequency,
      (Log->TscFrequency != 0) ? L"times in microseconds since reset" : L"unknown: times in ticks"
      );
    if ((Log->Records != MAX_UINT32) && (Log->LostRecords != MAX_UINT32) && (Log->Records - Log->LostRecords != Total)) {
      Out (SystemTable, L"DabrelLog: the header counts %u records kept, the log holds %u\r\n", Log->Records - Log->LostRecords, Total);
    }

    if ((Log->Flags & DABREL_MEMORY_LOG_FLAG_NOT_AT_ADDRESS) != 0) {
      Out (SystemTable, L"DabrelLog: the log's fixed address was taken: the next boot will not find this log\r\n");
    }
  }

  SystemTable->BootServices->FreePool (Log);
  return Status;
}

/**
  Name an instance whose handle is not an image handle: a copy of a driver
  that its own code relocated and started again on a handle of its own,
  as EDK II's S3 boot script executor does at ReadyToLock. Such a handle
  carries no Loaded Image protocol; the one protocol beside the Debug Mask
  protocol there is the tag its driver gave it (the driver's own file
  GUID, for the boot script executor), which names it.

  @param[in]  BootServices  The boot services.
  @param[in]  Handle        The instance's handle.
  @param[out] Name          "(relocated, tagged <GUID>)", or "(unknown)".
  @param[in]  Size          Characters Name holds.
**/
STATIC
VOID
RelocatedCopyName (
  IN  EFI_BOOT_SERVICES  *BootServices,
  IN  EFI_HANDLE         Handle,
  OUT CHAR8              *Name,
  IN  UINTN              Size
  )
{
  EFI_GUID  **Protocols;
  UINTN     Count;
  UINTN     Index;

  Protocols = NULL;
  Count     = 0;
  if (EFI_ERROR (BootServices->ProtocolsPerHandle (Handle, &Protocols, &Count)) || (Protocols == NULL)) {
    return;
  }

  for (Index = 0; Index < Count; Index++) {
    if (!CompareGuid (Protocols[Index], &gEfiDebugMaskProtocolGuid)) {
      AsciiSPrint (Name, Size, "(relocated, tagged %g)", Protocols[Index]);
      break;
    }
  }

  BootServices->FreePool (Protocols);
}

/**
  The base name of the image that installed an instance on its handle,
  from the debug-information path its PE/COFF image carries; for a handle
  that is not an image's, what RelocatedCopyName says.

  @param[in]  BootServices  The boot services.
  @param[in]  Handle        The instance's handle.
  @param[out] Name          The name, or "(unknown)".
  @param[in]  Size          Characters Name holds.
**/
STATIC
VOID
ImageName (
  IN  EFI_BOOT_SERVICES  *BootServices,
  IN  EFI_HANDLE         Handle,
  OUT CHAR8              *Name,
  IN  UINTN              Size
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Image;
  CHAR8                      *Pdb;
  UINTN                      Start;
  UINTN                      End;
  UINTN                      Index;

  AsciiStrCpyS (Name, Size, "(unknown)");
  Image = NULL;
  if (EFI_ERROR (BootServices->HandleProtocol (Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) || (Image == NULL)) {
    RelocatedCopyName (BootServices, Handle, Name, Size);
    return;
  }

  if (Image->ImageBase == NULL) {
    return;
  }

  Pdb = PeCoffLoaderGetPdbPointer (Image->ImageBase);
  if (Pdb == NULL) {
    return;
  }

  Start = 0;
  End   = AsciiStrLen (Pdb);
  for (Index = 0; Pdb[Index] != '\0'; Index++) {
    if ((Pdb[Index] == '/') || (Pdb[Index] == '\\')) {
      Start = Index + 1;
    } else if (Pdb[Index] == '.') {
      End = Index;
    }
  }

  if ((End > Start) && (End - Start < Size)) {
    CopyMem (Name, Pdb + Start, End - Start);
    Name[End - Start] = '\0';
  }
}

/**
  List every Debug Mask protocol instance, or set the mask of one.

  @param[in] SystemTable  The system table.
  @param[in] Command      DabrelLogListMasks, or DabrelLogSetMask with the
                          instance's number and the mask.

  @retval EFI_SUCCESS    Listed, or set.
  @retval EFI_NOT_FOUND  No instance, or none of that number.
**/
EFI_STATUS
DabrelLogMasks (
  IN EFI_SYSTEM_TABLE          *SystemTable,
  IN CONST DABREL_LOG_COMMAND  *Command
  )
{
  EFI_BOOT_SERVICES        *BootServices;
  EFI_STATUS               Status;
  UINTN                    Count;
  EFI_HANDLE               *Handles;
  UINTN                    Index;
  EFI_DEBUG_MASK_PROTOCOL  *Instance;
  UINTN                    Mask;
  CHAR8                    Name[64];

  BootServices = SystemTable->BootServices;
  Count        = 0;
  Handles      = NULL;
  Status       = BootServices->LocateHandleBuffer (ByProtocol, &gEfiDebugMaskProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status) || (Count == 0)) {
    Out (SystemTable, L"DabrelLog: no Debug Mask protocol instance\r\n");
    return EFI_NOT_FOUND;
  }

  Status = EFI_SUCCESS;
  if ((Command->Action == DabrelLogSetMask) && (Command->Instance >= Count)) {
    Out (SystemTable, L"DabrelLog: no instance %u (there are %u)\r\n", Command->Instance, Count);
    Status = EFI_NOT_FOUND;
  }

  for (Index = 0; !EFI_ERROR (Status) && (Index < Count); Index++) {
    if ((Command->Action == DabrelLogSetMask) && (Index != Command->Instance)) {
      continue;
    }

    Instance = NULL;
    if (EFI_ERROR (BootServices->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, (VOID **)&Instance)) ||
        (Instance == NULL))
    {
      continue;
    }

    if (Command->Action == DabrelLogSetMask) {
      Status = Instance->SetDebugMask (Instance, Command->Mask);
    }

    Mask = 0;
    ImageName (BootServices, Handles[Index], Name, sizeof (Name));
    if (!EFI_ERROR (Instance->GetDebugMask (Instance, &Mask))) {
      Out (SystemTable, L"%3u %-24a 0x%08x\r\n", Index, Name, (UINT32)Mask);
    } else {
      Out (SystemTable, L"%3u %-24a (no mask reported)\r\n", Index, Name);
    }
  }

  BootServices->FreePool (Handles);
  return Status;
}

/**
  Application entry: read the Shell's command line and do what it asks.

  @param[in] ImageHandle  This application's image handle.
  @param[in] SystemTable  The system table.

  @return EFI_SUCCESS, EFI_INVALID_PARAMETER for a bad command line, or
          EFI_NOT_FOUND.
**/
EFI_STATUS
EFIAPI
DabrelLogMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_SHELL_PARAMETERS_PROTOCOL  *Parameters;
  DABREL_LOG_COMMAND             Command;
  BOOLEAN                        Parsed;

  Parameters = NULL;
  Parsed     = FALSE;
  ZeroMem (&Command, sizeof (Command));
  if (!EFI_ERROR (SystemTable->BootServices->HandleProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters)) &&
      (Parameters != NULL))
  {
    Parsed = DabrelLogParse (Parameters->Argc, Parameters->Argv, &Command);
  } else {
    Command.Why = L"no command line: run it from the UEFI Shell";
  }

  if (!Parsed) {
    if (Command.Refused != NULL) {
      Out (SystemTable, L"DabrelLog: %s: %s\r\n", Command.Refused, Command.Why);
    } else if (Command.Why != NULL) {
      Out (SystemTable, L"DabrelLog: %s\r\n", Command.Why);
    }

    Out (
      SystemTable,
      L"usage: DabrelLog [-previous] [-l MASK] [-p PHASE] [-m MODULE]\r\n"
      L"       DabrelLog -masks\r\n"
      L"       DabrelLog -set N MASK\r\n"
      );
    return EFI_INVALID_PARAMETER;
  }

  if (Command.Action == DabrelLogPrint) {
    return DabrelLogPrintRecords (SystemTable, &Command);
  }

  return DabrelLogMasks (SystemTable, &Command);
}
