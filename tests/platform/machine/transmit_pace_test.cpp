#include "platform/machine/transmit_pace.h"

#include <gtest/gtest.h>

#include "platform/serial_hardware.h"

namespace qv {
namespace {
using namespace uart;

TEST(TransmitPace, ACharacterTakesItsFramesBitsAtTheDivisorsRate) {
  struct Case {
    const char* what;
    uint16_t divisor;
    uint8_t lineControl;
    uint64_t nanos;
  } cases[] = {
      {"8N1 at 115,200", 1, kLcrWls8, 86805},
      {"8N1 at 9,600", 12, kLcrWls8, 1041666},
      {"7E1: 10 bits", 12, kLcrWls7 | kLcrPen | kLcrEps, 1041666},
      {"8E2: 12 bits", 12, kLcrWls8 | kLcrPen | kLcrEps | kLcrStb, 1250000},
      {"5 data bits and one and a half stop bits", 12, kLcrWls5 | kLcrStb, 781250},
      {"divisor 0 is 65,536", 0, kLcrWls8, 5688888888},
  };
  for (const Case& c : cases) {
    TransmitPace pace;
    pace.SetFraming(c.divisor, c.lineControl);
    EXPECT_EQ(pace.characterNanos(), c.nanos) << c.what;
  }
}

// The wire runs at most the slack behind what it was handed, keeps its rate over many
// characters, and a clock gone back to 0 at midnight leaves it idle rather than held for a day.
TEST(TransmitPace, TheWireRunsAtMostTheSlackBehind) {
  TransmitPace pace;
  pace.SetFraming(12, kLcrWls8);  // 9,600 bps: 1,041.67 us a character
  uint64_t now = 1000000;
  int taken = 0;
  while (pace.Room(now)) {
    pace.Take(now);
    ++taken;
  }
  EXPECT_EQ(taken, 9);  // 9.4 ms of the 10 ms slack
  EXPECT_EQ(pace.Behind(now), 9374u);
  // A hundred characters later the wire has taken a hundred more, to the microsecond.
  for (int i = 0; i < 100; ++i) {
    while (!pace.Room(now)) ++now;
    pace.Take(now);
  }
  EXPECT_EQ(pace.Behind(now) + now - 1000000, 109 * 1041667 / 1000);

  TransmitPace beforeMidnight;
  const uint64_t lastMillisecond = 86400ull * 1000000 - 1000;
  beforeMidnight.Take(lastMillisecond);
  beforeMidnight.Take(lastMillisecond);
  EXPECT_GT(beforeMidnight.Behind(lastMillisecond), 0u);
  EXPECT_EQ(beforeMidnight.Behind(5), 0u);
}

}  // namespace
}  // namespace qv
