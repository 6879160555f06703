/** @file
  The memory log, handed to the host at the checker's report.

  With the fw_cfg item opt/dabrel/memory-log (tools/qemu-boot.sh
  --memory-log) the checker hands it over at its report, at End of DXE,
  after DabrelDxe's notification: the log
  then holds the PEI records and every DXE message up to this point. All
  of its Size bytes go out byte for byte on an isa-debugcon port
  (DEMO_MEMLOG_PORT), which QEMU writes to the run's memlog.bin; the
  host's tools read that file as an outside reader of the layout would
  (qemu-memlog, and qemu-judge's memory-log scenario). Nothing of the log
  is interpreted here.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/DabrelMemoryLog.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "CheckCommon.h"
#include "DemoChecker.h"

/**
  Hand the boot's memory log, as it stands, to the host.
**/
VOID
DumpMemoryLog (
  VOID
  )
{
  UINTN              Index;
  DABREL_MEMORY_LOG  *Log;
  UINTN              Bytes;
  UINT32             Asked;

  //
  // Only when the boot asks: a log of every level of every driver is
  // megabytes, seconds of port writes under TCG.
  //
  if (RETURN_ERROR (DemoFwCfgReadMask (DEMO_MEMLOG_ITEM, &Asked)) || (Asked == 0)) {
    return;
  }

  Log = NULL;
  for (Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &gDabrelMemoryLogGuid)) {
      Log = gST->ConfigurationTable[Index].VendorTable;
      break;
    }
  }

  if (Log == NULL) {
    DemoDebugPortPrint ("DABREL-MEMLOG: no memory log in the configuration table\n");
    return;
  }

  //
  // Used is read once: a message printed from here on lies past it, and
  // what lies before it is whole records.
  //
  //
  // The whole log: a ring that has wrapped holds records all over it.
  //
  Bytes = Log->Size;
  if (Log->HeaderSize != sizeof (DABREL_MEMORY_LOG)) {
    DemoDebugPortPrint ("DABREL-MEMLOG: header of %u bytes, not this layout's\n", Log->HeaderSize);
    return;
  }

  IoWriteFifo8 (DEMO_MEMLOG_PORT, Bytes, Log);
  DemoDebugPortPrint ("DABREL-MEMLOG: %u bytes at 0x%lx, %u records lost\n", (UINT32)Bytes, (UINT64)(UINTN)Log, Log->LostRecords);
}
