// `make demo-remote`'s door: scripts/run-demo remote inside tmux, its caller on a TCP line of the
// test's own (QUORVELIN_DEMO_LINE) instead of the listening port; the test plays the caller on
// the socket and reads the sysop's view with capture-pane.
#include <chrono>
#include <string>

#include "demo/demo_in_tmux.h"
#include "testkit/door_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class RemoteDemoInTmux : public demo::DemoInTmuxTest {
 protected:
  void SetUp() override { StartDemo("remote", "QUORVELIN_DEMO_LINE=tcp:127.0.0.1:" + std::to_string(listener.port())); }

  testkit::Listener listener;
};

TEST_F(RemoteDemoInTmux, TheCallerGetsTheMenuWhileTheSysopWatches) {
  int fd = listener.Accept(20s);
  ASSERT_GE(fd, 0) << "the door did not call the test's line";
  testkit::Caller caller(fd);
  ASSERT_TRUE(caller.ReadUntilContains("Supporting the board", 20s));
  EXPECT_TRUE(PaneShows("Pick a bulletin"));
  EXPECT_TRUE(PaneShows("Supporting the board"));

  caller.Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(caller.ReadUntilContains("BULLETIN 03", 20s));
  EXPECT_TRUE(PaneShows("BULLETIN 03"));
  caller.Send(" ");
  caller.Send("\x1b");
  EXPECT_EQ(ExitCode(), 0);
}

}  // namespace
}  // namespace qv
