// A clock that tests set and advance: date, time of day, day of week, and with them the tick
// counter that the software PC derives from the time of day.
#pragma once
#include <cstdint>

#include "platform/machine/host_services.h"

namespace qv::testkit {

class FakeClock : public HostClock {
 public:
  FakeClock();
  // Sets the date (dayOfWeek 0 = Sunday) and the time of day.
  void SetDate(uint16_t year, uint8_t month, uint8_t day, uint8_t dayOfWeek);
  void SetTime(uint8_t hour, uint8_t minute, uint8_t second = 0, uint32_t micros = 0);
  // Sets the time of day so that the tick counter reads exactly ticks.
  void SetTicks(uint32_t ticks);
  // Moves the time on; passing midnight moves the date and the day of week on too.
  void AdvanceMicros(uint64_t micros);
  void AdvanceSeconds(uint64_t seconds) { AdvanceMicros(seconds * 1000000); }

  DosDate Date() override { return date_; }
  DosTime Time() override;
  uint64_t MicrosSinceMidnight() override { return micros_; }

 private:
  DosDate date_;
  uint64_t micros_ = 0;
};

}  // namespace qv::testkit
