#include "platform/host/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "testkit/testkit.h"

namespace qv::host {
namespace {

// A signal that came while no idle wait was under way (or that another wait ended, as the probe
// of a caller's terminal does) is acted on at the next idle call, without its wait.
TEST(SignalDevice, ASignalThatCameBeforeTheWaitEndsItAtOnce) {
  InstallSignalHandlers();
  testkit::FakeClock clock;
  testkit::FakeWait wait{clock};
  Machine machine{clock, wait};
  testkit::TempDir dir;
  const std::string snapshot = dir / "snapshot.txt";
  SignalDevice signals(machine, snapshot);
  std::raise(SIGUSR1);
  machine.Idle(18);
  EXPECT_EQ(wait.waitedMicros(), 0u);
  EXPECT_TRUE(std::filesystem::exists(snapshot)) << "the snapshot request was not acted on";
  machine.Idle(18);
  EXPECT_GT(wait.waitedMicros(), 0u) << "nothing is pending any more";
}

}  // namespace
}  // namespace qv::host
