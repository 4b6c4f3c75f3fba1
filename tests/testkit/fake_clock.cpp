/*
 * Keeps the time of day as microseconds since midnight beside a separate date. The setters replace
 * one and leave the other alone; only advancing carries from the time into the date.
 */
#include "testkit/fake_clock.h"

namespace qv::testkit {
namespace {
constexpr uint64_t kMicrosPerDay = 86400ull * 1000000;

uint8_t DaysInMonth(uint16_t year, uint8_t month) {
  static const uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}
}  // namespace

FakeClock::FakeClock() : date_{1997, 12, 7, 0} {}

void FakeClock::SetDate(uint16_t year, uint8_t month, uint8_t day, uint8_t dayOfWeek) {
  date_ = DosDate{year, month, day, dayOfWeek};
}

// The 60ull makes the sum 64-bit: 23:59:59 is 86,399,000,000 microseconds, more than 32 bits hold.
void FakeClock::SetTime(uint8_t hour, uint8_t minute, uint8_t second, uint32_t micros) {
  micros_ = ((hour * 60ull + minute) * 60 + second) * 1000000 + micros;
}

// Tick 1 starts at 54925.37 microseconds, so this stores 54926; rounding down would still read as
// tick 0.
void FakeClock::SetTicks(uint32_t ticks) {
  // Ticks run at 1675/92 per second: the tick n starts at n * 92 / 1675 seconds. Round up so the
  // derived counter reads exactly n.
  micros_ = (static_cast<uint64_t>(ticks) * 92 * 1000000 + 1674) / 1675;
}

void FakeClock::AdvanceMicros(uint64_t micros) {
  micros_ += micros;
  // One turn for each midnight passed, so a long advance steps through every date: 1997-12-31 goes
  // to day 32, then month 13, then 1998-01-01.
  while (micros_ >= kMicrosPerDay) {
    micros_ -= kMicrosPerDay;
    date_.dayOfWeek = static_cast<uint8_t>((date_.dayOfWeek + 1) % 7);
    if (++date_.day > DaysInMonth(date_.year, date_.month)) {
      date_.day = 1;
      if (++date_.month > 12) {
        date_.month = 1;
        ++date_.year;
      }
    }
  }
}

DosTime FakeClock::Time() {
  uint64_t seconds = micros_ / 1000000;
  return DosTime{static_cast<uint8_t>(seconds / 3600), static_cast<uint8_t>(seconds / 60 % 60),
                 static_cast<uint8_t>(seconds % 60), static_cast<uint8_t>(micros_ % 1000000 / 10000)};
}

}  // namespace qv::testkit
