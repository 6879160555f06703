/** @file
  The simulated platform: one legacy x86 board with its DXE-phase firmware
  services, built fresh for every test.

  Devices on the bus, where the test module's own board settings put them
  (its PcdDebugUartRegisterBases, PcdDebugSioIndexPort/DataPort and
  PcdDebugAssertPostCodePort, so that the board and the code under test
  cannot disagree; the defaults in parentheses):
    CMOS          I/O 0x70-0x71
    SuperIO       index and data port (0x4E, 0x4F)
    UARTs         a 16550 at each base, in list order, at power-on state
                  (COM1 0x3F8, COM2 0x2F8); a base of 0, or one whose 8
                  ports another device already decodes, gets none (the
                  layout-check tests build such boards)
    Post codes    the post-code port (0xCB0)
    PCI Express   memory 0x80000000-0x8FFFFFFF, mode byte 0x00
  Everything else in memory is plain registers; other I/O ports float.

  Firmware: boot services (pool, TPL and events, protocol database, with
  protocol notifications), the images the core loads and unloads
  (Images.hpp),
  runtime services with a variable store, the DXE Services Table with the
  board's GCD memory map (DxeServices.hpp) in the system table's
  configuration table, the system table, and the PI PCD
  protocol installed on a handle of its own, declaring DabrelPkg's two
  dynamic-ex PCDs at their defaults. The image under test has a handle with
  EFI_LOADED_IMAGE_PROTOCOL on it, as the DXE core's loader leaves it.

  There is one current platform per process (the one constructed last and
  not yet destroyed); the firmware-facing entry points (IoLib, the service
  tables, CpuBreakpoint) act on it.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Bus.hpp"
#include "BootServices.hpp"
#include "Cmos.hpp"
#include "Cpu.hpp"
#include "DxeServices.hpp"
#include "Events.hpp"
#include "HobList.hpp"
#include "Images.hpp"
#include "PciExpress.hpp"
#include "PeiServices.hpp"
#include "PiPcd.hpp"
#include "PostCode.hpp"
#include "Pool.hpp"
#include "Protocols.hpp"
#include "RuntimeServices.hpp"
#include "SuperIo.hpp"
#include "SystemTable.hpp"
#include "Uart16550.hpp"

namespace Sim {

class Platform {
public:
  //
  // DabrelPkg's dynamic-ex PCDs as the platform declares them.
  //
  static const EFI_GUID     TableSlotSpace;       ///< {C1F0F3CA-9042-4928-8B1B-56A717CA5DE0}
  static constexpr UINTN    TableSlotToken = 0x20000000;
  static const EFI_GUID     DebugSpace;           ///< {3DF141BA-47EB-45B3-98C2-3041AF59DA19}
  static constexpr UINTN    UsbDebugToken  = 0x50000029;

  Platform ();
  ~Platform ();
  Platform (const Platform &) = delete;
  Platform &operator= (const Platform &) = delete;

  ///
  /// The board's layout as the test module's PCDs give it.
  ///
  struct BoardLayout {
    std::vector<uint16_t>    UartBases;        ///< PcdDebugUartRegisterBases, in order.
    uint16_t                 SioIndexPort;     ///< PcdDebugSioIndexPort.
    uint16_t                 SioDataPort;      ///< PcdDebugSioDataPort.
    uint16_t                 PostCodePort;     ///< PcdDebugAssertPostCodePort.
  };

  /// The test module's board layout.
  static BoardLayout Layout ();

  // Hardware.
  Sim::Bus                 Bus;
  Sim::Cmos                Cmos;
  Sim::SuperIo             SuperIo;

  /// The UARTs at the layout's bases, in list order (none for a base the
  /// board cannot decode, see above).
  std::vector<std::unique_ptr<Sim::Uart16550>>    Uarts;

  /// The UART of layout entry Index; past the UARTs, a spare that no bus
  /// access reaches (so a test of a one-UART board may still name Com2).
  Sim::Uart16550 &Uart (size_t Index) { return Index < Uarts.size () ? *Uarts[Index] : mSpareUart; }

  Sim::Uart16550           &Com1;          ///< Uart (0).
  Sim::Uart16550           &Com2;          ///< Uart (1).
  Sim::PostCodePort        PostCodes;
  Sim::PciExpressWindow    PciExpress;
  Sim::Cpu                 Cpu;

  // Firmware.
  Sim::Images              Images;
  Sim::Pool                Pool;
  Sim::Events              Events;
  Sim::ProtocolDatabase    Protocols;
  Sim::BootServices        Boot;
  Sim::RuntimeServices     Runtime;
  Sim::PcdDatabase         Pcd;
  Sim::DxeServices         Dxe;
  Sim::SystemTable         System{ Boot.Table (), Runtime.Table () };

  /// The PEI services and HOB list that PEI images under test see.
  Sim::PeiServices         Pei;

  EFI_SYSTEM_TABLE *St () { return System.Table (); }

  /// The image under test and its Loaded Image protocol.
  EFI_HANDLE                   ImageHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL    LoadedImage{};

  /// The handle the PCD driver installed its protocol on.
  EFI_HANDLE                   PcdHandle = nullptr;

  //
  // Steps of the boot that the platform takes (BDS), for everything that
  // follows them; ExitBootServices is Boot.ExitBootServices.
  //

  /// End of DXE: the End-of-DXE event group is signalled.
  void EndOfDxe ();

  ///
  /// ReadyToLock: the DXE SMM ReadyToLock protocol is installed on a new
  /// handle through the boot service, so its notifications run (the SMM
  /// core's, when there is one, among them).
  ///
  void ReadyToLock ();

  /// ReadyToBoot: the ReadyToBoot event group is signalled.
  void ReadyToBoot ();

  /// The table slot, read and written without going through the log.
  uint64_t TableSlot () const { return Pcd.Value (TableSlotSpace, TableSlotToken); }
  void SetTableSlot (uint64_t Value) { Pcd.SetValue (TableSlotSpace, TableSlotToken, Value); }

private:
  Sim::Uart16550           mSpareUart{ 0 };
};

/// The current platform; aborts when there is none.
Platform &
Current ();

/// The current platform or NULL.
Platform *
CurrentOrNull ();

} // namespace Sim
