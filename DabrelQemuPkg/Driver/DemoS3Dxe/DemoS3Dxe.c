/** @file
  Demo S3 cycle: registers that the machine loses while it sleeps, queued
  for End of DXE, and a suspend entered the way an operating system enters
  it.

  When QEMU's fw_cfg has the item opt/dabrel/s3-cycle, the driver queues
  writes to the comparator registers of HPET timers 0 and 1 (two
  overlapping fields of timer 0's, in order, and a full-width write of
  timer 1's); with the value 2 it also appends an entry for timer 2's
  comparator that breaks the bit-field rules, which DabrelDxe rejects at End
  of DXE; with the value 3 it only queues the writes, and the operating
  system that boots afterwards suspends the machine. QEMU resets the HPET on every wake from S3, to all-ones in each
  comparator, so after resume these registers hold what End of DXE left
  only if the firmware replayed the boot script.

  After the platform has locked the boot script (the DXE SMM ready-to-lock
  protocol, installed by OVMF's BDS after End of DXE) the driver suspends:
  it reads the ACPI tables from the configuration table (RSDP, XSDT, FADT,
  FACS, and the sleep type of \_S3 from the DSDT), puts a real-mode waking
  vector of its own in a reserved page below 1 MiB, stores its address in
  the FACS and writes SLP_TYP and SLP_EN to the PM1a control register. The
  host wakes the machine (QEMU monitor, system_wakeup); OVMF's resume path
  replays the boot script and jumps to the waking vector, which reports the
  registers on the debug console port and ends QEMU.

  Everything is reported on the debug console port as DABREL-S3 lines.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/Acpi.h>
#include <Guid/EventGroup.h>
#include <IndustryStandard/Acpi20.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DabrelLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Cpu.h>
#include <Protocol/DxeSmmReadyToLock.h>

#include <DabrelDemo.h>

//
// This module's copies of the tables DabrelDemo.h gives.
//
STATIC CONST DEMO_S3_WRITE  mDemoS3Writes[] = DEMO_S3_WRITES;

//
// The wake stub (WakeStub.nasm) and its register list.
//
extern UINT8  DemoS3WakeStub[];
extern UINT8  DemoS3WakeStubRegisters[];
extern UINT8  DemoS3WakeStubEnd[];

#define DEMO_S3_STUB_REGISTER_MAX  16

///
/// PM1 control register: sleep type in bits 12:10, sleep enable in bit 13.
///
#define DEMO_PM1_CNT_SLP_TYP_SHIFT  10
#define DEMO_PM1_CNT_SLP_EN         BIT13

///
/// Delay between the boot-script lock and the suspend, in 100 ns units, so
/// that every other notification of the lock has run.
///
#define DEMO_S3_SUSPEND_DELAY  (200 * 10000)

///
/// The registers the cycle reports, in the order they are reported: its
/// own, then the demo producer's (queued in every boot, replayed the same
/// way).
///
STATIC CONST UINT32  mDemoS3Registers[] = {
  DEMO_S3_HPET_T0_COMPARATOR,
  DEMO_S3_HPET_T1_COMPARATOR,
  DEMO_S3_HPET_T2_COMPARATOR,
  DEMO_HPET_COMPARATOR (3),
  DEMO_HPET_COMPARATOR (4),
  DEMO_HPET_COMPARATOR (5),
  DEMO_HPET_COMPARATOR (6),
  DEMO_HPET_COMPARATOR (7)
};

STATIC UINT32     mDemoS3Mode;
STATIC UINTN      mDemoS3Breakpoints;
STATIC EFI_EVENT  mDemoS3Timer;
STATIC VOID       *mDemoS3LockRegistration;

/**
  Print every reported register with a tag.

  @param[in] Tag  What the moment is ("END-OF-DXE", "SUSPEND").
**/
STATIC
VOID
ReportRegisters (
  IN CONST CHAR8  *Tag
  )
{
  UINTN  Index;

  for (Index = 0; Index < ARRAY_SIZE (mDemoS3Registers); Index++) {
    DemoDebugPortPrint ("DABREL-S3: %a 0x%08X=0x%08X\n", Tag, mDemoS3Registers[Index], MmioRead32 (mDemoS3Registers[Index]));
  }
}

/**
  Breakpoint handler standing in for a debugger: DabrelDxe ends every failed
  assertion with a breakpoint, and the rejected entry of the cycle fails
  one. The breakpoint is a trap, so returning resumes after it.

  @param[in] InterruptType  EXCEPT_X64_BREAKPOINT (EXCEPT_IA32_BREAKPOINT, the
                            same vector 3, in an IA32 build).
  @param[in] SystemContext  The processor state, of the image's own
                            architecture.
**/
STATIC
VOID
EFIAPI
DemoS3Breakpoint (
  IN CONST EFI_EXCEPTION_TYPE  InterruptType,
  IN CONST EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  UINT64  Address;

 #if defined (MDE_CPU_IA32)
  Address = SystemContext.SystemContextIa32->Eip;
 #else
  Address = SystemContext.SystemContextX64->Rip;
 #endif
  mDemoS3Breakpoints++;
  DemoDebugPortPrint ("DABREL-S3: breakpoint %u at 0x%lx, resumed\n", (UINT32)mDemoS3Breakpoints, Address);
}

/**
  Append an entry to the table directly, as a producer that does not use
  DabrelQueueBitFieldWrite would, without checking it.

  @param[in] Entry  The entry.

  @return The status of the append.
**/
STATIC
EFI_STATUS
AppendRawEntry (
  IN CONST DABREL_ENTRY  *Entry
  )
{
  UINT64        Slot;
  DABREL_TABLE  *Table;
  DABREL_ENTRY  *Array;
  EFI_STATUS    Status;
  EFI_TPL       OldTpl;

  Slot = PcdGetEx64 (&gDabrelTokenSpaceGuid, DabrelTableSlot);
  if ((Slot == DABREL_TABLE_SLOT_EMPTY) || (Slot == DABREL_TABLE_SLOT_APPLIED)) {
    return EFI_NOT_READY;
  }

  Table  = (DABREL_TABLE *)(UINTN)Slot;
  Status = gBS->AllocatePool (EfiBootServicesData, (Table->Count + 1) * sizeof (DABREL_ENTRY), (VOID **)&Array);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  OldTpl = gBS->RaiseTPL (TPL_NOTIFY);
  if (Table->Count != 0) {
    CopyMem (Array, (VOID *)(UINTN)Table->Entries, Table->Count * sizeof (DABREL_ENTRY));
  }

  CopyMem (&Array[Table->Count], Entry, sizeof (DABREL_ENTRY));
  Table->Entries = (UINT64)(UINTN)Array;
  Table->Count++;
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

/**
  The sleep type of \_S3 from the DSDT's AML: the first element of the
  package of Name (_S3, Package () {...}).

  @param[in]  Dsdt    The DSDT.
  @param[out] SlpTyp  The sleep type for PM1a.

  @retval TRUE   Found.
  @retval FALSE  The DSDT has no \_S3 object (S3 not offered).
**/
STATIC
BOOLEAN
FindS3SleepType (
  IN  CONST EFI_ACPI_DESCRIPTION_HEADER  *Dsdt,
  OUT UINT8                              *SlpTyp
  )
{
  CONST UINT8  *Aml;
  UINTN        Length;
  UINTN        Index;
  UINTN        At;

  Aml    = (CONST UINT8 *)Dsdt;
  Length = Dsdt->Length;
  for (Index = sizeof (EFI_ACPI_DESCRIPTION_HEADER); Index + 8 < Length; Index++) {
    //
    // NameOp "_S3_" PackageOp PkgLength NumElements Element0...
    //
    if ((Aml[Index] != 0x08) || (CompareMem (&Aml[Index + 1], "_S3_", 4) != 0) || (Aml[Index + 5] != 0x12)) {
      continue;
    }

    At = Index + 6;
    At = At + 1 + (Aml[At] >> 6);     // PkgLength: bits 7:6 count the extra bytes
    At++;                             // NumElements
    if (At + 1 >= Length) {
      return FALSE;
    }

    switch (Aml[At]) {
      case 0x00: *SlpTyp = 0;
        return TRUE;                  // ZeroOp
      case 0x01: *SlpTyp = 1;
        return TRUE;                  // OneOp
      case 0x0A: *SlpTyp = Aml[At + 1];
        return TRUE;                  // BytePrefix
      default:
        return FALSE;
    }
  }

  return FALSE;
}

/**
  Find an ACPI table by signature in the XSDT.

  @param[in] Xsdt       The XSDT.
  @param[in] Signature  The table's signature.

  @return The table, or NULL.
**/
STATIC
EFI_ACPI_DESCRIPTION_HEADER *
FindTable (
  IN CONST EFI_ACPI_DESCRIPTION_HEADER  *Xsdt,
  IN UINT32                             Signature
  )
{
  UINTN                        Count;
  UINTN                        Index;
  UINT64                       Address;
  EFI_ACPI_DESCRIPTION_HEADER  *Table;

  Count = (Xsdt->Length - sizeof (EFI_ACPI_DESCRIPTION_HEADER)) / sizeof (UINT64);
  for (Index = 0; Index < Count; Index++) {
    Address = ReadUnaligned64 ((CONST UINT64 *)((CONST UINT8 *)(Xsdt + 1) + Index * sizeof (UINT64)));
    Table   = (EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Address;
    if ((Table != NULL) && (Table->Signature == Signature)) {
      return Table;
    }
  }

  return NULL;
}

/**
  Report why the cycle cannot go on and end QEMU with the failure status,
  rather than leave the boot waiting for a suspend that never comes.

  @param[in] Why  The reason, one line.
**/
STATIC
VOID
CycleFailed (
  IN CONST CHAR8  *Why
  )
{
  DemoDebugPortPrint ("DABREL-S3: FAIL %a\n", Why);
  IoWrite8 (DEMO_EXIT_PORT, DEMO_EXIT_FAIL);
}

/**
  Enter S3 as an operating system does: waking vector in the FACS, then
  SLP_TYP and SLP_EN in PM1a_CNT. Does not return.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DemoS3Suspend (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  UINTN                                         Index;
  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER  *Rsdp;
  EFI_ACPI_DESCRIPTION_HEADER                   *Xsdt;
  EFI_ACPI_2_0_FIXED_ACPI_DESCRIPTION_TABLE     *Fadt;
  EFI_ACPI_2_0_FIRMWARE_ACPI_CONTROL_STRUCTURE  *Facs;
  EFI_ACPI_DESCRIPTION_HEADER                   *Dsdt;
  UINT8                                         SlpTyp;
  UINT16                                        Pm1aCnt;
  EFI_PHYSICAL_ADDRESS                          Page;
  EFI_STATUS                                    Status;
  UINT32                                        *List;

  Rsdp = NULL;
  for (Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &gEfiAcpi20TableGuid)) {
      Rsdp = gST->ConfigurationTable[Index].VendorTable;
    }
  }

  if ((Rsdp == NULL) || (Rsdp->XsdtAddress == 0)) {
    CycleFailed ("no ACPI 2.0 RSDP with an XSDT");
    return;
  }

  Xsdt = (EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Rsdp->XsdtAddress;
  Fadt = (EFI_ACPI_2_0_FIXED_ACPI_DESCRIPTION_TABLE *)FindTable (Xsdt, EFI_ACPI_2_0_FIXED_ACPI_DESCRIPTION_TABLE_SIGNATURE);
  if (Fadt == NULL) {
    CycleFailed ("no FADT in the XSDT");
    return;
  }

  Facs = (EFI_ACPI_2_0_FIRMWARE_ACPI_CONTROL_STRUCTURE *)(UINTN)((Fadt->XFirmwareCtrl != 0) ? Fadt->XFirmwareCtrl : Fadt->FirmwareCtrl);
  Dsdt = (EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)((Fadt->XDsdt != 0) ? Fadt->XDsdt : Fadt->Dsdt);
  if ((Fadt->XPm1aCntBlk.AddressSpaceId == EFI_ACPI_2_0_SYSTEM_IO) && (Fadt->XPm1aCntBlk.Address != 0)) {
    Pm1aCnt = (UINT16)Fadt->XPm1aCntBlk.Address;
  } else {
    Pm1aCnt = (UINT16)Fadt->Pm1aCntBlk;
  }

  if ((Facs == NULL) || (Dsdt == NULL) || (Pm1aCnt == 0)) {
    DemoDebugPortPrint ("DABREL-S3: FADT gives FACS %p, DSDT %p, PM1a_CNT 0x%x\n", Facs, Dsdt, Pm1aCnt);
    CycleFailed ("the FADT lacks the FACS, the DSDT or PM1a_CNT");
    return;
  }

  if (!FindS3SleepType (Dsdt, &SlpTyp)) {
    CycleFailed ("the DSDT has no \\_S3 package (S3 not offered)");
    return;
  }

  //
  // The waking vector: a copy of the stub at the start of a reserved page
  // below 1 MiB, so that real mode reaches it with IP 0.
  //
  Page   = 0x9FFFF;
  Status = gBS->AllocatePages (AllocateMaxAddress, EfiReservedMemoryType, 1, &Page);
  if (EFI_ERROR (Status) || ((UINTN)(DemoS3WakeStubEnd - DemoS3WakeStub) > EFI_PAGE_SIZE / 2)) {
    DemoDebugPortPrint ("DABREL-S3: AllocatePages below 1 MiB: %r\n", Status);
    CycleFailed ("no page below 1 MiB for the waking vector");
    return;
  }

  CopyMem ((VOID *)(UINTN)Page, DemoS3WakeStub, DemoS3WakeStubEnd - DemoS3WakeStub);
  List = (UINT32 *)(UINTN)(Page + (DemoS3WakeStubRegisters - DemoS3WakeStub));
  for (Index = 0; Index < ARRAY_SIZE (mDemoS3Registers); Index++) {
    List[Index] = mDemoS3Registers[Index];
  }

  Facs->FirmwareWakingVector  = (UINT32)Page;
  Facs->XFirmwareWakingVector = 0;

  //
  // The timer may fire in the middle of a line that OVMF's BDS is printing
  // on the same port, character by character: end that line first, so that
  // the report lines start lines of their own.
  //
  DemoDebugPortPrint ("\n");
  ReportRegisters ("SUSPEND");
  DemoDebugPortPrint (
    "DABREL-S3: FACS at %p, waking vector 0x%x (real mode); \\_S3 sleep type %u; PM1a_CNT 0x%x <- 0x%04x\n",
    Facs,
    Facs->FirmwareWakingVector,
    SlpTyp,
    Pm1aCnt,
    (UINT32)(((UINT32)SlpTyp << DEMO_PM1_CNT_SLP_TYP_SHIFT) | DEMO_PM1_CNT_SLP_EN)
    );
  DemoDebugPortPrint ("DABREL-S3: SUSPENDING\n");

  DisableInterrupts ();
  AsmWbinvd ();
  IoWrite16 (Pm1aCnt, (UINT16)((IoRead16 (Pm1aCnt) & ~(UINT16)(0x7 << DEMO_PM1_CNT_SLP_TYP_SHIFT)) | ((UINT16)SlpTyp << DEMO_PM1_CNT_SLP_TYP_SHIFT)));
  IoWrite16 (Pm1aCnt, (UINT16)(IoRead16 (Pm1aCnt) | DEMO_PM1_CNT_SLP_EN));
  CpuDeadLoop ();
}

/**
  The boot script is locked: suspend a little later, once every other
  notification of the lock has run.

  @param[in] Event    The notification event.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DemoS3OnLock (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  VOID        *Interface;
  EFI_STATUS  Status;

  if (EFI_ERROR (gBS->LocateProtocol (&gEfiDxeSmmReadyToLockProtocolGuid, mDemoS3LockRegistration, &Interface))) {
    return;
  }

  gBS->CloseEvent (Event);
  Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DemoS3Suspend, NULL, &mDemoS3Timer);
  if (!EFI_ERROR (Status)) {
    Status = gBS->SetTimer (mDemoS3Timer, TimerRelative, DEMO_S3_SUSPEND_DELAY);
  }

  DemoDebugPortPrint ("DABREL-S3: boot script locked; suspending in 200 ms: %r\n", Status);
}

/**
  End of DXE (TPL_CALLBACK, after DabrelDxe's notification at TPL_NOTIFY):
  report the registers as the table left them and wait for the lock.

  @param[in] Event    Unused.
  @param[in] Context  Unused.
**/
STATIC
VOID
EFIAPI
DemoS3OnEndOfDxe (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_EVENT  LockEvent;

  ReportRegisters ("END-OF-DXE");
  DemoDebugPortPrint ("DABREL-S3: breakpoints taken: %u\n", (UINT32)mDemoS3Breakpoints);
  if (mDemoS3Mode == DEMO_S3_CYCLE_BY_OS) {
    //
    // The operating system that boots next suspends the machine itself,
    // through its own ACPI code and waking vector.
    //
    DemoDebugPortPrint ("DABREL-S3: the operating system suspends\n");
    return;
  }

  if (!EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DemoS3OnLock, NULL, &LockEvent))) {
    gBS->RegisterProtocolNotify (&gEfiDxeSmmReadyToLockProtocolGuid, LockEvent, &mDemoS3LockRegistration);
  }
}

/**
  Driver entry: when the S3 cycle is asked for, queue its writes and
  register for End of DXE.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @retval EFI_SUCCESS  Always; without the fw_cfg item the driver does
                       nothing.
**/
EFI_STATUS
EFIAPI
DemoS3EntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS             Status;
  EFI_EVENT              Event;
  EFI_CPU_ARCH_PROTOCOL  *Cpu;
  DABREL_ENTRY           Rejected;
  UINTN                  Index;

  if (RETURN_ERROR (DemoFwCfgReadMask ("opt/dabrel/s3-cycle", &mDemoS3Mode)) || (mDemoS3Mode == 0)) {
    return EFI_SUCCESS;
  }

  DemoDebugPortPrint ("DABREL-S3: cycle %u; HPET capabilities 0x%08X\n", mDemoS3Mode, MmioRead32 (DEMO_S3_HPET_BASE));
  ReportRegisters ("ENTRY");
  for (Index = 0; Index < ARRAY_SIZE (mDemoS3Writes); Index++) {
    Status = DabrelQueueBitFieldWrite (
               mDemoS3Writes[Index].Address,
               mDemoS3Writes[Index].StartBit,
               mDemoS3Writes[Index].BitWidth,
               mDemoS3Writes[Index].Value
               );
    DemoDebugPortPrint (
      "DABREL-S3: queued 0x%08X bits %u+%u = 0x%x: %r\n",
      (UINT32)mDemoS3Writes[Index].Address,
      mDemoS3Writes[Index].StartBit,
      mDemoS3Writes[Index].BitWidth,
      mDemoS3Writes[Index].Value,
      Status
      );
  }

  if (mDemoS3Mode == DEMO_S3_CYCLE_WITH_REJECTED) {
    Status = gBS->LocateProtocol (&gEfiCpuArchProtocolGuid, NULL, (VOID **)&Cpu);
    if (!EFI_ERROR (Status)) {
      Status = Cpu->RegisterInterruptHandler (Cpu, EXCEPT_X64_BREAKPOINT, DemoS3Breakpoint);
    }

    DemoDebugPortPrint ("DABREL-S3: breakpoint handler: %r\n", Status);
    Rejected.Address  = DEMO_S3_HPET_T2_COMPARATOR;
    Rejected.StartBit = DEMO_S3_REJECTED_START_BIT;
    Rejected.BitWidth = DEMO_S3_REJECTED_BIT_WIDTH;
    Rejected.Value    = DEMO_S3_REJECTED_VALUE;
    Status            = AppendRawEntry (&Rejected);
    DemoDebugPortPrint (
      "DABREL-S3: appended 0x%08X bits %u+%u = 0x%x (wider than its field): %r\n",
      (UINT32)Rejected.Address,
      Rejected.StartBit,
      Rejected.BitWidth,
      Rejected.Value,
      Status
      );
  }

  Status = gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DemoS3OnEndOfDxe, NULL, &gEfiEndOfDxeEventGroupGuid, &Event);
  DemoDebugPortPrint ("DABREL-S3: End-of-DXE report registered: %r\n", Status);
  return EFI_SUCCESS;
}
