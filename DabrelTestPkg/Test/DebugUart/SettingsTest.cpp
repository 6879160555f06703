/** @file
  The UART library under line and FIFO settings other than this package's
  8N1 with a 16-byte FIFO. The same source is built into one test module
  per setting (see DabrelTestPkgHost.dsc); each module finds its own build's
  values in the table below and checks that start-up compares and writes
  those values and that the write path uses the chunk they give.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugUartTest.hpp"

using namespace Uart;

namespace {

///
/// Expected behaviour per build setting, written out by hand: what start-up
/// writes to LCR and FCR, and the chunk the write path sends between two
/// transmitter-empty waits.
///
struct Setting {
  uint8_t     LineControl;       ///< PcdDebugUartLineControl
  uint8_t     FifoControl;       ///< PcdDebugUartFifoControl
  uint32_t    ExtendedFifo;      ///< PcdDebugUartExtendedTxFifoSize
  uint8_t     LcrWritten;        ///< LineControl & 0x3F
  uint8_t     FcrWritten;        ///< FifoControl & 0x21
  size_t      Chunk;
};

const Setting  kSettings[] = {
  // 8E1 with the break bit set, which start-up must not write; FIFO control
  // with bit 5 but without bit 0: the FIFO is off, so one byte per chunk.
  { 0x5B, 0x20, 64, 0x1B, 0x20, 1 },
  // 8N2; FIFO on with bit 5: the chunk is the extended size setting.
  { 0x07, 0x21, 32, 0x07, 0x21, 32 },
  // This package's own settings.
  { 0x03, 0x07, 64, 0x03, 0x01, 16 },
};

const Setting *
ThisBuild ()
{
  for (const Setting &S : kSettings) {
    if ((S.LineControl == FixedPcdGet8 (PcdDebugUartLineControl)) && (S.FifoControl == FixedPcdGet8 (PcdDebugUartFifoControl)) &&
        (S.ExtendedFifo == FixedPcdGet32 (PcdDebugUartExtendedTxFifoSize)))
    {
      return &S;
    }
  }

  return nullptr;
}

} // namespace

class DebugUartSettingsTest : public DebugUartTest {
protected:
  void SetUp () override
  {
    S = ThisBuild ();
    ASSERT_NE (S, nullptr) << "no expectations for this build's line control 0x" << std::hex << (unsigned)FixedPcdGet8 (PcdDebugUartLineControl)
                           << ", FIFO control 0x" << (unsigned)FixedPcdGet8 (PcdDebugUartFifoControl);
    Platform.SuperIo.Set (3, 0x30, 0x01);
  }

  const Setting    *S = nullptr;
};

//
// Start-up: a port at 8N1 is not at this build's line setting and is
// programmed with it; a port at this build's setting (bits 6 and 7 aside)
// and the right divisor is left alone.
//
TEST_F (DebugUartSettingsTest, StartUpComparesAndWritesThisBuildsLineSetting) {
  const bool     Own8N1 = S->LcrWritten == 0x03;
  const uint8_t  Found  = (uint8_t)(S->LcrWritten | 0x40);

  Platform.Com1.Preset (0x03, 1, true);
  Platform.Com2.Preset (Found, 1, true);
  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);

  Steps  Expected = SioProbe (1, 0) + BaudSelector (0) + PortProbe (Primary, 0x03, 1);

  if (!Own8N1) {
    Expected += PortProgram (Primary, 1, S->LcrWritten, S->FcrWritten);
  }

  Expected += PortProbe (Secondary, Found, 1);
  EXPECT_TRACE (Expected);
  EXPECT_EQ (Platform.Com1.Lcr (), S->LcrWritten);
  EXPECT_EQ (Platform.Com2.Lcr (), Found);
}

//
// The write path, on ports that start-up programmed from their power-on
// state (FIFOs off): one IIR test and two transmitter-empty waits per chunk
// of this build's size, each byte to the primary and then the secondary.
// With the FIFO-off setting the FIFOs stay off, IIR says so, and every byte
// is still sent, one per wait.
//
TEST_F (DebugUartSettingsTest, WritesInChunksOfThisBuildsSize) {
  const std::string  Bytes    = Text (70);
  const uint8_t      FifosIir = ((S->FcrWritten & 0x01) != 0) ? 0xC1 : 0x01;

  for (Sim::Uart16550 *U : { &Platform.Com1, &Platform.Com2 }) {
    U->SetFifoDepth ((unsigned)std::max<size_t>(S->Chunk, 16));
  }

  ASSERT_EQ (InitializeDebugUarts (), RETURN_SUCCESS);
  for (Sim::Uart16550 *U : { &Platform.Com1, &Platform.Com2 }) {
    EXPECT_EQ (U->FifoEnabled (), (S->FcrWritten & 0x01) != 0);
  }

  Platform.Bus.ClearTrace ();
  EXPECT_EQ (Write (Bytes), Bytes.size ());

  Steps  Expected = WriteStart (0x00);

  for (size_t At = 0; At < Bytes.size (); At += S->Chunk) {
    Expected += Chunk (FifosIir, Bytes.substr (At, S->Chunk));
  }

  EXPECT_TRACE (Expected);
  for (Sim::Uart16550 *U : { &Platform.Com1, &Platform.Com2 }) {
    EXPECT_EQ (U->Transmitted (), Bytes);
    EXPECT_EQ (U->Overruns (), 0u);
  }
}
