/*
 * Checks the BIOS services a program sees on the emulated machine: the tick count derived from the
 * time of day, and the idle calls that turn into waits. A fake clock drives the tick count, and
 * the fake wait counts the waits and the time they took, so sleeping is measured without real time
 * passing.
 */
#include "platform/machine/machine_bios.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

class MachineBiosTest : public ::testing::Test {
 protected:
  testkit::FakeClock clock;
  testkit::FakeWait wait{clock};
  Machine machine{clock, wait};
  MachineBios bios{machine};
};

TEST_F(MachineBiosTest, TickCounterFollowsTheClockAndRestartsAtADaysCount) {
  clock.SetTicks(1092);
  EXPECT_EQ(bios.TickCount(), 1092u);
  clock.SetTime(12, 0);
  // Ticks are seconds × 1675 / 92, about 18.2 a second; integer division drops the fraction,
  // giving 786,521 at noon.
  EXPECT_EQ(bios.TickCount(), 43200u * 1675 / 92);
  // By the formula this moment is tick 1,573,041, but the count holds at 1,573,039 until the clock
  // itself passes midnight.
  clock.SetTime(23, 59, 59, 900000);  // past tick 1,573,040 of the day
  EXPECT_EQ(bios.TickCount(), 1573039u);
  clock.AdvanceMicros(100000);
  EXPECT_EQ(bios.TickCount(), 0u);
}

// A program that makes both calls in one pass of its loop must sleep once, not twice.
TEST_F(MachineBiosTest, OneOfTheTwoIdleCallsWaitsUpToTheNextTickBoundary) {
  clock.SetTicks(100);
  bios.IdleInt15();
  EXPECT_EQ(bios.TickCount(), 101u);
  bios.IdleInt2F();
  EXPECT_EQ(bios.TickCount(), 101u);
  EXPECT_EQ(wait.waits(), 1u);
}

TEST_F(MachineBiosTest, IdleCallWithAKeyWaitingOnlyLooks) {
  clock.SetTicks(100);
  machine.keyboard().Push(BiosKey{'x', 0});
  bios.IdleInt15();
  bios.IdleInt2F();
  // The one wait has zero length: it polls without delaying the key.
  EXPECT_EQ(wait.waits(), 1u);
  EXPECT_EQ(wait.waitedMicros(), 0u);
}

// The program's hint is the whole sleep wherever every change is signalled (no line, a stream's
// line); a real serial device's modem lines, which nothing signals, are looked at every second.
TEST(MachineIdle, TheHintIsTheWholeSleepButOnASerialDevice) {
  const struct {
    const char* what;
    bool line;
    bool device;
    // 18 ticks last 0.99 s, just under the one-second look at the modem lines.
    uint32_t ticksSlept;
  } cases[] = {{"no line", false, false, 1000}, {"a stream", true, false, 1000}, {"a serial device", true, true, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::FakeClock clock;
    testkit::FakeWait wait{clock};
    Machine machine{clock, wait};
    MachineBios bios{machine};
    if (c.line) {
      testkit::AttachMemoryLine(machine, 0)->device = c.device;
      machine.line(0)->Connect();
    }
    clock.SetTicks(100);
    bios.IdleInt15For(1000);
    EXPECT_EQ(wait.waits(), 1u);
    EXPECT_EQ(bios.TickCount(), 100u + c.ticksSlept);
  }
}

}  // namespace
}  // namespace qv
