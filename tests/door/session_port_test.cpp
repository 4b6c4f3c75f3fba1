/*
 * Checks how OpenSessionPort turns the drop file's port number and driver, together with the
 * host's IRQ and base address, into an open port with a modem. The fixture attaches a memory line
 * as COM1 and clears the state the drivers share; a test fills in the records, calls Open and
 * looks at the port record, the driver table or the screen. Open goes through RunProgram, so a
 * failed open is seen as an exit code. The later tests suspend and resume the open port and follow
 * bytes through it.
 */
#include "door/session_port.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "comm/driver_defaults.h"
#include "comm/fossil_driver.h"
#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "door/session.h"
#include "platform/machine/line.h"
#include "support/exit_chain.h"
#include "support/memory.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

// Values of the drop file's portDriver byte, by which the open chooses its driver.
constexpr uint8_t kFossil = 3;
constexpr uint8_t kUart = 0;

class SessionPortTest : public ::testing::Test {
 protected:
  // The registry, the exit chain, the driver's slots and the session are global, so they are
  // cleared here or a test would start with what the one before it left.
  SessionPortTest() {
    // Index 0 is COM1. No other port has a line unless a test attaches one.
    endpoint = testkit::AttachMemoryLine(tm.machine, 0);
    line = tm.machine.line(0);
    ResetExitChain();
    InitMemoryPolicy();
    portRegistry.fill(nullptr);
    uart::InitUartDriver();  // its interrupt slots all free
    doorSession = DoorSession{};
    doorSession.localMode = false;
    sessionModem = nullptr;
  }
  ~SessionPortTest() override {
    // A port still open is closed before the UART tables go back, while they are those it was
    // opened with.
    if (doorSession.port != nullptr) driverTable.ClosePort(doorSession.port);
    if (sessionModem != nullptr) ReleaseModem(sessionModem);
    ResetExitChain();
    // The UART driver's tables are for the rest of a run; each test is a run of its own.
    uart::uartBaseTable = bases_;
    uart::uartIrqTable = irqs_;
    uart::uartVectorTable = vectors_;
    uart::com34Selection = com34Selection_;
  }
  void HostResources(uint8_t irq, uint16_t base) {
    SetRecordU8(doorSession.hostConfig.bytes, FieldOffset(kHostConfigFields, "portIrq"), irq);
    SetRecordU16(doorSession.hostConfig.bytes, FieldOffset(kHostConfigFields, "portBase"), base);
  }

  void DropFile(uint8_t comPort, uint8_t portDriver) {
    SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "comPort"), comPort);
    SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "portDriver"), portDriver);
  }
  // Runs the open as the program would: a failure ends it through the exit chain.
  int Open() {
    // Returns 0 when the port is open; otherwise the code with which the failed open ended the
    // program.
    return RunProgram([] {
      OpenSessionPort();
      return 0;
    });
  }
  std::string ScreenRow(int row) {
    std::string text;
    for (int column = 0; column < TextScreen::kColumns; ++column)
      text += static_cast<char>(tm.machine.screen().CellAt(column, row).character);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  testkit::TestMachine tm;
  // These copies are taken as the members are built, before the constructor's body runs the driver
  // set-up, so they hold the tables as they were before the test.
  std::array<uint16_t, 8> bases_ = uart::uartBaseTable;
  std::array<uint8_t, 8> irqs_ = uart::uartIrqTable;
  std::array<uint8_t, 8> vectors_ = uart::uartVectorTable;
  uint8_t com34Selection_ = uart::com34Selection;
  testkit::MemoryEndpoint* endpoint = nullptr;
  Line* line = nullptr;
};

TEST_F(SessionPortTest, FossilPortIsOpenedAndSetUp) {
  DropFile(1, kFossil);
  EXPECT_EQ(Open(), 0);
  PortRecord* port = doorSession.port;
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->comIndex, 0);
  EXPECT_EQ(port->registryIndex, 9);
  EXPECT_EQ(port->options, 0xA057);
  EXPECT_EQ(port->modemControl, 0x03);
  EXPECT_EQ(port->hwFlowOutputs, 1);
  ASSERT_NE(sessionModem, nullptr);
  EXPECT_EQ(sessionModem->port, port);
  // The open also switches the shared driver table, so later calls through driverTable reach the
  // FOSSIL functions.
  EXPECT_EQ(driverTable.PutByte, fossil::kFossilOperations.PutByte);
  EXPECT_TRUE(endpoint->opened);
  // Both outputs of the line are up, in step with the two low bits of modemControl 0x03.
  EXPECT_EQ(endpoint->outputs.back(), std::make_pair(true, true));

  // The caller's bytes and the door's go through the resident driver.
  endpoint->toRead = "k";
  // Idle lets the machine move bytes between the endpoint and the driver: the received byte is not
  // ready before it, nor is a sent one at the endpoint.
  tm.machine.Idle();
  ASSERT_TRUE(driverTable.ByteReady(port));
  uint8_t b = 0;
  driverTable.GetByte(port, b);
  EXPECT_EQ(b, 'k');
  driverTable.PutByte(port, 'x');
  tm.machine.Idle();
  EXPECT_EQ(endpoint->sent, "x");
}

TEST_F(SessionPortTest, UartPortIsOpenedWithItsLineKeptAndSetUp) {
  // The fixture attached only COM1, so COM2 needs a line of its own here.
  testkit::AttachMemoryLine(tm.machine, 1);
  DropFile(2, kUart);
  // Differs on purpose from the speed expected below, to show that the open keeps the UART's rate
  // and does not take this one.
  SetRecordS32(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "connectBaudRate"), 2400);
  EXPECT_EQ(Open(), 0);
  PortRecord* port = doorSession.port;
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baseAddress, 0x2F8);
  EXPECT_EQ(port->irqNumber, 3);
  // The vector follows from the IRQ: hardware interrupts 0 to 7 of a PC start at vector 8, so IRQ
  // 3 gives 0x0B and IRQ 5 gives 0x0D.
  EXPECT_EQ(port->vectorNumber, 0x0B);
  EXPECT_EQ(port->inSize, 5000);
  EXPECT_EQ(port->outSize, 5000);
  EXPECT_EQ(port->options, 0x0057);
  // Only the two low bits are compared; the others are left open.
  EXPECT_EQ(port->modemControl & 0x03, 0x03);
  // Flow control works on the input buffer of 5000 bytes: the full mark lies at 80 percent of it,
  // the resume mark at 10.
  EXPECT_EQ(port->hwFullMark, 4000);
  EXPECT_EQ(port->hwResumeMark, 500);
  EXPECT_EQ(port->baudRate, 115200);  // as the host left the UART, whatever the drop file says
  EXPECT_TRUE(uart::FifoEnabled(0x2F8)) << "a 16550A whose FIFOs the host left off runs with them on";
  EXPECT_EQ(driverTable.OpenPortKeep, uart::kUartOperations.OpenPortKeep);
  ASSERT_NE(sessionModem, nullptr);
}

TEST_F(SessionPortTest, ConfiguredResourcesTakeEffectOnlyBothTogether) {
  // The base address comes out the same in each case, so it is the IRQ and its vector that tell
  // whether the host's values were taken. An IRQ of 0 or a base of 0 means not configured, and
  // then the standard IRQ 3 stands.
  struct Case {
    uint8_t irq;
    uint16_t base;
    uint16_t wantBase;
    uint8_t wantIrq, wantVector;
  } cases[] = {
      {5, 0x2E8, 0x2E8, 5, 0x0D},
      {0, 0x2E8, 0x2E8, 3, 0x0B},  // the standard COM4 of an AT
      {5, 0, 0x2E8, 3, 0x0B},
  };
  // Index 3 is COM4; the line sits on IRQ 5, as the fully configured case names it.
  tm.machine.AttachLine(3, std::make_unique<testkit::MemoryEndpoint>(), UartKind::k16550A, false, 0x2E8, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    DropFile(4, kUart);
    HostResources(c.irq, c.base);
    // An assertion, since the checks below read through the port.
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(doorSession.port->baseAddress, c.wantBase);
    EXPECT_EQ(doorSession.port->irqNumber, c.wantIrq);
    EXPECT_EQ(doorSession.port->vectorNumber, c.wantVector);
    driverTable.ClosePort(doorSession.port);
    ReleaseModem(sessionModem);
    // Configured resources go into these shared tables, so without putting them back the first
    // case's IRQ 5 would still be there for the second.
    uart::uartBaseTable = bases_;
    uart::uartIrqTable = irqs_;
    uart::uartVectorTable = vectors_;
    uart::com34Selection = com34Selection_;
  }
}

TEST_F(SessionPortTest, OpenFailuresEndTheProgramWithTheirMessageAndCode) {
  // The exit code tells the cause: 134 when the FOSSIL open fails, 202 when the UART open fails,
  // and 99 when the port opened but nobody is on the line.
  struct Case {
    const char* what;
    uint8_t comPort, portDriver;
    bool resident, answers, checkCarrier;
    int exitCode;
    const char* message;
  } cases[] = {
      {"no resident FOSSIL driver", 1, kFossil, false, true, true, 134, "Failed to open port..."},
      {"FOSSIL port without a line", 2, kFossil, true, true, true, 134, "Failed to open port..."},
      {"COM0", 0, kFossil, true, true, true, 134, "Failed to open port..."},
      {"COM9 through the UART", 9, kUart, true, true, true, 202, "Failed to open port..."},
      {"COM2 without a line through the UART", 2, kUart, true, true, true, 202, "Failed to open port..."},
      {"no caller through the UART", 1, kUart, true, false, true, 99, "No carrier..."},
      {"no caller on the line", 1, kFossil, true, false, true, 99, "No carrier..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that the rows read below belong to this case and not to the message before.
    tm.machine.screen().ClrScr();
    DropFile(c.comPort, c.portDriver);
    // Set on each pass, because the first case takes the driver away and the later ones need it
    // back.
    tm.machine.fossil().SetResident(c.resident);
    endpoint->answers = c.answers;
    doorSession.checkCarrier = c.checkCarrier;
    EXPECT_EQ(Open(), c.exitCode);
    EXPECT_EQ(ScreenRow(0), "");
    EXPECT_EQ(ScreenRow(1), c.message);
    EXPECT_EQ(ScreenRow(2), "Error code: " + std::to_string(c.exitCode));
    EXPECT_EQ(sessionModem, nullptr);
    // A failed open leaves no port; a missing carrier leaves it open for the session end.
    EXPECT_EQ(doorSession.port != nullptr, c.exitCode == 99);
    // The port left by a missing carrier is closed here, or the next case would open a line
    // already in use.
    if (doorSession.port != nullptr) driverTable.ClosePort(doorSession.port);
  }
}

// The same silent line that ends with code 99 when the carrier is checked. The check is only
// skipped: CarrierDetected still says there is no carrier.
TEST_F(SessionPortTest, WithoutCarrierCheckingANoCallLineStillOpens) {
  DropFile(1, kFossil);
  endpoint->answers = false;
  doorSession.checkCarrier = false;
  EXPECT_EQ(Open(), 0);
  EXPECT_NE(doorSession.port, nullptr);
  EXPECT_FALSE(CarrierDetected(doorSession.port));
}

TEST_F(SessionPortTest, SuspendAndResumeLeaveAFossilPortAlone) {
  DropFile(1, kFossil);
  ASSERT_EQ(Open(), 0);
  // A copy and not a pointer, because the suspend could change the record in place.
  PortRecord before = *doorSession.port;
  SuspendSessionPort();
  ResumeSessionPort();
  EXPECT_EQ(doorSession.port->options, before.options);
  EXPECT_EQ(doorSession.port->modemControl, before.modemControl);
}

TEST_F(SessionPortTest, AUartPortReceivesNothingUnderInterruptWhileSuspended) {
  DropFile(1, kUart);
  ASSERT_EQ(Open(), 0);
  PortRecord* port = doorSession.port;
  // A byte needs two steps to reach the ring: Idle brings it to the UART, and the instruction
  // boundary lets the pending interrupt run.
  endpoint->toRead = "a";
  tm.machine.Idle();
  tm.machine.InstructionBoundary();
  ASSERT_EQ(port->inCount, 1);
  SuspendSessionPort();
  endpoint->toRead = "x";
  tm.machine.Idle();
  tm.machine.Idle();
  tm.machine.InstructionBoundary();
  EXPECT_EQ(port->inCount, 1);  // the ring keeps what it had; nothing new under interrupt
  ResumeSessionPort();
  endpoint->toRead = "b";
  tm.machine.Idle();
  tm.machine.InstructionBoundary();
  std::string received;
  while (driverTable.ByteReady(port)) {
    uint8_t b = 0;
    driverTable.GetByte(port, b);
    received += static_cast<char>(b);
  }
  // Only the ends are compared. Whether the x that came during the suspension is received after
  // the resume is left open; what counts is that the older byte was kept and the newer one
  // arrives.
  EXPECT_EQ(received.front(), 'a');
  EXPECT_EQ(received.back(), 'b');
  EXPECT_EQ(port->options, 0x0057);
}

}  // namespace
}  // namespace qv
