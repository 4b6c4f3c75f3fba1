/*
 * Tests how a door session opens, suspends and resumes its port, mainly over the resident FOSSIL
 * driver of a simulated machine. A test writes the COM port and driver number into the drop file
 * and runs OpenSessionPort under RunProgram, so a failure shows as an exit code and as text on the
 * screen. The results land in the globals doorSession and sessionModem, which the fixture resets
 * before each test and releases after it.
 */
#include "comm/session_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/driver_defaults.h"
#include "comm/fossil_driver.h"
#include "comm/port_layer.h"
#include "door/session.h"
#include "platform/machine/line.h"
#include "support/exit_chain.h"
#include "support/memory.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

constexpr uint8_t kFossil = 3;

class SessionPortTest : public ::testing::Test {
 protected:
  SessionPortTest() {
    endpoint = testkit::AttachMemoryLine(tm.machine, 0);
    line = tm.machine.line(0);
    ResetExitChain();
    InitMemoryPolicy();
    portRegistry.fill(nullptr);
    doorSession = DoorSession{};
    doorSession.localMode = false;
    sessionModem = nullptr;
  }
  ~SessionPortTest() override {
    if (doorSession.port != nullptr) driverTable.ClosePort(doorSession.port);
    if (sessionModem != nullptr) ReleaseModem(sessionModem);
    ResetExitChain();
  }

  void DropFile(uint8_t comPort, uint8_t portDriver) {
    SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "comPort"), comPort);
    SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "portDriver"), portDriver);
  }
  // Runs the open as the program would: a failure ends it through the exit chain.
  int Open() {
    return RunProgram([] {
      OpenSessionPort();
      return 0;
    });
  }
  std::string ScreenRow(int row) {
    std::string text;
    for (int column = 0; column < TextScreen::kColumns; ++column)
      text += static_cast<char>(tm.machine.screen().CellAt(column, row).character);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  testkit::TestMachine tm;
  testkit::MemoryEndpoint* endpoint = nullptr;
  Line* line = nullptr;
};

TEST_F(SessionPortTest, FossilPortIsOpenedAndSetUp) {
  DropFile(1, kFossil);
  EXPECT_EQ(Open(), 0);
  PortRecord* port = doorSession.port;
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->comIndex, 0);
  // The UART driver's ports take registry entries 1 to 8, so the first FOSSIL port lands in 9.
  EXPECT_EQ(port->registryIndex, 9);
  EXPECT_EQ(port->options, 0xA057);
  EXPECT_EQ(port->modemControl, 0x03);
  EXPECT_EQ(port->hwFlowOutputs, 1);
  ASSERT_NE(sessionModem, nullptr);
  EXPECT_EQ(sessionModem->port, port);
  EXPECT_EQ(driverTable.PutByte, &fossil::PutByte);
  EXPECT_TRUE(endpoint->opened);
  EXPECT_EQ(endpoint->outputs.back(), std::make_pair(true, true));

  // The caller's bytes and the door's go through the resident driver.
  endpoint->toRead = "k";
  // Idling carries 'k' from the endpoint to the driver, and further down 'x' the other way.
  tm.machine.Idle();
  ASSERT_TRUE(driverTable.ByteReady(port));
  uint8_t b = 0;
  driverTable.GetByte(port, b);
  EXPECT_EQ(b, 'k');
  driverTable.PutByte(port, 'x');
  tm.machine.Idle();
  EXPECT_EQ(endpoint->sent, "x");
}

TEST_F(SessionPortTest, OpenFailuresEndTheProgramWithTheirMessageAndCode) {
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
      {"COM9 through the UART", 9, 0, true, true, true, 202, "Failed to open port..."},
      {"no caller on the line", 1, kFossil, true, false, true, 99, "No carrier..."},
  };
  // The no-carrier case leaves a port open; as the last one it cannot disturb another case, and
  // the destructor closes the port.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one screen, so an old message would otherwise still stand in the rows
    // checked below.
    tm.machine.screen().ClrScr();
    DropFile(c.comPort, c.portDriver);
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
  }
}

TEST_F(SessionPortTest, WithoutCarrierCheckingANoCallLineStillOpens) {
  DropFile(1, kFossil);
  // No answer means no carrier, and with checkCarrier off that does not stop the open.
  endpoint->answers = false;
  doorSession.checkCarrier = false;
  EXPECT_EQ(Open(), 0);
  EXPECT_NE(doorSession.port, nullptr);
  EXPECT_FALSE(CarrierDetected(doorSession.port));
}

TEST_F(SessionPortTest, SuspendAndResumeLeaveAFossilPortAlone) {
  DropFile(1, kFossil);
  ASSERT_EQ(Open(), 0);
  // A copy of the record, because a pointer would show the same changes as the session's port.
  PortRecord before = *doorSession.port;
  SuspendSessionPort();
  ResumeSessionPort();
  EXPECT_EQ(doorSession.port->options, before.options);
  EXPECT_EQ(doorSession.port->modemControl, before.modemControl);
}

}  // namespace
}  // namespace qv
