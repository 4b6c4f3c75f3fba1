// Callers who stop reading, through both drivers: the door's output waits for a line that takes
// nothing, and is watched there as in its key wait. A signal ends it at once with its exit code,
// the time limit ends it on time, an idle caller after the inactivity limit; the drop file is
// whole afterwards and never carries minutes below 0.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "testkit/door_process.h"
#include "testkit/soak.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bytes waiting in a socket: received and not read (FIONREAD), or sent and not yet taken by the
// peer (SIOCOUTQ).
int Queued(int fd, unsigned long request) {
  int bytes = 0;
  return ioctl(fd, request, &bytes) == 0 ? bytes : -1;
}

enum class Moment { kMenu, kBulletin };

// One node whose caller stops reading: small socket buffers on both ends, and either the menu
// pressed 3,000 times without reading (each press draws again) or a bulletin of 5 MB read for a
// while. Stalled() holds once the caller's end holds bytes it has not read and the door's end
// bytes the caller has not taken: from then on the door can only wait in its output.
struct StalledNode {
  StalledNode(uint8_t driver, Moment moment, int minutes, bool checkTimeLimit = true)
      : board(QV_SOURCE_DIR, QV_BUILD_DIR, driver) {
    if (moment == Moment::kBulletin) board.dir.Write("C/TOOLS/BULL01.ANS", soak::LongBulletin(5u << 20));
    EXPECT_TRUE(board.Tool("set " + board.DropFile() + " timeLeft=" + std::to_string(minutes)));
    old = board.dir.Read("C/VRX/VRXDOOR.DA0");
    auto [callerEnd, hostEnd] = testkit::TcpPair();
    const int small = 4096;
    setsockopt(callerEnd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(hostEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    host = hostEnd;
    caller = std::make_unique<testkit::Caller>(callerEnd);
    door = board.Start(QV_DOOR_PATH, "fd:3", {"QUORVELIN_LOG=" + (board.dir / "door.log")},
                       checkTimeLimit ? std::vector<std::string>{} : std::vector<std::string>{"-T"}, {hostEnd});
    EXPECT_TRUE(caller->ReadUntilContains("Pick a bulletin", 10s)) << board.DoorOutput();
    if (moment == Moment::kMenu) {
      std::string presses;
      for (int press = 0; press < 3000; ++press) presses += "\r ";
      caller->Send(presses);
    } else {
      caller->Send("\r");
      caller->ReadUntilContains("goes on and on", 10s);
    }
  }
  ~StalledNode() { close(host); }

  bool Stalled(std::chrono::milliseconds within) {
    for (const auto until = Clock::now() + within; Clock::now() < until; std::this_thread::sleep_for(10ms))
      if (Queued(caller->fd(), FIONREAD) > 0 && Queued(host, SIOCOUTQ) > 0) return true;
    return false;
  }
  bool DropFileWhole() { return soak::WholeDropFile(board.dir.Read("C/VRX/VRXDOOR.DA0"), old); }

  testkit::DemoBoard board;
  std::string old;
  int host = -1;  // the door's end, kept to read its send queue
  std::unique_ptr<testkit::Caller> caller;
  std::unique_ptr<testkit::DoorProcess> door;
};

struct SignalCase {
  int signal;
  const char* name;
  int exitCode;
};
constexpr SignalCase kSignals[] = {{SIGINT, "INT", 255}, {SIGTERM, "TERM", 1}, {SIGHUP, "HUP", 99}};

TEST(StalledCaller, ASignalEndsTheDoorWithinASecondWithItsCode) {
  soak::Figures figures{"stalled caller"};
  const int runs = std::max(6, soak::Runs(6) / 4);  // each run fills 5 MB of a stalled line
  for (int run = 0; run < runs; ++run) {
    const SignalCase& c = kSignals[run % 3];
    const uint8_t driver = (run / 3) % 2 == 0 ? 0 : 3;
    const Moment moment = static_cast<Moment>(soak::Below(2));
    SCOPED_TRACE(std::string("SIG") + c.name + " run " + std::to_string(run) + " driver " + std::to_string(driver) +
                 " moment " + std::to_string(static_cast<int>(moment)));
    StalledNode node(driver, moment, 999);
    ++figures.runs;
    ASSERT_TRUE(node.Stalled(10s)) << node.board.DoorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(soak::Below(300)));
    const auto sent = Clock::now();
    kill(node.door->pid(), c.signal);
    const int code = node.door->Wait(10s);
    const auto took = Clock::now() - sent;
    if (code == -1 || took > 1s) ++figures.hangs;
    if (code != c.exitCode && code != -1) ++figures.crashes;
    if (!node.DropFileWhole()) ++figures.torn;
    EXPECT_EQ(code, c.exitCode) << node.board.DoorOutput();
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(node.DropFileWhole());
  }
}

// On the real clock, one node through each driver at once: one minute left, and a caller who
// reads nothing of the bulletin. The minute ends at the clock's next minute, within 60 s.
TEST(StalledCaller, TheTimeLimitEndsTheCallOnTheRealClock) {
  std::vector<std::unique_ptr<StalledNode>> nodes;
  for (uint8_t driver : {uint8_t{0}, uint8_t{3}})
    nodes.push_back(std::make_unique<StalledNode>(driver, Moment::kBulletin, 1));
  for (auto& node : nodes) ASSERT_TRUE(node->Stalled(10s)) << node->board.DoorOutput();
  for (auto& node : nodes) {
    EXPECT_EQ(node->door->Wait(70s), 0) << node->board.DoorOutput();
    EXPECT_NE(node->board.dir.Read("door.log").find("Your time limit has expired"), std::string::npos)
        << node->board.dir.Read("door.log");
    EXPECT_EQ(node->board.DropField("timeLeft"), "0");
  }
}

// Without the time limit, the inactivity limit: 180 s of a caller who reads nothing. Three
// minutes on the real clock, so only the long run of the suite takes it.
TEST(StalledCaller, AnIdleCallerIsEndedAfterTheInactivityLimitOnTheRealClock) {
  if (!soak::Soaking()) GTEST_SKIP() << "three minutes on the real clock: make soak runs it";
  std::vector<std::unique_ptr<StalledNode>> nodes;
  for (uint8_t driver : {uint8_t{0}, uint8_t{3}})
    nodes.push_back(std::make_unique<StalledNode>(driver, Moment::kBulletin, 999, false));
  for (auto& node : nodes) ASSERT_TRUE(node->Stalled(10s)) << node->board.DoorOutput();
  const auto stalled = Clock::now();
  for (auto& node : nodes) {
    EXPECT_EQ(node->door->Wait(200s), 0) << node->board.DoorOutput();
    EXPECT_LT(Clock::now() - stalled, 190s);
    EXPECT_NE(node->board.dir.Read("door.log").find("Inactivity occured"), std::string::npos)
        << node->board.dir.Read("door.log");
    EXPECT_TRUE(node->DropFileWhole());
  }
}

}  // namespace
}  // namespace qv
