#include "platform/machine/uart.h"

#include <string>

#include "testkit/serial_fixture.h"

namespace qv {
namespace {
using namespace uart;
using testkit::SerialFixture;

class UartTest : public SerialFixture {
 protected:
  void SetUp() override { Attach(); }
  void Loopback() { Out(kMcr, kMcrLoop | kMcrDtr | kMcrRts); }
};

TEST_F(UartTest, StartsAsAHostLeavesItInTheMiddleOfACall) {
  EXPECT_EQ(In(kIer), 0x00);
  EXPECT_EQ(In(kIir), 0x01);
  EXPECT_EQ(In(kLcr), 0x03);
  EXPECT_EQ(In(kMcr), kMcrDtr | kMcrRts);
  EXPECT_EQ(In(kLsr), kLsrThre | kLsrTemt);
  EXPECT_EQ(In(kMsr), kMsrDcd | kMsrDsr | kMsrCts);  // no change bits for the state found
  Out(kLcr, 0x83);
  EXPECT_EQ(In(kRbr), 1);
  EXPECT_EQ(In(kIer), 0);
}

TEST_F(UartTest, PortsWithoutALineReadFF) {
  for (int port : {0x2F8, 0x2FA, 0x2FC, 0x3E8, 0x2E8})
    EXPECT_EQ(machine.bus().In(static_cast<uint16_t>(port)), 0xFF) << std::hex << port;
}

TEST_F(UartTest, DivisorLatchOverlaysDataAndInterruptEnable) {
  Out(kIer, 0x05);
  Out(kLcr, 0x83);
  Out(kThr, 0x80);
  Out(kIer, 0x01);
  EXPECT_EQ(In(kRbr), 0x80);
  EXPECT_EQ(In(kIer), 0x01);
  Out(kLcr, 0x03);
  EXPECT_EQ(In(kIer), 0x05);
  EXPECT_EQ(peer->ReadAvailable(), "");  // a divisor write sends nothing
  machine.Idle();
  EXPECT_EQ(peer->ReadAvailable(), "");
}

TEST_F(UartTest, ThrEmptyRaisedByEnablingAndClearedByIirOnlyWhenShown) {
  Out(kIer, kIerThri);
  EXPECT_EQ(In(kIir), kIirThri);
  EXPECT_EQ(In(kIir), kIirNoInt);  // the read that showed it cleared it
  Out(kIer, kIerThri);             // already enabled: no new raise
  EXPECT_EQ(In(kIir), kIirNoInt);
  Out(kIer, 0);
  Out(kIer, kIerThri);  // 0 to 1 while empty raises it again
  // A higher cause shown instead does not clear it.
  Out(kIer, kIerThri | kIerRdi);
  Arrive("x");
  EXPECT_EQ(In(kIir), kIirRdi);
  EXPECT_EQ(In(kIir), kIirRdi);
  EXPECT_EQ(In(kRbr), 'x');
  EXPECT_EQ(In(kIir), kIirThri);
  EXPECT_EQ(In(kIir), kIirNoInt);
  // Writing THR clears it; the byte leaves at once and THR is empty again.
  Out(kThr, 'y');
  EXPECT_EQ(In(kIir), kIirThri);
  EXPECT_EQ(In(kLsr) & kLsrThre, kLsrThre);
  machine.Idle();
  EXPECT_EQ(peer->ReadAvailable(), "y");
}

TEST_F(UartTest, PriorityLineStatusThenReceivedThenTransmitThenModem) {
  Loopback();
  Out(kIer, 0x0F);
  Out(kFcr, 0x01);                                                        // FIFOs on, trigger 1; raises THR empty
  Out(kMcr, kMcrLoop | kMcrDtr);                                          // RTS off: CTS changes in loopback
  for (int i = 0; i < 17; ++i) Out(kThr, static_cast<uint8_t>('a' + i));  // the 17th overruns
  EXPECT_EQ(In(kIir), 0xC0 | kIirRlsi);
  EXPECT_EQ(In(kLsr) & (kLsrOe | kLsrDr), kLsrOe | kLsrDr);
  EXPECT_EQ(In(kIir), 0xC0 | kIirRdi);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(In(kRbr), 'a' + i);
  EXPECT_EQ(In(kRbr), 0);  // empty RBR reads 0; the overrun byte was lost
  EXPECT_EQ(In(kIir), 0xC0 | kIirThri);
  EXPECT_EQ(In(kIir), 0xC0 | kIirMsi);
  EXPECT_EQ(In(kMsr) & 0x0F, 0x09);  // CTS changed (RTS off), DCD changed (OUT2 off in loopback)
  EXPECT_EQ(In(kIir), 0xC1);
}

TEST_F(UartTest, ReceivedDataAtTheTriggerLevelAndTimeOutBelowIt) {
  struct Case {
    uint8_t fcr;
    int bytes;
    uint8_t iir;
  };
  const Case cases[] = {
      {0x01, 1, 0xC4}, {0x41, 3, 0xCC},  {0x41, 4, 0xC4},  {0x81, 7, 0xCC},
      {0x81, 8, 0xC4}, {0xC1, 13, 0xCC}, {0xC1, 14, 0xC4}, {0xC1, 16, 0xC4},
  };
  Out(kIer, kIerRdi);
  for (const Case& c : cases) {
    Out(kFcr, c.fcr | 0x02);
    Arrive(std::string(static_cast<size_t>(c.bytes), 'z'));
    EXPECT_EQ(In(kIir), c.iir) << "FCR " << int(c.fcr) << ", " << c.bytes << " bytes";
    int read = 0;
    while (In(kLsr) & kLsrDr) read += In(kRbr) == 'z';
    EXPECT_EQ(read, c.bytes);
    EXPECT_EQ(In(kIir), 0xC1);
  }
}

TEST_F(UartTest, TimeOutClearedByReadingRbrAndBackAfterTheNextIdleCall) {
  Out(kFcr, 0xC1);
  Out(kIer, kIerRdi);
  Arrive("abc");
  EXPECT_EQ(In(kIir), 0xCC);
  EXPECT_EQ(In(kRbr), 'a');
  EXPECT_EQ(In(kIir), 0xC1);
  machine.Idle();
  EXPECT_EQ(In(kIir), 0xCC);
  EXPECT_EQ(In(kRbr), 'b');
  EXPECT_EQ(In(kRbr), 'c');
  machine.Idle();
  EXPECT_EQ(In(kIir), 0xC1);  // nothing waits: no time-out
}

TEST_F(UartTest, MoreBytesThanTheFifoHoldsWaitInTheLineAndNoneAreLost) {
  Out(kFcr, 0xC1);
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent += static_cast<char>(i * 7);
  Arrive(sent);
  std::string got;
  while (In(kLsr) & kLsrDr) got += static_cast<char>(In(kRbr));
  EXPECT_EQ(got, sent);
  EXPECT_EQ(In(kLsr) & kLsrOe, 0);
}

TEST_F(UartTest, RtsOffHoldsIncomingBytesInTheLine) {
  Out(kMcr, kMcrDtr);
  Arrive("held");
  EXPECT_EQ(In(kLsr) & kLsrDr, 0);
  Out(kMcr, kMcrDtr | kMcrRts);
  EXPECT_EQ(In(kRbr), 'h');
}

TEST_F(UartTest, FifoBitsOfIirAndTheScratchRegisterByKind) {
  struct Case {
    UartKind kind;
    uint8_t scratch;  // read back after writing F0h
    uint8_t iir;      // after writing C1h to FCR
  };
  const Case cases[] = {{UartKind::k16550A, 0xF0, 0xC1},
                        {UartKind::k16550, 0xF0, 0x81},
                        {UartKind::k16450, 0xF0, 0x01},
                        {UartKind::k8250, 0xFF, 0x01}};
  for (const Case& c : cases) {
    testkit::FakeClock ownClock;
    testkit::FakeWait ownWait{ownClock};
    Machine pc{ownClock, ownWait};
    pc.AttachLine(1, testkit::MakeSocketPairLine().endpoint, c.kind);
    pc.bus().Out(0x2F8 + kScr, 0xF0);
    EXPECT_EQ(pc.bus().In(0x2F8 + kScr), c.scratch) << int(c.kind);
    pc.bus().Out(0x2F8 + kFcr, 0xC1);
    EXPECT_EQ(pc.bus().In(0x2F8 + kIir), c.iir) << int(c.kind);
    pc.bus().Out(0x2F8 + kFcr, 0x00);
    EXPECT_EQ(pc.bus().In(0x2F8 + kIir), 0x01) << int(c.kind);
  }
}

TEST_F(UartTest, ChangingFifoEnableEmptiesTheFifosAndRaisesThrEmpty) {
  Loopback();
  Out(kFcr, 0x01);
  Out(kThr, 'a');
  Out(kIer, kIerThri);
  EXPECT_EQ(In(kIir), 0xC2);
  EXPECT_EQ(In(kIir), 0xC1);
  Out(kFcr, 0x00);
  EXPECT_EQ(In(kLsr) & kLsrDr, 0);
  EXPECT_EQ(In(kIir), kIirThri);
  Out(kFcr, 0x01);
  EXPECT_EQ(In(kIir), 0xC2);
  Out(kFcr, 0x05);  // transmit FIFO reset raises it too
  EXPECT_EQ(In(kIir), 0xC2);
}

TEST_F(UartTest, MsrChangeBitsSetByTheLineAndClearedByReading) {
  Out(kIer, kIerMsi);
  EXPECT_EQ(In(kMsr), 0xB0);
  peer->Close();
  machine.Idle();
  EXPECT_EQ(In(kIir), kIirMsi);
  // Carrier gone and the line takes nothing more: DCD and CTS off with their change bits.
  EXPECT_EQ(In(kMsr), kMsrDsr | 0x09);
  EXPECT_EQ(In(kMsr), kMsrDsr);
  EXPECT_EQ(In(kIir), kIirNoInt);
}

TEST_F(UartTest, LoopbackRoutesOutputsToInputsWithChangesAndKeepsTheLineOut) {
  Out(kIer, kIerMsi);
  Out(kMcr, kMcrLoop);
  EXPECT_EQ(In(kMsr), 0x0B);  // CTS, DSR and DCD went off; RI was off
  Out(kMcr, kMcrLoop | kMcrOut1 | kMcrOut2 | kMcrDtr);
  EXPECT_EQ(In(kIir), kIirMsi);
  EXPECT_EQ(In(kMsr), kMsrRi | kMsrDcd | kMsrDsr | 0x0A);
  Out(kMcr, kMcrLoop);
  EXPECT_EQ(In(kMsr), 0x0E);  // RI's trailing edge, DSR and DCD changes
  Out(kThr, 'L');
  EXPECT_EQ(In(kRbr), 'L');
  Out(kMcr, kMcrDtr | kMcrRts);
  machine.Idle();
  EXPECT_EQ(peer->ReadAvailable(), "");  // the looped byte never reached the line
  EXPECT_EQ(In(kMsr) & 0xF0, 0xB0);      // and the call is still up
}

TEST_F(UartTest, BreakInLoopbackIsOneNulByteWithTheBreakBit) {
  Loopback();
  Out(kFcr, 0x01);
  Out(kIer, kIerRlsi | kIerRdi);
  Out(kLcr, 0x03 | kLcrSbc);
  EXPECT_EQ(In(kIir), 0xC6);
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrBi | kLsrThre | kLsrTemt | kLsrFifoe);
  EXPECT_EQ(In(kIir), 0xC4);
  EXPECT_EQ(In(kRbr), 0x00);
  EXPECT_EQ(In(kLsr), kLsrThre | kLsrTemt);
}

TEST_F(UartTest, OneLsrReadClearsEveryErrorBit) {
  Loopback();  // no FIFO: the second byte overruns the first
  Out(kThr, '1');
  Out(kThr, '2');
  Out(kLcr, 0x03 | kLcrSbc);
  EXPECT_EQ(In(kLsr) & 0x1E, kLsrOe | kLsrBi);
  EXPECT_EQ(In(kLsr) & 0x1E, 0);
  EXPECT_EQ(In(kRbr), 0x00);  // the holding register keeps the newest byte
}

TEST_F(UartTest, BackpressureDropsCtsHoldsThrAndTakesAFullFifoWithoutLoss) {
  Out(kFcr, 0x07);
  std::string sent;
  // Fill the socket until the line takes no more: THR stays full and CTS drops.
  while (In(kLsr) & kLsrThre) {
    for (int i = 0; i < 16; ++i) {
      char c = static_cast<char>('A' + sent.size() % 26);
      Out(kThr, static_cast<uint8_t>(c));
      sent += c;
    }
    machine.Idle();
    ASSERT_LT(sent.size(), 64u << 20);
  }
  EXPECT_EQ(In(kMsr) & (kMsrCts | 0x01), 0x01);  // CTS off, with its change bit
  // The caller drains; every byte written, the last FIFO load included, arrives in order.
  std::string got;
  for (int i = 0; i < 100000 && got.size() < sent.size(); ++i) {
    got += peer->ReadAvailable();
    machine.Idle();
  }
  EXPECT_EQ(got, sent);
  EXPECT_NE(In(kLsr) & kLsrThre, 0);
  EXPECT_NE(In(kMsr) & kMsrCts, 0);
}

TEST_F(UartTest, PacedLineSendsAtTheDivisorRate) {
  testkit::FakeClock ownClock;
  testkit::FakeWait ownWait{ownClock};
  Machine pc{ownClock, ownWait};
  testkit::SocketPairLine line = testkit::MakeSocketPairLine();
  pc.AttachLine(1, std::move(line.endpoint), UartKind::k16550A, true);
  auto& bus = pc.bus();
  bus.Out(0x2F8 + kLcr, 0x83);
  bus.Out(0x2F8 + kThr, 12);  // 9600 bps: 10 bits take 1041 us
  bus.Out(0x2F8 + kLcr, 0x03);
  bus.Out(0x2F8 + kFcr, 0x01);
  for (char c : std::string("0123456789")) bus.Out(0x2F8 + kThr, static_cast<uint8_t>(c));
  EXPECT_EQ(bus.In(0x2F8 + kLsr) & kLsrThre, 0);
  uint64_t start = ownClock.MicrosSinceMidnight();
  while (!(bus.In(0x2F8 + kLsr) & kLsrTemt)) pc.Idle();
  uint64_t took = ownClock.MicrosSinceMidnight() - start;
  EXPECT_GE(took, 9 * 1041u);
  EXPECT_LE(took, 11 * 1042u);
  EXPECT_EQ(line.peer->ReadExactly(10), "0123456789");
}

// A port wired a second time answers with its new UART only, and the idle call no longer
// reaches the old line (which is gone).
TEST(UartRewire, ASecondLineReplacesTheFirstWholly) {
  testkit::FakeClock ownClock;
  testkit::FakeWait ownWait{ownClock};
  Machine pc{ownClock, ownWait};
  pc.AttachLine(1, testkit::MakeSocketPairLine().endpoint, UartKind::k16550A);
  pc.AttachLine(1, testkit::MakeSocketPairLine().endpoint, UartKind::k8250);
  pc.Idle();
  pc.bus().Out(0x2F8 + kScr, 0xF0);
  EXPECT_EQ(pc.bus().In(0x2F8 + kScr), 0xFF) << "the 8250 has no scratch register";
}

}  // namespace
}  // namespace qv
