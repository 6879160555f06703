/** @file
  Definitions shared by the demo drivers of the QEMU test platform: the
  register block the producer queues writes against, the writes it queues,
  the QEMU ports the checker reports through, and the record protocols the
  checker reads.

  The producer's registers are real device registers, not RAM: a table entry
  is replayed on every S3 resume, and RAM is the operating system's by then.
  They are the comparators of HPET timers 3 to 7. QEMU's HPET has as many
  timers as its "timers" property asks (tools/qemu-boot.sh gives 8); OVMF
  uses none of them, and an OS uses timer 0 (and 1 for the legacy RTC
  interrupt), so nothing else writes these. A comparator of a disabled,
  non-periodic timer keeps and reads back every bit written to it and raises
  no interrupt. The device is not restored by itself on S3 resume: QEMU
  resets the HPET when it wakes the guest, to all-ones in every comparator,
  the value the producer finds at boot too. So after a resume each register
  holds what End of DXE left only if the firmware replayed the table.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DABREL_DEMO_H_
#define DABREL_DEMO_H_

#include <Uefi.h>
#include <Library/DebugLib.h>

//
// QEMU devices of the test platform.
//
#define DEMO_DEBUG_PORT   0x402       ///< isa-debugcon: OVMF's debug log
#define DEMO_EXIT_PORT    0xF4        ///< isa-debug-exit
#define DEMO_MEMLOG_PORT  0x404       ///< isa-debugcon: the memory log's bytes, once per boot
#define DEMO_EXIT_PASS    0x00        ///< QEMU exits with (0 << 1) | 1 = 1
#define DEMO_EXIT_FAIL    0x01        ///< QEMU exits with (1 << 1) | 1 = 3

//
// CMOS. The debug UARTs and the CMOS bytes that configure them are the
// board layout's (DabrelPkg's PCDs, which the QEMU descriptions set from
// DabrelQemuPkg/Layout/): PcdDebugUartRegisterBases, PcdDebugMaskCmosOffset
// and PcdDebugUartBaudCmosOffset.
//
#define DEMO_CMOS_INDEX_PORT  0x70
#define DEMO_CMOS_DATA_PORT   0x71

///
/// Level mask the demo hook answers with: it wants errors and informational
/// messages, not warnings. The producer prints at all three levels so that
/// the hook's mask and the debug mask are seen to filter independently.
///
#define DEMO_HOOK_LEVEL_MASK  (DEBUG_ERROR | DEBUG_INFO)

//
// QEMU's HPET: general capabilities (NUM_TIM_CAP in bits 12:8, the number
// of timers minus one) and the comparator of timer N (its low 32 bits).
//
#define DEMO_HPET_BASE  0xFED00000
#define DEMO_HPET_TIMER_COUNT(Caps)  ((((Caps) >> 8) & 0x1F) + 1)
#define DEMO_HPET_COMPARATOR(Timer)  (DEMO_HPET_BASE + 0x108 + 0x20 * (Timer))

///
/// What every comparator holds after QEMU's reset, and so before End of
/// DXE: the producer writes nothing itself, so that what End of DXE leaves
/// is exactly what the replay of the table rebuilds from the reset value on
/// resume. The host's judge holds the checker's report to it.
///
#define DEMO_HPET_COMPARATOR_RESET  0xFFFFFFFF

///
/// Number of 32-bit registers the producer programs.
///
#define DEMO_REGISTER_COUNT  5

///
/// The producer's registers: the comparators of HPET timers 3 to 7.
///
/// The tables of this header are initializers, as GUID values are: the
/// header defines no data, and each module that reads a table makes its
/// own STATIC CONST copy (mDemoRegisters, mDemoWrites, mDemoS3Writes).
///
#define DEMO_REGISTERS  { \
  DEMO_HPET_COMPARATOR (3), \
  DEMO_HPET_COMPARATOR (4), \
  DEMO_HPET_COMPARATOR (5), \
  DEMO_HPET_COMPARATOR (6), \
  DEMO_HPET_COMPARATOR (7) \
}

///
/// One request the producer hands to DabrelQueueBitFieldWrite.
///
typedef struct {
  UINT8         Register;     ///< Index into mDemoRegisters.
  UINT8         Misalign;     ///< Bytes added to the register's address.
  UINT16        StartBit;
  UINT16        BitWidth;
  UINT32        Value;
  EFI_STATUS    Expected;     ///< What the queue must answer.
} DEMO_WRITE;

///
/// The requests, in the order they are queued. The accepted ones are
/// performed in this order at End of DXE; the rejected ones must leave no
/// trace.
///
#define DEMO_WRITES  { \
  /* Three fields of register 0: each write acts on the register as the */ \
  /* previous one left it. */ \
  { 0, 0, 0,  4,  0x5,        EFI_SUCCESS           }, \
  { 0, 0, 4,  4,  0xA,        EFI_SUCCESS           }, \
  { 0, 0, 28, 4,  0x3,        EFI_SUCCESS           }, \
  /* The whole of register 1. */ \
  { 1, 0, 0,  32, 0xCAFEF00D, EFI_SUCCESS           }, \
  /* Clearing fields of register 2, and a write of the value it already has */ \
  /* (bits 7:0 keep their reset ones). */ \
  { 2, 0, 8,  8,  0x00,       EFI_SUCCESS           }, \
  { 2, 0, 31, 1,  0x0,        EFI_SUCCESS           }, \
  { 2, 0, 0,  8,  0xFF,       EFI_SUCCESS           }, \
  /* The same field of register 3 twice: the later write wins. */ \
  { 3, 0, 16, 8,  0x7E,       EFI_SUCCESS           }, \
  { 3, 0, 16, 8,  0x81,       EFI_SUCCESS           }, \
  /* Requests the queue must refuse: a field past bit 31, a value wider */ \
  /* than its field, and a register address that is not a multiple of 4. */ \
  { 0, 0, 30, 4,  0x1,        EFI_INVALID_PARAMETER }, \
  { 1, 0, 0,  4,  0x10,       EFI_INVALID_PARAMETER }, \
  { 4, 2, 0,  8,  0x11,       EFI_INVALID_PARAMETER } \
}

///
/// Entries of DEMO_WRITES; each copy of the table checks that it has as many.
///
#define DEMO_WRITE_COUNT  12

//
// When the producer printed a message. Its debug mask may differ from one
// phase to the next: the host compares each phase's lines with the mask
// that was in force for it.
//
#define DEMO_PHASE_ENTRY      0   ///< its entry point, early in DXE
#define DEMO_PHASE_LATER      1   ///< asked by the mask client, once the variable service is up
#define DEMO_PHASE_AFTER_SET  2   ///< asked by the mask client after its SetDebugMask call

//
// Debug text the producer printed, as it formatted it itself.
//
#define DEMO_MESSAGE_MAX   32
#define DEMO_MESSAGE_SIZE  160

typedef struct {
  UINTN     Level;
  UINT32    Phase;
  CHAR8     Text[DEMO_MESSAGE_SIZE];
} DEMO_MESSAGE;

#define DABREL_DEMO_PRODUCER_REVISION  0x00030000

/**
  Print, through the producer's own DEBUG macro and so under the producer's
  debug mask, one line at each of DEBUG_ERROR, DEBUG_WARN, DEBUG_INFO and
  DEBUG_VERBOSE, and keep their texts.

  @param[in] Phase  DEMO_PHASE_LATER or DEMO_PHASE_AFTER_SET.
**/
typedef
VOID
(EFIAPI *DEMO_PRODUCER_PRINT_LEVELS)(
  IN UINT32  Phase
  );

///
/// Installed by the producer once it has queued its writes.
///
typedef struct {
  UINT32                        Revision;
  DEMO_PRODUCER_PRINT_LEVELS    PrintLevels;
  UINT32                        RegisterCount;
  ///
  /// The registers (mDemoRegisters) as the producer read them back after
  /// queuing: still the reset value, since nothing is written before End
  /// of DXE.
  ///
  UINT32                        AfterQueue[DEMO_REGISTER_COUNT];
  UINT32                        WriteCount;
  EFI_STATUS                    QueueStatus[DEMO_WRITE_COUNT];
  UINT32                        MessageCount;
  DEMO_MESSAGE                  Messages[DEMO_MESSAGE_MAX];
} DABREL_DEMO_PRODUCER_PROTOCOL;

//
// What the hook received.
//
//
// With the debug library mapped for every DXE driver the hook is given the
// messages of every image started after it, some 150 in one boot at its
// mask; the record holds a few times that.
//
#define DEMO_HOOK_MESSAGE_MAX   512
#define DEMO_HOOK_MESSAGE_SIZE  256

typedef struct {
  UINTN    Length;                          ///< Length argument as received.
  ///
  /// Return address of the WriteMessage call: an address inside the debug
  /// library of the image that sent the message, so the checker can tell
  /// which image that was.
  ///
  UINTN    Caller;
  CHAR8    Text[DEMO_HOOK_MESSAGE_SIZE];    ///< Text, cut to fit, NUL-terminated.
} DEMO_HOOK_MESSAGE;

#define DABREL_DEMO_HOOK_RECORD_REVISION  0x00010000

///
/// Installed by the hook beside DEBUG_HOOK_PROTOCOL.
///
typedef struct {
  UINT32               Revision;
  UINT32               LevelMask;           ///< What GetLevelMask answers.
  UINT32               MaskQueries;         ///< GetLevelMask calls.
  UINT32               NonZeroSelectors;    ///< Calls whose argument was not 0.
  UINT32               MessageCount;        ///< WriteMessage calls.
  DEMO_HOOK_MESSAGE    Messages[DEMO_HOOK_MESSAGE_MAX];
} DABREL_DEMO_HOOK_RECORD_PROTOCOL;

//
// What the mask client saw and did.
//
#define DEMO_MASK_INSTANCE_MAX  64    ///< every DXE driver links the library in DabrelQemuX64Wide

#define DABREL_DEMO_MASK_CLIENT_RECORD_REVISION  0x00010000

typedef struct {
  EFI_HANDLE    Handle;
  EFI_STATUS    Status;             ///< Of HandleProtocol, then GetDebugMask.
  UINT64        Mask;               ///< What GetDebugMask reported.
  BOOLEAN       IsProducer;         ///< The producer's image handle.
} DEMO_MASK_INSTANCE;

///
/// Installed by the mask client at the end of its entry point.
///
typedef struct {
  UINT32                Revision;
  UINT32                InstanceCount;          ///< Instances found.
  DEMO_MASK_INSTANCE    Instances[DEMO_MASK_INSTANCE_MAX];
  BOOLEAN               SetRequested;           ///< fw_cfg asked for a SetDebugMask.
  UINT32                NewMask;                ///< The value it asked for.
  EFI_HANDLE            ChangedHandle;          ///< Whose mask was set (NULL: none).
  EFI_STATUS            SetStatus;              ///< Of SetDebugMask.
  EFI_STATUS            ReadBackStatus;         ///< Of GetDebugMask after it.
  UINT64                ReadBack;               ///< What GetDebugMask reported then.
} DABREL_DEMO_MASK_CLIENT_RECORD_PROTOCOL;

extern EFI_GUID  gDabrelDemoProducerProtocolGuid;
extern EFI_GUID  gDabrelDemoHookRecordProtocolGuid;
extern EFI_GUID  gDabrelDemoMaskClientRecordProtocolGuid;

//
// The S3 cycle (DemoS3Dxe), asked for through the fw_cfg item
// opt/dabrel/s3-cycle: 1 queues the writes below, 2 also appends an entry
// that DabrelDxe rejects at End of DXE, 3 queues the writes and leaves the
// suspend to the operating system that boots afterwards.
//
// Registers QEMU resets when the machine wakes from S3: the comparators of
// HPET timers 0 to 2 (low halves), all-ones after reset. The HPET is not
// used by OVMF, so nothing else writes them. The cycle also reports the
// producer's registers, which the same replay restores.
//
#define DEMO_S3_CYCLE                1
#define DEMO_S3_CYCLE_WITH_REJECTED  2
#define DEMO_S3_CYCLE_BY_OS          3    ///< the writes only: the OS suspends
#define DEMO_S3_HPET_BASE            DEMO_HPET_BASE
#define DEMO_S3_HPET_T0_COMPARATOR   DEMO_HPET_COMPARATOR (0)
#define DEMO_S3_HPET_T1_COMPARATOR   DEMO_HPET_COMPARATOR (1)
#define DEMO_S3_HPET_T2_COMPARATOR   DEMO_HPET_COMPARATOR (2)

///
/// The cycle's entry that DabrelDxe rejects: a value wider than its 4-bit
/// field. Recorded all the same, its replay (AND with the complement of bits
/// 8 to 11, OR 0x1000) would leave 0xFFFFF0FF in timer 2's comparator.
///
#define DEMO_S3_REJECTED_START_BIT  8
#define DEMO_S3_REJECTED_BIT_WIDTH  4
#define DEMO_S3_REJECTED_VALUE      0x10

typedef struct {
  UINT64    Address;
  UINT16    StartBit;
  UINT16    BitWidth;
  UINT32    Value;
} DEMO_S3_WRITE;

///
/// The cycle's writes, queued in this order. From the reset value
/// 0xFFFFFFFF, timer 0's comparator becomes 0xFFFFFF12 and then 0xFFFFFAB2
/// (in the other order it would end as 0xFFFFFA12); timer 1's becomes
/// 0x13572468; timer 2's stays 0xFFFFFFFF.
///
#define DEMO_S3_WRITES  { \
  { DEMO_S3_HPET_T0_COMPARATOR, 0, 8,  0x12       }, \
  { DEMO_S3_HPET_T0_COMPARATOR, 4, 8,  0xAB       }, \
  { DEMO_S3_HPET_T1_COMPARATOR, 0, 32, 0x13572468 } \
}

//
// An operating system boots after End of DXE (fw_cfg item
// opt/dabrel/os-boot, value 1): the checker reports, installs the OS-boot
// protocol (gDabrelDemoOsBootProtocolGuid, no interface) and leaves QEMU
// running so that BDS boots the kernel QEMU was given (-kernel); finding
// that protocol, the producer prints DEMO_OS_LAST_LINE at ReadyToBoot, the
// last line the firmware writes to the UARTs before the OS. The OS writes the variable
// DEMO_OS_VARIABLE_NAME under gDabrelDemoOsVariableGuid (its burst of
// SetVariable calls); at the next boot the checker finds it, reports its
// value and ends QEMU.
//
#define DEMO_OS_BOOT_ITEM      "opt/dabrel/os-boot"
#define DEMO_OS_VARIABLE_NAME  L"DabrelOsBurst"
#define DEMO_OS_LAST_LINE      "DemoProducer: ReadyToBoot, the operating system is next\n"

//
// The shell-log scenario (tools/qemu-boot.sh --shell): the checker lets the
// boot go on after its report, BDS starts OVMF's UEFI Shell, and the Shell's
// startup script runs DabrelLog from the FAT disk and powers the machine
// off, which ends QEMU.
//
#define DEMO_SHELL_BOOT_ITEM  "opt/dabrel/shell-boot"

///
/// fw_cfg item: when present and non-zero, the checker hands the memory log
/// to the host on DEMO_MEMLOG_PORT (tools/qemu-boot.sh --memory-log).
///
#define DEMO_MEMLOG_ITEM  "opt/dabrel/memory-log"

extern EFI_GUID  gDabrelDemoOsVariableGuid;
extern EFI_GUID  gDabrelDemoOsBootProtocolGuid;

#endif
