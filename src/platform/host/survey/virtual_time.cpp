/*
 * Derives the time of day from one count of microseconds since midnight, which Wait() raises
 * through Advance().
 */
#include "platform/host/survey/virtual_time.h"

#include <algorithm>

namespace qv::host {
namespace {
constexpr uint64_t kMicrosPerDay = uint64_t{86400} * 1000000;
}  // namespace

DosTime VirtualClock::Time() {
  const uint64_t seconds = micros_ / 1000000;
  return {static_cast<uint8_t>(seconds / 3600), static_cast<uint8_t>(seconds / 60 % 60),
          static_cast<uint8_t>(seconds % 60), static_cast<uint8_t>(micros_ / 10000 % 100)};
}

// The cap holds the count at 86,399,999,999, so Time() never gives hour 24 and the date needs no
// change.
void VirtualClock::Advance(uint64_t micros) { micros_ = std::min(micros_ + micros, kMicrosPerDay - 1); }

void VirtualWait::Wait(int64_t timeoutMicros) {
  clock_.Advance(timeoutMicros < 0 ? 1000000 : static_cast<uint64_t>(timeoutMicros));
}

}  // namespace qv::host
