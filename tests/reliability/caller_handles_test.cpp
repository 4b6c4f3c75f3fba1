// DOOR32.SYS handles of every kind: the door takes the caller's line only on a socket, a terminal
// or a pipe the host left open (or on standard input and output for a negative handle), and
// refuses anything else with a message naming the handle and what it is, and exit code 1,
// before it opens a file of its own: the handed-over file is neither written nor read, and a log
// the door opens holds only the door's own lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testkit/door_process.h"
#include "testkit/drop_files.h"
#include "testkit/soak.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testkit::Caller;
using testkit::DoorProcess;

constexpr auto kBound = 10s;

// DOOR32.SYS of comm type type (1 serial, 2 telnet) with line 2 handle, node 7.
std::string Door32Sys(const std::string& type, const std::string& handle) {
  return testkit::Door32Sys({.commType = type, .handle = handle, .node = "7"});
}

// The demo board's screens in a drive C: of their own, the drop file beside it, and the door
// started there with the handed-over descriptor as 3 (none: -1), or the caller on stdio.
class Door32Host {
 public:
  std::unique_ptr<DoorProcess> Start(const std::string& type, const std::string& handle, int handOver,
                                     std::vector<std::string> environment = {}, int stdio = -1) {
    const std::string drop = board.dir.Write("node/DOOR32.SYS", Door32Sys(type, handle));
    environment.push_back("QUORVELIN_CONSOLE=none");
    environment.push_back("QUORVELIN_WATCH=" + (board.dir / "watch"));
    std::vector<int> handed;
    if (handOver >= 0) handed.push_back(handOver);
    return std::make_unique<DoorProcess>(QV_DOOR_PATH, std::vector<std::string>{"--dropfile=" + drop}, environment,
                                         board.drive, board.dir / "door-output.txt", handed, stdio);
  }
  std::string Output() const { return board.DoorOutput(); }

  testkit::DemoBoard board{QV_SOURCE_DIR, QV_BUILD_DIR, 0};
};

// The caller's end sees the menu and Esc ends the call with exit code 0.
void MenuThenEsc(Caller& caller, DoorProcess& door, const std::string& output) {
  ASSERT_TRUE(caller.ReadUntilContains("Pick a bulletin", kBound)) << output;
  caller.Send("\x1b");
  EXPECT_EQ(door.Wait(kBound), 0) << output;
}

TEST(CallerHandles, ASocketATerminalAndStandardInputAndOutputAreTaken) {
  {
    Door32Host host;
    auto [callerEnd, hostEnd] = testkit::TcpPair();
    Caller caller(callerEnd);
    auto door = host.Start("2", "3", hostEnd);
    close(hostEnd);
    MenuThenEsc(caller, *door, host.Output());
  }
  {
    Door32Host host;
    const int master = testkit::HostPty(80, 24);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    Caller caller(master);
    auto door = host.Start("1", "3", terminal);
    close(terminal);
    MenuThenEsc(caller, *door, host.Output());
  }
  // -1: the host keeps the socket, the caller is on standard input and output; and the log says
  // so. 1: standard output, taken as the connection it shares with standard input.
  for (const char* handle : {"-1", "1"}) {
    SCOPED_TRACE(handle);
    Door32Host host;
    auto [callerEnd, hostEnd] = testkit::TcpPair();
    Caller caller(callerEnd);
    const std::string log = host.board.dir / "door.log";
    auto door = host.Start(handle == std::string("-1") ? "2" : "1", handle, -1, {"QUORVELIN_LOG=" + log}, hostEnd);
    close(hostEnd);
    MenuThenEsc(caller, *door, host.Output());
    const std::string logged = host.board.dir.Read("door.log");
    const bool noted = logged.find(
                           "DOOR32.SYS: line 2 is -1: the host keeps the socket, and the caller is on "
                           "standard input and output") != std::string::npos;
    EXPECT_EQ(noted, handle == std::string("-1")) << logged;
  }
}

// A pipe is a line the door takes: the caller's keys come in on it (here the read end of one,
// so what the door writes goes nowhere else), and closing it is the caller hanging up.
TEST(CallerHandles, APipeIsTaken) {
  Door32Host host;
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  auto door = host.Start("1", "3", keys[0]);
  close(keys[0]);
  close(keys[1]);
  EXPECT_EQ(door->Wait(kBound), 99) << host.Output();
  EXPECT_EQ(host.Output().find("the caller's handle"), std::string::npos) << host.Output();
}

TEST(CallerHandles, AnythingElseIsRefusedWithExitCode1AndLeftAlone) {
  Door32Host host;
  const std::string data = "the host's own data\r\n";
  const std::string path = host.board.dir.Write("host-file", data);
  struct Case {
    const char* name;
    int fd;  // handed over as 3; -1: nothing
    const char* handle;
    const char* what;
  } cases[] = {
      {"a regular file", open(path.c_str(), O_RDWR), "3", "a regular file"},
      {"a directory", open(host.board.dir.path().c_str(), O_RDONLY | O_DIRECTORY), "3", "a directory"},
      {"/dev/null", open("/dev/null", O_RDWR), "3", "a character device that is not a terminal"},
      {"nothing handed over", -1, "3", "closed"},
      {"far beyond", -1, "4000", "closed"},
      {"standard error, the host's file", -1, "2", "a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto door = host.Start("2", c.handle, c.fd);
    EXPECT_EQ(door->Wait(kBound), 1) << host.Output();
    EXPECT_NE(host.Output().find("DOOR32.SYS: line 2: the caller's handle " + std::string(c.handle) + " is " + c.what +
                                 ", not a socket, a terminal or a pipe the host left open"),
              std::string::npos)
        << host.Output();
    if (c.fd >= 0) close(c.fd);
  }
  EXPECT_EQ(host.board.dir.Read("host-file"), data) << "neither written nor read as keys";
}

// Each line of the log is one of the door's: its date and node, and no byte of a session.
void ExpectOnlyTheDoorsLines(const std::string& logged) {
  ASSERT_FALSE(logged.empty());
  for (std::size_t start = 0, end; (end = logged.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = logged.substr(start, end - start);
    EXPECT_TRUE(soak::IsDoorLogLine(line)) << line;
  }
  EXPECT_EQ(logged.find('\x1b'), std::string::npos) << "no session in the log";
  EXPECT_EQ(logged.find('\xff'), std::string::npos) << "no telnet in the log";
}

// Handle 3 with nothing handed over and a log configured: the door checks the handle before it
// opens the log, which would be descriptor 3; the log then holds the door's own lines alone. The
// same for a configured fd:3, which wins over the drop file's line.
TEST(CallerHandles, Handle3WithALogConfiguredLeavesTheLogTheDoorsOwn) {
  const struct {
    const char* handle;
    const char* com1;
    const char* message;
  } cases[] = {{"3", nullptr, "the caller's handle 3 is closed"},
               {"-1", "QUORVELIN_COM1=fd:3+telnet", "COM1: \"fd:3+telnet\": descriptor 3 is closed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Door32Host host;
    const std::string log = host.board.dir / "door.log";
    std::vector<std::string> environment{"QUORVELIN_LOG=" + log};
    if (c.com1 != nullptr) environment.push_back(c.com1);
    auto door = host.Start("2", c.handle, -1, environment);
    EXPECT_EQ(door->Wait(kBound), 1) << host.Output();
    const std::string logged = host.board.dir.Read("door.log");
    EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
    ExpectOnlyTheDoorsLines(logged);
  }
}

}  // namespace
}  // namespace qv
