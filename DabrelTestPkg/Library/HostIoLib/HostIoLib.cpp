/** @file
  IoLib primitives of the host bench: every port and MMIO access goes to the
  simulated bus of the current platform.

  The alignment checks are those an x86 IoLib makes (a misaligned access is
  a programming error reported by ASSERT); 64-bit port I/O does not exist
  on x86 and is asserted without a bus access.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
}

#include <Sim/Platform.hpp>

using Sim::Space;

namespace {

// The platform is looked up at each access, so no reference to an earlier one is kept here. Width
// is in bytes.
uint64_t
In (Space Where, UINTN Address, unsigned Width)
{
  return Sim::Current ().Bus.Read (Where, Address, Width);
}

void
Out (Space Where, UINTN Address, unsigned Width, uint64_t Value)
{
  Sim::Current ().Bus.Write (Where, Address, Width, Value);
}

} // namespace

extern "C" {

UINT8 EFIAPI
IoRead8 (IN UINTN Port)
{
  // The bus returns 64 bits for every width; the cast keeps the part that belongs to the register.
  return (UINT8)In (Space::Io, Port, 1);
}

UINT8 EFIAPI
IoWrite8 (IN UINTN Port, IN UINT8 Value)
{
  Out (Space::Io, Port, 1, Value);
  // As IoLib specifies, the result is the value passed in, not one read back from the device.
  return Value;
}

UINT16 EFIAPI
IoRead16 (IN UINTN Port)
{
  // ASSERT only reports. If it returns, the access still reaches the bus with the misaligned port.
  ASSERT ((Port & 1) == 0);
  return (UINT16)In (Space::Io, Port, 2);
}

UINT16 EFIAPI
IoWrite16 (IN UINTN Port, IN UINT16 Value)
{
  ASSERT ((Port & 1) == 0);
  Out (Space::Io, Port, 2, Value);
  return Value;
}

UINT32 EFIAPI
IoRead32 (IN UINTN Port)
{
  // A 4-byte access needs both low bits clear: port 0x74 passes, 0x72 leaves 2 and is reported.
  ASSERT ((Port & 3) == 0);
  return (UINT32)In (Space::Io, Port, 4);
}

UINT32 EFIAPI
IoWrite32 (IN UINTN Port, IN UINT32 Value)
{
  ASSERT ((Port & 3) == 0);
  Out (Space::Io, Port, 4, Value);
  return Value;
}

UINT64 EFIAPI
IoRead64 (IN UINTN Port)
{
  ASSERT (FALSE);
  // Reached when the ASSERT returns or is compiled out; the caller then gets 0.
  return 0;
}

UINT64 EFIAPI
IoWrite64 (IN UINTN Port, IN UINT64 Value)
{
  ASSERT (FALSE);
  return 0;
}

// Port stays the same for the whole transfer while the buffer index advances. A Count of 0 touches
// neither the bus nor the buffer.
VOID EFIAPI
IoReadFifo8 (IN UINTN Port, IN UINTN Count, OUT VOID *Buffer)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    static_cast<UINT8 *>(Buffer)[Index] = IoRead8 (Port);
  }
}

VOID EFIAPI
IoWriteFifo8 (IN UINTN Port, IN UINTN Count, IN VOID *Buffer)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    IoWrite8 (Port, static_cast<UINT8 *>(Buffer)[Index]);
  }
}

VOID EFIAPI
IoReadFifo16 (IN UINTN Port, IN UINTN Count, OUT VOID *Buffer)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    // Count is in 16-bit units, so a Count of 3 fills 6 bytes. The unaligned helper lets Buffer
    // start at any address; only the port must be aligned.
    WriteUnaligned16 (static_cast<UINT16 *>(Buffer) + Index, IoRead16 (Port));
  }
}

VOID EFIAPI
IoWriteFifo16 (IN UINTN Port, IN UINTN Count, IN VOID *Buffer)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    // The value is fetched from Buffer by the unaligned helper, then written through IoWrite16,
    // which makes the port's alignment check for each unit.
    IoWrite16 (Port, ReadUnaligned16 (static_cast<UINT16 *>(Buffer) + Index));
  }
}

VOID EFIAPI
IoReadFifo32 (IN UINTN Port, IN UINTN Count, OUT VOID *Buffer)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    // The UINT32 pointer steps 4 bytes for each unit: Index 2 is stored at byte offset 8.
    WriteUnaligned32 (static_cast<UINT32 *>(Buffer) + Index, IoRead32 (Port));
  }
}

VOID EFIAPI
IoWriteFifo32 (IN UINTN Port, IN UINTN Count, IN VOID *Buffer)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    // As in the 16-bit version, Buffer may be unaligned and the port check is repeated for each
    // unit.
    IoWrite32 (Port, ReadUnaligned32 (static_cast<UINT32 *>(Buffer) + Index));
  }
}

UINT8 EFIAPI
MmioRead8 (IN UINTN Address)
{
  // The Mmio space keeps this address apart from an I/O port of the same number.
  return (UINT8)In (Space::Mmio, Address, 1);
}

UINT8 EFIAPI
MmioWrite8 (IN UINTN Address, IN UINT8 Value)
{
  Out (Space::Mmio, Address, 1, Value);
  return Value;
}

UINT16 EFIAPI
MmioRead16 (IN UINTN Address)
{
  ASSERT ((Address & 1) == 0);
  return (UINT16)In (Space::Mmio, Address, 2);
}

UINT16 EFIAPI
MmioWrite16 (IN UINTN Address, IN UINT16 Value)
{
  ASSERT ((Address & 1) == 0);
  Out (Space::Mmio, Address, 2, Value);
  return Value;
}

UINT32 EFIAPI
MmioRead32 (IN UINTN Address)
{
  ASSERT ((Address & 3) == 0);
  return (UINT32)In (Space::Mmio, Address, 4);
}

UINT32 EFIAPI
MmioWrite32 (IN UINTN Address, IN UINT32 Value)
{
  ASSERT ((Address & 3) == 0);
  Out (Space::Mmio, Address, 4, Value);
  return Value;
}

UINT64 EFIAPI
MmioRead64 (IN UINTN Address)
{
  // Unlike 64-bit port I/O, this access exists and goes to the bus, as one access of width 8
  // rather than two halves.
  ASSERT ((Address & 7) == 0);
  return In (Space::Mmio, Address, 8);
}

UINT64 EFIAPI
MmioWrite64 (IN UINTN Address, IN UINT64 Value)
{
  ASSERT ((Address & 7) == 0);
  Out (Space::Mmio, Address, 8, Value);
  return Value;
}

} // extern "C"
