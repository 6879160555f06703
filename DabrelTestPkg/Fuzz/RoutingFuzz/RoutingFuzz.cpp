/** @file
  Fuzz target: the routing of debug prints and assertions.

  Each input is a fresh simulated platform with the debug library
  constructed as the image constructs it. The input chooses the hook (and
  its level mask), the debug mask (through CMOS and SetDebugMask), the
  system console, the USB-output PCD and the USB-serial adapter, then a
  series of messages: level, format string, the DebugPrint (VA_LIST) or
  DebugBPrint (BASE_LIST) path, and an assertion with its file name and
  description. The format strings are the input's own; their arguments are
  always safe: every argument slot holds an aligned pointer into one
  512-byte block, which reads as a short ASCII string, a short UCS-2
  string, a GUID, an EFI_TIME and, as a number, whatever the pointer is, so
  any conversion reads something valid. Its low byte varies (the block is
  256-byte aligned), so "%c" also gets 0 and values of 0x80 and above.

  Checked on every message, against the text MdePkg's PrintLib makes of the
  same format and arguments:

    - COM1 and COM2 carry the same bytes;
    - the hook gets the message when, and only when, its mask shares a bit
      with the level, with the formatted length; its text equals the text
      the UARTs carry (up to the first NUL, should the text hold one);
    - the UARTs get the text up to its first NUL when the debug mask shares
      a bit with the level, and nothing otherwise; never more than 255
      characters;
    - the USB adapter gets the UART text and its NUL, when the console, the
      PCD and the mask allow;
    - an assertion puts exactly its line on both UARTs, whatever the masks,
      writes 0xD2 to port 0xCB0 and breaks, and reaches neither the hook
      nor the adapter;
    - nothing is read or written out of bounds (AddressSanitizer).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Bench/LibraryConstructors.hpp>
#include <Fuzz/Fuzz.hpp>
#include <Sim/DebugSinks.hpp>
#include <Sim/Platform.hpp>

extern "C" {
#include <Guid/DebugMask.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
}

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t  kSlots = 300;       ///< Each argument a format reads takes one of its characters (a conversion or a "*"), so a 300-character format reads fewer.

///
/// The block every argument points into, at one of 32 eight-byte cells (a
/// GUID or an EFI_TIME argument must be aligned). Each cell reads as a
/// short ASCII string and as a short UCS-2 string (it ends in a zero
/// character of either width), bytes of 0x80 and above among them; the
/// zeros behind the cells give every 16-byte argument its bytes.
///
struct alignas (256) ArgumentBlock {
  uint8_t    Bytes[512];

  ArgumentBlock ()
  {
    static const uint8_t  Cells[4][8] = {
      { 'A', 'b', '%', 0xE9, 0, 0, 0, 0 },
      { 'z', 0xFF, '\n', 0, 0, 0, 0, 0 },
      { 0, 0, 0, 0, 0, 0, 0, 0 },
      { '0', '1', '2', 0x80, '4', '5', 0, 0 },
    };

    std::memset (Bytes, 0, sizeof (Bytes));
    for (size_t Cell = 0; Cell < 32; Cell++) {
      std::memcpy (&Bytes[8 * Cell], Cells[Cell % 4], 8);
    }
  }
};

ArgumentBlock  mArguments;

std::string
UpToNul (const char *Text, size_t Length)
{
  return std::string (Text, strnlen (Text, Length));
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  FuzzedDataProvider  In (Data, Size);

  Fuzz::ResetImageState ();
  auto  P = std::make_unique<Sim::Platform>();

  P->Com1.SetLsrStep (100000);
  P->Com2.SetLsrStep (100000);
  P->SuperIo.Set (3, 0x30, 0x01);

  Sim::DebugHook       Hook;
  Sim::SerialIoDevice  Usb (0x00010001, &Sim::UsbSerialDeviceType);
  int                  Console;
  const bool           HookPresent = In.ConsumeBool ();
  const bool           ConsolePresent = In.ConsumeBool ();
  const bool           UsbPcd = In.ConsumeBool ();
  const bool           UsbPresent = In.ConsumeBool ();
  uint32_t             DebugMask = In.ConsumeIntegral<uint32_t>();

  Hook.LevelMask = In.ConsumeIntegral<uint32_t>();
  P->Cmos.SetLe (0x7A, DebugMask, 4);
  if (HookPresent) {
    Hook.Install (P->Protocols);
  }

  if (ConsolePresent) {
    P->System.SetConsoleOutHandle (reinterpret_cast<EFI_HANDLE>(&Console));
  }

  P->Pcd.SetValue (Sim::Platform::DebugSpace, Sim::Platform::UsbDebugToken, UsbPcd);
  if (UsbPresent) {
    Usb.Install (P->Protocols);
  }

  DebugHookConstructor (P->ImageHandle, P->St ());
  DebugMaskConstructor (P->ImageHandle, P->St ());
  DebugUartConstructor ();
  DebugOutputConstructor (P->ImageHandle, P->St ());
  UefiBootServicesTableLibConstructor (P->ImageHandle, P->St ());

  EFI_DEBUG_MASK_PROTOCOL  *MaskProtocol = nullptr;

  P->Protocols.Get (P->ImageHandle, gEfiDebugMaskProtocolGuid, (VOID **)&MaskProtocol);
  FUZZ_CHECK (MaskProtocol != nullptr, "no Debug Mask protocol");

  const unsigned  Messages = In.ConsumeIntegralInRange<unsigned>(1, 4);

  for (unsigned M = 0; M < Messages && In.remaining_bytes () > 0; M++) {
    if (In.ConsumeProbability<float>() < 0.2f) {
      DebugMask = (uint32_t)In.ConsumeIntegral<uint64_t>();
      MaskProtocol->SetDebugMask (MaskProtocol, DebugMask);
    }

    const UINTN        Level  = In.ConsumeBool () ? (UINTN)1 << In.ConsumeIntegralInRange<unsigned>(0, 63) : In.ConsumeIntegral<UINTN>();
    const bool         Based  = In.ConsumeBool ();
    const std::string  Format = In.ConsumeRandomLengthString (300);
    UINT64             Slots[kSlots];

    for (UINT64 &Slot : Slots) {
      Slot = (UINT64)(UINTN)&mArguments.Bytes[8 * In.ConsumeIntegralInRange<unsigned>(0, 31)];
    }

    //
    // The reference text: PrintLib itself, with the same arguments.
    //
    CHAR8  Reference[256];
    UINTN  ReferenceLength = AsciiBSPrint (Reference, sizeof (Reference), Format.c_str (), (BASE_LIST)Slots);

    const size_t  HookBefore = Hook.Messages.size ();
    const size_t  UsbBefore  = Usb.Writes.size ();
    const size_t  UartBefore = P->Com1.Transmitted ().size ();

    if (Based) {
      DebugBPrint (Level, Format.c_str (), (BASE_LIST)Slots);
    } else {
      //
      // Under EFIAPI on X64 a VA_LIST is a pointer to 8-byte argument
      // slots, so the same slots serve as one.
      //
      DebugVPrint (Level, Format.c_str (), (VA_LIST)(void *)Slots);
    }

    const std::string  Text    = UpToNul (Reference, sizeof (Reference));
    const std::string  Uart    = P->Com1.Transmitted ().substr (UartBefore);
    const bool         ToHook  = HookPresent && ((Level & Hook.LevelMask) != 0);
    const bool         ToUarts = (Level & DebugMask) != 0;
    const bool         ToUsb   = ToUarts && ConsolePresent && UsbPcd && UsbPresent;

    FUZZ_CHECK (P->Com1.Transmitted () == P->Com2.Transmitted (), "COM1 and COM2 differ");
    FUZZ_CHECK (Uart.size () <= 255, "%zu characters on the UARTs", Uart.size ());
    FUZZ_CHECK (Uart == (ToUarts ? Text : std::string ()), "the UARTs carry \"%s\", PrintLib gives \"%s\" (to the UARTs: %d)",
                Uart.c_str (), Text.c_str (), ToUarts);
    FUZZ_CHECK (Hook.Messages.size () - HookBefore == (ToHook ? 1u : 0u), "%zu hook messages", Hook.Messages.size () - HookBefore);
    if (ToHook) {
      const Sim::HookMessage  &H = Hook.Messages.back ();

      //
      // DebugBPrint formats once, as DebugPrint does: the hook gets the
      // length the formatter reported for either kind of argument list.
      //
      FUZZ_CHECK (H.Text == Text, "the hook got \"%s\", PrintLib gives \"%s\"", H.Text.c_str (), Text.c_str ());
      FUZZ_CHECK (H.Length == ReferenceLength, "hook length %llu, PrintLib length %llu",
                  (unsigned long long)H.Length, (unsigned long long)ReferenceLength);
    }

    FUZZ_CHECK (Usb.Writes.size () - UsbBefore == (ToUsb ? 1u : 0u), "%zu USB writes", Usb.Writes.size () - UsbBefore);
    if (ToUsb) {
      FUZZ_CHECK (Usb.Writes.back ().Bytes == Text + std::string (1, '\0'), "the USB write is not the text and its NUL");
    }
  }

  if (In.ConsumeBool ()) {
    const std::string  File        = In.ConsumeRandomLengthString (120);
    const UINTN        Line        = In.ConsumeIntegral<uint32_t>();
    const std::string  Description = In.ConsumeRandomLengthString (200);
    CHAR8              Reference[256];

    AsciiSPrint (Reference, sizeof (Reference), "ASSERT [%a] %a(%d): %a\n", gEfiCallerBaseName, File.c_str (), (INT32)Line, Description.c_str ());

    const size_t  HookBefore  = Hook.Messages.size ();
    const size_t  UsbBefore   = Usb.Writes.size ();
    const size_t  UartBefore  = P->Com1.Transmitted ().size ();
    const size_t  CodesBefore = P->PostCodes.Codes ().size ();
    const size_t  BreaksBefore = P->Cpu.Breakpoints ().size ();

    DebugAssert (File.c_str (), Line, Description.c_str ());

    FUZZ_CHECK (P->Com1.Transmitted () == P->Com2.Transmitted (), "COM1 and COM2 differ after an assertion");
    FUZZ_CHECK (P->Com1.Transmitted ().substr (UartBefore) == UpToNul (Reference, sizeof (Reference)), "the assertion line differs");
    FUZZ_CHECK ((P->PostCodes.Codes ().size () == CodesBefore + 1) && (P->PostCodes.Codes ().back () == 0xD2), "no post code 0xD2");
    FUZZ_CHECK (P->Cpu.Breakpoints ().size () == BreaksBefore + 1, "no breakpoint");
    FUZZ_CHECK ((Hook.Messages.size () == HookBefore) && (Usb.Writes.size () == UsbBefore), "the assertion reached the hook or the adapter");
  }

  return 0;
}
