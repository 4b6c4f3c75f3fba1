/*
 * Checks how long DrainLines waits for a caller to take bytes still queued: until they are gone,
 * until the time limit, or not at all after a hang-up. The waits run on a fake clock, so no real
 * time passes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

class DrainLinesTest : public ::testing::Test {
 protected:
  DrainLinesTest() {
    endpoint = testkit::AttachMemoryLine(machine, 0);
    machine.line(0)->Connect();
    // No room at the endpoint, so the bytes sent next stay queued in the machine.
    endpoint->room = 0;
    for (char c : std::string("last words")) machine.line(0)->Send(static_cast<uint8_t>(c));
  }

  testkit::FakeClock clock;
  testkit::FakeWait wait{clock};
  Machine machine{clock, wait};
  testkit::MemoryEndpoint* endpoint = nullptr;
};

TEST_F(DrainLinesTest, WaitsUntilTheCallerHasTakenTheLastBytes) {
  int waits = 0;
  wait.onWait = [&](int64_t) {
    // Room opens during the third wait, and a fourth would mean that draining went on too long.
    if (++waits == 3) endpoint->room = SIZE_MAX;
    return false;
  };
  machine.DrainLines(2000000);
  EXPECT_EQ(endpoint->sent, "last words");
  EXPECT_EQ(waits, 3);
}

TEST_F(DrainLinesTest, GivesUpOnACallerWhoTakesNothing) {
  uint64_t start = clock.MicrosSinceMidnight();
  machine.DrainLines(2000000);
  EXPECT_EQ(endpoint->sent, "");
  EXPECT_GE(clock.MicrosSinceMidnight() - start, 2000000u);
  // The last wait may overshoot the limit, by less than a tenth of a second.
  EXPECT_LT(clock.MicrosSinceMidnight() - start, 2100000u);
}

TEST_F(DrainLinesTest, DoesNotWaitForACallerWhoHasGone) {
  endpoint->hungUp = true;
  uint64_t start = clock.MicrosSinceMidnight();
  machine.DrainLines(2000000);
  EXPECT_EQ(clock.MicrosSinceMidnight(), start);
}

}  // namespace
}  // namespace qv
