/** @file
  Debug mask policy of the platform debug-output library, and the image's
  hold on the firmware it runs in.

  The class decides the debug mask (build default, debug-mask HOB,
  "EFIDebug" variable, CMOS bytes 0x7A..0x7D, and the Debug Mask protocol
  through which other drivers change it), as EDK II's
  DebugPrintErrorLevelLib does for its DebugLibs: the DebugLib instance asks
  it for the mask and knows nothing of where the mask comes from.

  It is also the first-constructed part of the library: its constructors
  locate the debug hook and install the Debug Mask protocol, so the mask and
  the hook are in place before the UARTs are programmed and before any later
  constructor prints. Being first, it keeps the library's copy of the system
  table and follows ExitBootServices; the DebugLib instance and the UART
  library ask for them through the functions below and keep no copy. Its
  PEI instance has the mask only.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEBUG_MASK_LIB_H_
#define DABREL_DEBUG_MASK_LIB_H_

#include <Uefi.h>
#include <Protocol/DebugHook.h>

/**
  Return the debug mask in force, settling its source on the first call made
  at TPL_CALLBACK or below. Callable at any TPL and before construction
  (it then returns the build default and touches nothing).

  @return The 32-bit debug mask.
**/
UINT32
EFIAPI
ResolveDebugMask (
  VOID
  );

/**
  The first test of a message: the masks it meets, in one call.

  The debug hook's GetLevelMask is called here, once for the message; the
  caller does not ask the hook again. A message printed from inside the
  hook is not offered to it (HookMask 0). The debug mask is given too when it
  is settled (only SetDebugMask changes it then, and the value read here is
  the one in force); an unsettled mask is left to ResolveDebugMask, which
  the caller asks after the hook has had the message, so that settling it
  (the variable query, the CMOS read) comes after the hook, as for every
  message. Once boot services have ended both masks are 0: nothing is
  written, and the hook, whose code is the OS's memory by then, is not
  called.

  @param[out] HookMask   The hook's level mask; 0 without a hook (always in
                         PEI) or after ExitBootServices.
  @param[out] DebugMask  The settled debug mask, when TRUE is returned.

  @retval TRUE   DebugMask holds the mask in force: a message whose level
                 meets neither mask goes nowhere.
  @retval FALSE  The debug mask is not settled: ask ResolveDebugMask.
**/
BOOLEAN
EFIAPI
DabrelDebugMessageMasks (
  OUT UINT32  *HookMask,
  OUT UINT32  *DebugMask
  );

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

/**
  Give a formatted message to the debug hook, when there is one (DXE only;
  the other instances have no hook). The caller has found the hook's level
  mask to take the message and has marked the hook as entered.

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
  Return the system table the debug library was constructed with. Boot and
  runtime services are reached through it only, never through gBS or gRT,
  because the library is constructed before UefiBootServicesTableLib.

  @return The system table, or NULL before the library is constructed.
**/
EFI_SYSTEM_TABLE *
EFIAPI
DabrelDebugSystemTable (
  VOID
  );

/**
  Return the debug hook, located once by the library's first constructor.
  A hook installed later is never used by this image.

  @return The hook protocol, or NULL when there is none.
**/
DEBUG_HOOK_PROTOCOL *
EFIAPI
DabrelDebugHook (
  VOID
  );

/**
  Tell whether boot services have ended for this image. From the first
  ExitBootServices notification on, the OS owns the memory map, the ports
  and all boot-services memory: the debug library then writes nothing, to
  the hook, the UARTs, the USB adapter or the shared wedged-port record.
  A DXE image whose data predate that notification (the S3 boot script
  executor, restored in place on S3 resume) learns it from the system
  table, whose BootServices the DXE core has cleared. The PEI instance
  always answers FALSE.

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
  UEFI allows one there: the library is constructed, boot services have not
  ended, and the TPL in force is at most MaxTpl. DXE instance only.

  @param[in] MaxTpl  Highest TPL at which the caller's services may run.

  @return The boot services table, or NULL when no call may be made.
**/
EFI_BOOT_SERVICES *
EFIAPI
DabrelDebugBootServices (
  IN EFI_TPL  MaxTpl
  );

/**
  Find a configuration table entry of the system table the library was
  constructed with. DXE instance only.

  @param[in] Guid  The entry's VendorGuid.

  @return The first such entry's VendorTable, or NULL (no such entry, or
          the library is not constructed).
**/
VOID *
EFIAPI
DabrelDebugConfigurationTable (
  IN CONST EFI_GUID  *Guid
  );

/**
  Find the data of the first GUID HOB named Guid that holds at least
  MinimumSize data bytes, in the HOB list that the configuration table of
  the library's system table names. The walk ends at the end-of-list HOB
  or at a HOB shorter than a header (a corrupt list). DXE instance only.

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

#endif
