// The time of a session the sysop looks at without a caller: a clock that stands still at a
// fixed moment except while the door waits, and a wait that moves it on by what the door allows
// instead of sleeping. So every look at a board draws the same screens, at once.
#pragma once
#include <cstdint>

#include "platform/machine/host_services.h"

namespace qv::host {

class VirtualClock : public HostClock {
 public:
  // Monday, 1 January 2024, at noon.
  static constexpr uint64_t kStartMicros = uint64_t{12} * 3600 * 1000000;

  DosDate Date() override { return {2024, 1, 1, 1}; }
  DosTime Time() override;
  uint64_t MicrosSinceMidnight() override { return micros_; }
  // The day's last microsecond at most: a look at a board lasts minutes of this clock.
  void Advance(uint64_t micros);

 private:
  uint64_t micros_ = kStartMicros;
};

class VirtualWait : public HostWait {
 public:
  explicit VirtualWait(VirtualClock& clock) : clock_(clock) {}
  // A wait without a bound (negative) moves the clock on by a second.
  void Wait(int64_t timeoutMicros) override;

 private:
  VirtualClock& clock_;
};

}  // namespace qv::host
