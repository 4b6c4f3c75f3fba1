/*
 * Exercises the opening, configuring and closing of serial ports through driverTable against a
 * simulated UART, interrupt controller and BIOS. A typical test attaches a UART, opens it, then
 * compares three views of the same fact: the port record, the UART registers read with In, and the
 * interrupt vector or mask. The outcome of a driver call is left in portStatus, so it is checked
 * before the next call that may set it. The uart:: tables and portRegistry are global, and UART
 * indexes count from 0 while registry entries and IRQ slots count from 1.
 */
#include "comm/uart_driver.h"

#include <gtest/gtest.h>

#include "support/exit_chain.h"
#include "support/memory.h"
#include "testkit/uart_fixture.h"

namespace qv {
namespace {

using testkit::UartTest;
constexpr uint16_t kCom1 = 0x3F8;

TEST_F(UartTest, OpenFailuresReleaseEverythingAndGiveTheirCodes) {
  Attach(0);
  struct Case {
    uint8_t comIndex;
    uint16_t inSize, outSize;
    // The last three rows let 0, 1 and 2 allocations through before one fails. With 2 allowed, the
    // record and the input ring exist when the output ring is refused, which is the case with the
    // most to release.
    unsigned failingAllocations, allocatedFirst;  // the record, the input ring, the output ring
    uint16_t status;
  } cases[] = {
      {0, 9, 5000, 0, 0, kPortBadSize},     {0, 5000, 65522, 0, 0, kPortBadSize}, {1, 5000, 5000, 0, 0, kPortNoUart},
      {8, 5000, 5000, 0, 0, kPortNoUart},   {0, 5000, 5000, 1, 0, kPortNoMemory}, {0, 5000, 5000, 2, 0, kPortNoMemory},
      {0, 5000, 5000, 3, 0, kPortNoMemory}, {0, 5000, 5000, 1, 1, kPortNoMemory}, {0, 5000, 5000, 1, 2, kPortNoMemory},
  };
  // Taken before any open, so the comparison in the loop shows that a failed open leaves no
  // handler behind.
  InterruptHandler vector = platform::serial().GetVector(0x0C);
  for (const Case& c : cases) {
    FailNextAllocations(c.failingAllocations, c.allocatedFirst);
    // A non-null start value makes the nullptr check below meaningful: it passes only if
    // OpenPortKeep itself clears the pointer. This address is no port record and must not be used
    // as one.
    PortRecord* port = reinterpret_cast<PortRecord*>(&portStatus);
    driverTable.OpenPortKeep(port, c.comIndex, c.inSize, c.outSize);
    // Drops failures that were not used up. If an open stopped at its first refusal with 3
    // ordered, the rest would otherwise hit later allocations.
    FailNextAllocations(0);
    EXPECT_EQ(portStatus, c.status) << int{c.comIndex} << " " << c.inSize << " " << c.outSize << " "
                                    << c.allocatedFirst;
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(portRegistry[1], nullptr);
    EXPECT_EQ(platform::serial().GetVector(0x0C), vector);
  }
  // The two ends of the accepted range; 9 and 65522 in the table above lie just outside it.
  for (uint16_t size : {uint16_t{10}, uint16_t{65521}}) {
    PortRecord* port = Open(0, size, size);
    ASSERT_NE(port, nullptr) << size;
    EXPECT_EQ(port->inSize, size);
    EXPECT_EQ(port->outEnd - port->outBuffer, size);
    driverTable.ClosePort(port);
  }
}

TEST_F(UartTest, OpenKeepsTheLineAndTakesThePortOver) {
  Attach(0);
  // Bit 7 of line control turns the first two registers into the low and high divisor bytes. The
  // divisor 12 means 115200 / 12 = 9600 baud.
  Out(kCom1 + 3, 0x80);
  Out(kCom1, 12);  // 9600
  Out(kCom1 + 1, 0);
  // 0x1A is 0x02 for 7 data bits, 0x08 for parity on and 0x10 for even. With bit 7 clear, it also
  // turns the first two registers back into data and interrupt enable.
  Out(kCom1 + 3, 0x1A);  // 7 data bits, even parity
  InterruptHandler found = platform::serial().GetVector(0x0C);
  PortRecord* port = Open(0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baseAddress, kCom1);
  EXPECT_EQ(port->irqNumber, 4);
  EXPECT_EQ(port->vectorNumber, 0x0C);
  EXPECT_EQ(port->registryIndex, 1);
  EXPECT_EQ(port->irqSlot, 1);
  EXPECT_EQ(portRegistry[1], port);
  EXPECT_EQ(port->options, 0x0077);
  EXPECT_EQ(port->baudRate, 9600);
  EXPECT_EQ(port->parity, 2);
  EXPECT_EQ(port->dataBits, 7);
  EXPECT_EQ(port->stopBits, 1);
  EXPECT_EQ(Divisor(kCom1), 12);
  EXPECT_EQ(In(kCom1 + 3), 0x1A);
  // Received data, line status and modem status interrupts are on; the transmitter interrupt,
  // 0x02, stays off while there is nothing to send.
  EXPECT_EQ(In(kCom1 + 1), 0x0D);
  EXPECT_EQ(In(kCom1 + 4), 0x0B) << "DTR and RTS as the host left them, OUT2 on";
  EXPECT_EQ(In(0x21) & 0x10, 0) << "IRQ 4 unmasked";
  EXPECT_EQ(platform::serial().GetVector(0x0C), uart::InterruptEntry(1));
  EXPECT_EQ(port->savedState.vector, found);
  EXPECT_TRUE(port->directBufferAccess);
  EXPECT_TRUE(port->outputBuffered);
}

TEST_F(UartTest, NinthPortFindsNoSlot) {
  Attach(0);
  std::array<PortRecord*, 8> open{};
  // The eight opens share the one attached UART, so what runs out is the table of entries and not
  // the hardware.
  for (PortRecord*& port : open) port = Open(0, 100, 100);
  PortRecord* ninth = nullptr;
  driverTable.OpenPortKeep(ninth, 0, 100, 100);
  EXPECT_EQ(portStatus, kPortNoFreeEntry);
  EXPECT_EQ(ninth, nullptr);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(portRegistry[i + 1], open[i]);
    EXPECT_EQ(open[i]->irqSlot, i + 1);
  }
  EXPECT_EQ(portRegistry[9], nullptr);
  // open[3] holds entry 4, since entries count from 1. Freeing one in the middle shows that the
  // next open fills the gap.
  driverTable.ClosePort(open[3]);
  PortRecord* again = Open(0, 100, 100);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->registryIndex, 4) << "the freed entry and slot are taken again";
  EXPECT_EQ(again->irqSlot, 4);
}

TEST_F(UartTest, SetLineDivisorsAndFraming) {
  Attach(0);
  PortRecord* port = Open(0);
  // The divisor is 115200 / baud with the fraction dropped: 50000 gives 2.304 and so 2, 57601
  // gives 1.99998 and so 1. The record keeps the rate that was asked for, not the rate the divisor
  // really yields.
  struct Case {
    int32_t baud;
    uint16_t divisor;
  } cases[] = {{300, 0x0180}, {115200, 1}, {50000, 2}, {57601, 1}, {10, 11520}, {2400, 48}};
  for (const Case& c : cases) {
    driverTable.SetLine(port, c.baud, 1, 8, 2);
    EXPECT_EQ(portStatus, kPortOk);
    EXPECT_EQ(Divisor(kCom1), c.divisor) << c.baud;
    EXPECT_EQ(port->baudRate, c.baud);
    EXPECT_EQ(In(kCom1 + 3), 0x0F) << "odd parity, 8 data bits, 2 stop bits";
  }
  // Relies on the last row above, which left 2400 baud and divisor 48. Parity 3 with 5 data bits
  // and 1 stop bit gives 0x08 + 0x20 = 0x28.
  driverTable.SetLine(port, 0, 3, 5, 1);
  EXPECT_EQ(Divisor(kCom1), 48) << "baud 0 keeps the rate";
  EXPECT_EQ(In(kCom1 + 3), 0x28);
  EXPECT_EQ(port->baudRate, 2400);
  // 9 and 115201 are the nearest rates outside the accepted range. A refused call must leave both
  // the divisor and the framing untouched.
  for (int32_t baud : {9, 115201, -300}) {
    driverTable.SetLine(port, baud, 0, 8, 1);
    EXPECT_EQ(portStatus, 18903) << baud;
    EXPECT_EQ(Divisor(kCom1), 48);
    EXPECT_EQ(In(kCom1 + 3), 0x28);
  }
  // 9600 is a valid rate and would give divisor 12; finding 48 afterwards shows that the parity is
  // checked before anything is written.
  driverTable.SetLine(port, 9600, 5, 8, 1);
  EXPECT_EQ(portStatus, 18904) << "no line-control bits for parity 5";
  EXPECT_EQ(Divisor(kCom1), 48);
}

TEST_F(UartTest, GetLineFromTheHardware) {
  Attach(0);
  PortRecord* port = Open(0);
  // Divisor 0 counts as 115200, and 7 gives 16457.14, cut to 16457. Line controls 0x13 and 0x25
  // have parity-select bits set without the enable bit 0x08, so their parity reads as 0.
  struct Case {
    uint16_t divisor;
    uint8_t lineControl;
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
  } cases[] = {
      {0, 0x1B, 115200, 2, 8, 1}, {384, 0x0B, 300, 1, 8, 1},  {3, 0x2E, 38400, 3, 7, 2},
      {7, 0x38, 16457, 4, 5, 1},  {1, 0x13, 115200, 0, 8, 1}, {12, 0x25, 9600, 0, 6, 2},
  };
  for (const Case& c : cases) {
    Out(kCom1 + 3, 0x80);
    Out(kCom1, static_cast<uint8_t>(c.divisor & 0xFF));
    Out(kCom1 + 1, static_cast<uint8_t>(c.divisor >> 8));
    Out(kCom1 + 3, c.lineControl);
    int32_t baud = 0;
    // No row expects parity 9 or zero data and stop bits, so an output that GetLine failed to fill
    // would show.
    uint8_t parity = 9, dataBits = 0, stopBits = 0;
    driverTable.GetLine(port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, c.baud) << c.divisor;
    EXPECT_EQ(parity, c.parity) << std::hex << int{c.lineControl};
    EXPECT_EQ(dataBits, c.dataBits);
    EXPECT_EQ(stopBits, c.stopBits);
    EXPECT_EQ(In(kCom1 + 3), c.lineControl) << "line control put back";
    // With false as the last argument the values come from the record, which the call with true
    // has just updated.
    int32_t kept = 0;
    driverTable.GetLine(port, kept, parity, dataBits, stopBits, false);
    EXPECT_EQ(kept, c.baud) << "stored in the record";
  }
}

TEST_F(UartTest, SetUartResources) {
  // A zero argument means "keep or derive". IRQ 5 alone gives vector 0x08 + 5 = 0x0D, IRQ 10 gives
  // 0x70 + 2 = 0x72, and a vector alone gives its IRQ the same way back. Index 2 or 3 also moves
  // com34Selection to 3, even when the other arguments are zero.
  struct Case {
    uint8_t comIndex;
    uint16_t base;
    uint8_t irq, vector;
    uint16_t wantBase;
    uint8_t wantIrq, wantVector, wantSelection;
  } cases[] = {
      {1, 0, 5, 0, 0x2F8, 5, 0x0D, 2},        {1, 0, 10, 0, 0x2F8, 10, 0x72, 2},
      {1, 0, 0, 0x0C, 0x2F8, 4, 0x0C, 2},     {1, 0, 0, 0x73, 0x2F8, 11, 0x73, 2},
      {1, 0x2E0, 7, 0x0F, 0x2E0, 7, 0x0F, 2}, {2, 0x2E8, 5, 0x0D, 0x2E8, 5, 0x0D, 3},
      {3, 0, 0, 0, 0x2E8, 3, 0x0B, 3},
  };
  for (const Case& c : cases) {
    // The call changes these globals, so each row sets them afresh. Without that, the selection 3
    // left by the row for index 2 would make the last row pass whatever the call did.
    uart::uartBaseTable[c.comIndex] = Machine::StandardBase(c.comIndex);
    uart::uartIrqTable[c.comIndex] = c.comIndex == 2 ? 4 : 3;
    uart::uartVectorTable[c.comIndex] = c.comIndex == 2 ? 0x0C : 0x0B;
    uart::com34Selection = 2;
    driverTable.SetUartResources(c.comIndex, c.base, c.irq, c.vector);
    EXPECT_EQ(portStatus, kPortOk);
    EXPECT_EQ(uart::uartBaseTable[c.comIndex], c.wantBase);
    EXPECT_EQ(uart::uartIrqTable[c.comIndex], c.wantIrq) << int{c.irq} << "/" << int{c.vector};
    EXPECT_EQ(uart::uartVectorTable[c.comIndex], c.wantVector) << int{c.irq} << "/" << int{c.vector};
    EXPECT_EQ(uart::com34Selection, c.wantSelection);
  }
  driverTable.SetUartResources(8, 0x100, 5, 0);
  EXPECT_EQ(portStatus, kPortBadArgument) << "no ninth table entry";
}

// A BIOS that reports a PS/2.
class Ps2Bios : public Bios {
 public:
  // Keeps a reference, so the wrapped BIOS must outlive this object.
  explicit Ps2Bios(Bios& real) : real_(real) {}
  uint32_t TickCount() override { return real_.TickCount(); }
  uint8_t ModelByte() override { return 0xFC; }
  // Model 0xFC is shared with the AT; together with submodel 0x04 it stands for a PS/2.
  bool SystemConfiguration(uint8_t& model, uint8_t& submodel, uint8_t& feature1) override {
    model = 0xFC;
    submodel = 0x04;
    feature1 = 0;
    return true;
  }
  void IdleInt15() override { real_.IdleInt15(); }
  void IdleInt2F() override { real_.IdleInt2F(); }

 private:
  Bios& real_;
};

TEST_F(UartTest, Com3ResourcesFollowTheSelection) {
  Attach(2);  // a UART at the AT address 0x3E8 only
  Ps2Bios ps2(bios());
  // Selection 0 takes the PS/2 address 0x3220 and selection 1 the AT address 0x3E8, whatever the
  // machine; 2 lets the BIOS decide; 3 and above leave the tables alone. As the UART sits at
  // 0x3E8, a row that ends at 0x3220 finds none.
  struct Case {
    uint8_t selection;
    bool ps2Machine;
    uint16_t base;
    uint8_t irq, vector;
    uint16_t status;
  } cases[] = {
      {0, false, 0x3220, 3, 0x0B, kPortNoUart}, {1, true, 0x3E8, 4, 0x0C, kPortOk}, {2, false, 0x3E8, 4, 0x0C, kPortOk},
      {2, true, 0x3220, 3, 0x0B, kPortNoUart},  {3, true, 0x3E8, 5, 0x0D, kPortOk}, {7, false, 0x3E8, 5, 0x0D, kPortOk},
  };
  for (const Case& c : cases) {
    // An open with a selection below 3 rewrites the tables, so they start from the same values in
    // each row.
    uart::uartBaseTable[2] = 0x3E8;
    uart::uartIrqTable[2] = 5;  // what selection 3 and above keep
    uart::uartVectorTable[2] = 0x0D;
    uart::com34Selection = c.selection;
    Platform platform = platform_;
    if (c.ps2Machine) platform.bios = &ps2;
    InstallPlatform(platform);
    PortRecord* port = nullptr;
    driverTable.OpenPortKeep(port, 2, 100, 100);
    EXPECT_EQ(portStatus, c.status) << int{c.selection} << " " << c.ps2Machine;
    EXPECT_EQ(uart::uartBaseTable[2], c.base) << int{c.selection} << " " << c.ps2Machine;
    EXPECT_EQ(uart::uartIrqTable[2], c.irq);
    EXPECT_EQ(uart::uartVectorTable[2], c.vector);
    if (port != nullptr) {
      EXPECT_EQ(port->baseAddress, c.base);
      EXPECT_EQ(port->vectorNumber, c.vector);
      driverTable.ClosePort(port);
    }
    // Puts the fixture's platform back before the next row, and before ps2, a local object, goes
    // out of scope.
    InstallPlatform(platform_);
  }
}

TEST_F(UartTest, ClassifyUartByKindAndFifoState) {
  struct Case {
    UartKind kind;
    bool fifosOn;  // and after
  } cases[] = {
      {UartKind::k8250, false},   {UartKind::k16450, false}, {UartKind::k16550, false},
      {UartKind::k16550A, false}, {UartKind::k16550A, true},
  };
  for (int i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    Attach(i, c.kind);
    uint16_t base = Machine::StandardBase(i);
    const char* name = uart::kUartKindNames[static_cast<int>(c.kind)];
    if (c.fifosOn) uart::SetFifo(base, true, 4);
    // The FIFO state is read after the classification, so the two 16550A rows show that probing
    // leaves the FIFOs off or on as they were.
    EXPECT_EQ(uart::ClassifyUart(base, true), c.kind) << name;
    EXPECT_EQ(uart::FifoEnabled(base), c.fifosOn) << name;
  }
  EXPECT_EQ(uart::ClassifyUart(Machine::StandardBase(5), true), UartKind::kNone);
}

// The rows differ by single option bits. Without 0x10 the divisor stays at the 48 set here instead
// of going back to 1; with 0x20 all modem outputs end up off, and without it DTR and RTS stay on.
TEST_F(UartTest, CloseWithAndWithoutItsOptions) {
  struct Case {
    uint16_t options;
    uint8_t modemControl;
    uint16_t divisor;
    bool callUp;
  } cases[] = {
      {0x0077, 0x00, 1, false},  // restore, then every output off
      {0x0057, 0x03, 1, true},   // the registers as found: DTR, RTS, OUT2 off
      {0x0047, 0x03, 48, true},  // only OUT2 off; the line as the door left it
      {0x0067, 0x00, 48, false},
  };
  for (uint8_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    int caller = Attach(i);
    uint16_t base = uart::uartBaseTable[i];
    uint8_t vector = uart::uartVectorTable[i];
    InterruptHandler found = platform::serial().GetVector(vector);
    PortRecord* port = Open(i);
    ASSERT_NE(port, nullptr);
    // Moves the divisor from 1 to 48, so that its value after the close tells a restored line from
    // one left as it was.
    driverTable.SetLine(port, 2400, 0, 8, 1);
    port->options = c.options;
    driverTable.ClosePort(port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(portRegistry[1], nullptr);
    EXPECT_EQ(In(base + 4), c.modemControl) << std::hex << c.options;
    EXPECT_EQ(Divisor(base), c.divisor) << std::hex << c.options;
    EXPECT_EQ(platform::serial().GetVector(vector), found) << "the vector goes back";
    EXPECT_EQ(In(base + 1), 0) << "interrupts off";
    EXPECT_NE(In(0x21) & (1 << uart::uartIrqTable[i]), 0) << "the IRQ masked again";
    char byte;
    // recv gives 0 once the other end has closed the connection and -1 when the call is up with
    // nothing to read, hence the test for "not 0".
    ssize_t got = ::recv(caller, &byte, 1, MSG_DONTWAIT);
    EXPECT_EQ(got != 0, c.callUp) << "DTR off ends the call on a socket";
  }
}

TEST_F(UartTest, CloseAllPortsClosesWhatIsStillOpen) {
  Attach(0);
  Attach(1);
  // The exit chain is emptied before the two init calls, so the run below starts from a known
  // chain.
  ResetExitChain();
  InitDriverLayer();
  uart::InitUartDriver();
  InterruptHandler com1 = platform::serial().GetVector(0x0C);
  InterruptHandler com2 = platform::serial().GetVector(0x0B);
  Open(0);
  PortRecord* second = Open(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->registryIndex, 2);
  // Nothing here calls ClosePort: the program does no work, and the ports have to be closed by
  // what runs when it ends.
  EXPECT_EQ(RunProgram([] { return 0; }), 0);
  for (PortRecord* entry : portRegistry) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(platform::serial().GetVector(0x0C), com1);
  EXPECT_EQ(platform::serial().GetVector(0x0B), com2);
  EXPECT_NE(In(0x21) & 0x18, 0x00);
}

TEST_F(UartTest, OpenPortSetsLineOptionsAndOutputsOrGivesEverythingBack) {
  Attach(0);
  InterruptHandler found = platform::serial().GetVector(0x0C);
  PortRecord* port = nullptr;
  // 9 baud is refused only after a UART has been found, so the record, the registry entry and the
  // vector must all be given back.
  driverTable.OpenPort(port, 0, 9, 0, 8, 1, 100, 100, 0x0077);
  EXPECT_EQ(portStatus, 18903);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(portRegistry[1], nullptr);
  EXPECT_EQ(platform::serial().GetVector(0x0C), found);
  // Option bit 0x40 decides whether the open raises DTR and RTS: 0x0B with it, 0x08 (OUT2 alone)
  // without.
  struct Case {
    uint16_t options;
    uint8_t modemControl;
  } cases[] = {{0x0077, 0x0B}, {0x0037, 0x08}};
  for (const Case& c : cases) {
    driverTable.OpenPort(port, 0, 19200, 2, 7, 2, 100, 100, c.options);
    ASSERT_EQ(portStatus, kPortOk);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->irqSlot, 1) << "the failed open gave its slot back";
    EXPECT_EQ(port->options, c.options);
    EXPECT_EQ(In(kCom1 + 4), c.modemControl);
    EXPECT_EQ(Divisor(kCom1), 6);
    EXPECT_EQ(In(kCom1 + 3), 0x1E);
    driverTable.ClosePort(port);
  }
}

TEST_F(UartTest, IrqOnTheSecondaryController) {
  int caller = Attach(0, UartKind::k16550A, 0, 10);
  // Must come before Open, which takes the IRQ and the vector from the tables. The vector 0 is
  // derived from IRQ 10 as 0x72.
  driverTable.SetUartResources(0, 0, 10, 0);
  PortRecord* port = Open(0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->vectorNumber, 0x72);
  EXPECT_TRUE(HasOptions(port, kOptionSecondaryController));
  ClearOptions(port, 0xFFFF);
  EXPECT_TRUE(HasOptions(port, kOptionSecondaryController)) << "protected";
  // The second controller holds IRQ 8 to 15, so IRQ 10 is its bit 2. It reaches the processor
  // through IRQ 2 of the first, whose mask bit has to be clear as well.
  EXPECT_EQ(In(0xA1) & 0x04, 0) << "IRQ 10 unmasked";
  EXPECT_EQ(In(0x21) & 0x04, 0) << "the cascade unmasked";
  // Traffic in both directions takes several interrupts; if one were not ended on either
  // controller, the later ones would stay blocked.
  CallerWrite(caller, "hi");
  AwaitInput(port, 2);
  driverTable.PutByte(port, 'o');
  driverTable.PutByte(port, 'k');
  EXPECT_EQ(CallerRead(caller, 2), "ok") << "each interrupt ended on both controllers";
  driverTable.ClosePort(port);
  EXPECT_NE(In(0xA1) & 0x04, 0);
}

TEST_F(UartTest, SuspendAndResumeAroundAShell) {
  Attach(0);
  PortRecord* port = Open(0);
  InterruptHandler found = port->savedState.vector;
  UartState shell;
  // The state is saved while the port is still active, because deactivating clears the interrupt
  // enables and OUT2. Resuming goes the other way: registers first, then the vector and
  // interrupts.
  driverTable.SavePortState(port, shell);
  driverTable.DeactivatePort(port, true);
  EXPECT_EQ(platform::serial().GetVector(0x0C), found);
  EXPECT_EQ(In(kCom1 + 1), 0);
  EXPECT_EQ(In(kCom1 + 4) & 0x08, 0);
  driverTable.RestorePortState(port, shell);
  driverTable.ActivatePort(port, true);
  EXPECT_EQ(platform::serial().GetVector(0x0C), uart::InterruptEntry(1));
  EXPECT_EQ(In(kCom1 + 1), 0x0D);
  EXPECT_EQ(In(kCom1 + 4), 0x0B);
}

}  // namespace
}  // namespace qv
