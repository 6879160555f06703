/** @file
  DabrelLog: a UEFI Shell application that prints the boot's memory log
  and lists and sets the images' debug masks.

    DabrelLog [-l MASK] [-p PHASE] [-m MODULE]
        the memory log, one record a line: phase, level, time stamp,
        module and text; only records whose level shares a bit with MASK,
        of PHASE (1 PEI before memory, 2 PEI, 3 DXE), of MODULE
    DabrelLog -masks
        every image's Debug Mask protocol instance, in handle order: its
        number, the image's name and the mask it reports
    DabrelLog -set N MASK
        SetDebugMask (MASK) on instance N of that list: the mask for the
        rest of this boot, which neither "EFIDebug" nor the CMOS bytes
        change once the image has settled its mask

  The log is the configuration table entry that DabrelPkg's debug library
  publishes (Guid/DabrelMemoryLog.h); it is read as it stands, up to the
  Used bytes taken once, so a message printed meanwhile is not half read.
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
  Print the records of the memory log that the command's filters let
  through.

  @param[in] SystemTable  The system table.
  @param[in] Command      The filters.

  @retval EFI_SUCCESS    The log was printed.
  @retval EFI_NOT_FOUND  There is no log of this layout.
**/
EFI_STATUS
DabrelLogPrintRecords (
  IN EFI_SYSTEM_TABLE          *SystemTable,
  IN CONST DABREL_LOG_COMMAND  *Command
  )
{
  UINTN                           Index;
  CONST DABREL_MEMORY_LOG         *Log;
  CONST DABREL_MEMORY_LOG_RECORD  *Record;
  CONST UINT8                     *Records;
  UINT32                          Used;
  UINT32                          Offset;
  UINTN                           Shown;
  CHAR8                           Module[DABREL_MEMORY_LOG_MAX_MODULE_NAME + 1];
  CHAR8                           Text[DABREL_MEMORY_LOG_MAX_TEXT + 1];

  Log = NULL;
  for (Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gDabrelMemoryLogGuid)) {
      Log = SystemTable->ConfigurationTable[Index].VendorTable;
      break;
    }
  }

  if ((Log == NULL) || !CompareGuid (&Log->Guid, &gDabrelMemoryLogGuid) || (Log->Version != DABREL_MEMORY_LOG_VERSION) ||
      (Log->HeaderSize != sizeof (DABREL_MEMORY_LOG)))
  {
    Out (SystemTable, L"DabrelLog: no memory log of this layout\r\n");
    return EFI_NOT_FOUND;
  }

  Used    = Log->Used;
  Records = (CONST UINT8 *)Log + sizeof (DABREL_MEMORY_LOG);
  Shown   = 0;
  for (Offset = 0; Offset + sizeof (*Record) <= Used; Offset += Record->Size) {
    Record = (CONST DABREL_MEMORY_LOG_RECORD *)(Records + Offset);
    if ((Record->Size < sizeof (*Record)) || (Record->Size > Used - Offset) ||
        (sizeof (*Record) + Record->ModuleLength + Record->TextLength > Record->Size) ||
        (Record->TextLength > DABREL_MEMORY_LOG_MAX_TEXT))
    {
      Out (SystemTable, L"DabrelLog: a record at offset %u breaks the layout\r\n", Offset);
      return EFI_NOT_FOUND;
    }

    CopyMem (Module, Record + 1, Record->ModuleLength);
    Module[Record->ModuleLength] = '\0';
    if (((Record->Level & Command->Level) == 0) ||
        ((Command->Phase != 0) && (Record->Phase != Command->Phase)) ||
        (Command->ByModule && (AsciiStrCmp (Module, Command->Module) != 0)))
    {
      continue;
    }

    CopyMem (Text, (CONST UINT8 *)(Record + 1) + Record->ModuleLength, Record->TextLength);
    Text[Record->TextLength] = '\0';
    Out (
      SystemTable,
      L"%-5s 0x%08x %16lu %a: %a%s",
      PhaseName (Record->Phase),
      Record->Level,
      Record->TimeStamp,
      Module,
      Text,
      ((Record->TextLength > 0) && (Text[Record->TextLength - 1] == '\n')) ? L"" : L"\r\n"
      );
    Shown++;
  }

  Out (
    SystemTable,
    L"(%u of %u records shown, %u bytes of %u used, %u lost; time-stamp counter %lu Hz, 0: unknown)\r\n",
    Shown,
    DabrelLogCountRecords (Log, Used),
    Used,
    Log->Size,
    Log->LostRecords,
    Log->TscFrequency
    );
  return EFI_SUCCESS;
}

/**
  Count the whole records in the first Used bytes of a log.

  @param[in] Log   The log.
  @param[in] Used  Its Used, as taken.

  @return The number of records.
**/
UINTN
DabrelLogCountRecords (
  IN CONST DABREL_MEMORY_LOG  *Log,
  IN UINT32                   Used
  )
{
  CONST DABREL_MEMORY_LOG_RECORD  *Record;
  UINT32                          Offset;
  UINTN                           Count;

  Count = 0;
  for (Offset = 0; Offset + sizeof (*Record) <= Used; Offset += Record->Size) {
    Record = (CONST DABREL_MEMORY_LOG_RECORD *)((CONST UINT8 *)Log + sizeof (DABREL_MEMORY_LOG) + Offset);
    if ((Record->Size < sizeof (*Record)) || (Record->Size > Used - Offset)) {
      break;
    }

    Count++;
  }

  return Count;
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
      L"usage: DabrelLog [-l MASK] [-p PHASE] [-m MODULE]\r\n"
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
