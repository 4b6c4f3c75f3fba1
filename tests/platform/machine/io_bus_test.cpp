#include "platform/machine/io_bus.h"

#include <string>
#include <vector>

#include "platform/machine/uart.h"
#include "testkit/serial_fixture.h"

namespace qv {
namespace {
using namespace uart;

// The test's interrupt handler plays a driver's: it records what it found and does what the
// test asks of it.
struct HandlerLog {
  IoBus* bus = nullptr;
  uint16_t base = 0x3F8;
  bool secondary = false;   // IRQ 8-15: end of interrupt to both controllers
  bool loopOnIir = true;    // serve until IIR says nothing is pending
  bool rewriteIer = false;  // IER 0 and back before returning, for a fresh edge
  bool endOfInterrupt = true;
  void (*during)() = nullptr;  // runs once, in the first call, after the first IIR read
  std::vector<uint8_t> causes;
  std::string received;
  int calls = 0;
  bool flagInside = true;
};
HandlerLog* log_ = nullptr;

void TestHandler() {
  HandlerLog& h = *log_;
  ++h.calls;
  h.flagInside = h.bus->interruptFlag();
  for (;;) {
    uint8_t iir = h.bus->In(h.base + kIir);
    if (iir & 0x01) break;
    uint8_t cause = iir & 0x0F;
    h.causes.push_back(cause);
    if (h.during) {
      auto during = h.during;
      h.during = nullptr;
      during();
    }
    if (cause == kIirRdi || cause == kIirRxTimeout) {
      while (h.bus->In(h.base + kLsr) & kLsrDr) h.received += static_cast<char>(h.bus->In(h.base + kRbr));
    } else if (cause == kIirThri) {
      h.bus->Out(h.base + kIer, h.bus->In(h.base + kIer) & ~kIerThri);
    } else if (cause == kIirMsi) {
      h.bus->In(h.base + kMsr);
    } else {
      h.bus->In(h.base + kLsr);
    }
    if (!h.loopOnIir) break;
  }
  if (h.endOfInterrupt) {
    if (h.secondary) h.bus->Out(pic::kSecondaryCommand, pic::kEoi);
    h.bus->Out(pic::kPrimaryCommand, pic::kEoi);
  }
  if (h.rewriteIer) {
    uint8_t ier = h.bus->In(h.base + kIer);
    h.bus->Out(h.base + kIer, 0);
    h.bus->Out(h.base + kIer, ier);
  }
}

class IoBusTest : public testkit::SerialFixture {
 protected:
  void SetUp() override {
    Attach();
    log_ = &log;
    log.bus = &machine.bus();
  }
  void TearDown() override { log_ = nullptr; }
  // Driver start: handler at vector 0Ch, IRQ 4 unmasked, OUT2 on, the given interrupt enable.
  void Activate(uint8_t ier, uint8_t mcr = kMcrDtr | kMcrRts | kMcrOut2) {
    IoBus& bus = machine.bus();
    bus.SetVector(0x0C, TestHandler);
    bus.Out(0x21, bus.In(0x21) & ~0x10);
    Out(kMcr, mcr);
    Out(kIer, ier);
  }
  // Another UART of the machine, at base on IRQ irq, for the test handler to serve; returns the
  // caller's end of its line.
  std::unique_ptr<testkit::LinePeer> AttachAt(int comIndex, uint16_t base, int irq) {
    testkit::SocketPairLine line = testkit::MakeSocketPairLine();
    machine.AttachLine(comIndex, std::move(line.endpoint), UartKind::k16550A, false, base, irq);
    log.base = base;
    return std::move(line.peer);
  }
  HandlerLog log;
};

TEST_F(IoBusTest, HandlerRunsOnlyWithTheFlagSetTheIrqUnmaskedAndOut2On) {
  struct Case {
    bool flag;
    bool masked;
    bool out2;
    int calls;
  };
  const Case cases[] = {
      {true, false, true, 1}, {false, false, true, 0}, {true, true, true, 0}, {true, false, false, 0}};
  for (const Case& c : cases) {
    testkit::FakeClock ownClock;
    testkit::FakeWait ownWait{ownClock};
    Machine pc{ownClock, ownWait};
    testkit::SocketPairLine line = testkit::MakeSocketPairLine();
    pc.AttachLine(0, std::move(line.endpoint));
    HandlerLog h;
    h.bus = &pc.bus();
    log_ = &h;
    IoBus& bus = pc.bus();
    bus.SetVector(0x0C, TestHandler);
    bus.Out(0x21, c.masked ? 0xFF : 0xEF);
    bus.Out(0x3F8 + kMcr, c.out2 ? 0x0B : 0x03);
    bool was = bus.SaveAndDisableInterrupts();
    if (c.flag) bus.RestoreInterrupts(was);
    line.peer->Send("k");
    bus.Out(0x3F8 + kIer, kIerRdi);
    pc.Idle();
    EXPECT_EQ(h.calls, c.calls) << c.flag << c.masked << c.out2;
    if (c.calls) {
      EXPECT_EQ(h.received, "k");
      EXPECT_FALSE(h.flagInside);
      EXPECT_TRUE(bus.interruptFlag());
    }
  }
}

TEST_F(IoBusTest, NothingIsDeliveredInsideADisabledSectionAndTheRequestWaits) {
  Activate(kIerRdi);
  bool was = machine.bus().SaveAndDisableInterrupts();
  Arrive("abc");
  In(kLsr);
  Out(kScr, 1);
  EXPECT_EQ(log.calls, 0);
  machine.bus().RestoreInterrupts(was);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.received, "abc");
}

TEST_F(IoBusTest, ACauseArrivingDuringTheHandlerIsSeenInTheLoopOrAfterAFreshEdge) {
  // In loopback the handler makes a modem status change while it serves received data: the
  // IRQ line never falls, so there is no new edge unless the handler loops on IIR or rewrites
  // IER (or the driver does later).
  struct Case {
    bool loopOnIir;
    bool rewriteIer;
    int calls;          // after the byte arrives
    bool modemPending;  // the change still waits afterwards
  };
  const Case cases[] = {{false, false, 1, true}, {true, false, 1, false}, {false, true, 2, false}};
  for (const Case& c : cases) {
    HandlerLog h;
    h.bus = &machine.bus();
    h.loopOnIir = c.loopOnIir;
    h.rewriteIer = c.rewriteIer;
    h.during = [] { log_->bus->Out(0x3F8 + kMcr, kMcrLoop | kMcrOut2 | kMcrRts); };  // DTR off: DSR changes
    log_ = &h;
    Activate(kIerRdi | kIerMsi, kMcrLoop | kMcrOut2 | kMcrDtr | kMcrRts);
    In(kMsr);
    Out(kThr, 'a');
    EXPECT_EQ(h.calls, c.calls) << c.loopOnIir << c.rewriteIer;
    EXPECT_EQ(h.received, "a");
    EXPECT_EQ(In(kIir) == kIirMsi, c.modemPending) << c.loopOnIir << c.rewriteIer;
    if (c.modemPending) {
      machine.Idle();
      EXPECT_EQ(h.calls, 1) << "no edge, no interrupt";
      Out(kIer, 0);
      Out(kIer, kIerRdi | kIerMsi);
      EXPECT_EQ(h.calls, 2);
      EXPECT_EQ(In(kIir), kIirNoInt);
    }
    Out(kIer, 0);
    Out(kMcr, kMcrDtr | kMcrRts);
    In(kMsr);  // leaving loopback changed the inputs back
  }
}

TEST_F(IoBusTest, AHandlerThatLoopsOnIirLosesNothing) {
  log.rewriteIer = true;
  Activate(0x0F);
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += static_cast<char>('a' + i % 26);
  Out(kFcr, 0xC7);
  Arrive(sent);
  EXPECT_EQ(log.received, sent);
  EXPECT_EQ(In(kIir) & 0x0F, kIirNoInt);
}

TEST_F(IoBusTest, WithoutEndOfInterruptTheIrqIsHeldOff) {
  log.endOfInterrupt = false;
  Activate(kIerRdi);
  Arrive("a");
  EXPECT_EQ(log.calls, 1);
  Arrive("b");
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(machine.bus().In(0x20) & 0x10, 0x10);  // requested, waiting behind in-service
  machine.bus().Out(0x20, 0x20);
  EXPECT_EQ(log.calls, 2);
  EXPECT_EQ(log.received, "ab");
}

TEST_F(IoBusTest, AnIrqOnTheSecondaryComesThroughTheCascade) {
  std::unique_ptr<testkit::LinePeer> caller = AttachAt(3, 0x2E8, 10);
  IoBus& bus = machine.bus();
  HandlerLog& h = log;
  h.secondary = true;
  bus.SetVector(0x72, TestHandler);
  bus.Out(0xA1, bus.In(0xA1) & ~0x04);
  bus.Out(0x21, bus.In(0x21) | 0x04);  // cascade masked: nothing yet
  bus.Out(0x2E8 + kMcr, 0x0B);
  bus.Out(0x2E8 + kIer, kIerRdi);
  caller->Send("s");
  machine.Idle();
  EXPECT_EQ(h.calls, 0);
  bus.Out(0x21, bus.In(0x21) & ~0x04);
  EXPECT_EQ(h.calls, 1);
  EXPECT_EQ(h.received, "s");
  caller->Send("t");
  machine.Idle();
  EXPECT_EQ(h.calls, 2);  // both controllers got their end of interrupt
}

TEST_F(IoBusTest, IrqTwoOfTheBusReachesInterrupt0AhThroughIrqNine) {
  std::unique_ptr<testkit::LinePeer> caller = AttachAt(1, 0x2F8, 2);
  IoBus& bus = machine.bus();
  HandlerLog& h = log;
  bus.SetVector(0x0A, TestHandler);  // a driver for IRQ 2 ends the interrupt at 20h only
  bus.Out(0x2F8 + kMcr, 0x0B);
  bus.Out(0x2F8 + kIer, kIerRdi);
  for (const char* bytes : {"a", "b"}) {
    caller->Send(bytes);
    machine.Idle();
  }
  EXPECT_EQ(h.calls, 2);
  EXPECT_EQ(h.received, "ab");
}

TEST_F(IoBusTest, AnIrqWithNoHandlerIsMaskedByTheDefaultOne) {
  machine.bus().Out(0x21, 0xEF);
  Out(kMcr, 0x0B);
  Out(kIer, kIerThri);
  EXPECT_EQ(machine.bus().In(0x21) & 0x10, 0x10);
  EXPECT_EQ(machine.bus().In(0x20) & 0x10, 0);
}

}  // namespace
}  // namespace qv
