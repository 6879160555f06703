/** @file
  The debug-output library's hold on the firmware it runs in: the system
  table it was given, the end of boot services, the TPL gate for service
  calls made while printing, configuration-table and HOB lookups, the
  debug hook, and the sinks a message is inside.

  Every part of the library reaches the firmware through this class, and
  it depends on none of them: the mask policy (DabrelDebugMaskLib), the
  UART output (DabrelUartLib) and the DebugLib instance all sit on it. It
  is what UefiBootServicesTableLib is to other modules, for a library that
  is constructed before UefiBootServicesTableLib and so cannot use gBS.

  Its DXE instance locates the hook in its constructor, the first of the
  image (DebugHookConstructor). The mask library's constructor starts the
  rest (DabrelDebugContextStart) and its destructor, the one the image has,
  undoes every registration made here (DabrelDebugContextStop), so that a
  driver whose entry fails leaves nothing that points into it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_CONTEXT_LIB_H_
#define DABREL_DEBUG_CONTEXT_LIB_H_

#include <Uefi.h>
#include <Pi/PiBootMode.h>
#include <Pi/PiHob.h>
#include <Protocol/DebugHook.h>

///
/// The sinks of a message, as bits of the sets DabrelDebugSinksEntered
/// gives: the sinks that call out of the library, the debug hook, the two
/// UARTs and the USB-serial adapter. (The memory log calls nothing that
/// prints while it writes a record.)
///
#define DABREL_DEBUG_SINK_HOOK   0x01
#define DABREL_DEBUG_SINK_UARTS  0x02
#define DABREL_DEBUG_SINK_USB    0x04

/**
  Record the system table the image was given and follow the end of boot
  services: in DXE an ExitBootServices event at TPL_NOTIFY, in SMM a
  notification of the SMM core's ExitBootServices protocol. Called once, by
  the mask library's constructor; PEI has nothing to start.

  @param[in] ImageHandle  The image handle.
  @param[in] SystemTable  The system table.

  @return The status of the registration. Output works without it; the
          library then cannot tell when boot services end.
**/
EFI_STATUS
EFIAPI
DabrelDebugContextStart (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/**
  Undo every registration of this class: the end-of-boot-services event or
  notification, and each event DabrelDebugNotifyProtocol created. Called by
  the mask library's destructor, which the image entry runs when the
  driver's entry fails, before the core frees the image. The system table
  copy is kept, so that later output still works.
**/
VOID
EFIAPI
DabrelDebugContextStop (
  VOID
  );

/**
  Return the system table recorded by DabrelDebugContextStart. Boot and
  runtime services are reached through it only, never through gBS or gRT.

  @return The system table, or NULL before it is recorded (always in PEI).
**/
EFI_SYSTEM_TABLE *
EFIAPI
DabrelDebugSystemTable (
  VOID
  );

/**
  Tell whether boot services have ended for this image. From the first
  ExitBootServices notification on, the OS owns the memory map, the ports
  and all boot-services memory: the debug library then writes nothing. A
  DXE image whose data predate that notification (the S3 boot script
  executor, restored in place on S3 resume) learns it from the system
  table, whose BootServices the DXE core has cleared. PEI answers FALSE.

  @retval TRUE   ExitBootServices has begun.
  @retval FALSE  Boot services are in force.
**/
BOOLEAN
EFIAPI
DabrelDebugAtRuntime (
  VOID
  );

/**
  Return the boot services for a call made from inside a message, when
  UEFI allows one there: the system table is recorded, boot services have
  not ended, and the TPL in force is at most MaxTpl. DXE only.

  @param[in] MaxTpl  Highest TPL at which the caller's services may run.

  @return The boot services table, or NULL when no call may be made.
**/
EFI_BOOT_SERVICES *
EFIAPI
DabrelDebugBootServices (
  IN EFI_TPL  MaxTpl
  );

/**
  Find a configuration table entry of the recorded system table.

  @param[in] Guid  The entry's VendorGuid.

  @return The first such entry's VendorTable, or NULL.
**/
VOID *
EFIAPI
DabrelDebugConfigurationTable (
  IN CONST EFI_GUID  *Guid
  );

/**
  Return the HOB list: in DXE and SMM the one the recorded system table's
  configuration table names, in PEI the PEI core's.

  @return The first HOB, or NULL while there is none.
**/
VOID *
EFIAPI
DabrelDebugHobList (
  VOID
  );

/**
  Find the first GUID HOB named Guid, at or after Hob, whose data holds at
  least MinimumSize bytes.

  The walk follows HobLength from HOB to HOB up to the end-of-list HOB. A
  length shorter than a HOB header ends it as a corrupt list: the walk
  would otherwise stand still or run backwards into itself. A GUID HOB's
  name is compared only when its length holds a whole GUID-extension
  header and MinimumSize data bytes, so the walk never reads past a HOB's
  end, into the next HOB's header or past the end of the list.

  @param[in] Hob          A HOB of the list, or NULL.
  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB (its data follows the header), or NULL.
**/
EFI_HOB_GUID_TYPE *
EFIAPI
DabrelDebugNextGuidHob (
  IN CONST VOID      *Hob,
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  );

/**
  Find the data of the first GUID HOB named Guid that holds at least
  MinimumSize bytes, in the HOB list (DabrelDebugHobList).

  @param[in] Guid         HOB name.
  @param[in] MinimumSize  Data bytes the HOB must hold.

  @return The HOB's data, or NULL.
**/
VOID *
EFIAPI
DabrelDebugFindGuidHob (
  IN CONST EFI_GUID  *Guid,
  IN UINTN           MinimumSize
  );

/**
  Build a GUID HOB with Size data bytes, uninitialised (PEI only: DXE and
  SMM answer NULL). It is built only behind a list whose end lies on the
  8-byte boundary the PEI core builds every HOB on: a HOB built after one
  of a length the core never makes could not be read or written as its
  fields' types say. The PEI core's CreateHob is called, not HobLib's
  BuildGuidHob, which asserts when there is no room, and the assertion
  would come back to the debug library.

  @param[in] Guid  HOB name.
  @param[in] Size  Data bytes.

  @return The HOB's data, or NULL (no HOB list yet, a misaligned list, no
          room).
**/
VOID *
EFIAPI
DabrelDebugBuildGuidHob (
  IN CONST EFI_GUID  *Guid,
  IN UINTN           Size
  );

/**
  Call Notify once, at TPL_CALLBACK, when a protocol is installed (at once
  when it is there already), through an event this class owns and
  DabrelDebugContextStop closes: a driver whose entry fails leaves no
  event that points into it. DXE only; at most a few per image.

  @param[in] Protocol  The protocol to wait for.
  @param[in] Notify    Called with NULL as its context; it closes nothing.

  @retval EFI_SUCCESS           The event is registered.
  @retval EFI_OUT_OF_RESOURCES  No slot is left, or no event could be made.
  @retval EFI_NOT_READY         No system table is recorded.
**/
EFI_STATUS
EFIAPI
DabrelDebugNotifyProtocol (
  IN EFI_GUID          *Protocol,
  IN EFI_EVENT_NOTIFY  Notify
  );

/**
  The first test of a message: whether anything may be written, and the
  debug hook's level mask. The hook's GetLevelMask is called here, once
  for the message; a message printed from inside the hook is not offered
  to it (HookMask 0), and after ExitBootServices the hook, whose code is
  the OS's memory by then, is not called.

  @param[out] HookMask  The hook's level mask; 0 without a hook (always in
                        PEI and SMM).

  @retval TRUE   Boot services are in force: route the message.
  @retval FALSE  Boot services have ended: nothing is written.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageHook (
  OUT UINT32  *HookMask
  );

/**
  Give a formatted message to the debug hook, when there is one (DXE only).
  The caller has found the hook's level mask to take the message and has
  marked the hook as entered (DabrelDebugSinksEntered).

  @param[in] Message  The text, NUL-terminated.
  @param[in] Length   Its length without the NUL.
**/
VOID
EFIAPI
DabrelDebugHookWrite (
  IN CONST CHAR8  *Message,
  IN UINTN        Length
  );

/**
  The set of sinks this image is inside, in the context the caller runs
  in, so that a message printed from inside a sink (the hook's code, the
  USB adapter's driver, an assertion in the UART code) does not enter it
  again and recurse. A router sets a sink's bit before it calls the sink
  and clears it after. One set per context: in DXE per TPL, so that a
  notification which interrupts a message still reaches every sink; in
  SMM per processor, so that processors printing at once do not hold each
  other out. PEI keeps none: its image runs in place from flash, with no
  data it can write, and its sinks call nothing that prints.

  @return The set (DABREL_DEBUG_SINK_* bits), or NULL when the phase keeps
          none.
**/
UINT8 *
EFIAPI
DabrelDebugSinksEntered (
  VOID
  );

#endif
