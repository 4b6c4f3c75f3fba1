// The built door against callers who send what no terminal would: floods of NUL bytes, bursts
// far larger than the driver's ring, telnet subnegotiations that never end, and a caller who
// has gone before the door opens the port. Both drivers, raw and telnet lines.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit/door_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testkit::Caller;

constexpr auto kBound = 20s;  // generous: each case is answered in well under a second
constexpr uint8_t kUart = 0;
constexpr uint8_t kFossil = 3;

struct Setup {
  uint8_t portDriver;
  bool telnet;
};

class HostileCaller : public ::testing::TestWithParam<Setup> {
 protected:
  HostileCaller() : board(QV_SOURCE_DIR, QV_BUILD_DIR, GetParam().portDriver) {}
  ~HostileCaller() override {
    if (hostEnd >= 0) close(hostEnd);
  }

  // The door on a socket handed over as descriptor 3; the test plays the caller's end.
  void StartDoor() {
    auto [callerEnd, host] = testkit::TcpPair();
    hostEnd = host;
    door = board.Start(QV_DOOR_PATH, std::string("fd:3") + (GetParam().telnet ? "+telnet" : ""), {}, {}, {hostEnd});
    caller = std::make_unique<Caller>(callerEnd);
    ASSERT_TRUE(caller->ReadUntilContains("Pick a bulletin", kBound)) << board.DoorOutput();
  }
  // Sends bytes, then Esc, and answers whether the door opened bulletin n on its way out.
  void ExpectBulletinThenLeave(int n) {
    char title[16];
    std::snprintf(title, sizeof title, "BULLETIN %02d", n);
    EXPECT_TRUE(caller->ReadUntilContains(title, kBound)) << "no " << title;
    caller->Send(" \x1b");
    EXPECT_EQ(door->Wait(kBound), 0) << board.DoorOutput();
  }

  testkit::DemoBoard board;
  int hostEnd = -1;
  std::unique_ptr<Caller> caller;
  std::unique_ptr<testkit::DoorProcess> door;
};

TEST_P(HostileCaller, AFloodOfNulBytesCostsNothing) {
  StartDoor();
  // Each NUL once cost a tick's wait: these would have taken over two minutes.
  caller->Send(std::string(3000, '\0') + "\x1b[B\r");
  ExpectBulletinThenLeave(2);
}

TEST_P(HostileCaller, ABurstLargerThanTheRingLosesNoKey) {
  StartDoor();
  // 10,003 Down arrows: three rows down from the first, when every one arrives.
  std::string burst;
  for (int i = 0; i < 10003; ++i) burst += "\x1b[B";
  caller->Send(burst + "\r");
  ExpectBulletinThenLeave(4);
}

// Telnet lines only.
class HostileTelnetCaller : public HostileCaller {};

TEST_P(HostileTelnetCaller, AnEndlessSubnegotiationNeverBecomesKeys) {
  StartDoor();
  // Far past any subnegotiation buffer, with Enter keys inside; then a Down and an Enter.
  std::string sub = "\xFF\xFA\x18";
  for (int i = 0; i < 40000; ++i) sub += i % 100 == 99 ? '\r' : 'x';
  caller->Send(sub + "\xFF\xF0" + "\x1b[B\r");
  ExpectBulletinThenLeave(2);
  EXPECT_EQ(caller->received.find("BULLETIN 01"), std::string::npos);
}

TEST_P(HostileCaller, ACallerGoneBeforeTheOpenIsNoCarrierBeforeAnythingIsDrawn) {
  auto [callerEnd, host] = testkit::TcpPair();
  hostEnd = host;
  close(callerEnd);
  door = board.Start(QV_DOOR_PATH, std::string("fd:3") + (GetParam().telnet ? "+telnet" : ""), {}, {}, {hostEnd});
  EXPECT_EQ(door->Wait(kBound), 99) << board.DoorOutput();
  std::string screen = board.Snapshot();
  EXPECT_NE(screen.find("No carrier..."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Pick a bulletin"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileCaller,
                         ::testing::Values(Setup{kUart, false}, Setup{kUart, true}, Setup{kFossil, false},
                                           Setup{kFossil, true}),
                         [](const auto& test) {
                           return std::string(test.param.portDriver == kFossil ? "Fossil" : "Uart") +
                                  (test.param.telnet ? "Telnet" : "Raw");
                         });
INSTANTIATE_TEST_SUITE_P(Lines, HostileTelnetCaller, ::testing::Values(Setup{kUart, true}, Setup{kFossil, true}),
                         [](const auto& test) { return test.param.portDriver == kFossil ? "Fossil" : "Uart"; });

}  // namespace
}  // namespace qv
