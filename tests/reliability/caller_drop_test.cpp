// Callers who hang up at random moments (in the menu, in the middle of a bulletin, in the middle
// of an escape sequence), closing the connection or resetting it, through both drivers: the door
// ends with 99 within a second and the drop file comes back with only the minutes changed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testkit/door_process.h"
#include "testkit/soak.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Moment { kMenu, kBulletin, kEscape };

TEST(CallerDrop, AtRandomMomentsEndsWith99AndTheDropFileWhole) {
  soak::Figures figures{"caller drop"};
  const std::string big = soak::LongBulletin();
  const int runs = soak::Runs(4);
  for (int run = 0; run < runs; ++run) {
    const uint8_t driver = run % 2 == 0 ? 0 : 3;
    const bool reset = run % 4 >= 2;
    const Moment moment = static_cast<Moment>(soak::Below(3));
    SCOPED_TRACE("run " + std::to_string(run) + " driver " + std::to_string(driver) + (reset ? " reset" : " close") +
                 " moment " + std::to_string(static_cast<int>(moment)));
    testkit::DemoBoard board(QV_SOURCE_DIR, QV_BUILD_DIR, driver);
    board.dir.Write("C/TOOLS/BULL01.ANS", big);
    ASSERT_TRUE(board.Tool("set " + board.DropFile() + " timeLeft=999"));
    const std::string old = board.dir.Read("C/VRX/VRXDOOR.DA0");
    auto [callerEnd, hostEnd] = testkit::TcpPair();
    auto door = board.Start(QV_DOOR_PATH, soak::Below(2) ? "fd:3+telnet" : "fd:3", {}, {}, {hostEnd});
    testkit::Caller caller(callerEnd);
    ++figures.runs;
    ASSERT_TRUE(caller.ReadUntilContains("Pick a bulletin", 10s)) << board.DoorOutput();
    if (moment == Moment::kBulletin) caller.Send("\r");
    if (moment == Moment::kEscape) caller.Send("\x1b[");
    caller.ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(soak::Below(300)));
    if (reset) {
      linger hard{1, 0};  // closing with linger 0 resets the connection
      setsockopt(caller.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    caller.Close();
    close(hostEnd);
    const auto dropped = Clock::now();
    const int code = door->Wait(10s);
    const auto took = Clock::now() - dropped;
    if (code == -1) ++figures.hangs;
    if (code != 99 && code != -1) ++figures.crashes;
    if (took > 1s && code != -1) ++figures.hangs;
    const bool whole = soak::WholeDropFile(board.dir.Read("C/VRX/VRXDOOR.DA0"), old);
    if (!whole) ++figures.torn;
    EXPECT_EQ(code, 99) << board.DoorOutput();
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(whole);
  }
}

}  // namespace
}  // namespace qv
