/*
 * Checks tick timer conversions, expiry, elapsed time and waiting against a test machine whose
 * tick counter each test sets by hand. A timer keeps its start and expiry ticks, and every check
 * compares them with the counter at that moment, so a test sets the tick, starts the timer, then
 * moves the tick and asks again. The counter runs from 0 to TicksPerDay - 1 and wraps at midnight,
 * which is why a tick below the start counts as the next day.
 */
#include "support/tick_timers.h"

#include <gtest/gtest.h>

#include "testkit/test_machine.h"

namespace qv {
namespace {

class TickTimersTest : public ::testing::Test {
 protected:
  // Runs after pc is constructed, so the test machine is in place before the timers are set up,
  // anew for each test.
  void SetUp() override { InitTimers(); }
  void At(uint32_t ticks) { pc.clock.SetTicks(ticks); }
  testkit::TestMachine pc;
};

// Ticks to seconds rounds positive counts to the nearest: 9 ticks are 0.49 s and give 0, 10 are
// 0.55 s and give 1. Seconds to ticks drops the fraction instead: 300 s are about 5461.9 ticks and
// give 5461. A result too large for 32 bits stays at INT32_MAX.
TEST_F(TickTimersTest, Conversions) {
  struct Case {
    int32_t ticks;
    int32_t seconds;
  } toSeconds[] = {{0, 0},
                   {9, 0},
                   {10, 1},
                   {28, 2},
                   {1092, 60},
                   {-9, 0},
                   {-10, 0},
                   {-30, -1},
                   {30000000, 1647761},
                   {INT32_MAX, 117951341}};
  for (const Case& c : toSeconds) EXPECT_EQ(TicksToSeconds(c.ticks), c.seconds) << c.ticks;
  struct Back {
    int32_t seconds;
    int32_t ticks;
  } toTicks[] = {{0, 0},
                 {1, 18},
                 {10, 182},
                 {60, 1092},
                 {300, 5461},
                 {86400, 1573043},
                 {-1, -18},
                 // Past 1,282,079 seconds the 32-bit product would wrap: the result stays exact.
                 {2000000, 36413043},
                 {INT32_MAX, INT32_MAX}};
  for (const Back& c : toTicks) EXPECT_EQ(SecondsToTicks(c.seconds), c.ticks) << c.seconds;
  // A tick is 54.925... ms: a time that ends inside a tick takes the whole tick.
  struct Millis {
    int64_t millis;
    int32_t ticks;
  } fromMillis[] = {{0, 0}, {1, 1}, {54, 1}, {55, 2}, {200, 4}, {1000, 19}, {60000, 1093}};
  for (const Millis& c : fromMillis) EXPECT_EQ(MillisToTicksRoundedUp(c.millis), c.ticks) << c.millis;
}

TEST_F(TickTimersTest, ExpiryAroundTheEndTick) {
  TickTimer zero;
  At(500);
  // Expiry needs the counter to be past the end tick, not on it, so even a timer of 0 ticks lasts
  // until the next tick.
  StartTimer(zero, 0);
  EXPECT_FALSE(TimerExpired(zero));
  At(501);
  EXPECT_TRUE(TimerExpired(zero));

  TickTimer timer;
  At(1000);
  StartTimer(timer, 100);
  EXPECT_EQ(timer.startTick, 1000);
  EXPECT_EQ(timer.expiryTick, 1100);
  At(1100);
  EXPECT_FALSE(TimerExpired(timer));
  At(1101);
  EXPECT_TRUE(TimerExpired(timer));

  TickTimer negative;
  // Started at 1101, it ends at 1096, already past.
  StartTimer(negative, -5);
  EXPECT_TRUE(TimerExpired(negative));
}

TEST_F(TickTimersTest, ADayOrMoreNeverExpires) {
  TickTimer day, more, seconds;
  At(700000);
  StartTimer(day, TicksPerDay);
  StartTimer(more, TicksPerDay + 5000);
  // 86400 s convert to 1573043 ticks, three more than a day, so this one is cut to a day as well.
  StartTimerSeconds(seconds, 86400);
  EXPECT_EQ(more.expiryTick, day.expiryTick);
  EXPECT_EQ(seconds.expiryTick, day.expiryTick);
  // The highest a wrapped counter can reach is 699999 + 1573040 = 2273039, one short of the expiry
  // tick 2273040; at 700000 the timer looks just started.
  for (uint32_t now : {700001u, 1573039u, 0u, 699999u, 700000u}) {
    At(now);
    EXPECT_FALSE(TimerExpired(day)) << now;
    EXPECT_FALSE(TimerExpired(more)) << now;
    EXPECT_FALSE(TimerExpired(seconds)) << now;
  }
}

TEST_F(TickTimersTest, AcrossMidnight) {
  TickTimer timer;
  At(1572000);
  StartTimer(timer, 2000);
  EXPECT_EQ(timer.expiryTick, 1574000);
  At(1573000);
  EXPECT_FALSE(TimerExpired(timer));
  // 960 is below the start, so a day is added: 960 + 1573040 = 1574000, exactly the end tick and
  // not yet past it.
  At(960);
  EXPECT_FALSE(TimerExpired(timer));
  At(961);
  EXPECT_TRUE(TimerExpired(timer));
  At(959);
  EXPECT_EQ(ElapsedTicks(timer), 1999);
}

TEST_F(TickTimersTest, OnlyOneMidnightIsRecognised) {
  TickTimer timer;
  At(100);
  StartTimer(timer, 100);
  At(250);
  EXPECT_TRUE(TimerExpired(timer));
  At(150);  // a day later
  // 150 is not below the start tick 100, so no midnight is seen and the timer appears to be 50
  // ticks old.
  EXPECT_FALSE(TimerExpired(timer));
}

TEST_F(TickTimersTest, ElapsedSecondsRoundToTheNearest) {
  TickTimer timer;
  At(2000);
  StartTimer(timer, 50);
  At(2009);
  EXPECT_EQ(ElapsedTicks(timer), 9);
  EXPECT_EQ(ElapsedSeconds(timer), 0);
  At(2010);
  EXPECT_EQ(ElapsedSeconds(timer), 1);
}

// The ticks left until ElapsedSeconds first reads a count, checked against ElapsedSeconds
// itself a tick short of and at the answer, also across midnight.
TEST_F(TickTimersTest, TicksUntilElapsedSecondsMeetsTheRounding) {
  struct Case {
    uint32_t start, now;
    int32_t seconds, ticks;
  };
  // 120 s are first read at 2176 elapsed ticks, where rounding tips over from 119. In the last
  // case 140 ticks have passed across midnight, leaving 2036.
  const Case cases[] = {
      {2000, 2000, 1, 10},  {2000, 2000, 120, 2176}, {2000, 2000, 180, 3269}, {2000, 4175, 120, 1},
      {2000, 4176, 120, 0}, {2000, 9000, 120, 0},    {2000, 2000, 0, 0},      {1573000, 100, 120, 2036},
  };
  for (const Case& c : cases) {
    TickTimer timer;
    At(c.start);
    StartTimerSeconds(timer, 200);
    At(c.now);
    EXPECT_EQ(TicksUntilElapsedSeconds(timer, c.seconds), c.ticks) << c.start << " " << c.now << " " << c.seconds;
    // With 0 left the count may be long passed, as at 9000, so the exact checks below would not
    // hold.
    if (c.ticks == 0) continue;
    At((c.now + c.ticks - 1) % TicksPerDay);
    EXPECT_LT(ElapsedSeconds(timer), c.seconds);
    At((c.now + c.ticks) % TicksPerDay);
    EXPECT_EQ(ElapsedSeconds(timer), c.seconds);
  }
}

TEST_F(TickTimersTest, WaitTicksWaitsThroughTheIdleCall) {
  At(5000);
  WaitTicks(10);
  EXPECT_EQ(TickCounter(), 5011) << "expired: one tick past the end";
  EXPECT_EQ(pc.wait.waits(), 11u) << "one idle wait per tick, no spinning";

  uint64_t waits = pc.wait.waits();
  // Zero and negative waits return without one idle wait, unlike a timer of 0 ticks, which needs a
  // tick to expire.
  WaitTicks(0);
  WaitTicks(-3);
  EXPECT_EQ(pc.wait.waits(), waits);
  EXPECT_EQ(TickCounter(), 5011);
}

TEST_F(TickTimersTest, WaitTicksDoesNotSpinWhileAKeyWaits) {
  At(5000);
  pc.machine.keyboard().Push(BiosKey{'x', 0});
  WaitTicks(10);
  EXPECT_EQ(TickCounter(), 5011);
  EXPECT_LE(pc.wait.waits(), 12u) << "one look for the key, then a wait per tick";
  EXPECT_TRUE(pc.machine.keyboard().KeyWaiting()) << "nothing else is served";
}

}  // namespace
}  // namespace qv
