// Signals at random moments of a remote session through both drivers: each ends the door with
// the exit code the README gives it (or, for USR1 and PIPE, does not end it), and the drop file
// is whole afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testkit/door_process.h"
#include "testkit/soak.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

struct SignalCase {
  int signal;
  const char* name;
  int exitCode;  // -1: the door goes on, and the caller's Esc ends it with 0
};
constexpr SignalCase kSignals[] = {
    {SIGTERM, "TERM", 1}, {SIGHUP, "HUP", 99}, {SIGINT, "INT", 255}, {SIGUSR1, "USR1", -1}, {SIGPIPE, "PIPE", -1},
};

// Whether the process has its handlers for the signals installed yet (its SigCgt mask), waiting
// a few seconds at most.
bool CatchesSignals(pid_t pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigCgt:")) continue;
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      const unsigned long long wanted =
          (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1)) | (1ull << (SIGUSR1 - 1));
      if ((caught & wanted) == wanted) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Signals, AtRandomMomentsEndTheDoorWithTheirCodesAndTheDropFileWhole) {
  soak::Figures figures{"signals"};
  const std::string big = soak::LongBulletin();
  const int runs = soak::Runs(5);
  for (int run = 0; run < runs; ++run) {
    const SignalCase& c = kSignals[run % 5];
    const uint8_t driver = (run / 5) % 2 == 0 ? 0 : 3;
    SCOPED_TRACE(std::string("SIG") + c.name + " run " + std::to_string(run) + " driver " + std::to_string(driver));
    testkit::DemoBoard board(QV_SOURCE_DIR, QV_BUILD_DIR, driver);
    board.dir.Write("C/TOOLS/BULL01.ANS", big);
    ASSERT_TRUE(board.Tool("set " + board.DropFile() + " timeLeft=999"));
    const std::string old = board.dir.Read("C/VRX/VRXDOOR.DA0");
    auto [callerEnd, hostEnd] = testkit::TcpPair();
    auto door = board.Start(QV_DOOR_PATH, "fd:3", {}, {}, {hostEnd});
    close(hostEnd);
    testkit::Caller caller(callerEnd);
    ++figures.runs;
    // In the menu, in a bulletin, or before anything was drawn. The caller reads until the door
    // has gone (its end of the socket closes).
    if (soak::Below(3) == 0) caller.Send("\r");
    std::thread reader([&] { caller.ReadUntil([](const std::string&) { return false; }, 15s); });
    // From the moment its handlers are installed (before that, in the first milliseconds, a
    // signal has its default action), then at any moment in the next 400 ms.
    ASSERT_TRUE(CatchesSignals(door->pid())) << board.DoorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(soak::Below(400)));
    kill(door->pid(), c.signal);
    const int expected = c.exitCode == -1 ? 0 : c.exitCode;
    if (c.exitCode == -1) {
      EXPECT_EQ(door->Wait(300ms), -1) << "SIG" << c.name << " ended the door";
      caller.Send(" \x1b");  // out of the bulletin, then out of the menu
    }
    const int code = door->Wait(10s);
    if (code == -1) kill(door->pid(), SIGKILL);
    reader.join();
    const bool whole = soak::WholeDropFile(board.dir.Read("C/VRX/VRXDOOR.DA0"), old);
    if (!whole) ++figures.torn;
    if (code == -1) ++figures.hangs;
    if (code != expected && code != -1) ++figures.crashes;
    EXPECT_EQ(code, expected) << board.DoorOutput();
    EXPECT_TRUE(whole);
  }
}

}  // namespace
}  // namespace qv
