/** @file
  SuperIO enabling of the legacy UART logical devices.

  The SuperIO's configuration registers answer at index port 0x4E and data
  port 0x4F without an entry key on this platform. Logical device 3 decodes
  the primary UART (PcdDebugUartRegisterBase, 0x3F8, on IRQ 4) and device 2
  the secondary (0x2F8, IRQ 3). The bases in the table are taken from the
  same PCD and constant the UART library writes to, so the two cannot
  disagree.
  When firmware before us already activated either device the SuperIO is
  taken as configured and left alone, so no resource another phase chose is
  moved.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/DabrelSioLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

#include <DabrelLegacyIo.h>

#include "DabrelSioLibInternal.h"

#define R_SIO_LOGICAL_DEVICE  0x07
#define R_SIO_ACTIVATE        0x30
#define R_SIO_BASE_HIGH       0x60
#define R_SIO_BASE_LOW        0x61
#define R_SIO_IRQ             0x70
#define SIO_DEVICE_ACTIVE     0x01

#define SIO_LDN_UART_PRIMARY    0x03
#define SIO_LDN_UART_SECONDARY  0x02

//
// The UART resources: the legacy COM1 and COM2 interrupts, the primary base
// from the build setting the UART library uses, the secondary at its fixed
// base. The base is one value for the platform: the SuperIO is programmed
// once per boot, by the first image that finds neither device active, so
// every image must write to the base it decodes. Both this library and the
// UART library read it with FixedPcdGet16, the platform's value, which is a
// constant here, usable in the table and in the build-time checks.
//
#define SIO_UART_PRIMARY_BASE    FixedPcdGet16 (PcdDebugUartRegisterBase)
#define SIO_UART_PRIMARY_IRQ     4
#define SIO_UART_SECONDARY_BASE  DABREL_UART_SECONDARY_BASE
#define SIO_UART_SECONDARY_IRQ   3

STATIC_ASSERT (
  (SIO_UART_PRIMARY_BASE & 0x7) == 0,
  "PcdDebugUartRegisterBase must be a multiple of 8: a SuperIO UART decodes 8 ports from an aligned base"
  );
STATIC_ASSERT (
  SIO_UART_PRIMARY_BASE != SIO_UART_SECONDARY_BASE,
  "PcdDebugUartRegisterBase must not be the secondary UART's base 0x2F8"
  );

#define SIO_BASE_HIGH_BYTE(Base)  ((UINT8)(((Base) >> 8) & 0xFF))
#define SIO_BASE_LOW_BYTE(Base)   ((UINT8)((Base) & 0xFF))

CONST SIO_REGISTER_PAIR  SioUartEnableTable[SIO_UART_ENABLE_TABLE_SIZE] = {
  { R_SIO_LOGICAL_DEVICE, SIO_LDN_UART_PRIMARY                         },
  { R_SIO_BASE_HIGH,      SIO_BASE_HIGH_BYTE (SIO_UART_PRIMARY_BASE)   },
  { R_SIO_BASE_LOW,       SIO_BASE_LOW_BYTE (SIO_UART_PRIMARY_BASE)    },
  { R_SIO_IRQ,            SIO_UART_PRIMARY_IRQ                         },
  { R_SIO_ACTIVATE,       SIO_DEVICE_ACTIVE                            },
  { R_SIO_LOGICAL_DEVICE, SIO_LDN_UART_SECONDARY                       },
  { R_SIO_BASE_HIGH,      SIO_BASE_HIGH_BYTE (SIO_UART_SECONDARY_BASE) },
  { R_SIO_BASE_LOW,       SIO_BASE_LOW_BYTE (SIO_UART_SECONDARY_BASE)  },
  { R_SIO_IRQ,            SIO_UART_SECONDARY_IRQ                       },
  { R_SIO_ACTIVATE,       SIO_DEVICE_ACTIVE                            }
};

/**
  Read the activate register of one logical device.

  @param[in] Device  Logical device number.

  @return The register's value.
**/
STATIC
UINT8
SioReadActivate (
  IN UINT8  Device
  )
{
  IoWrite8 (SIO_INDEX_PORT, R_SIO_LOGICAL_DEVICE);
  IoWrite8 (SIO_DATA_PORT, Device);
  IoWrite8 (SIO_INDEX_PORT, R_SIO_ACTIVATE);
  return IoRead8 (SIO_DATA_PORT);
}

/**
  Activate both UART logical devices unless one of them is already active.
  An absent SuperIO reads 0xFF and is sent the whole table.
**/
VOID
EFIAPI
EnableSioUarts (
  VOID
  )
{
  UINT8  PrimaryActive;
  UINT8  SecondaryActive;
  UINTN  Index;

  PrimaryActive   = SioReadActivate (SIO_LDN_UART_PRIMARY);
  SecondaryActive = SioReadActivate (SIO_LDN_UART_SECONDARY);
  if ((PrimaryActive == SIO_DEVICE_ACTIVE) || (SecondaryActive == SIO_DEVICE_ACTIVE)) {
    return;
  }

  for (Index = 0; Index < ARRAY_SIZE (SioUartEnableTable); Index++) {
    IoWrite8 (SIO_INDEX_PORT, SioUartEnableTable[Index].Index);
    IoWrite8 (SIO_DATA_PORT, SioUartEnableTable[Index].Value);
  }
}
