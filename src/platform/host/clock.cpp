#include "platform/host/clock.h"

#include <sys/time.h>
#include <time.h>

namespace qv::host {
LinuxClock::LocalNow LinuxClock::Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // The tick counter reads the clock many times a second, and the conversion to local time
  // applies the time zone's rules each time: within one second its answer is the same.
  if (tv.tv_sec != second_) {
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local_);
    second_ = tv.tv_sec;
  }
  return LocalNow{local_, tv.tv_usec};
}

DosDate LinuxClock::Date() {
  LocalNow now = Now();
  return DosDate{static_cast<uint16_t>(now.tm.tm_year + 1900), static_cast<uint8_t>(now.tm.tm_mon + 1),
                 static_cast<uint8_t>(now.tm.tm_mday), static_cast<uint8_t>(now.tm.tm_wday)};
}

DosTime LinuxClock::Time() {
  LocalNow now = Now();
  return DosTime{static_cast<uint8_t>(now.tm.tm_hour), static_cast<uint8_t>(now.tm.tm_min),
                 static_cast<uint8_t>(now.tm.tm_sec > 59 ? 59 : now.tm.tm_sec),
                 static_cast<uint8_t>(now.micros / 10000)};
}

uint64_t LinuxClock::MicrosSinceMidnight() {
  LocalNow now = Now();
  uint64_t seconds = static_cast<uint64_t>(now.tm.tm_hour) * 3600 + static_cast<uint64_t>(now.tm.tm_min) * 60 +
                     static_cast<uint64_t>(now.tm.tm_sec > 59 ? 59 : now.tm.tm_sec);
  return seconds * 1000000 + static_cast<uint64_t>(now.micros);
}

}  // namespace qv::host
