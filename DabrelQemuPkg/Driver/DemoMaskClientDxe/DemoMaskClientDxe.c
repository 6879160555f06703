/** @file
  Demo Debug Mask protocol client.

  Every image with DabrelPkg's debug library installs the Debug Mask
  protocol on its own image handle. This driver, as any other driver or tool
  would, finds every instance, reads each image's mask with GetDebugMask
  and reports it on the debug console port. It then asks the demo producer
  to print a line at each of four levels: the variable service is up by
  now, so that print settles a producer mask that was left unsettled
  earlier, and a non-zero "EFIDebug" variable takes effect for it from that
  line on.

  When QEMU's fw_cfg carries "opt/dabrel/set-debug-mask"
  (-fw_cfg name=opt/dabrel/set-debug-mask,string=0x80400002), the driver
  sets the producer's mask to that value with SetDebugMask on the
  producer's instance, reads it back, and asks the producer to print its
  four lines once more: they must leave the UARTs under the new mask. Other
  instances are left alone.

  What it saw and did is published for the checker.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <DabrelDemo.h>
#include <Guid/DebugMask.h>
#include <Library/DemoDebugPortLib.h>
#include <Library/DemoFwCfgMaskLib.h>
#include <Library/UefiBootServicesTableLib.h>

#define DEMO_SET_MASK_ITEM  "opt/dabrel/set-debug-mask"

STATIC DABREL_DEMO_MASK_CLIENT_RECORD_PROTOCOL  mRecord = {
  DABREL_DEMO_MASK_CLIENT_RECORD_REVISION
};

/**
  Read every Debug Mask protocol instance.

  @param[out] ProducerMask    The producer's instance, or NULL when none of
                              the instances is on the producer's image handle.
  @param[out] ProducerHandle  The handle it is on, or NULL.
**/
STATIC
VOID
ReadInstances (
  OUT EFI_DEBUG_MASK_PROTOCOL  **ProducerMask,
  OUT EFI_HANDLE               *ProducerHandle
  )
{
  EFI_STATUS               Status;
  UINTN                    HandleCount;
  EFI_HANDLE               *Handles;
  UINTN                    Index;
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  VOID                     *Producer;
  DEMO_MASK_INSTANCE       *Instance;
  UINTN                    Mask;

  *ProducerMask   = NULL;
  *ProducerHandle = NULL;
  HandleCount     = 0;
  Handles         = NULL;
  Status          = gBS->LocateHandleBuffer (ByProtocol, &gEfiDebugMaskProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    DemoDebugPortPrint ("DemoMaskClient: no Debug Mask protocol instance: %r\n", Status);
    return;
  }

  mRecord.InstanceCount = (UINT32)HandleCount;
  for (Index = 0; Index < HandleCount; Index++) {
    Mask      = 0;
    DebugMask = NULL;
    Status    = gBS->HandleProtocol (Handles[Index], &gEfiDebugMaskProtocolGuid, (VOID **)&DebugMask);
    if (!EFI_ERROR (Status)) {
      Status = DebugMask->GetDebugMask (DebugMask, &Mask);
    }

    //
    // The producer installs its record on its image handle, where its
    // debug library installed the Debug Mask protocol.
    //
    Producer = NULL;
    gBS->HandleProtocol (Handles[Index], &gDabrelDemoProducerProtocolGuid, &Producer);
    if ((Producer != NULL) && (DebugMask != NULL)) {
      *ProducerMask   = DebugMask;
      *ProducerHandle = Handles[Index];
    }

    DemoDebugPortPrint (
      "DemoMaskClient: Debug Mask instance %u on handle %p%a: GetDebugMask %r, mask 0x%lx\n",
      (UINT32)Index,
      Handles[Index],
      (Producer != NULL) ? " (the producer)" : "",
      Status,
      (UINT64)Mask
      );
    if (Index < DEMO_MASK_INSTANCE_MAX) {
      Instance             = &mRecord.Instances[Index];
      Instance->Handle     = Handles[Index];
      Instance->Status     = Status;
      Instance->Mask       = Mask;
      Instance->IsProducer = (BOOLEAN)(Producer != NULL);
    }
  }

  gBS->FreePool (Handles);
}

/**
  Driver entry.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the record's installation.
**/
EFI_STATUS
EFIAPI
DemoMaskClientEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS                     Status;
  DABREL_DEMO_PRODUCER_PROTOCOL  *Producer;
  EFI_DEBUG_MASK_PROTOCOL        *ProducerMask;
  EFI_HANDLE                     ProducerHandle;
  UINT32                         NewMask;
  UINTN                          Mask;

  ReadInstances (&ProducerMask, &ProducerHandle);

  Status = gBS->LocateProtocol (&gDabrelDemoProducerProtocolGuid, NULL, (VOID **)&Producer);
  if (!EFI_ERROR (Status)) {
    DemoDebugPortPrint ("DemoMaskClient: the producer prints again, after the variable service came up\n");
    Producer->PrintLevels (DEMO_PHASE_LATER);
  }

  if (!RETURN_ERROR (DemoFwCfgReadMask (DEMO_SET_MASK_ITEM, &NewMask))) {
    mRecord.SetRequested = TRUE;
    mRecord.NewMask      = NewMask;
    if ((ProducerMask == NULL) || EFI_ERROR (Status)) {
      DemoDebugPortPrint ("DemoMaskClient: fw_cfg %a asks for 0x%08x, but the producer has no instance\n", DEMO_SET_MASK_ITEM, NewMask);
    } else {
      mRecord.ChangedHandle  = ProducerHandle;
      mRecord.SetStatus      = ProducerMask->SetDebugMask (ProducerMask, NewMask);
      Mask                   = 0;
      mRecord.ReadBackStatus = ProducerMask->GetDebugMask (ProducerMask, &Mask);
      mRecord.ReadBack       = Mask;
      DemoDebugPortPrint (
        "DemoMaskClient: SetDebugMask (0x%08x) on the producer's instance: %r; GetDebugMask now %r, 0x%lx\n",
        NewMask,
        mRecord.SetStatus,
        mRecord.ReadBackStatus,
        (UINT64)Mask
        );
      Producer->PrintLevels (DEMO_PHASE_AFTER_SET);
    }
  }

  return gBS->InstallMultipleProtocolInterfaces (
                &ImageHandle,
                &gDabrelDemoMaskClientRecordProtocolGuid,
                &mRecord,
                NULL
                );
}
