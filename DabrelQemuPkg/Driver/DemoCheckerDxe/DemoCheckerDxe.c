/** @file
  Demo checker.

  Registers for End of DXE at TPL_CALLBACK. DabrelDxe's notification for the
  same group runs at TPL_NOTIFY, and the notifications of one signal run in
  order of priority, so by the time this one runs the table has been
  applied. The checker then verifies, on its own arithmetic and by reading
  the hardware:

    producer    the queue answered every demo request as expected and left
                the registers alone until End of DXE;
    registers   every register holds its initial contents with the accepted
                writes applied in order, the rest untouched;
    slot        the table slot reads 0;
    uarts       both divisor latches (read through DLAB) hold the divisor
                that CMOS byte 0x6F selects, at 8 data bits, no parity, 1 stop;
    debug-mask  each Debug Mask protocol instance (DabrelDxe's and the
                producer's) reports the mask its sources give it, worked out
                below from what the checker finds itself: the debug-mask
                HOB, the "EFIDebug" variable as OVMF's variable driver
                returns it, the CMOS bytes, and the mask client's
                SetDebugMask call;
    mask-client the mask client read both instances before the producer's
                later print, and its SetDebugMask (when fw_cfg asked for
                one) changed the producer's instance and nothing else;
    hook        the hook received exactly the producer's messages its level
                mask selects, with their lengths, and was asked for its mask
                once per message with the argument 0.

  The masks expected follow from the resolution order of DabrelPkg's debug
  library and from this platform's dispatch order. DabrelDxe and the
  producer depend on the PCD protocol only and are dispatched before OVMF's
  variable driver: in their constructors GetVariable answers
  EFI_NOT_AVAILABLE_YET, so without a HOB the mask stays unsettled, holding
  the CMOS value. DabrelDxe prints afterwards only from its End-of-DXE
  notification at TPL_NOTIFY, where nothing is settled, so it keeps the CMOS
  mask for good: "EFIDebug" never takes effect for it. The producer prints
  again, at TPL_APPLICATION, when the mask client (dispatched after the
  variable driver) asks it to; that print settles its mask, on the variable
  when it holds a non-zero mask, else on the CMOS value. A HOB settles both
  in their constructors, 0 included, and neither the variable nor CMOS is
  consulted then. A SetDebugMask replaces the mask whatever its source.

  Each check prints one "DABREL-CHECK: PASS <name>: ..." or
  "DABREL-CHECK: FAIL <name>: ..." line on the debug console port; the
  producer's and the hook's messages are listed there too, one escaped line
  each ("DABREL-MSG <level> <text>", "DABREL-HOOK <length> <text>"), so the
  host can compare them byte for byte with the UART transcripts. Last comes the result line, and
  QEMU is ended through isa-debug-exit with the result as its status.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/DebugMask.h>
#include <Guid/EventGroup.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PeCoffGetEntryPointLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

//
// 16550 registers read by the UART check.
//
#define UART_DLL       0
#define UART_DLM       1
#define UART_LCR       3
#define UART_LCR_DLAB  0x80
#define UART_LCR_8N1   0x03

///
/// Byte that DabrelPkg's UART library reads as its platform mode (bus 0,
/// device 0, function 0, offset 0xFC in a PCI Express window at 0x80000000).
/// Only reported: on q35 that window is not where OVMF puts MMCONFIG.
///
#define DABREL_MODE_BYTE_ADDRESS  0x800000FC

///
/// With the library mapped for every DXE driver DabrelPkg's modules take
/// OVMF's PCI Express window (MMCONFIG), and the byte is read there.
///
#define DABREL_WIDE_MODE_BYTE_ADDRESS  (PcdGet64 (PcdPciExpressBaseAddress) + 0xFC)

///
/// Platform-wide build: the fewest images the hook must have been given
/// messages by before the transcript counts as coming from many drivers.
///
#define DEMO_WIDE_MIN_SENDERS  6

#define IMAGE_NAME_SIZE  48
#define IMAGE_MAX        256

typedef struct {
  UINTN      Base;
  UINTN      Size;
  UINT32     Messages;
  BOOLEAN    HasLibrary;     ///< The image carries a Debug Mask instance.
  CHAR8      Name[IMAGE_NAME_SIZE];
} IMAGE_ENTRY;

STATIC IMAGE_ENTRY  mImages[IMAGE_MAX];
STATIC UINTN        mImageCount;

#define CHECK_DETAIL_SIZE  200

STATIC UINTN  mFailures;

///
/// The debug-mask sources as the checker finds them at End of DXE.
///
typedef struct {
  UINT32                                           Cmos;
  BOOLEAN                                          HobFound;
  UINT32                                           Hob;
  EFI_STATUS                                       VariableStatus;
  UINT32                                           Variable;    ///< Low 32 bits, when found.
  CONST DABREL_DEMO_MASK_CLIENT_RECORD_PROTOCOL    *Client;     ///< NULL: the client did not run.
} MASK_SOURCES;

/**
  Print one check line and count a failure. EFIAPI because its variable
  arguments are handed on as a PrintLib VA_LIST, which follows the UEFI
  calling convention.

  @param[in] Passed  Outcome of the check.
  @param[in] Name    Name of the check.
  @param[in] Format  PrintLib format of the detail text.
  @param[in] ...     Arguments of Format.
**/
STATIC
VOID
EFIAPI
Report (
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Detail[CHECK_DETAIL_SIZE];
  VA_LIST  Marker;

  VA_START (Marker, Format);
  AsciiVSPrint (Detail, sizeof (Detail), Format, Marker);
  VA_END (Marker);
  if (!Passed) {
    mFailures++;
  }

  DemoDebugPortPrint ("DABREL-CHECK: %a %a: %a\n", Passed ? "PASS" : "FAIL", Name, Detail);
}

/**
  @param[in] Index  CMOS byte index.

  @return The CMOS byte.
**/
STATIC
UINT8
ReadCmos (
  IN UINT8  Index
  )
{
  IoWrite8 (DEMO_CMOS_INDEX_PORT, Index);
  return IoRead8 (DEMO_CMOS_DATA_PORT);
}

/**
  Write a message text on one line of the debug console port: carriage
  return, line feed and backslash as \r, \n and \\, other bytes outside
  printable ASCII as \xNN. A cut or garbled message then still ends its own
  line, and the host recovers the exact bytes with printf %b.

  @param[in] Text  NUL-terminated text.
**/
STATIC
VOID
DumpEscaped (
  IN CONST CHAR8  *Text
  )
{
  CHAR8  Escape[8];
  UINT8  Byte;

  for ( ; *Text != '\0'; Text++) {
    Byte = (UINT8)*Text;
    if (Byte == '\r') {
      DemoDebugPortWrite ("\\r", 2);
    } else if (Byte == '\n') {
      DemoDebugPortWrite ("\\n", 2);
    } else if (Byte == '\\') {
      DemoDebugPortWrite ("\\\\", 2);
    } else if ((Byte < 0x20) || (Byte > 0x7E)) {
      AsciiSPrint (Escape, sizeof (Escape), "\\x%02x", Byte);
      DemoDebugPortWrite (Escape, 4);
    } else {
      DemoDebugPortWrite (Text, 1);
    }
  }

  DemoDebugPortWrite ("\n", 1);
}

/**
  Replace bits StartBit..StartBit+BitWidth-1 of Register by Value, the way a
  bit-field write is defined, without using the library under test.

  @param[in] Register  The register contents before the write.
  @param[in] StartBit  Lowest bit of the field.
  @param[in] BitWidth  Width of the field.
  @param[in] Value     New field contents.

  @return The register contents after the write.
**/
STATIC
UINT32
ApplyField (
  IN UINT32  Register,
  IN UINT16  StartBit,
  IN UINT16  BitWidth,
  IN UINT32  Value
  )
{
  UINT64  FieldMask;

  FieldMask = ((LShiftU64 (1, BitWidth) - 1) << StartBit) & 0xFFFFFFFF;
  return (UINT32)((Register & ~FieldMask) | (LShiftU64 (Value, StartBit) & FieldMask));
}

/**
  Store the file name of an image's debug information, without directory
  and extension ("PcdDxe" for ".../PcdDxe.dll"), or "?" when the image has
  none.

  @param[in]  ImageBase  Start of the loaded image.
  @param[out] Name       Receives the name, IMAGE_NAME_SIZE bytes.
**/
STATIC
VOID
GetImageName (
  IN  VOID   *ImageBase,
  OUT CHAR8  *Name
  )
{
  CONST CHAR8  *Pdb;
  CONST CHAR8  *Start;
  UINTN        Length;

  Pdb = PeCoffLoaderGetPdbPointer (ImageBase);
  if (Pdb == NULL) {
    AsciiStrCpyS (Name, IMAGE_NAME_SIZE, "?");
    return;
  }

  Start = Pdb;
  for ( ; *Pdb != '\0'; Pdb++) {
    if ((*Pdb == '/') || (*Pdb == '\\')) {
      Start = Pdb + 1;
    }
  }

  for (Length = 0; (Start[Length] != '\0') && (Start[Length] != '.') && (Length < IMAGE_NAME_SIZE - 1); Length++) {
    Name[Length] = Start[Length];
  }

  Name[Length] = '\0';
}

/**
  Fill mImages with every loaded image: its range, its name, and whether it
  carries DabrelPkg's debug library (a Debug Mask instance on its handle).
**/
STATIC
VOID
CollectImages (
  VOID
  )
{
  EFI_STATUS                 Status;
  UINTN                      HandleCount;
  EFI_HANDLE                 *Handles;
  UINTN                      Index;
  EFI_LOADED_IMAGE_PROTOCOL  *Image;
  VOID                       *Interface;

  mImageCount = 0;
  Handles     = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiLoadedImageProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    return;
  }

  for (Index = 0; (Index < HandleCount) && (mImageCount < IMAGE_MAX); Index++) {
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&Image))) {
      continue;
    }

    mImages[mImageCount].Base       = (UINTN)Image->ImageBase;
    mImages[mImageCount].Size       = (UINTN)Image->ImageSize;
    mImages[mImageCount].Messages   = 0;
    mImages[mImageCount].HasLibrary = (BOOLEAN)(!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, &Interface)));
    GetImageName (Image->ImageBase, mImages[mImageCount].Name);
    mImageCount++;
  }

  gBS->FreePool (Handles);
}

/**
  @param[in] Address  An address in some image's code.

  @return The entry of mImages whose range holds Address, or NULL.
**/
STATIC
IMAGE_ENTRY *
FindImage (
  IN UINTN  Address
  )
{
  UINTN  Index;

  for (Index = 0; Index < mImageCount; Index++) {
    if ((Address >= mImages[Index].Base) && (Address - mImages[Index].Base < mImages[Index].Size)) {
      return &mImages[Index];
    }
  }

  return NULL;
}

/**
  The producer check: every request answered as expected, and the block
  unchanged after queuing.

  @param[in] Producer  The producer's record.
**/
STATIC
VOID
CheckProducer (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  UINTN    Index;
  UINTN    Wrong;
  BOOLEAN  Untouched;

  Wrong = 0;
  for (Index = 0; Index < DEMO_WRITE_COUNT; Index++) {
    if ((Index >= Producer->WriteCount) || (Producer->QueueStatus[Index] != mDemoWrites[Index].Expected)) {
      Wrong++;
      DemoDebugPortPrint (
        "DABREL-INFO: request %u answered %r, expected %r\n",
        (UINT32)Index,
        (Index < Producer->WriteCount) ? Producer->QueueStatus[Index] : EFI_NOT_STARTED,
        mDemoWrites[Index].Expected
        );
    }
  }

  Untouched = (BOOLEAN)(CompareMem (Producer->AfterQueue, mDemoInitialRegisters, sizeof (mDemoInitialRegisters)) == 0);
  Report (
    (BOOLEAN)((Wrong == 0) && Untouched && (Producer->RegisterCount == DEMO_REGISTER_COUNT)),
    "producer",
    "%u of %u requests answered as expected; registers %a until End of DXE",
    (UINT32)(DEMO_WRITE_COUNT - Wrong),
    (UINT32)DEMO_WRITE_COUNT,
    Untouched ? "unchanged" : "CHANGED"
    );
}

/**
  The register check: expected contents from the initial values and the
  requests the queue must accept, applied in order.

  @param[in] Producer  The producer's record.
**/
STATIC
VOID
CheckRegisters (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  UINT32  Expected[DEMO_REGISTER_COUNT];
  UINT32  Actual;
  UINTN   Index;
  UINTN   Wrong;

  CopyMem (Expected, mDemoInitialRegisters, sizeof (Expected));
  for (Index = 0; Index < DEMO_WRITE_COUNT; Index++) {
    if (mDemoWrites[Index].Expected == EFI_SUCCESS) {
      Expected[mDemoWrites[Index].Register] = ApplyField (
                                                Expected[mDemoWrites[Index].Register],
                                                mDemoWrites[Index].StartBit,
                                                mDemoWrites[Index].BitWidth,
                                                mDemoWrites[Index].Value
                                                );
    }
  }

  Wrong = 0;
  for (Index = 0; Index < DEMO_REGISTER_COUNT; Index++) {
    Actual = MmioRead32 ((UINTN)Producer->RegisterBase + Index * sizeof (UINT32));
    if (Actual != Expected[Index]) {
      Wrong++;
    }

    DemoDebugPortPrint (
      "DABREL-REG: %u 0x%lx initial 0x%08x expected 0x%08x read 0x%08x\n",
      (UINT32)Index,
      Producer->RegisterBase + Index * sizeof (UINT32),
      mDemoInitialRegisters[Index],
      Expected[Index],
      Actual
      );
  }

  Report (
    (BOOLEAN)(Wrong == 0),
    "registers",
    "%u of %u registers hold the expected contents",
    (UINT32)(DEMO_REGISTER_COUNT - Wrong),
    (UINT32)DEMO_REGISTER_COUNT
    );
}

/**
  Read a UART's divisor latch through DLAB and restore its line control.

  @param[in]  Base         Register base of the port.
  @param[out] LineControl  LCR as found.

  @return The divisor.
**/
STATIC
UINT16
ReadDivisor (
  IN  UINT16  Base,
  OUT UINT8   *LineControl
  )
{
  UINT8   Lcr;
  UINT16  Divisor;

  Lcr = IoRead8 (Base + UART_LCR);
  IoWrite8 (Base + UART_LCR, (UINT8)(Lcr | UART_LCR_DLAB));
  Divisor  = IoRead8 (Base + UART_DLL);
  Divisor |= (UINT16)(IoRead8 (Base + UART_DLM) << 8);
  IoWrite8 (Base + UART_LCR, Lcr);
  *LineControl = Lcr;
  return Divisor;
}

/**
  The UART check.

  @param[in] Selector  CMOS byte 0x6F.
**/
STATIC
VOID
CheckUarts (
  IN UINT8  Selector
  )
{
  STATIC CONST UINT16  DivisorBySelector[4] = { 1, 2, 6, 12 };
  UINT16               Expected;
  UINT16               Divisor1;
  UINT16               Divisor2;
  UINT8                Lcr1;
  UINT8                Lcr2;

  Expected = DivisorBySelector[(Selector >> 1) & 3];
  Divisor1 = ReadDivisor (DEMO_COM1_BASE, &Lcr1);
  Divisor2 = ReadDivisor (DEMO_COM2_BASE, &Lcr2);
  DemoDebugPortPrint ("DABREL-UART: COM1 divisor %u lcr 0x%02x\n", Divisor1, Lcr1);
  DemoDebugPortPrint ("DABREL-UART: COM2 divisor %u lcr 0x%02x\n", Divisor2, Lcr2);
  Report (
    (BOOLEAN)((Divisor1 == Expected) && (Divisor2 == Expected) &&
              ((Lcr1 & 0x3F) == UART_LCR_8N1) && ((Lcr2 & 0x3F) == UART_LCR_8N1)),
    "uarts",
    "divisors COM1 %u COM2 %u, expected %u (%u bit/s); line control 0x%02x 0x%02x",
    Divisor1,
    Divisor2,
    Expected,
    (UINT32)(115200 / Expected),
    Lcr1,
    Lcr2
    );
}

/**
  Find the debug-mask sources: the CMOS bytes, the first debug-mask GUID HOB,
  the "EFIDebug" variable read the way DabrelPkg's debug library reads it
  (an 8-byte buffer, low 32 bits used), and the mask client's record.

  @param[in]  CmosMask  CMOS bytes 0x7A..0x7D.
  @param[out] Sources   What was found.
**/
STATIC
VOID
FindSources (
  IN  UINT32        CmosMask,
  OUT MASK_SOURCES  *Sources
  )
{
  VOID        *Hob;
  UINT64      Data;
  UINTN       Size;
  UINT32      Attributes;
  EFI_STATUS  Status;

  ZeroMem (Sources, sizeof (*Sources));
  Sources->Cmos = CmosMask;
  DemoDebugPortPrint ("DABREL-SOURCE: cmos 0x%08x\n", CmosMask);

  Hob = GetFirstGuidHob (&gEfiGenericVariableGuid);
  if (Hob != NULL) {
    Sources->HobFound = TRUE;
    Sources->Hob      = ReadUnaligned32 ((UINT32 *)GET_GUID_HOB_DATA (Hob));
    DemoDebugPortPrint ("DABREL-SOURCE: hob 0x%08x (%u data bytes)\n", Sources->Hob, (UINT32)GET_GUID_HOB_DATA_SIZE (Hob));
  } else {
    DemoDebugPortPrint ("DABREL-SOURCE: hob none\n");
  }

  Data       = 0;
  Size       = sizeof (Data);
  Attributes = 0;
  Status     = gRT->GetVariable (DEBUG_MASK_VARIABLE_NAME, &gEfiGenericVariableGuid, &Attributes, &Size, &Data);

  Sources->VariableStatus = Status;
  if (!EFI_ERROR (Status)) {
    Sources->Variable = (UINT32)Data;
    DemoDebugPortPrint (
      "DABREL-SOURCE: variable 0x%08x (%u bytes, attributes 0x%x)\n",
      Sources->Variable,
      (UINT32)Size,
      Attributes
      );
  } else {
    DemoDebugPortPrint ("DABREL-SOURCE: variable none (%r)\n", Status);
  }

  if (EFI_ERROR (gBS->LocateProtocol (&gDabrelDemoMaskClientRecordProtocolGuid, NULL, (VOID **)&Sources->Client))) {
    Sources->Client = NULL;
    DemoDebugPortPrint ("DABREL-SOURCE: set none (the mask client did not run)\n");
  } else if (Sources->Client->SetRequested) {
    DemoDebugPortPrint ("DABREL-SOURCE: set 0x%08x\n", Sources->Client->NewMask);
  } else {
    DemoDebugPortPrint ("DABREL-SOURCE: set none\n");
  }
}

/**
  The mask an image held before anything settled it after the variable
  service came up: the HOB's, else the CMOS bytes'.

  @param[in] Sources  The sources found.

  @return The mask.
**/
STATIC
UINT32
EarlyMask (
  IN CONST MASK_SOURCES  *Sources
  )
{
  return Sources->HobFound ? Sources->Hob : Sources->Cmos;
}

/**
  The mask of an image settled at a print made once the variable service
  is up: the HOB's; else a non-zero variable's; else the CMOS bytes'.

  @param[in] Sources  The sources found.

  @return The mask.
**/
STATIC
UINT32
SettledMask (
  IN CONST MASK_SOURCES  *Sources
  )
{
  if (Sources->HobFound) {
    return Sources->Hob;
  }

  if (!EFI_ERROR (Sources->VariableStatus) && (Sources->Variable != 0)) {
    return Sources->Variable;
  }

  return Sources->Cmos;
}

/**
  Tell whether a handle is DabrelDxe's image: the image's debug directory
  names DabrelDxe.dll, the file the build linked the driver into (the name
  OVMF's DXE core prints when it loads the driver).

  @param[in] Handle  An image handle.

  @retval TRUE   It is DabrelDxe's.
  @retval FALSE  It is another image's, or not an image handle.
**/
STATIC
BOOLEAN
IsDabrelDxe (
  IN EFI_HANDLE  Handle
  )
{
  STATIC CONST CHAR8         Name[] = "DabrelDxe.dll";
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  CONST CHAR8                *Pdb;
  UINTN                      Length;

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage)) ||
      (LoadedImage->ImageBase == NULL))
  {
    return FALSE;
  }

  Pdb = PeCoffLoaderGetPdbPointer (LoadedImage->ImageBase);
  if (Pdb == NULL) {
    return FALSE;
  }

  Length = AsciiStrLen (Pdb);
  if (Length < sizeof (Name) - 1) {
    return FALSE;
  }

  Pdb += Length - (sizeof (Name) - 1);
  return (BOOLEAN)((AsciiStrCmp (Pdb, Name) == 0) &&
                   ((Length == sizeof (Name) - 1) || (Pdb[-1] == '/') || (Pdb[-1] == '\\')));
}

//
// x86 paging: the bits of a page-table entry the protection report reads,
// and the control bits that decide whether they take effect.
//
#define PAGE_ENTRY_PRESENT    BIT0
#define PAGE_ENTRY_WRITABLE   BIT1
#define PAGE_ENTRY_LARGE      BIT7
#define PAGE_ENTRY_NO_EXEC    BIT63
#define PAGE_ENTRY_ADDRESS    0x000FFFFFFFFFF000ULL
#define CR0_WRITE_PROTECT     BIT16
#define CR4_LA57              BIT12
#define MSR_EFER              0xC0000080
#define EFER_NXE              BIT11
#define PAGE_REPORT_PAGE_MAX  1024

/**
  Walk the live page tables for one linear address. Firmware runs with its
  memory identity-mapped, so every table is read at its physical address.

  @param[in]  Address   The linear address.
  @param[in]  Levels    4 or 5 (CR4.LA57).
  @param[out] Writable  TRUE when every level allows writes.
  @param[out] NoExec    TRUE when some level sets the execute-disable bit.

  @retval TRUE   The address is mapped.
  @retval FALSE  Some level's entry is not present.
**/
STATIC
BOOLEAN
WalkPageTables (
  IN  UINT64   Address,
  IN  UINTN    Levels,
  OUT BOOLEAN  *Writable,
  OUT BOOLEAN  *NoExec
  )
{
  UINT64  Table;
  UINT64  Entry;
  UINTN   Level;
  UINTN   Shift;

  Table     = AsmReadCr3 () & PAGE_ENTRY_ADDRESS;
  *Writable = TRUE;
  *NoExec   = FALSE;
  for (Level = Levels; Level >= 1; Level--) {
    Shift = 12 + 9 * (Level - 1);
    Entry = ((volatile UINT64 *)(UINTN)Table)[RShiftU64 (Address, Shift) & 0x1FF];
    if ((Entry & PAGE_ENTRY_PRESENT) == 0) {
      return FALSE;
    }

    if ((Entry & PAGE_ENTRY_WRITABLE) == 0) {
      *Writable = FALSE;
    }

    if ((Entry & PAGE_ENTRY_NO_EXEC) != 0) {
      *NoExec = TRUE;
    }

    //
    // A 1 GiB or 2 MiB page ends the walk at level 3 or 2.
    //
    if ((Level == 1) || ((Level <= 3) && ((Entry & PAGE_ENTRY_LARGE) != 0))) {
      return TRUE;
    }

    Table = Entry & PAGE_ENTRY_ADDRESS;
  }

  return TRUE;
}

/**
  Report how DabrelDxe's image is mapped, for the host to match against the
  image's section layout: its range as its Loaded Image protocol gives it
  ("DABREL-IMAGE: DabrelDxe base <address> size <bytes>"), the controls
  that make the page bits take effect ("DABREL-PAGING: levels <n> wp <0|1>
  nxe <0|1>"), and one line per 4 KiB page ("DABREL-PAGE: <address>
  <rw|ro|absent> <x|nx>") as the processor's page tables map it now.
**/
STATIC
VOID
ReportDabrelPages (
  VOID
  )
{
  EFI_STATUS                 Status;
  UINTN                      HandleCount;
  EFI_HANDLE                 *Handles;
  UINTN                      Index;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  UINT64                     Base;
  UINT64                     Pages;
  UINT64                     Page;
  UINTN                      Levels;
  BOOLEAN                    Mapped;
  BOOLEAN                    Writable;
  BOOLEAN                    NoExec;

  LoadedImage = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiLoadedImageProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    DemoDebugPortPrint ("DABREL-IMAGE: DabrelDxe none (%r)\n", Status);
    return;
  }

  for (Index = 0; Index < HandleCount; Index++) {
    if (IsDabrelDxe (Handles[Index])) {
      gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
      break;
    }
  }

  gBS->FreePool (Handles);
  if (LoadedImage == NULL) {
    DemoDebugPortPrint ("DABREL-IMAGE: DabrelDxe none (not loaded)\n");
    return;
  }

  Base   = (UINT64)(UINTN)LoadedImage->ImageBase;
  Levels = ((AsmReadCr4 () & CR4_LA57) != 0) ? 5 : 4;
  DemoDebugPortPrint ("DABREL-IMAGE: DabrelDxe base 0x%lx size 0x%lx\n", Base, LoadedImage->ImageSize);
  DemoDebugPortPrint (
    "DABREL-PAGING: levels %u wp %u nxe %u\n",
    (UINT32)Levels,
    (UINT32)((AsmReadCr0 () & CR0_WRITE_PROTECT) != 0),
    (UINT32)((AsmReadMsr64 (MSR_EFER) & EFER_NXE) != 0)
    );
  Pages = EFI_SIZE_TO_PAGES (LoadedImage->ImageSize + (Base & EFI_PAGE_MASK));
  for (Page = 0; (Page < Pages) && (Page < PAGE_REPORT_PAGE_MAX); Page++) {
    Mapped = WalkPageTables ((Base & ~(UINT64)EFI_PAGE_MASK) + EFI_PAGES_TO_SIZE (Page), Levels, &Writable, &NoExec);
    DemoDebugPortPrint (
      "DABREL-PAGE: 0x%lx %a %a\n",
      (Base & ~(UINT64)EFI_PAGE_MASK) + EFI_PAGES_TO_SIZE (Page),
      !Mapped ? "absent" : (Writable ? "rw" : "ro"),
      NoExec ? "nx" : "x"
      );
  }
}

/**
  The debug-mask check: DabrelDxe's and the producer's Debug Mask protocol
  instances report the masks their sources give them (see the file
  comment), and no other image has one.

  @param[in] Sources  The sources found.
**/
STATIC
VOID
CheckDebugMasks (
  IN CONST MASK_SOURCES  *Sources
  )
{
  EFI_STATUS                 Status;
  UINTN                      HandleCount;
  EFI_HANDLE                 *Handles;
  UINTN                      Index;
  UINTN                      Wrong;
  UINTN                      DabrelDxeCount;
  UINTN                      ProducerCount;
  EFI_DEBUG_MASK_PROTOCOL    *DebugMask;
  VOID                       *Producer;
  UINTN                      Mask;
  UINT32                     Expected;
  CONST CHAR8                *Image;
  CONST CHAR8                *Why;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  CHAR8                      Name[IMAGE_NAME_SIZE];

  HandleCount = 0;
  Handles     = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiDebugMaskProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "debug-mask", "no Debug Mask protocol instance: %r", Status);
    return;
  }

  Wrong          = 0;
  DabrelDxeCount = 0;
  ProducerCount  = 0;
  for (Index = 0; Index < HandleCount; Index++) {
    Mask   = 0;
    Status = gBS->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, (VOID **)&DebugMask);
    if (!EFI_ERROR (Status)) {
      Status = DebugMask->GetDebugMask (DebugMask, &Mask);
    }

    Producer = NULL;
    gBS->HandleProtocol (Handles[Index], &gDabrelDemoProducerProtocolGuid, &Producer);
    if (Producer != NULL) {
      ProducerCount++;
      Image = "the producer";
      if ((Sources->Client != NULL) && Sources->Client->SetRequested &&
          (Sources->Client->ChangedHandle == Handles[Index]))
      {
        Expected = Sources->Client->NewMask;
        Why      = "the mask client's SetDebugMask";
      } else {
        Expected = SettledMask (Sources);
        Why      = Sources->HobFound ? "the HOB" :
                   (Expected != Sources->Cmos) ? "the variable, settled at its first print after the variable service came up" :
                   "CMOS, settled at its first print after the variable service came up";
      }
    } else if (IsDabrelDxe (Handles[Index])) {
      DabrelDxeCount++;
      Image    = "DabrelDxe";
      Expected = EarlyMask (Sources);
      Why      = Sources->HobFound ? "the HOB" :
                 "CMOS; dispatched before the variable service and printing only at TPL_NOTIFY later, it never settles";
    } else if (FixedPcdGetBool (PcdDemoPlatformWide)) {
      //
      // Every DXE driver links the library here. An image holds the early
      // mask until it prints at TPL_CALLBACK or below once the variable
      // service is up; whether and when it does is its own business.
      //
      Name[0] = '\0';
      if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
        GetImageName (LoadedImage->ImageBase, Name);
      }

      Image    = Name;
      Expected = ((UINT32)Mask == SettledMask (Sources)) ? SettledMask (Sources) : EarlyMask (Sources);
      Why      = "its sources, settled before or after the variable service came up";
    } else {
      //
      // Counted as wrong through the instance count below.
      //
      Image    = "an unexpected image";
      Expected = (UINT32)Mask;
      Why      = "nothing: no other image links DabrelPkg's debug library on this platform";
    }

    if (EFI_ERROR (Status) || (Mask != Expected)) {
      Wrong++;
    }

    DemoDebugPortPrint (
      "DABREL-MASK: instance %u, %a: reports 0x%lx (%r), expected 0x%08x from %a\n",
      (UINT32)Index,
      Image,
      (UINT64)Mask,
      Status,
      Expected,
      Why
      );
  }

  gBS->FreePool (Handles);
  if (FixedPcdGetBool (PcdDemoPlatformWide)) {
    //
    // Every DXE driver carries the library, each with its own instance.
    //
    Report (
      (BOOLEAN)((Wrong == 0) && (HandleCount > 2) && (DabrelDxeCount == 1) && (ProducerCount == 1)),
      "debug-mask",
      "%u instances (DabrelDxe %u, the producer %u; one per DXE driver expected), %u report the mask their sources give",
      (UINT32)HandleCount,
      (UINT32)DabrelDxeCount,
      (UINT32)ProducerCount,
      (UINT32)(HandleCount - Wrong)
      );
    return;
  }

  Report (
    (BOOLEAN)((Wrong == 0) && (HandleCount == 2) && (DabrelDxeCount == 1) && (ProducerCount == 1)),
    "debug-mask",
    "%u instances (DabrelDxe %u, the producer %u; one each expected), %u report the mask their sources give",
    (UINT32)HandleCount,
    (UINT32)DabrelDxeCount,
    (UINT32)ProducerCount,
    (UINT32)(HandleCount - Wrong)
    );
}

/**
  The mask-client check: the client found both instances and read the masks
  they held before the producer's later print (the HOB's or the CMOS
  bytes'), and its SetDebugMask, when fw_cfg asked for one, went to the
  producer's instance and read back as set.

  @param[in] Sources  The sources found.
**/
STATIC
VOID
CheckMaskClient (
  IN CONST MASK_SOURCES  *Sources
  )
{
  CONST DABREL_DEMO_MASK_CLIENT_RECORD_PROTOCOL  *Client;
  UINTN                                          Index;
  UINTN                                          Wrong;
  UINTN                                          Producers;
  EFI_HANDLE                                     ProducerHandle;
  BOOLEAN                                        SetOk;

  Client = Sources->Client;
  if (Client == NULL) {
    Report (FALSE, "mask-client", "the mask client did not publish its record");
    return;
  }

  Wrong          = 0;
  Producers      = 0;
  ProducerHandle = NULL;
  for (Index = 0; (Index < Client->InstanceCount) && (Index < DEMO_MASK_INSTANCE_MAX); Index++) {
    if (Client->Instances[Index].IsProducer) {
      Producers++;
      ProducerHandle = Client->Instances[Index].Handle;
    }

    if (EFI_ERROR (Client->Instances[Index].Status) ||
        ((Client->Instances[Index].Mask != EarlyMask (Sources)) &&
         (!FixedPcdGetBool (PcdDemoPlatformWide) || (Client->Instances[Index].Mask != SettledMask (Sources)))))
    {
      //
      // With the library in every DXE driver, an image that printed once
      // the variable service was up holds the settled mask already.
      //
      Wrong++;
    }
  }

  SetOk = TRUE;
  if (Client->SetRequested) {
    SetOk = (BOOLEAN)((ProducerHandle != NULL) && (Client->ChangedHandle == ProducerHandle) &&
                      !EFI_ERROR (Client->SetStatus) && !EFI_ERROR (Client->ReadBackStatus) &&
                      (Client->ReadBack == Client->NewMask));
  } else {
    SetOk = (BOOLEAN)(Client->ChangedHandle == NULL);
  }

  Report (
    (BOOLEAN)(((FixedPcdGetBool (PcdDemoPlatformWide) ? (Client->InstanceCount > 2) : (Client->InstanceCount == 2))) &&
              (Producers == 1) && (Wrong == 0) && SetOk),
    "mask-client",
    "read %u instances (%u the producer's), %u differ from 0x%08x; %a",
    Client->InstanceCount,
    (UINT32)Producers,
    (UINT32)Wrong,
    EarlyMask (Sources),
    !Client->SetRequested ? (SetOk ? "no SetDebugMask asked for, none made" : "a SetDebugMask nobody asked for") :
    SetOk ? "SetDebugMask went to the producer and reads back as set" : "the SetDebugMask did not take on the producer's instance"
    );
}

/**
  The hook check of the platform-wide build, where every image started after
  the hook sends it its messages: the producer's messages under the hook's
  mask arrived in order, with their text and length, among those of the
  other images; the record holds every message; the mask was asked at least
  once per message, always with 0. The "senders" check counts the images
  with the library that sent messages (found by the return address of each
  WriteMessage call) and lists them. A message whose return address lies in
  no image with the library came from an image that has been unloaded since
  (a driver whose entry point failed), its range perhaps reused by another;
  those are counted apart.

  @param[in] Producer  The producer's record.
  @param[in] Record    The hook's record.
**/
STATIC
VOID
CheckHookWide (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL     *Producer,
  IN CONST DABREL_DEMO_HOOK_RECORD_PROTOCOL  *Record
  )
{
  UINTN               Index;
  UINTN               Next;
  UINTN               Expected;
  UINTN               Found;
  UINTN               Stored;
  UINTN               Senders;
  UINTN               Unknown;
  IMAGE_ENTRY         *Image;
  CONST DEMO_MESSAGE  *Message;

  Stored   = MIN (Record->MessageCount, (UINTN)DEMO_HOOK_MESSAGE_MAX);
  Next     = 0;
  Expected = 0;
  Found    = 0;
  for (Index = 0; Index < Producer->MessageCount; Index++) {
    Message = &Producer->Messages[Index];
    if ((Message->Level & Record->LevelMask) == 0) {
      continue;
    }

    Expected++;
    while ((Next < Stored) &&
           ((Record->Messages[Next].Length != AsciiStrLen (Message->Text)) ||
            (AsciiStrCmp (Record->Messages[Next].Text, Message->Text) != 0)))
    {
      Next++;
    }

    if (Next < Stored) {
      Found++;
      Next++;
    }
  }

  Report (
    (BOOLEAN)((Found == Expected) && (Expected > 0) && (Record->MessageCount <= DEMO_HOOK_MESSAGE_MAX) &&
              (Record->MaskQueries >= Record->MessageCount) && (Record->NonZeroSelectors == 0)),
    "hook",
    "mask 0x%08x: %u messages received (%u kept), the producer's %u found in order of %u; mask asked %u times, %u with a non-zero argument",
    Record->LevelMask,
    Record->MessageCount,
    (UINT32)Stored,
    (UINT32)Found,
    (UINT32)Expected,
    Record->MaskQueries,
    Record->NonZeroSelectors
    );

  CollectImages ();
  Unknown = 0;
  for (Index = 0; Index < Stored; Index++) {
    Image = FindImage (Record->Messages[Index].Caller);
    if ((Image == NULL) || !Image->HasLibrary) {
      Unknown++;
    } else {
      Image->Messages++;
    }
  }

  Senders = 0;
  for (Index = 0; Index < mImageCount; Index++) {
    if (mImages[Index].Messages != 0) {
      Senders++;
      DemoDebugPortPrint ("DABREL-SENDER %a %u\n", mImages[Index].Name, mImages[Index].Messages);
    }
  }

  Report (
    (BOOLEAN)(Senders >= DEMO_WIDE_MIN_SENDERS),
    "senders",
    "%u images sent the hook messages (at least %u expected); %u messages from images unloaded since",
    (UINT32)Senders,
    (UINT32)DEMO_WIDE_MIN_SENDERS,
    (UINT32)Unknown
    );
}

/**
  The hook check.

  @param[in] Producer  The producer's record, whose messages the hook must
                       have received under its own mask.
**/
STATIC
VOID
CheckHook (
  IN CONST DABREL_DEMO_PRODUCER_PROTOCOL  *Producer
  )
{
  EFI_STATUS                        Status;
  DABREL_DEMO_HOOK_RECORD_PROTOCOL  *Record;
  UINTN                             Index;
  UINTN                             Received;
  UINTN                             Expected;
  UINTN                             Wrong;
  CONST DEMO_MESSAGE                *Message;

  Status = gBS->LocateProtocol (&gDabrelDemoHookRecordProtocolGuid, NULL, (VOID **)&Record);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "hook", "the demo hook is not installed: %r", Status);
    return;
  }

  for (Index = 0; (Index < Record->MessageCount) && (Index < DEMO_HOOK_MESSAGE_MAX); Index++) {
    DemoDebugPortPrint ("DABREL-HOOK %u ", (UINT32)Record->Messages[Index].Length);
    DumpEscaped (Record->Messages[Index].Text);
  }

  if (FixedPcdGetBool (PcdDemoPlatformWide)) {
    CheckHookWide (Producer, Record);
    return;
  }

  //
  // Walk the producer's messages; those the hook's mask selects must have
  // arrived in the same order, with the same text and length.
  //
  Received = 0;
  Expected = 0;
  Wrong    = 0;
  for (Index = 0; Index < Producer->MessageCount; Index++) {
    Message = &Producer->Messages[Index];
    if ((Message->Level & Record->LevelMask) == 0) {
      continue;
    }

    Expected++;
    if (Received >= Record->MessageCount) {
      Wrong++;
      continue;
    }

    if ((Received >= DEMO_HOOK_MESSAGE_MAX) ||
        (Record->Messages[Received].Length != AsciiStrLen (Message->Text)) ||
        (AsciiStrCmp (Record->Messages[Received].Text, Message->Text) != 0))
    {
      Wrong++;
    }

    Received++;
  }

  Report (
    (BOOLEAN)((Wrong == 0) && (Record->MessageCount == Expected) &&
              (Record->MaskQueries == Producer->MessageCount) && (Record->NonZeroSelectors == 0)),
    "hook",
    "mask 0x%08x: %u messages received, %u expected, %u differ; mask asked %u times for %u messages, %u with a non-zero argument",
    Record->LevelMask,
    Record->MessageCount,
    (UINT32)Expected,
    (UINT32)Wrong,
    Record->MaskQueries,
    Producer->MessageCount,
    Record->NonZeroSelectors
    );
}

/**
  End-of-DXE notification: run every check, report and end QEMU.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DemoCheckerNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_STATUS                     Status;
  DABREL_DEMO_PRODUCER_PROTOCOL  *Producer;
  UINT8                          Selector;
  UINT32                         CmosMask;
  UINTN                          Index;
  UINT64                         Slot;
  UINT32                         S3Cycle;
  MASK_SOURCES                   Sources;
  UINTN                          ModeByte;

  ModeByte  = FixedPcdGetBool (PcdDemoPlatformWide) ? (UINTN)DABREL_WIDE_MODE_BYTE_ADDRESS : DABREL_MODE_BYTE_ADDRESS;
  mFailures = 0;
  Selector  = ReadCmos (DEMO_CMOS_BAUD_SELECTOR);
  CmosMask  = 0;
  for (Index = 0; Index < 4; Index++) {
    CmosMask |= (UINT32)ReadCmos ((UINT8)(DEMO_CMOS_DEBUG_MASK + Index)) << (8 * Index);
  }

  DemoDebugPortPrint ("DABREL-CHECK: End of DXE; CMOS debug mask 0x%08x, baud selector 0x%02x\n", CmosMask, Selector);
  DemoDebugPortPrint (
    "DABREL-INFO: byte at 0x%lx (DabrelPkg's platform mode byte) reads 0x%02x\n",
    (UINT64)ModeByte,
    MmioRead8 (ModeByte)
    );

  Status = gBS->LocateProtocol (&gDabrelDemoProducerProtocolGuid, NULL, (VOID **)&Producer);
  if (EFI_ERROR (Status)) {
    Report (FALSE, "producer", "the demo producer did not publish its record: %r", Status);
  } else {
    for (Index = 0; (Index < Producer->MessageCount) && (Index < DEMO_MESSAGE_MAX); Index++) {
      DemoDebugPortPrint ("DABREL-MSG %08x %u ", (UINT32)Producer->Messages[Index].Level, Producer->Messages[Index].Phase);
      DumpEscaped (Producer->Messages[Index].Text);
    }

    CheckProducer (Producer);
    CheckRegisters (Producer);
  }

  Slot = PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot);
  Report ((BOOLEAN)(Slot == 0), "slot", "table slot reads 0x%lx", Slot);

  CheckUarts (Selector);
  FindSources (CmosMask, &Sources);
  CheckDebugMasks (&Sources);
  CheckMaskClient (&Sources);
  if (!EFI_ERROR (Status)) {
    CheckHook (Producer);
  }

  ReportDabrelPages ();
  DemoDebugPortPrint ("DABREL-CHECK: RESULT %a (%u failed)\n", (mFailures == 0) ? "PASS" : "FAIL", (UINT32)mFailures);

  //
  // In an S3 cycle the boot goes on to the suspend, and the waking vector
  // ends QEMU after resume.
  //
  if (!RETURN_ERROR (DemoFwCfgReadMask ("opt/dabrel/s3-cycle", &S3Cycle)) && (S3Cycle != 0)) {
    DemoDebugPortPrint ("DABREL-CHECK: S3 cycle %u follows; QEMU is ended after resume\n", S3Cycle);
    return;
  }

  //
  // isa-debug-exit ends QEMU at once. Without the device the write goes
  // nowhere and the boot carries on.
  //
  IoWrite8 (DEMO_EXIT_PORT, (mFailures == 0) ? DEMO_EXIT_PASS : DEMO_EXIT_FAIL);
  DemoDebugPortPrint ("DABREL-CHECK: no isa-debug-exit device; boot continues\n");
}

/**
  Driver entry: register the check for End of DXE.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of CreateEventEx.
**/
EFI_STATUS
EFIAPI
DemoCheckerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   Event;

  Status = gBS->CreateEventEx (
                  EVT_NOTIFY_SIGNAL,
                  TPL_CALLBACK,
                  DemoCheckerNotify,
                  NULL,
                  &gEfiEndOfDxeEventGroupGuid,
                  &Event
                  );
  DemoDebugPortPrint ("DemoChecker: End-of-DXE check registered at TPL_CALLBACK: %r\n", Status);
  return Status;
}
