// The built door started as a host starts it for a remote caller: the demo board in a scratch
// drive C:, COM1 on a TCP socket (the door connects with tcp:, or inherits it as fd:3), through
// the UART driver and through the FOSSIL driver. The test plays the caller: it reads the door's
// bytes into a terminal emulator, types keys, hangs up, and reads the exit code, the rewritten
// drop file and the local screen's snapshot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit/bbs_terminal.h"
#include "testkit/door_process.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testkit::Caller;
using testkit::DoorProcess;

constexpr uint8_t kUart = 0;
constexpr uint8_t kFossil = 3;

// The demo board for a remote caller on COM1 through the given driver.
struct RemoteBoard : testkit::DemoBoard {
  explicit RemoteBoard(uint8_t portDriver) : DemoBoard(QV_SOURCE_DIR, QV_BUILD_DIR, portDriver) {}
  std::unique_ptr<DoorProcess> Start(const std::string& line, std::vector<std::string> environment = {},
                                     const std::vector<std::string>& args = {}, const std::vector<int>& handOver = {}) {
    return DemoBoard::Start(QV_DOOR_PATH, line, std::move(environment), args, handOver);
  }
};

struct Connection {
  std::unique_ptr<Caller> caller;
  int hostEnd = -1;  // the host's copy of the handed-over socket, or -1
  ~Connection() {
    if (hostEnd >= 0) close(hostEnd);
  }
};

enum class Way { kTcp, kFd };

struct Setup {
  Way way;
  uint8_t portDriver;
};

class RemoteDoor : public ::testing::TestWithParam<Setup> {
 protected:
  RemoteDoor() : board(GetParam().portDriver) {}

  // Starts the door with its line the way the test names, and connects the caller.
  void StartDoor(std::vector<std::string> environment = {}, const std::vector<std::string>& args = {},
                 const std::string& telnet = "") {
    if (GetParam().way == Way::kTcp) {
      door = board.Start("tcp:127.0.0.1:" + std::to_string(listener.port()) + telnet, environment, args);
      int fd = listener.Accept(kBound);
      ASSERT_GE(fd, 0) << board.DoorOutput();
      connection.caller = std::make_unique<Caller>(fd);
    } else {
      auto [callerEnd, hostEnd] = testkit::TcpPair();
      door = board.Start("fd:3" + telnet, environment, args, {hostEnd});
      connection.caller = std::make_unique<Caller>(callerEnd);
      connection.hostEnd = hostEnd;
    }
  }
  Caller& caller() { return *connection.caller; }
  // Waits until the caller's screen shows text.
  bool CallerSees(const std::string& text) {
    return caller().ReadUntil([&](const std::string& bytes) { return terminal.Shows(bytes, text); }, kBound);
  }

  RemoteBoard board;
  testkit::Listener listener;
  Terminal terminal;
  Connection connection;
  std::unique_ptr<DoorProcess> door;
};

TEST_P(RemoteDoor, CallerReadsABulletinAndLeaves) {
  StartDoor();
  ASSERT_TRUE(CallerSees("Supporting the board")) << terminal.Screen() << board.DoorOutput();
  EXPECT_TRUE(terminal.Shows(caller().received, "Pick a bulletin"));
  EXPECT_TRUE(terminal.Shows(caller().received, "Welcome to The Amber Lantern")) << terminal.Screen();

  // The host's record is the door's to rewrite at the end.
  ASSERT_TRUE(board.Tool("set " + board.DropFile() + " timeLeft=999"));
  caller().received.clear();
  caller().Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(CallerSees("BULLETIN 03")) << terminal.Screen();
  EXPECT_TRUE(terminal.Shows(caller().received, "Door games on the board"));

  caller().received.clear();
  caller().Send(" ");
  ASSERT_TRUE(CallerSees("Pick a bulletin")) << terminal.Screen();
  caller().Send("\x1b");
  EXPECT_TRUE(CallerSees("HALLO")) << terminal.Screen();
  EXPECT_EQ(door->Wait(kBound), 0) << board.DoorOutput();
  int left = std::stoi(board.DropField("timeLeft"));
  EXPECT_GE(left, 58);
  EXPECT_LE(left, 60);

  if (GetParam().way == Way::kFd) {
    // The host's line is still up: the door neither shut the socket down nor dropped DTR.
    EXPECT_FALSE(caller().ClosedWithin(200ms));
    caller().Send("still here");
    char buffer[16] = {};
    ASSERT_EQ(read(connection.hostEnd, buffer, 10), 10);
    EXPECT_EQ(std::string(buffer), "still here");
  }
}

TEST_P(RemoteDoor, HangingUpDuringABulletinEndsTheDoorWithCode99) {
  // A bulletin long enough to be still on its way when the caller hangs up.
  std::string big;
  while (big.size() < (4u << 20)) big += "\x1b[1;33mThe long bulletin goes on and on.\x1b[0m\r\n";
  board.dir.Write("C/TOOLS/BULL01.ANS", big);
  StartDoor();
  ASSERT_TRUE(CallerSees("Pick a bulletin"));
  ASSERT_TRUE(board.Tool("set " + board.DropFile() + " timeLeft=999"));
  caller().received.clear();
  caller().Send("\r");
  ASSERT_TRUE(caller().ReadUntilContains("The long bulletin goes on", kBound));
  caller().Close();
  auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(door->Wait(kBound), 99) << board.DoorOutput();
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s);
  EXPECT_NE(board.Snapshot().find("No carrier..., Exiting with error level 99."), std::string::npos)
      << board.Snapshot();
  int left = std::stoi(board.DropField("timeLeft"));  // rewritten with the minutes left
  EXPECT_GE(left, 58);
  EXPECT_LE(left, 60);
}

// A hang-up signal (the line's terminal went away) is carrier loss, as a closed socket is.
TEST_P(RemoteDoor, AHangUpSignalIsCarrierLoss) {
  StartDoor();
  ASSERT_TRUE(CallerSees("Pick a bulletin")) << terminal.Screen();
  ASSERT_TRUE(board.Tool("set " + board.DropFile() + " timeLeft=999"));
  ASSERT_EQ(kill(door->pid(), SIGHUP), 0);
  EXPECT_EQ(door->Wait(kBound), 99) << board.DoorOutput();
  // Written where the menu left the cursor, so the line may wrap on the local screen.
  EXPECT_NE(board.Snapshot().find("No carrier..., Exiti"), std::string::npos) << board.Snapshot();
  int left = std::stoi(board.DropField("timeLeft"));  // rewritten with the minutes left
  EXPECT_GE(left, 58);
  EXPECT_LE(left, 60);
}

TEST_P(RemoteDoor, TelnetNegotiationAndAByte255NeverBecomeKeys) {
  // BULL03 gets a 0xFF between two markers: doubled on the wire, one on each screen.
  board.dir.Write("C/TOOLS/BULL03.ANS",
                  "before\xFF"
                  "after\r\n");
  StartDoor({}, {}, "+telnet");
  ASSERT_TRUE(caller().ReadUntil(
      [&](const std::string& bytes) { return terminal.Shows(WithoutTelnetCommands(bytes), "Pick a bulletin"); },
      kBound));
  // A window-size answer whose height byte is 13, a data 0xFF and a Down: if any of the
  // negotiation reached the menu, the 13 would open the first row's bulletin.
  caller().Send(std::string("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x0D\xFF\xF0\xFF\xFF", 14));
  caller().Send("\x1b[B\x1b[B\r");
  caller().received.clear();
  ASSERT_TRUE(caller().ReadUntilContains("after", kBound));
  std::string& wire = caller().received;
  EXPECT_NE(wire.find("before\xFF\xFF"
                      "after"),
            std::string::npos);
  EXPECT_TRUE(terminal.Shows(WithoutTelnetCommands(wire),
                             "before\xFF"
                             "after"));
  EXPECT_EQ(wire.find("BULLETIN 01"), std::string::npos);
  caller().Send(" \x1b");
  EXPECT_EQ(door->Wait(kBound), 0) << board.DoorOutput();
}

// QUORVELIN_TRACE: the driver's work on the software PC, in the file when the door has ended.
TEST_P(RemoteDoor, TheTraceShowsTheDriversWork) {
  StartDoor({"QUORVELIN_TRACE=" + (board.dir / "pc.trace")});
  ASSERT_TRUE(CallerSees("Pick a bulletin")) << terminal.Screen() << board.DoorOutput();
  caller().Send("\x1b");
  EXPECT_EQ(door->Wait(kBound), 0) << board.DoorOutput();
  const std::string trace = board.dir.Read("pc.trace");
  const std::vector<std::string> events =
      GetParam().portDriver == kUart
          ? std::vector<std::string>{" uart 3FB in  LCR 03", " uart 3F8 out THR ",   " uart 3F8 IRQ4 high",
                                     " int  0C IRQ4",        " pic  020 out EOI 20", " iret 0C"}
          : std::vector<std::string>{" fossil 04 AX=04", " fossil 01 ", " fossil 03 "};
  for (const std::string& event : events) EXPECT_NE(trace.find(event), std::string::npos) << event;
  EXPECT_EQ(trace.find(GetParam().portDriver == kUart ? " fossil " : " uart "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteDoor,
                         ::testing::Values(Setup{Way::kTcp, kUart}, Setup{Way::kTcp, kFossil}, Setup{Way::kFd, kUart},
                                           Setup{Way::kFd, kFossil}),
                         [](const auto& test) {
                           return std::string(test.param.way == Way::kTcp ? "Tcp" : "Fd") +
                                  (test.param.portDriver == kFossil ? "Fossil" : "Uart");
                         });

// Open failures: the message on the local screen and the exit code of the failed open.
TEST(RemoteDoorOpen, FailuresEndTheDoorWithTheirMessageAndCode) {
  // A port nobody listens on any more.
  uint16_t deadPort = [] { return testkit::Listener().port(); }();

  struct Case {
    const char* what;
    uint8_t portDriver;
    std::string line;
    std::vector<std::string> environment;
    int exitCode;
    const char* message;
  } cases[] = {
      {"no resident FOSSIL driver", kFossil, "tcp:127.0.0.1:1", {"QUORVELIN_FOSSIL=no"}, 134, "Failed to open port..."},
      {"no line on COM1", kUart, "", {}, 202, "Failed to open port..."},
      {"no caller at the other end", kUart, "tcp:127.0.0.1:" + std::to_string(deadPort), {}, 99, "No carrier..."},
      {"no caller through FOSSIL", kFossil, "tcp:127.0.0.1:" + std::to_string(deadPort), {}, 99, "No carrier..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteBoard board(c.portDriver);
    auto door = board.Start(c.line, c.environment);
    EXPECT_EQ(door->Wait(kBound), c.exitCode) << board.DoorOutput();
    EXPECT_NE(board.Snapshot().find(c.message), std::string::npos) << board.Snapshot();
    EXPECT_NE(board.Snapshot().find("Error code: " + std::to_string(c.exitCode)), std::string::npos);
  }
}

// A door waiting for its listen: caller ends on SIGTERM as anywhere else, with exit code 1; a
// snapshot request is answered and does not end the wait.
TEST(RemoteDoorOpen, SigtermEndsTheWaitForACallerAndSigusr1DoesNot) {
  RemoteBoard board(kUart);
  auto door = board.Start("listen:127.0.0.1:0");
  for (int tries = 0; tries < 1000 && board.DoorOutput().find("listening on") == std::string::npos; ++tries)
    usleep(5000);
  ASSERT_NE(board.DoorOutput().find("listening on"), std::string::npos);
  ASSERT_EQ(kill(door->pid(), SIGUSR1), 0);
  for (int tries = 0; tries < 1000 && board.Snapshot().empty(); ++tries) usleep(5000);
  EXPECT_FALSE(board.Snapshot().empty()) << "the snapshot is written while the door waits";
  EXPECT_EQ(door->Wait(0ms), -1) << board.DoorOutput();
  ASSERT_EQ(kill(door->pid(), SIGTERM), 0);
  EXPECT_EQ(door->Wait(kBound), 1) << board.DoorOutput();
}

}  // namespace
}  // namespace qv
